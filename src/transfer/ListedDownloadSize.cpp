// The size of a download that the server named nowhere: its 150 reply gave
// no byte count and SIZE was refused. Its folder is listed after the
// transfer, on every download path, before the file takes the local file's
// place (a listing made before, the two-pane client's or a folder walk's,
// may be older than the file); a download shorter than the size its line
// names fails. Only where no listing names the file as a file (a link's
// line names the length of its target's name), or the folder cannot be
// listed, is the transfer's orderly end the only check.
#include "transfer/ServerOperations.h"

#include "ftpclient/SslFtpClient.h"
#include "platform/ControlChars.h"
#include "transfer/Connection.h"
#include "transfer/FtpDirParser.h"
#include "transfer/Protocol.h"

bool ServerOperations::holdAgainstListing(const QString& serverFile)
{
    const qint64 listed = listedFileSize(serverFile);
    ReturnToSessionFolder();
    // A cancel leaves the file unchecked: it takes no place.
    if (connection_.IsAbortRequested())
        return false;
    if (listed < 0) {
        protocol_.WriteProtokoll(QStringLiteral("+Der Server nennt keine Größe für ") + EscapeControlChars(serverFile)
                                 + QStringLiteral("; der Download gilt, da die Übertragung ordnungsgemäß endete"));
        return true;
    }
    return connection_.MainClient()->HoldAgainstListedSize(listed);
}

qint64 ServerOperations::listedFileSize(const QString& serverFile)
{
    // The runs name every server file by its path.
    const qsizetype cut = serverFile.lastIndexOf(QLatin1Char('/'));
    if (cut < 0)
        return -1;
    const QString name = serverFile.mid(cut + 1);
    // The listing is asked only for the size: where it fails, the download
    // stands as it ended.
    QStringList lines;
    if (!listToDecide(serverFile.left(cut), lines))
        return -1;
    for (const QString& line : lines) {
        TftpDirRec rec;
        rec.Line = line;
        // Folders are left out, and links: a link's listed size is the
        // length of its target's name.
        if (ParseFtpDirLine(rec) || !rec.IsEntry || rec.IsLink || rec.Name != name)
            continue;
        return ListedByteCount(rec.Size);
    }
    return -1;
}
