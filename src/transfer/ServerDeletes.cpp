// Deleting on the server. A file counts as deleted when the server removed
// it, or when the server shows that it is no longer there: a 550 to a DELE
// is no proof of that (an unwritable folder gets the same code), so the
// file's folder is listed then; over SFTP the server names "no such file".
// Any other end is a failed deletion with one "!" line holding the
// server's reply, which the run counts as an error.
#include "transfer/ServerOperations.h"

#include "ftpclient/SslFtpClient.h"
#include "platform/ControlChars.h"
#include "transfer/Connection.h"
#include "transfer/FtpDirParser.h"
#include "transfer/Protocol.h"
#include "transfer/SftpConnection.h"

#include <QRegularExpression>

namespace {

// The folder part of a full path ("/" for a name in the top folder) and
// its last name. `path` is a copy: it may be the caller's `folder`.
void splitPath(QString path, QString& folder, QString& name)
{
    const qsizetype cut = path.lastIndexOf(QLatin1Char('/'));
    folder = cut > 0 ? path.left(cut) : QStringLiteral("/");
    name = path.mid(cut + 1);
}

} // namespace

QString ServerOperations::sftpErrorText() const
{
    const SshError& e = connection_.Sftp().ScSFTPClient.lastError();
    if (e.kind != SshErrorKind::Sftp)
        return {};
    return QStringLiteral("SFTP-Fehler #") + QString::number(e.code) + QStringLiteral(": ") + e.message;
}

bool ServerOperations::DeleteOnServer(bool folder, Refusal refusal)
{
    const QString name = connection_.MainClient()->HostFileName;
    if (!folder)
        return isSftp() ? deleteSftpFile(name, refusal) : deleteFtpFile(name, refusal);
    protocol_.WriteProtokoll(QStringLiteral("$Lösche Ordner ") + name);
    if (connection_.Sftp().ScSFTPClient.removeDirectory(name))
        return true;
    const QString error = sftpErrorText();
    if (!error.isEmpty())
        protocol_.WriteProtokoll(error);
    return false;
}

bool ServerOperations::deleteSftpFile(const QString& file, Refusal refusal)
{
    protocol_.WriteProtokoll(QStringLiteral("$Lösche Datei ") + file);
    SftpClient& sftp = connection_.Sftp().ScSFTPClient;
    if (sftp.removeFile(file) || sftp.lastErrorIsNoSuchFile())
        return true;
    const QString error = sftpErrorText();
    if (refusal == Refusal::Ignored) {
        if (!error.isEmpty())
            protocol_.WriteProtokoll(error);
    } else if (!connection_.IsAbortRequested()) {
        protocol_.WriteProtokoll(QStringLiteral("!Die Datei ") + EscapeControlChars(file)
                                 + QStringLiteral(" konnte auf dem Server nicht gelöscht werden: ")
                                 + (error.isEmpty() ? FailureReason() : EscapeControlChars(error)));
    }
    return false;
}

bool ServerOperations::deleteFtpFile(const QString& file, Refusal refusal)
{
    TSslFtpClient* client = connection_.MainClient();
    bool ok = false;
    bool sent = false;
    {
        // The client's own lines about a refused request are no errors of
        // their own: the line below names the file and the cause.
        const ClientLinesAsStatus statusLines(*client);
        sent = sentDuring(QStringLiteral("DELE"), [&] {
            return MainClientExecute([](TSslFtpClient& c) { return c.Dele(); });
        }, ok);
    }
    if (ok)
        return true;
    if (refusal == Refusal::Ignored)
        return false;
    // The reply is taken before a listing answers other requests. Only a
    // 550 to this call's own DELE may mean that the file is not there.
    const QString reason = FailureReason();
    if (sent && client->LastResponse().startsWith(QLatin1String("550")) && !connection_.IsAbortRequested()
        && goneFromServer(file))
        return true;
    if (!connection_.IsAbortRequested())
        protocol_.WriteProtokoll(QStringLiteral("!Die Datei ") + EscapeControlChars(file)
                                 + QStringLiteral(" konnte auf dem Server nicht gelöscht werden: ") + reason);
    return false;
}

bool ServerOperations::goneFromServer(const QString& file)
{
    // A name without a path, or a relative one, stands in the session's
    // folder; where the session is elsewhere or its folder is unknown,
    // nothing can be said.
    QString path = file;
    if (!path.startsWith(QLatin1Char('/'))) {
        const QString session = connection_.ServerCurrentDir;
        if (!sessionFolder_.isEmpty() || !session.startsWith(QLatin1Char('/')))
            return false;
        path = WithoutTrailingSeparator(session) + QLatin1Char('/') + path;
    }
    // A listing without "-a" leaves names beginning with "." out on many
    // servers: their absence proves nothing.
    const bool listsHidden = connection_.MainClient()->ListCommand.contains(QLatin1String("-a"));
    QString folder;
    QString name;
    splitPath(path, folder, name);
    bool gone = false;
    for (;;) {
        if (name.isEmpty() || (name.startsWith(QLatin1Char('.')) && !listsHidden))
            break;
        QStringList names;
        const FolderListing listing = listedNames(folder, names);
        if (listing != FolderListing::Failed) {
            gone = listing == FolderListing::Read && !names.contains(name);
            break;
        }
        // The folder itself may be gone: the nearest folder above it that
        // can be listed says so.
        if (connection_.IsAbortRequested() || folder == QLatin1String("/"))
            break;
        splitPath(folder, folder, name);
    }
    ReturnToSessionFolder();
    return gone && !connection_.IsAbortRequested();
}

ServerOperations::FolderListing ServerOperations::listedNames(const QString& folder, QStringList& names)
{
    static const QRegularExpression total(QStringLiteral("^total \\d+$"));
    QStringList lines;
    if (!listToDecide(folder, lines))
        return FolderListing::Failed;
    FolderListing result = FolderListing::Read;
    for (const QString& line : lines) {
        TftpDirRec rec;
        rec.Line = line;
        ParseFtpDirLine(rec);
        if (!rec.Name.isEmpty())
            names << rec.Name;
        else if (!total.match(line).hasMatch())
            result = FolderListing::Unreadable;
    }
    return result;
}
