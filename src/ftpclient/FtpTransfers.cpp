// Downloads (RETR and the listings), uploads (STOR, APPE), the local file,
// progress and the statistics line.
#include "ftpclient/CustomFtpCli.h"

#include "ftpclient/FtpSocket.h"
#include "ftpclient/SocketLogger.h"
#include "platform/SafeFile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

// Blocks move between the socket and the file unbuffered: each is one
// system call, so a buffer in between would only copy.
constexpr qint64 receiveBlock = 32768;
// Upload pacing: the socket's buffer is refilled in chunks while it holds
// less than the bound, so memory stays flat however large the file.
constexpr qint64 sendChunk = 256 * 1024;
constexpr qint64 sendBound = 4 * 1024 * 1024;
// One pass of the send loop hands over at most this many chunks, and stops
// early once this much time went by: where the network takes every block at
// once (loopback, a fast link) the loop returns to the event loop all the
// same, so that progress, a cancel and the window keep up. The progress
// report of what was handed over brings the next pass.
constexpr int sendChunksPerPass = 4;
constexpr qint64 sendPassMs = 5;
constexpr qint64 closeDownWaitMs = 5000;

QString amountText(quint64 n, const QString& unitSuffix)
{
    static const QLocale german = [] {
        QLocale l(QLocale::German, QLocale::Germany);
        l.setNumberOptions(QLocale::OmitGroupSeparator);
        return l;
    }();
    if (n < 1024)
        return QString::number(n) + QStringLiteral("  Byte") + unitSuffix;
    if (n < 1048576)
        return german.toString(double(n) / 1024.0, 'f', 1) + QStringLiteral(" kb") + unitSuffix;
    if (n < 1073741824)
        return german.toString(double(n) / 1048576.0, 'f', 2) + QStringLiteral(" mb") + unitSuffix;
    return german.toString(double(n) / 1073741824.0, 'f', 2) + QStringLiteral(" gb") + unitSuffix;
}

// The byte count a 150 reply gives for the file ("... (5000 bytes)."), -1
// when it names none or one past 64 bits.
qint64 announcedByteCount(const QString& reply)
{
    static const QRegularExpression count(QStringLiteral("\\((\\d{1,19})\\s+bytes?\\)"),
                                          QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = count.match(reply);
    if (!m.hasMatch())
        return -1;
    bool ok = false;
    const qint64 n = m.captured(1).toLongLong(&ok);
    return ok ? n : -1;
}

} // namespace

qint64 TCustomFtpCli::NowMs()
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.elapsed() + 1; // never 0: 0 means "not started"
}

// ---- steps ----

void TCustomFtpCli::RetrStep() { DoGetAsync(ftpGetAsync, QStringLiteral("RETR")); }
void TCustomFtpCli::ListStep() { DoGetAsync(ftpDirAsync, ListCommand); }
void TCustomFtpCli::NlstStep() { DoGetAsync(ftpLsAsync, QStringLiteral("NLST")); }
void TCustomFtpCli::MlsdStep() { DoGetAsync(ftpMlsdAsync, QStringLiteral("MLSD")); }
void TCustomFtpCli::SiteDmlsdStep() { DoGetAsync(ftpSiteDmlsdAsync, QStringLiteral("SITE DMLSD")); }
void TCustomFtpCli::XDmlsdStep() { DoGetAsync(ftpXDmlsdAsync, QStringLiteral("XDMLSD")); }

void TCustomFtpCli::StorStep()
{
    appendFlag_ = false;
    requestType_ = ftpPutAsync;
    DoPutAppendAsync();
}

void TCustomFtpCli::AppeStep()
{
    appendFlag_ = true;
    requestType_ = ftpAppendAsync;
    DoPutAppendAsync();
}

// ---- local file of a download ----

