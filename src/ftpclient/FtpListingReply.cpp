// What the final reply of a listing says beyond its code.
#include "ftpclient/FtpListingReply.h"

#include "ftpclient/CustomFtpCli.h"
#include "ftpclient/FtpReplyReader.h"

#include <QStringList>

#include <utility>

namespace {

// The replies with which servers answer a listing of a folder they could
// enter but not read, with a success code and no byte of data: vsftpd's
// reply as a whole, and the start of a line of pure-ftpd's.
const QLatin1String kVsftpdReply("226 Transfer done (but failed to open directory).");
const QLatin1String kPureFtpdLine("226-Sorry, we were unable to read [");

// The lines of the last complete reply among `replies`.
QStringList finalReplyLines(const QString& replies)
{
    FtpReplyReader reader;
    QStringList current, last;
    for (const QString& line : replies.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        current << line;
        int code = 0;
        if (reader.Classify(line, code) == FtpReplyReader::Kind::Final)
            last = std::exchange(current, QStringList());
    }
    return last;
}

} // namespace

QString UnreadFolderLine(const QString& replies, qint64 listingBytes)
{
    if (listingBytes != 0)
        return QString();
    const QStringList reply = finalReplyLines(replies);
    if (reply.size() == 1 && reply.first() == kVsftpdReply)
        return reply.first();
    if (reply.size() < 2 || !reply.last().startsWith(QLatin1String("226 ")))
        return QString();
    for (const QString& line : reply)
        if (line.startsWith(kPureFtpdLine))
            return line;
    return QString();
}

QString TCustomFtpCli::unreadFolderReply() const
{
    if (dataCommand_ == QLatin1String("RETR"))
        return QString();
    return UnreadFolderLine(multiLineReply_, byteCount_);
}
