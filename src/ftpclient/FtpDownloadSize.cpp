// The size a download is held against: the byte count of its 150 reply,
// else the server's SIZE asked once the transfer ended, and only where the
// server gives neither, the size the caller knew before (ExpectedSize; the
// program's download paths give none, since a listing may be older than the
// file, and read a listing made after the transfer instead). Binary
// transfers only: an ASCII transfer changes the length of what it carries. A download that none of these sized tells so
// (UnsizedDownloadBytes), so that its caller can read the size from a
// listing of its folder before the file takes the local file's place.
#include "ftpclient/CustomFtpCli.h"

#include "ftpclient/FtpSocket.h"

#include <QLocale>


namespace {

const QLocale& german()
{
    static const QLocale locale(QLocale::German, QLocale::Germany);
    return locale;
}

QString shortDownloadText(qint64 got, qint64 due)
{
    return QStringLiteral("Download unvollständig: %1 von %2 Bytes empfangen")
        .arg(german().toString(got), german().toString(due));
}

} // namespace

bool TCustomFtpCli::AskTransferSize()
{
    transferSize_ = -1;
    if (dataCommand_ != QLatin1String("RETR") || !Binary() || announcedSize_ >= 0 || HostFileName.isEmpty())
        return false;
    // A transfer that failed already fails without a size.
    if (dataCloseError_ != 0 || localWriteFailed_ || !DataEndFault().isEmpty())
        return false;
    if (state_ == ftpAbort || state_ == ftpInternalAbort || !controlConnected_ || !controlSocket_->IsConnected())
        return false;
    // The download's own final reply came; SIZE goes after it, on the same
    // request, before the file takes its place.
    getFinalReply_ = lastResponse_;
    getFinalStatus_ = statusCode_;
    StateChange(ftpInternalReady);
    ExecAsync(requestType_, QStringLiteral("SIZE ") + HostFileName, &TCustomFtpCli::NextSizeGetAsync, {213});
    return true;
}

void TCustomFtpCli::NextSizeGetAsync()
{
    // A refusal or a reply without a usable number gives no size: the size
    // known before counts then.
    int code = 0;
    const qsizetype pos = GetInteger(lastResponse_, 0, code);
    qint64 size = -1;
    if (requestResult_ == 0 && code == 213 && ParseReplyInt64(lastResponse_, pos, size) && size >= 0)
        transferSize_ = size;
    lastResponse_ = getFinalReply_;
    statusCode_ = getFinalStatus_;
    errorMessage_.clear();
    requestResult_ = 0;
    EndGetAsync();
}

QString TCustomFtpCli::DownloadSizeFault() const
{
    if (dataCommand_ != QLatin1String("RETR") || !Binary())
        return QString();
    const qint64 got = inflatedBytes_ >= 0 ? inflatedBytes_ : byteCount_;
    // The server's file as a whole, and what this transfer had to bring.
    qint64 whole = -1;
    qint64 due = -1;
    if (announcedSize_ >= 0) {
        // From a resume position on, the 150 reply may name the whole file
        // or only what remains of it. It is the remainder where the size
        // known before says so, or where data came although the count lies
        // below the resume position (the file reaches past it); otherwise
        // the whole, which never fails a complete download.
        const bool remainder = ResumeAt > 0
                               && ((ExpectedSize > announcedSize_ && announcedSize_ == ExpectedSize - ResumeAt)
                                   || (announcedSize_ < ResumeAt && got > 0));
        if (remainder)
            due = announcedSize_;
        else
            whole = announcedSize_;
    } else if (transferSize_ >= 0) {
        whole = transferSize_;
    } else {
        whole = ExpectedSize;
    }
    if (whole >= 0) {
        // A local part longer than the server's file is not its beginning:
        // the transfer brought nothing, and the local file is not the server's.
        if (ResumeAt > whole)
            return QStringLiteral("Fortsetzen nicht möglich: die lokale Datei (%1 Bytes) ist länger als die Datei auf "
                                  "dem Server (%2 Bytes)")
                .arg(german().toString(ResumeAt), german().toString(whole));
        due = whole - ResumeAt;
    }
    if (due <= 0 || got >= due)
        return QString();
    return shortDownloadText(got, due);
}

void TCustomFtpCli::NoteUnsizedDownload(bool success)
{
    // A listing after the download (of its folder) leaves the note as it is.
    if (dataCommand_ != QLatin1String("RETR"))
        return;
    const bool unsized = success && Binary() && announcedSize_ < 0 && transferSize_ < 0 && ExpectedSize < 0
                         && ResumeAt == 0;
    unsizedBytes_ = unsized ? (inflatedBytes_ >= 0 ? inflatedBytes_ : byteCount_) : -1;
}

bool TCustomFtpCli::HoldAgainstListedSize(qint64 listed, qint64 got)
{
    if (got < 0 || listed <= got)
        return true;
    const QString cut = shortDownloadText(got, listed);
    // The line shows no reply code: the server sent none.
    lastResponse_ = QStringLiteral("426 ") + cut;
    errorMessage_ = lastResponse_;
    statusCode_ = 426;
    requestResult_ = 426;
    TriggerDisplay(QStringLiteral("! ") + cut);
    return false;
}