bool TCustomFtpCli::OpenDownloadFile()
{
    DestroyLocalStream();
    localWriteFailed_ = false;
    localError_.clear();
    localWriteErrno_ = 0;
    auto fail = [this](int code, const QString& response) {
        downloadTarget_.clear();
        downloadTemp_.clear();
        localStream_.reset();
        FailTransfer(code, response);
        return false;
    };
    if (ResumeAt > 0) {
        // Resuming continues the existing file in place: what it holds up
        // to the resume position is never touched.
        auto file = std::make_unique<QFile>(LocalFileName);
        if (!file->open(QIODevice::ReadWrite | QIODevice::Unbuffered))
            return fail(700, QStringLiteral("Unable to open local file ") + LocalFileName + QStringLiteral(": ")
                                 + file->errorString());
        if (file->size() < ResumeAt || !file->seek(ResumeAt) || file->pos() != ResumeAt)
            return fail(703, QStringLiteral("Unable to set resume position in local file"));
        downloadInPlace_ = true;
        downloadTemp_.clear();
        downloadTarget_ = LocalFileName;
        localStream_ = std::move(file);
        return true;
    }
    // A new download goes to a temporary file next to the target, which it
    // replaces only once the transfer succeeded.
    const QFileInfo target(LocalFileName);
    downloadTargetExisted_ = target.exists();
    downloadInPlace_ = false;
    downloadTarget_ = LocalFileName;
    downloadTemp_ = target.absolutePath() + QStringLiteral("/.") + target.fileName()
                    + QStringLiteral(".%1.part").arg(QCoreApplication::applicationPid());
    auto file = std::make_unique<QFile>(downloadTemp_);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return fail(700, QStringLiteral("Unable to open local file ") + LocalFileName + QStringLiteral(": ")
                             + file->errorString());
    localStream_ = std::move(file);
    return true;
}

void TCustomFtpCli::failLocalWrite(int error, const QString& text)
{
    if (localWriteFailed_)
        return; // the first failure is the cause
    localWriteFailed_ = true;
    localWriteErrno_ = error != 0 ? error : EIO;
    localError_ = error != 0 || text.isEmpty() ? QString::fromLocal8Bit(strerror(localWriteErrno_)) : text;
}

void TCustomFtpCli::failForRoom()
{
    if (localWriteFailed_)
        return;
    failLocalWrite(ENOSPC);
    TriggerDisplay(QStringLiteral("! Kein Platz auf dem Datenträger für ") + LocalFileName);
    if (dataSocket_->IsConnected())
        dataSocket_->Abort();
}

void TCustomFtpCli::CloseLocalFile()
{
    if (!localStream_)
        return;
    if (!downloadTarget_.isEmpty() && !localWriteFailed_ && !localStream_->flush()) {
        const int error = errno;
        failLocalWrite(error, localStream_->errorString());
    }
    // A download that is to replace an existing file is on the disk before
    // the rename, so that a crash leaves the old file rather than a short one.
    // A new file has nothing to lose and its original stays on the server.
    if (!downloadTarget_.isEmpty() && !downloadInPlace_ && downloadTargetExisted_ && !localWriteFailed_
        && ::fsync(localStream_->handle()) != 0)
        failLocalWrite(errno);
    localStream_->close();
    localStream_.reset();
}

bool TCustomFtpCli::FinishDownloadFile(bool success)
{
    if (downloadTarget_.isEmpty()) {
        CloseLocalFile();
        return true;
    }
    if (success && downloadInPlace_ && localStream_ && !localWriteFailed_) {
        // A resumed file ends where the received data ends.
        const qint64 end = ResumeAt + byteCount_;
        if (localStream_->size() > end && !localStream_->resize(end)) {
            const int error = errno;
            failLocalWrite(error, localStream_->errorString());
        }
    }
    CloseLocalFile();
    bool ok = success && !localWriteFailed_;
    if (!downloadInPlace_ && !downloadTemp_.isEmpty()) {
        const QByteArray temp = QFile::encodeName(downloadTemp_);
        const QByteArray target = QFile::encodeName(downloadTarget_);
        if (ok) {
            if (std::rename(temp.constData(), target.constData()) != 0) {
                ok = false;
                failLocalWrite(errno);
                QFile::remove(downloadTemp_);
            }
        } else if (!downloadTargetExisted_ && !localWriteFailed_ && QFileInfo(downloadTemp_).size() > 0) {
            // Nothing was there before: the part received stays under the
            // target's name, so that the download can be resumed.
            if (std::rename(temp.constData(), target.constData()) != 0)
                QFile::remove(downloadTemp_);
        } else {
            QFile::remove(downloadTemp_);
        }
    }
    downloadTarget_.clear();
    downloadTemp_.clear();
    downloadInPlace_ = false;
    return ok;
}

