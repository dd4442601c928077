// Deleting on the server. A file counts as deleted when the server removed
// it, or when the server shows that it is no longer there: a 550 to a DELE
// is no proof of that (an unwritable folder gets the same code), so the
// file's own query and its folder decide then (DeletionProof.cpp); over
// SFTP the server names "no such file". Any other end is a failed deletion
// with one "!" line, which the run counts as an error: the server's reply
// where the file is still there or nothing was asked, else why the
// deletion could not be confirmed and how the user ends the retries.
#include "transfer/ServerOperations.h"

#include "ftpclient/SslFtpClient.h"
#include "platform/ControlChars.h"
#include "transfer/Connection.h"
#include "transfer/Protocol.h"
#include "transfer/SftpConnection.h"

#include <QScopeGuard>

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
    SftpClient& sftp = connection_.Sftp().ScSFTPClient;
    const SftpErrorsToCaller oneLine(sftp);
    if (sftp.removeDirectory(name))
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
    // The client's own error line is left out: a file already gone is no
    // error, and a refusal has its one "!" line below.
    const SftpErrorsToCaller oneLine(sftp);
    if (sftp.removeFile(file))
        return true;
    if (sftp.lastErrorIsNoSuchFile()) {
        // Said where the deletion was asked for; before an upload it is the usual case.
        if (refusal == Refusal::Reported)
            protocol_.WriteProtokoll(QStringLiteral("+Die Datei ") + EscapeControlChars(file)
                                     + QStringLiteral(" ist auf dem Server schon nicht mehr vorhanden"));
        return true;
    }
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
    // The server's reply to the DELE, also where the session ended right
    // after it (the close then stands in the client's last response).
    QString reply;
    {
        // The client's own lines about a refused request are no errors of
        // their own: the line below names the file and the cause.
        const ClientLinesAsStatus statusLines(*client);
        const TNotifyEvent previous = client->OnResponse;
        client->OnResponse = [&reply, previous](TCustomFtpCli* sender) {
            reply = sender->LastServerReply();
            if (previous)
                previous(sender);
        };
        const auto restore = qScopeGuard([&] { client->OnResponse = previous; });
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
    if (sent && reply.startsWith(QLatin1String("550")) && !connection_.IsAbortRequested()) {
        QString why;
        const Deletion proof = proveDeletion(file, reply, why);
        if (proof == Deletion::Gone)
            return true;
        if (connection_.IsAbortRequested())
            return false;
        // The session ended before anything was proven: that is the cause,
        // and the next run asks again.
        if (proof == Deletion::Unproven && !client->ControlConnected()) {
            protocol_.WriteProtokoll(QStringLiteral("!Das Löschen der Datei ") + EscapeControlChars(file)
                                     + QStringLiteral(" ließ sich nicht bestätigen (") + EscapeControlChars(reply) + QStringLiteral("): ")
                                     + connection_.SessionLossText());
            return false;
        }
        // The server may have said that the file is not there: the line
        // says what is known, never that the file was not deleted.
        if (proof == Deletion::Unproven) {
            protocol_.WriteProtokoll(QStringLiteral("!Das Löschen der Datei ") + EscapeControlChars(file)
                                     + QStringLiteral(" ließ sich nicht bestätigen (") + reason + QStringLiteral("): ")
                                     + why
                                     + QStringLiteral(". „Einträge aus Dateiliste entfernen“ beendet die Versuche."));
            return false;
        }
    }
    if (!connection_.IsAbortRequested())
        protocol_.WriteProtokoll(QStringLiteral("!Die Datei ") + EscapeControlChars(file)
                                 + QStringLiteral(" konnte auf dem Server nicht gelöscht werden: ") + reason);
    return false;
}
