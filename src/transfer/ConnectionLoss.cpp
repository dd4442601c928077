// What a run needs to know when its session ends without the user: the
// last command that went out, and the first cause seen since the connect
// (no session came about, the project's folder could not be opened or made,
// the server closed the connection, a command got no answer in time, a
// command met a closed connection). The runs name it in their last "!"
// line about the files they could not send or delete.
#include "transfer/Connection.h"

#include "ftpclient/FtpTypes.h"
#include "platform/MessagePump.h"
#include "projects/LogFiles.h"
#include "projects/UiServices.h"
#include "transfer/SftpConnection.h"

#include <QCoreApplication>

namespace {

// The blocking call's status when its time-out ended it.
constexpr int kTimedOut = 428;

// A command as the protocol names it: control bytes escaped.
QString commandText(const QString& command)
{
    return EscapeControlChars(command.trimmed());
}

} // namespace

void Connection::resetSessionLoss()
{
    lastCommand_.clear();
    sessionLoss_.clear();
    connectFailed_ = true; // until a connect ends ready
    folderFailure_.clear();
    loginRefusal_.clear();
    lostConnectionAbort_ = false;
}

void Connection::noteCommandSent(const QString& command, bool connected)
{
    if (connected) {
        lastCommand_ = command;
        return;
    }
    lostConnectionAbort_ = true;
    if (sessionLoss_.isEmpty())
        sessionLoss_ = QStringLiteral("die Verbindung zum Server bestand beim Befehl ") + commandText(command)
                       + QStringLiteral(" nicht mehr");
}

void Connection::noteServerClosed(quint16 errCode)
{
    if (!sessionLoss_.isEmpty())
        return;
    sessionLoss_ = QStringLiteral("der Server hat die Verbindung ");
    if (!lastCommand_.isEmpty())
        sessionLoss_ += QStringLiteral("nach dem Befehl ") + commandText(lastCommand_) + QLatin1Char(' ');
    sessionLoss_ += QStringLiteral("getrennt");
    if (errCode)
        sessionLoss_ += QStringLiteral(" (") + ErrorCodeText(errCode).mid(2).trimmed() + QLatin1Char(')');
}

void Connection::NoteSessionLost()
{
    // A close is noted by its event; a time-out ends the session without one.
    if (!sessionLoss_.isEmpty() || IsSftp || client_->ControlConnected() || client_->StatusCode() != kTimedOut)
        return;
    sessionLoss_ = QStringLiteral("keine Antwort des Servers ")
                   + (lastCommand_.isEmpty() ? QString()
                                             : QStringLiteral("auf den Befehl ") + commandText(lastCommand_) + QLatin1Char(' '))
                   + QStringLiteral("innerhalb von %1 Sekunden").arg(client_->Timeout);
}

void Connection::EndSessionClosedByServer()
{
    if (IsSftp || !client_->ControlConnected())
        return;
    noteServerClosed(0);
    if (!pump::waitFor([this] { return !client_->ControlConnected(); }, qMax(1, client_->Timeout) * 1000))
        ClientAbortAsync();
}

QString Connection::LoginRefusalText() const
{
    const QString why = IsSftp ? sftp_->ScSSHClient.loginRefusal() : loginRefusal_;
    if (why.isEmpty())
        return {};
    return QStringLiteral("der Server ") + options_.host + QStringLiteral(" hat die Anmeldung als \"")
           + EscapeControlChars(options_.user) + QStringLiteral("\" abgelehnt (") + EscapeControlChars(why)
           + QLatin1Char(')');
}

QString Connection::SessionLossText() const
{
    if (connectFailed_ && !folderFailure_.isEmpty())
        return folderFailure_;
    if (connectFailed_ && !LoginRefusalText().isEmpty())
        return LoginRefusalText();
    if (connectFailed_)
        return QStringLiteral("die Verbindung zum Server ") + options_.host + QStringLiteral(" kam nicht zustande");
    if (!sessionLoss_.isEmpty())
        return sessionLoss_;
    if (IsSftp) {
        const QString why = sftp_->ScSFTPClient.lastError().message.trimmed();
        return QStringLiteral("die SFTP-Verbindung zum Server besteht nicht mehr")
               + (why.isEmpty() ? QString() : QStringLiteral(" (") + why + QLatin1Char(')'));
    }
    QString text = QStringLiteral("die Verbindung zum Server besteht nicht mehr");
    if (!lastCommand_.isEmpty())
        text += QStringLiteral(" (zuletzt gesendet: ") + commandText(lastCommand_) + QLatin1Char(')');
    return text;
}

bool Connection::UserCancelled() const
{
    if (ProgressAbortRequested() || QCoreApplication::closingDown())
        return true;
    return services_ && services_->AbortRequested() && !lostConnectionAbort_;
}

bool Connection::ClearLostConnectionAbort()
{
    if (!lostConnectionAbort_ || !services_ || !services_->AbortRequested() || UserCancelled())
        return false;
    services_->SetAbortRequested(false);
    lostConnectionAbort_ = false;
    return true;
}