// ---- download ----

void TCustomFtpCli::DoGetAsync(TFtpRequest request, const QString& verb)
{
    if (!controlConnected_) {
        HandleError(verb + QStringLiteral(": not connected"));
        return;
    }
    if (LocalFileName.isEmpty() && !DisplayFileFlag) {
        HandleError(QStringLiteral("LocalFileName empty"));
        return;
    }
    if (!inHighLevel_)
        requestType_ = request;
    dataCommand_ = verb;
    if (verb != QLatin1String("RETR"))
        ResumeAt = 0;
    else
        unsizedBytes_ = -1;
    replyDone_ = false;
    getDataClosed_ = false;
    requestDoneFlag_ = false;
    localWriteFailed_ = false;
    localError_.clear();
    localWriteErrno_ = 0;
    displayFileLines_ = 0;
    startTick_ = byteCount_ = currCount_ = elapsedMs_ = 0;
    dataCloseError_ = 0;
    dataFailure_.clear();
    announcedSize_ = -1;
    transferSize_ = -1;
    inflatedBytes_ = -1;
    // The room is told once, before the command: what the download writes
    // itself takes from it from then on.
    downloadRoom_ = verb == QLatin1String("RETR") && !DisplayFileFlag && ResumeAt == 0
                        ? RoomOnDisks({QFileInfo(LocalFileName).absolutePath(), PlaceFolder})
                        : -1;
    dataSocket_->OnSessionAvailable = [this](int e) { DataSocketGetSessionAvailable(e); };
    if (!DisplayFileFlag && !OpenDownloadFile())
        return;
    if (compressModeInForce_ == TFtpCompressMode::Deflate && !ModeZStartDownload())
        return;
    if (passive_) {
        QString address;
        quint16 port = 0;
        ReadPasvAddress(address, port);
        if (!DataSocketInit(true, address, port))
            return;
    }
    ExecAsync(request, HostFileName.isEmpty() ? verb : verb + QLatin1Char(' ') + HostFileName, nullptr);
    if (requestDoneFlag_)
        return; // refused: nothing was sent
    next_ = &TCustomFtpCli::Next1GetAsync;
    TakeEarlyDataConnection();
}

void TCustomFtpCli::DataSocketGetDataAvailable(int)
{
    if (!Progress())
        return;
    char block[receiveBlock];
    const qint64 allowed = BandwidthBlock(receiveBlock);
    if (allowed <= 0)
        return; // paused: the bandwidth timer reads on
    const qint64 n = dataSocket_->Receive(block, allowed);
    if (n <= 0)
        return;
    BandwidthCount(n);
    if (state_ == ftpAbort || state_ == ftpInternalAbort) {
        TriggerDisplay(QStringLiteral("! Data ignored while aborting"));
        return;
    }
    if (localWriteFailed_) {
        // A download that failed before its data connection was up (no
        // room for it) drops the connection at its first data.
        if (!DisplayFileFlag && dataSocket_->IsConnected())
            dataSocket_->Abort();
        return; // dropped: the connection is being shut down
    }
    if (localStream_ && localStream_->write(block, n) != n) {
        const int error = errno;
        failLocalWrite(error, localStream_->errorString());
        TriggerDisplay(QStringLiteral("! Error writing local file"));
        // Reading on would only drop what comes until the server ends the
        // transfer (or, where the data waits unread, the time-out): the data
        // connection is dropped now, so that the server's sending fails at
        // once and its final reply ends the request.
        dataSocket_->Abort();
        return;
    }
    byteCount_ += n;
    if (zlibKind_ != ZlibKind::Download)
        sessionBytesReceived_ += n;
    // A file that named no size is larger than its disks' room as soon as
    // more came than that (compressed data tells nothing of the file's size).
    if (downloadRoom_ >= 0 && zlibKind_ != ZlibKind::Download && byteCount_ > downloadRoom_) {
        failForRoom();
        return;
    }
    currCount_ = DisplayFileFlag ? 0 : n;
    if (!DisplayFileFlag)
        return;
    // A listing held in memory is bounded: past the limit the request fails.
    displayFileLines_ += std::count(block, block + n, '\n');
    if (displayFileStream_.size() + n > kMaxListingBytes || displayFileLines_ > kMaxListingLines) {
        localWriteFailed_ = true;
        localError_ = QStringLiteral("die Auflistung des Servers ist zu groß (mehr als %1 MB oder %2 Zeilen)")
                          .arg(kMaxListingBytes / (1024 * 1024))
                          .arg(kMaxListingLines);
        TriggerDisplay(QStringLiteral("! Auflistung abgebrochen: ") + localError_);
        dataSocket_->ShutdownBoth();
        return;
    }
    displayFileStream_.append(block, n);
    if (!OnDisplayFile)
        return;
    // Lines are cut per block: a line that spans two blocks comes as two pieces.
    qint64 start = 0;
    while (start < n) {
        qint64 end = start;
        while (end < n && block[end] != '\r' && block[end] != '\n')
            ++end;
        QString line = DecodeLine(QByteArray(block + start, end - start));
        OnDisplayFile(this, line);
        while (end < n && (block[end] == '\r' || block[end] == '\n'))
            ++end;
        start = end;
    }
}

