// Setting the permissions of the selected file-list entries on the server.
#include "transfer/TransferQueue.h"

#include "platform/ControlChars.h"
#include "projects/FileList.h"
#include "projects/UiServices.h"
#include "transfer/Connection.h"
#include "transfer/Protocol.h"
#include "transfer/SftpConnection.h"

#include <QScopeGuard>

bool TransferQueue::IsPermissionDigits(const QString& digits)
{
    if (digits.size() != 3)
        return false;
    for (const QChar c : digits)
        if (c < QLatin1Char('0') || c > QLatin1Char('7'))
            return false;
    return true;
}

void TransferQueue::ActionAttrListe(const QString& digits)
{
    if (clientView() || !IsPermissionDigits(digits))
        return;
    BytesDone = 0;
    SendList.clear();
    // The connection stays as it is; only the run's window and state end.
    const auto end = qScopeGuard([this] {
        EndTransferRun();
        SendList.clear();
        ClearStatusBar();
    });
    if (!BuildTransferQueue(1))
        return;
    // Built again once connected: the server paths depend on the session.
    if (ConnectAndStart() && BuildTransferQueue(1))
        ChmodQueuedFiles(digits);
}

void TransferQueue::ChmodQueuedFiles(const QString& digits)
{
    BytesDone = 0;
    // A permission the server refused is a failure of the run: it ends
    // with the error sound, not the success sound.
    bool anyRefused = false;
    const auto end = qScopeGuard([this, &anyRefused] {
        if (DeselectAll)
            DeselectAll();
        endRun(anyRefused);
    });
    if (SendList.empty() || !IsPermissionDigits(digits))
        return;
    if (DeselectAll)
        DeselectAll();
    for (const auto& task : SendList) {
        if (!CanContinueTransfer())
            break;
        if (DeselectAll)
            DeselectAll();
        const int index = findEntry(task->LocalFile);
        if (index >= 0 && SelectEntry)
            SelectEntry(index);
        AddProgressRow(QStringLiteral("Setze Attribute"), task->ServerFile);
        if (!connection_.IsSftp && refuseUncarriedName(task->ServerFile, QStringLiteral("Attribute nicht gesetzt"))) {
            anyRefused = true;
            continue;
        }
        QString refusal;
        const bool refused = !SetServerPermissions(task->ServerFile, digits, refusal);
        anyRefused = anyRefused || refused;
        if (refused)
            protocol_.WriteProtokoll(QStringLiteral("! Attribute nicht gesetzt: ") + EscapeControlChars(task->ServerFile)
                                     + QStringLiteral(" - ")
                                     + (refusal.isEmpty() ? QStringLiteral("keine Antwort") : EscapeControlChars(refusal)));
    }
}

bool TransferQueue::SetServerPermissions(const QString& serverPath, const QString& digits, QString& refusal)
{
    refusal.clear();
    if (!IsPermissionDigits(digits))
        return false;
    if (connection_.IsSftp) {
        SftpClient& sftp = connection_.Sftp().ScSFTPClient;
        if (sftp.setPermissions(serverPath, digits.toUInt(nullptr, 8)))
            return true;
        refusal = sftp.lastError().message;
        return false;
    }
    TSslFtpClient* client = connection_.MainClient();
    client->LocalFileName = QStringLiteral("SITE CHMOD ") + digits + QLatin1Char(' ') + serverPath;
    const bool done = Operations.MainClientExecute([](TSslFtpClient& c) { return c.Quote(); });
    // SITE answers 5xx (and some servers 4xx) when it refuses.
    if (done && client->StatusCode() >= 200 && client->StatusCode() < 300)
        return true;
    refusal = client->ErrorText();
    return false;
}
