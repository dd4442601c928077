// The size of a download that the server named nowhere: its 150 reply gave
// no byte count and SIZE was refused. Its folder is listed after the
// transfer, on every download path, before the file takes the local file's
// place (a listing made before, the two-pane client's or a folder walk's,
// may be older than the file); a download shorter than the size its line
// names fails. A run over several files of one folder holds them all
// against one listing made after the folder's last transfer. Only where no
// listing names the file as a file (a link's line names the length of its
// target's name), or the folder cannot be listed, is the transfer's orderly
// end the only check.
#include "transfer/ServerOperations.h"

#include "ftpclient/SslFtpClient.h"
#include "platform/ControlChars.h"
#include "transfer/Connection.h"
#include "transfer/FtpDirParser.h"
#include "transfer/Protocol.h"

#include <QHash>

namespace {

// The folder part of a server path and its name; an empty name where the
// path names no folder (the runs name every server file by its path).
QString nameIn(const QString& serverFile, QString* folder = nullptr)
{
    const qsizetype cut = serverFile.lastIndexOf(QLatin1Char('/'));
    if (folder)
        *folder = cut < 0 ? QString() : serverFile.left(cut);
    return cut < 0 ? QString() : serverFile.mid(cut + 1);
}

} // namespace

bool ServerOperations::RetrFileFromServer(const QString& serverFile, const QString& localFile)
{
    if (!RetrFileToHold(serverFile, localFile))
        return false;
    if (isSftp())
        return true;
    const qint64 bytes = connection_.MainClient()->UnsizedDownloadBytes();
    if (bytes < 0)
        return true;
    bool cancelled = false;
    const QStringList causes = HoldAgainstListing({{serverFile, bytes}}, cancelled);
    return !cancelled && causes.value(0).isEmpty();
}

QString ServerOperations::UnsizedFolder(const QString& serverFile)
{
    QString folder;
    return nameIn(serverFile, &folder).isEmpty() ? QString() : folder;
}

QStringList ServerOperations::HoldAgainstListing(const std::vector<UnsizedDownload>& held, bool& cancelled)
{
    cancelled = false;
    QStringList causes;
    if (held.empty())
        return causes;
    TSslFtpClient* client = connection_.MainClient();
    // The caller writes the one "!" line of a file that fails.
    const ClientLinesAsStatus statusLines(*client);
    QHash<QString, qint64> sizes;
    const QString folder = UnsizedFolder(held.front().serverFile);
    if (!folder.isNull())
        listedFileSizes(folder, sizes);
    ReturnToSessionFolder();
    // A cancel leaves the files unchecked: they take no place.
    if (connection_.IsAbortRequested()) {
        cancelled = true;
        return causes;
    }
    for (const UnsizedDownload& download : held) {
        const qint64 listed = sizes.value(nameIn(download.serverFile), -1);
        if (listed < 0) {
            protocol_.WriteProtokoll(QStringLiteral("+Der Server nennt keine Größe für ")
                                     + EscapeControlChars(download.serverFile)
                                     + QStringLiteral("; der Download gilt, da die Übertragung ordnungsgemäß endete"));
            causes << QString();
            continue;
        }
        causes << (client->HoldAgainstListedSize(listed, download.bytes) ? QString() : FailureReason());
    }
    return causes;
}

void ServerOperations::listedFileSizes(const QString& folder, QHash<QString, qint64>& sizes)
{
    // The listing is asked only for the sizes: where it fails, the
    // downloads stand as they ended.
    QStringList lines;
    if (!listToDecide(folder, lines))
        return;
    for (const QString& line : lines) {
        TftpDirRec rec;
        rec.Line = line;
        // Folders are left out, and links: a link's listed size is the
        // length of its target's name.
        if (ParseFtpDirLine(rec) || !rec.IsEntry || rec.IsLink || sizes.contains(rec.Name))
            continue;
        sizes.insert(rec.Name, ListedByteCount(rec.Size));
    }
}