void TCustomFtpCli::DataSocketGetSessionClosed(int error)
{
    if (state_ == ftpAbort || BandwidthDeferClose(error))
        return;
    BandwidthStop();
    if (error != 0)
        DataFailureLine(QStringLiteral("! Data: Receive Error - ") + WSocketErrorDesc(error));
    ModeZFinishDownload();
    CloseLocalFile();
    getDataClosed_ = true;
    dataCloseError_ = error;
    Next3GetAsync();
}

void TCustomFtpCli::Next1GetAsync()
{
    DisplayLastResponse();
    const int code = statusCode_;
    if ((code >= 150 && code <= 159) || code == 125) {
        if (dataCommand_ == QLatin1String("RETR"))
            announcedSize_ = announcedByteCount(lastResponse_);
        next_ = &TCustomFtpCli::Next2GetAsync;
        // A file larger than the room its disks have left is cut now, before
        // it is read: it could never take its place.
        if (downloadRoom_ >= 0 && announcedSize_ > downloadRoom_)
            failForRoom();
        return;
    }
    EndDataFailure(code >= 400);
    SetErrorMessage();
    next_ = nullptr;
    ResetDataSocket();
    DestroyLocalStream();
    ResumeAt = 0;
    requestResult_ = code;
    TriggerRequestDone(code, true);
}

void TCustomFtpCli::Next2GetAsync()
{
    DisplayLastResponse();
    const int code = statusCode_;
    if (code == 125 || code == 226 || code == 250) {
        replyDone_ = true;
        EndDataFailure(false);
        Next3GetAsync();
        return;
    }
    EndDataFailure(code >= 400);
    SetErrorMessage();
    DestroyLocalStream();
    ResumeAt = 0;
    ResetDataSocket();
    TriggerDisplay(QStringLiteral("! RETR/LIST/NLST Failed"));
    requestResult_ = code;
    TriggerRequestDone(code, true);
}

void TCustomFtpCli::Next3GetAsync()
{
    DebugLog(TSocketLogger::loProtSpecInfo, QStringLiteral("! Next3GetAsync"));
    if (!replyDone_ || !getDataClosed_)
        return;
    TransferStats(true);
    // Where the 150 reply named no size, the server is asked for it before
    // the file takes its place (FtpDownloadSize.cpp).
    if (AskTransferSize())
        return;
    EndGetAsync();
}

void TCustomFtpCli::EndGetAsync()
{
    int result = dataCloseError_;
    // The data counts only when its connection ended in order and, for a
    // file, it is as long as the server announced: a cut download never
    // replaces the target, whatever the server's final reply says.
    QString cut;
    if (result == 0 && !localWriteFailed_) {
        cut = DataEndFault();
        if (cut.isEmpty())
            cut = DownloadSizeFault();
        if (!cut.isEmpty())
            result = 426;
    }
    // A listing of a folder the server could not read is no listing of an
    // empty folder: it fails with the server's own reply and code.
    const QString unread = result == 0 && !localWriteFailed_ ? unreadFolderReply() : QString();
    if (!unread.isEmpty())
        result = statusCode_;
    const bool written = FinishDownloadFile(result == 0);
    NoteUnsizedDownload(result == 0 && written);
    if (result == 0 && !written) {
        // The data arrived but could not be kept: the target stays as it was.
        result = 700;
        lastResponse_ = QStringLiteral("Unable to write local file ") + LocalFileName + QStringLiteral(": ")
                        + localError_;
        statusCode_ = 700;
        TriggerDisplay(QStringLiteral("! ") + lastResponse_);
    }
    if (!cut.isEmpty()) {
        // The line shows no reply code: the server sent none.
        lastResponse_ = QStringLiteral("426 ") + cut;
        TriggerDisplay(QStringLiteral("! ") + cut);
    } else if (!unread.isEmpty()) {
        errorMessage_ = unread;
    } else if (result != 0 && result != 700) {
        lastResponse_ = QStringLiteral("426 Data connection closed with error - ") + WSocketErrorDesc(result);
    }
    if (result != 0) {
        statusCode_ = result;
        SetErrorMessage();
    }
    ResumeAt = 0;
    requestResult_ = result;
    TriggerRequestDone(result, true);
}

// ---- upload ----

void TCustomFtpCli::DoPutAppendAsync()
{
    if (!controlConnected_) {
        HandleError(QStringLiteral("STOR/APPE: not connected"));
        return;
    }
    if (LocalFileName.isEmpty()) {
        HandleError(QStringLiteral("LocalFileName empty"));
        return;
    }
    replyDone_ = putDataClosed_ = requestDoneFlag_ = putDataConnected_ = putStartAllowed_ = false;
    sendStarted_ = false;
    closingDown_ = false;
    startTick_ = elapsedMs_ = byteCount_ = currCount_ = dataBytesSent_ = 0;
    dataCloseError_ = 0;
    dataFailure_.clear();
    if (OnReadyToTransmit) {
        bool cancel = false;
        OnReadyToTransmit(this, cancel);
        if (cancel) {
            errorMessage_ = QStringLiteral("426 Transmit cancelled by application");
            statusCode_ = 426;
            TriggerDisplay(QStringLiteral("! ") + errorMessage_);
            ResetDataSocket();
            requestResult_ = 426;
            TriggerRequestDone(426, true);
            return;
        }
    }
    dataSocket_->OnSessionAvailable = [this](int e) { DataSocketPutSessionAvailable(e); };
    DestroyLocalStream();
    putEof_ = false;
    // The file the data-port step opened, else opened now.
    std::unique_ptr<QFile> file = std::move(uploadSource_);
    if (!file || file->fileName() != LocalFileName)
        file = std::make_unique<QFile>(LocalFileName);
    if (!file->isOpen() && !file->open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        FailTransfer(426, QStringLiteral("Unable to open local file ") + LocalFileName + QStringLiteral(": ")
                              + file->errorString(),
                     true);
        return;
    }
    if (ResumeAt > 0 && (ResumeAt > file->size() || !file->seek(ResumeAt) || file->pos() != ResumeAt)) {
        FailTransfer(703, QStringLiteral("Unable to set resume position in local file"));
        return;
    }
    localStream_ = std::move(file);
    if (compressModeInForce_ == TFtpCompressMode::Deflate && !ModeZStartUpload())
        return;
    if (sendBuffer_.size() != sendChunk)
        sendBuffer_.resize(sendChunk);
    if (passive_) {
        QString address;
        quint16 port = 0;
        ReadPasvAddress(address, port);
        // The command follows the connect; until then the request waits.
        next_ = &TCustomFtpCli::Next1PutAsync;
        if (DataSocketInit(false, address, port)) {
            StateChange(ftpWaitingResponse);
            // A near server has taken the connection already: the command
            // goes now rather than at the next pass of the event loop.
            dataSocket_->ConnectNow();
        }
        return;
    }
    SendPutCommand();
}

void TCustomFtpCli::SendPutCommand()
{
    if (state_ == ftpWaitingResponse)
        state_ = ftpInternalReady; // waited for the data connection; the command goes now
    ExecAsync(requestType_, (appendFlag_ ? QStringLiteral("APPE ") : QStringLiteral("STOR ")) + HostFileName, nullptr);
    if (requestDoneFlag_)
        return; // refused: nothing was sent
    next_ = &TCustomFtpCli::Next1PutAsync;
    TakeEarlyDataConnection();
}

void TCustomFtpCli::Next1PutAsync()
{
    DisplayLastResponse();
    const int code = statusCode_;
    if (code == 150 || code == 125) {
        next_ = &TCustomFtpCli::Next2PutAsync;
        putStartAllowed_ = true;
        if (passive_) {
            DebugLog(TSocketLogger::loProtSpecInfo, QStringLiteral("! Send first block"));
            dataSocket_->OnDataSent = [this](int e, qint64 n) { DataSocketPutDataSent(e, n); };
            WMFtpSendData();
        } else if (putDataConnected_ && !sendStarted_) {
            WMFtpSendData();
        }
        return;
    }
    EndDataFailure(code >= 400);
    SetErrorMessage();
    next_ = nullptr;
    ResetDataSocket();
    DestroyLocalStream();
    ResumeAt = 0;
    requestResult_ = code;
    TriggerRequestDone(code, true);
}

void TCustomFtpCli::Next2PutAsync()
{
    DisplayLastResponse();
    const int code = statusCode_;
    if (code == 226 || code == 250) {
        replyDone_ = true;
        EndDataFailure(false);
        // Most servers have closed the data connection by now; when its
        // close is reported here, its handler ends the request.
        if (!putDataClosed_ && dataSocket_->CheckPeerClosed())
            return;
        Next3PutAsync();
        return;
    }
    EndDataFailure(code >= 400);
    SetErrorMessage();
    DestroyLocalStream();
    ResetDataSocket();
    TriggerDisplay(QStringLiteral("! STOR Failed"));
    requestResult_ = code;
    TriggerRequestDone(code, true);
}

void TCustomFtpCli::DataSocketPutSessionClosed(int error)
{
    if (state_ == ftpAbort)
        return;
    BandwidthStop();
    DestroyLocalStream();
    putDataClosed_ = true;
    dataCloseError_ = error;
    Next3PutAsync();
}

void TCustomFtpCli::Next3PutAsync()
{
    DebugLog(TSocketLogger::loProtSpecInfo, QStringLiteral("! Next3PutAsync"));
    if (!replyDone_ || !putDataClosed_)
        return;
    TransferStats(false);
    int result = dataCloseError_;
    if (result == 0 && !putEof_) {
        // The server closed before every byte went out: not a complete upload.
        // The line shows no reply code: the server sent none.
        const QString text = QStringLiteral("Upload incomplete: data connection closed after ")
                             + QString::number(byteCount_) + QStringLiteral(" bytes");
        result = 426;
        lastResponse_ = QStringLiteral("426 ") + text;
        statusCode_ = 426;
        TriggerDisplay(QStringLiteral("! ") + text);
    } else if (result != 0) {
        lastResponse_ = QStringLiteral("426 Data connection closed with error - ") + WSocketErrorDesc(result);
    }
    if (result != 0) {
        statusCode_ = result;
        SetErrorMessage();
    }
    ResumeAt = 0;
    requestResult_ = result;
    TriggerRequestDone(result, true);
}

void TCustomFtpCli::WMFtpSendData()
{
    sendStarted_ = true;
    startTick_ = NowMs();
    elapsedMs_ = 0;
    DataSocketPutDataSent(0, 0);
}

void TCustomFtpCli::DataSocketPutDataSent(int error, qint64 written)
{
    if (written > 0) {
        byteCount_ += written;
        dataBytesSent_ += written;
        sessionBytesSent_ += written;
        currCount_ = written;
        if (closingDown_)
            closeDownDeadline_ = NowMs() + closeDownWaitMs; // still moving
    }
    if (!localStream_)
        return;
    if (!Progress())
        return;
    if (error) {
        DataFailureLine(QStringLiteral("! Error sending data - ") + WSocketErrorDesc(error));
        dataSocket_->Close();
        return;
    }
    if (closingDown_) {
        WMFtpCloseDown();
        return;
    }
    if (putEof_ || !putStartAllowed_ || !putDataConnected_)
        return;
    const qint64 passStart = NowMs();
    for (int chunks = 0; dataSocket_->PendingSendBytes() < sendBound; ++chunks) {
        if (chunks >= sendChunksPerPass || (chunks > 0 && NowMs() - passStart >= sendPassMs))
            return;
        const qint64 allowed = BandwidthBlock(sendChunk);
        if (allowed <= 0)
            return; // paused: the bandwidth timer sends on
        const qint64 n = localStream_->read(sendBuffer_.data(), allowed);
        if (CheckLogOptions(TSocketLogger::loProtSpecDump))
            DebugLog(TSocketLogger::loProtSpecDump, QStringLiteral("DataSocketPutDataSent ") + QString::number(n));
        if (n < 0) {
            TriggerDisplay(QStringLiteral("! Error reading file QFile: ") + localStream_->errorString());
            dataSocket_->Close();
            return;
        }
        if (n == 0) {
            closingDown_ = true;
            closeDownDeadline_ = NowMs() + closeDownWaitMs;
            WMFtpCloseDown();
            return;
        }
        if (dataSocket_->Send(sendBuffer_.constData(), n) != n) {
            TriggerDisplay(QStringLiteral("! Error sending data - ") + WSocketErrorDesc(10057));
            dataSocket_->Close();
            return;
        }
        BandwidthCount(n);
    }
}

void TCustomFtpCli::PostCloseDown(int delayMs)
{
    const quint64 serial = transferSerial_;
    QTimer::singleShot(delayMs, this, [this, serial] {
        if (serial != transferSerial_)
            return;
        try {
            WMFtpCloseDown();
        } catch (const std::exception& e) {
            HandleBackgroundException(e);
        }
    });
}

// The end of an upload: once everything handed to the socket went out, our
// sending side shuts down, the connection is read to its end and the server
// answers. An upload that still has unsent data when the wait (5 seconds
// without progress) ends fails, and so does one whose connection ends with
// a reset or an error, whatever the server's reply says.
void TCustomFtpCli::WMFtpCloseDown()
{
    if (!closingDown_ || putEof_)
        return;
    if (dataSocket_->PendingSendBytes() > 0) {
        // The last blocks go out now rather than at the next pass of the
        // event loop; the progress this reports may end the upload.
        dataSocket_->Flush();
        if (putEof_ || !closingDown_)
            return;
    }
    if (dataSocket_->PendingSendBytes() > 0) {
        if (NowMs() < closeDownDeadline_) {
            if (dataSocket_->IsConnected() && controlSocket_->IsConnected())
                PostCloseDown(10);
            return;
        }
        TriggerDisplay(QStringLiteral("! Daten nicht vollständig gesendet: Zeitüberschreitung beim Abschluss"));
        dataSocket_->Abort(10060);
        return;
    }
    // The data counts as sent only when our side could end it in order; the
    // connection's own end (a reset is a failure) is reported by its close.
    if (dataSocket_->ShutdownSend())
        putEof_ = true;
}

// ---- progress and statistics ----

bool TCustomFtpCli::Progress()
{
    bool abort = false;
    if (OnProgress64)
        OnProgress64(this, byteCount_ + ResumeAt, currCount_, abort);
    if (abort) {
        AbortAsync();
        return false;
    }
    return true;
}

void TCustomFtpCli::TransferStats(bool download)
{
    stopTick_ = NowMs();
    elapsedMs_ = startTick_ == 0 ? 0 : stopTick_ - startTick_;
    QString speed;
    if (startTick_ != 0 && elapsedMs_ > 0) {
        const quint64 bytes = quint64(byteCount_);
        const quint64 perSecond = bytes <= 32767 ? bytes * 1000 / quint64(elapsedMs_)
                                                 : (bytes / quint64(elapsedMs_)) * 1000;
        speed = amountText(perSecond, QStringLiteral("/Sekunde"));
    }
    TriggerDisplay(QStringLiteral("+ ") + amountText(quint64(byteCount_), QString())
                   + (download ? QStringLiteral(" empfangen, ") : QStringLiteral(" gesendet,  ")) + speed);
}
