/*
 * Runs the SFTP connect for a project and turns the events of the SSH client and the SFTP client
 * into protocol lines and progress rows. The constructor wires every event once. ConnectSftp
 * copies the server values into the SSH client and tries ConnectSsh up to twice. openChannel then
 * initializes the SFTP subsystem up to twice and sets ServerCurrentDir and ServerRoot from the
 * project's folder or from the login folder. A refused host key sets SshConnectRefused, which
 * ConnectSftp reads to skip its retry; status sends each step to logProgress when set, else to the
 * protocol and the progress window.
 */
#include "transfer/SftpConnection.h"

#include "transfer/EngineQuestion.h"
#include "transfer/TrustDecisions.h"

#include "ftpclient/FtpTypes.h"
#include "platform/MessagePump.h"
#include "projects/GeneralTools.h"
#include "projects/PasswordScrambler.h"
#include "projects/ProjectSettings.h"
#include "projects/UiServices.h"
#include "transfer/Protocol.h"

#include <QDir>
#include <QRegularExpression>
#include <QThread>

namespace {

// True for a leading marker character of a status message; status drops it for the progress row
// only, so "+SSH Verbindung" becomes the row "SSH Verbindung" while the protocol line keeps the
// "+".
bool isCategory(QChar c)
{
    return QStringView(u"!#$&*+-<>_|").contains(c);
}

// What a cancelled connect was waiting for, as the cancel's line names it.
QString waitingForText(SshConnectStep step)
{
    // HostKey and None give an empty text, which ConnectSsh takes as the sign to leave the ", es
    // fehlte ..." part out of its cancel line.
    switch (step) {
    case SshConnectStep::Connect: return QStringLiteral("die Antwort auf den Verbindungsaufbau");
    case SshConnectStep::Greeting: return QStringLiteral("die Begrüßung des Servers");
    case SshConnectStep::KeyExchange: return QStringLiteral("die Antwort im Schlüsselaustausch");
    case SshConnectStep::Login: return QStringLiteral("die Antwort auf die Anmeldung");
    case SshConnectStep::Prompt: return QStringLiteral("die Antwort auf die Fragen des Servers");
    case SshConnectStep::HostKey:
    case SshConnectStep::None: break;
    }
    return {};
}

} // namespace

SftpServerValues SftpServerValues::FromProjectSettings(const SettingsList& settings)
{
    SftpServerValues v;
    v.host = ProjectSettingStr(settings, "url");
    // Only an empty port setting becomes "22" here; a text that is no number is kept and is
    // replaced by 22 only when ConnectSftp parses it.
    v.portText = ReadSettingStr(settings, QStringLiteral("port"), QString());
    if (v.portText.isEmpty())
        v.portText = QStringLiteral("22");
    v.user = ProjectSettingStr(settings, "user");
    v.password = DecodeStoredPassword(ProjectSettingStr(settings, "pw"));
    v.dir = ProjectSettingStr(settings, "dir");
    v.timeoutSeconds = ProjectSettingInt(settings, "timeout");
    return v;
}

// Host-key questions go to the message boxes until SetQuestions names another source.
SftpConnection::SftpConnection(Protocol& protocol) : protocol_(protocol), questions_(&BoxQuestions::instance())
{
    ScSSHClient.keyStore = &ScFileStorage;
    // The SSH client polls this while it waits, so the run's abort stops a connect in progress;
    // without AbortRequested it always answers false.
    ScSSHClient.stopRequested = [this] { return abortRequested(); };
    ScSSHClient.onBeforeConnect = [this] { ScSSHClientBeforeConnect(); };
    ScSSHClient.onAfterConnect = [this] { ScSSHClientAfterConnect(); };
    ScSSHClient.onAfterDisconnect = [this] { ScSSHClientAfterDisconnect(); };
    ScSSHClient.onBanner = [this](const QString& banner) { ScSSHClientBanner(banner); };
    ScSSHClient.onPromptsAnsweredUnasked = [this](const QString&, const QString&, const QList<SshPrompt>& prompts) {
        // A round that asked only for the password is the expected case and writes nothing; any
        // other round answered without the user is noted, with control characters escaped.
        if (!IsPasswordPrompt(prompts))
            protocol_.WriteProtokoll(QStringLiteral("$Fragen des Servers ohne Anwender beantwortet (verdeckte mit dem "
                                                    "Passwort, die anderen leer): ")
                                     + EscapeControlChars(PromptTexts(prompts)));
    };
    ScSSHClient.onServerKeyValidate = [this](const ServerKeyCheck& check) {
        return ScSSHClientServerKeyValidate(check);
    };
    ScSFTPClient.onConnect = [this] { ScSFTPClientConnect(); };
    ScSFTPClient.onError = [this](SftpOperation op, const QString& file, int code, const QString& message) {
        ScSFTPClientError(op, file, code, message);
    };
    ScSFTPClient.onSuccess = [this](SftpOperation op, const QString& file, const QString& message) {
        ScSFTPClientSuccess(op, file, message);
    };
    ScSFTPClient.onListEntry = [this](const QString& name, const QString& longLine) {
        ScSFTPClientDirectoryList(name, longLine);
    };
    ScSFTPClient.onAfterWriteData = [this](qint64 size) { ScSFTPClientAfterWriteData(size); };
    // Downloads report their blocks like uploads: progress, messages, cancel.
    ScSFTPClient.onAfterReadData = [this](qint64 size) { ScSFTPClientAfterWriteData(size); };
}

SftpConnection::~SftpConnection()
{
    // No events into a half-destroyed connection.
    ScSSHClient.onAfterDisconnect = nullptr;
    // The SFTP channel closes before the SSH connection it runs on.
    ScSFTPClient.disconnect();
    ScSSHClient.disconnect();
}

// ---------------------------------------------------------------- connect

bool SftpConnection::ConnectSftp()
{
    bool result = false;
    ScSSHClient.host = server_.host.trimmed();
    bool numeric = false;
    const int port = server_.portText.trimmed().toInt(&numeric);
    // For example "2222" gives 2222, while "abc", "0" or "70000" all give 22.
    ScSSHClient.port = (numeric && port > 0 && port < 65536) ? port : 22;
    ScSSHClient.user = server_.user;
    ScSSHClient.password = server_.password;
    // A time-out of 0 or less means 60 seconds for the connect; this is separate from the SFTP
    // reply time-out that openChannel sets.
    ScSSHClient.connectTimeoutSeconds = server_.timeoutSeconds > 0 ? server_.timeoutSeconds : 60;
    ScSSHClient.keyStore = &ScFileStorage;
    // Attended, a round that asks more than the password goes to the prompt
    // window; unattended, the SSH client answers as it does without one.
    if (promptHandler_ && !unattended_) {
        ScSSHClient.onAuthenticationPrompt = [this](const QString& name, const QString& instruction,
                                                    const QList<SshPrompt>& prompts, QStringList& responses) {
            return ScSSHClientAuthenticationPrompt(name, instruction, prompts, responses);
        };
    } else {
        ScSSHClient.onAuthenticationPrompt = nullptr;
    }
    // The password never stands in the protocol or the trace.
    if (!server_.password.isEmpty() && !protocol_.Secrets().contains(server_.password))
        protocol_.SetSecrets(protocol_.Secrets() + QStringList{server_.password});

    if (!ConnectSsh()) {
        // A cancel, the user's or the program's end, is not tried again.
        if (SshConnectRefused || ScSSHClient.cancelled() || abortRequested())
            return false;
        sleep(1000);
        protocol_.WriteProtokoll(QStringLiteral("$1. Verbindungsversuch fehlgeschlagen. Versuche erneut..."));
        // The result of the second attempt is not read here; the connected() test below decides
        // for both attempts.
        ConnectSsh();
    }
    // The channel opens right after the login: libssh has the session ready
    // once connect() returned, and a fixed pause here cost every run 0.2 s.
    if (ScSSHClient.connected())
        result = openChannel();
    if (ScSSHClient.connected() && result)
        status(QStringLiteral("SFTP Version = ") + QString::number(ScSFTPClient.version()), QString());
    return result;
}

bool SftpConnection::openChannel()
{
    // Relative means neither empty nor starting with "/"; only such a folder needs the server's
    // answer before ServerRoot can be set.
    const bool relative = !server_.dir.isEmpty() && !server_.dir.startsWith(QLatin1Char('/'));
    for (int attempt = 1; attempt <= 2; ++attempt) {
        // On the second pass an abort ends the loop before the one-second pause.
        if (attempt == 2 && abortRequested())
            return false;
        if (attempt == 2)
            sleep(1000);
        // Set before each initialize, so every later SFTP request fails after 2 s of server
        // silence.
        ScSFTPClient.timeoutSeconds = kSftpTimeout;
        bool ok = ScSFTPClient.initialize();
        // Reset on each pass, so the flag reflects only the last attempt.
        StartFolderMissing = false;
        if (ok && !server_.dir.isEmpty()) {
            // A missing project folder does not fail the connect; it is only recorded here.
            StartFolderMissing = !ChangeDirOnServer(server_.dir);
            // A relative folder is known only now, as the server names it.
            if (relative && !ServerCurrentDir.isEmpty() && ServerCurrentDir.startsWith(QLatin1Char('/')))
                ServerRoot = AddTrailingSlash(ServerCurrentDir);
            // Checked again because a request that timed out closes the connection, even when the
            // folder check itself only answered false.
            ok = ScSFTPClient.isOpen() && ScSSHClient.connected();
        } else if (ok) {
            // No folder: the one the server starts the account in, as over
            // FTP (a server that names none keeps "/").
            const QString start = ScSFTPClient.absolutePath(QStringLiteral("."));
            // absolutePath answers empty on failure, so a server that names no start folder leaves
            // ServerRoot and ServerCurrentDir as they were.
            if (start.startsWith(QLatin1Char('/'))) {
                ServerCurrentDir = start;
                ServerRoot = AddTrailingSlash(start);
            }
            ok = ScSFTPClient.isOpen() && ScSSHClient.connected();
        }
        if (ok) {
            status(QStringLiteral("SFTP Verbindung"), QStringLiteral("hergestellt"));
            return true;
        }
        status(QStringLiteral("SFTP Verbindung"), QStringLiteral("NICHT hergestellt"));
        protocol_.WriteProtokoll(
            attempt == 1 ? QStringLiteral("$1. Fehler beim Aufbau einer SFTP Verbindung zum Server. Versuche es erneut...")
                         : QStringLiteral("$2. Fehler beim Aufbau einer SFTP Verbindung zum Server"));
    }
    return false;
}

bool SftpConnection::ConnectSsh()
{
    // Reset for each attempt, so the stored password answers the password round once per login.
    passwordAnswered_ = false;
    if (ScSSHClient.connected()) {
        ScSSHClient.disconnect();
        // A short pause between closing the old session and opening the new one.
        sleep(200);
    }
    if (!ScSSHClient.connect()) {
        const SshError& e = ScSSHClient.lastError();
        switch (e.kind) {
        case SshErrorKind::Ssh:
            protocol_.WriteProtokoll(QStringLiteral("$SSH Error #") + QString::number(e.code) + QStringLiteral(": ")
                                     + e.message);
            break;
        case SshErrorKind::Socket:
            protocol_.WriteProtokoll(QStringLiteral("$Internet-Socket-Fehler: ") + e.message);
            break;
        case SshErrorKind::Cancelled: {
            // Said as the FTP login says its cancel: no error of the server's.
            const QString waitingFor = waitingForText(ScSSHClient.cancelledAt());
            protocol_.WriteProtokoll(QStringLiteral("+ *** Abbruch gewünscht"));
            protocol_.WriteProtokoll(QStringLiteral("+ Anmeldung am Server ") + ScSSHClient.host
                                     + QStringLiteral(" abgebrochen")
                                     + (waitingFor.isEmpty() ? QString() : QStringLiteral(", es fehlte ") + waitingFor));
            break;
        }
        default:
            protocol_.WriteProtokoll(QStringLiteral("$Unbekannter Fehler bei SSH Connect")
                                     + (e.message.isEmpty() ? QString() : QStringLiteral(": ") + e.message));
            break;
        }
        // The after-disconnect event of the refused connection has cleared
        // the flag again; the refusal still stands.
        if (ScSSHClient.hostKeyRefused())
            SshConnectRefused = true;
    }
    // The connect's events are shown before going on; no fixed pause (it
    // cost every run 0.2 s and waited for nothing).
    processMessages();
    const QString dir = server_.dir;
    // An absolute project folder becomes ServerRoot at once; a relative one waits until
    // openChannel hears the server's answer.
    if (ScSSHClient.connected() && dir.startsWith(QLatin1Char('/')))
        ServerRoot = AddTrailingSlash(dir);
    return ScSSHClient.connected();
}

QString SftpConnection::ConnectFailureText() const
{
    // A non-empty SSH message always wins; the channel's message is used only when the SSH client
    // reported none, with a fixed German text as the last resort.
    const QString ssh = ScSSHClient.lastError().message.trimmed();
    if (!ssh.isEmpty())
        return ssh;
    const QString channel = ScSFTPClient.lastError().message.trimmed();
    return channel.isEmpty() ? QStringLiteral("der SFTP-Kanal ließ sich nicht öffnen")
                             : QStringLiteral("der SFTP-Kanal ließ sich nicht öffnen: ") + channel;
}

void SftpConnection::DisconnectSftp()
{
    // Because the after-disconnect event also runs this, a refused connection clears the flag, and
    // ConnectSsh sets it again from hostKeyRefused().
    SshConnectRefused = false;
    ScSFTPClient.disconnect();
}

void SftpConnection::DisconnectSsh()
{
    DisconnectSftp();
    ScSSHClient.disconnect();
}

// ---------------------------------------------------------------- host keys

void SftpConnection::CheckKnownHost(KnownHostStore& store, const QString& itemName, bool& accept,
                                    const ServerKeyCheck& check)
{
    // The decision gets the unattended flag and the question source, and its protocol lines go to
    // this connection's protocol.
    accept = DecideHostKey(store, *questions_, unattended_, itemName, check,
                           [this](const QString& line) { protocol_.WriteProtokoll(line); });
    SshConnectRefused = !accept;
    if (accept) {
        status(QStringLiteral("$SSH Server Zertifikat"), QStringLiteral("akzeptiert"));
    } else {
        status(QStringLiteral("$SSH Server Zertifikat"), QStringLiteral("NICHT akzeptiert"));
        // The line that the user stopped the connect is written only in attended runs, where a
        // user was asked.
        if (!unattended_)
            protocol_.WriteProtokoll(QStringLiteral("!Verbindungsaufbau wurde vom Anwender unterbunden"));
    }
}

// ---------------------------------------------------------------- server folders

bool SftpConnection::ChangeDirOnServer(const QString& folder)
{
    // Example: "/var/www/" becomes "/var/www"; a folder that strips to empty is the server root
    // "/".
    QString path = StripTrailingSlash(folder);
    if (path.isEmpty())
        path = QStringLiteral("/");
    if (!path.startsWith(QLatin1Char('/'))) {
        // SFTP knows no current folder: relative paths start at the login
        // folder, which only the server can name.
        const QString login = ScSFTPClient.absolutePath(QStringLiteral("."));
        if (login.isEmpty())
            return false;
        // cleanPath folds "." and ".." segments, so login "/home/u" with "../x" gives "/home/x".
        path = QDir::cleanPath(AddTrailingSlash(login) + path);
    }
    // Set before the existence check, so after a failure ServerCurrentDir still names the folder
    // as it would be, which StartFolderMissing relies on.
    ServerCurrentDir = path;
    return SftpFolderExists(path);
}

bool SftpConnection::SftpFolderExists(const QString& folder)
{
    // The server canonicalizes the path first; the folder counts as existing only if it can be
    // opened as a listing, and it is closed right away.
    const QString absolute = ScSFTPClient.absolutePath(folder);
    if (absolute.isEmpty())
        return false;
    SftpDirHandle dir = ScSFTPClient.openDirectory(absolute);
    if (!dir)
        return false;
    ScSFTPClient.closeDirectory(dir);
    return true;
}

// ---------------------------------------------------------------- events

void SftpConnection::ScSSHClientBeforeConnect()
{
    status(QStringLiteral("+SSH Verbindungsaufbau mit"), ScSSHClient.host);
    protocol_.WriteProtokoll(QStringLiteral("$SSH Verbindungsversuch mit Server ") + ScSSHClient.host);
}

void SftpConnection::ScSSHClientAfterConnect()
{
    status(QStringLiteral("+SSH Verbindung"), QStringLiteral("hergestellt"));
    protocol_.WriteProtokoll(QStringLiteral("$SFTP Verbindung hergestellt mit Server ") + ScSSHClient.host);
}

void SftpConnection::ScSSHClientAfterDisconnect()
{
    DisconnectSftp();
    protocol_.WriteProtokoll(QStringLiteral("$SSH Verbindung wurde getrennt."));
}

void SftpConnection::ScSSHClientBanner(const QString& banner)
{
    // One protocol line per line of the banner, control bytes escaped.
    for (const QString& line : EscapedLines(banner))
        protocol_.WriteProtokoll(QStringLiteral("$Server Info-Banner = ") + line);
}

bool SftpConnection::ScSSHClientServerKeyValidate(const ServerKeyCheck& check)
{
    bool accept = false;
    CheckKnownHost(ScFileStorage, check.itemName, accept, check);
    return accept;
}

bool SftpConnection::ScSSHClientAuthenticationPrompt(const QString& name, const QString& instruction,
                                                     const QList<SshPrompt>& prompts, QStringList& responses)
{
    // A round with no name and no prompts is accepted with no responses.
    if (name.isEmpty() && prompts.isEmpty())
        return true;
    // The stored password answers the server's password question once; the
    // user answers everything else, and the password again once it was refused.
    if (IsPasswordPrompt(prompts) && !passwordAnswered_ && !ScSSHClient.passwordRefused()
        && !server_.password.isEmpty()) {
        passwordAnswered_ = true;
        responses = QStringList{server_.password};
        return true;
    }
    // Without a handler the round is given up; ConnectSftp installs this callback only when a
    // handler exists and the run is attended.
    return promptHandler_ && promptHandler_(name, instruction, prompts, responses);
}

bool SftpConnection::IsPasswordPrompt(const QList<SshPrompt>& prompts)
{
    static const QRegularExpression password(QStringLiteral("password|passwort|kennwort"),
                                             QRegularExpression::CaseInsensitiveOption);
    // Example: one prompt "Password:" without echo gives true; an echoed prompt, or two prompts,
    // gives false.
    return prompts.size() == 1 && !prompts.first().echo && prompts.first().text.contains(password);
}

QString SftpConnection::PromptTexts(const QList<SshPrompt>& prompts)
{
    QStringList texts;
    for (const SshPrompt& p : prompts)
        texts << p.text.simplified();
    return texts.join(QStringLiteral(" | "));
}

void SftpConnection::ScSFTPClientConnect()
{
    status(QStringLiteral("$SFTP Verbindung"), QStringLiteral("wird aufgebaut"));
    // Set to "/" when the channel connects; openChannel overwrites it once it knows the project's
    // or the login folder.
    ServerCurrentDir = QStringLiteral("/");
}

void SftpConnection::ScSFTPClientError(SftpOperation op, const QString& file, int code, const QString& message)
{
    Q_UNUSED(op);
    // The operation is left out; the line names the message, the code and the file.
    protocol_.WriteProtokoll(QStringLiteral("$SSH meldet Fehler: ") + message + QStringLiteral(", Code ")
                             + QString::number(code) + QStringLiteral(" bei Datei: ") + file + QStringLiteral(")"));
}

void SftpConnection::ScSFTPClientSuccess(SftpOperation op, const QString& file, const QString& message)
{
    protocol_.WriteProtokoll(QStringLiteral("$") + message + QStringLiteral(" (Typ ")
                             + QString::number(static_cast<int>(op)) + QStringLiteral(": ") + file + QStringLiteral(")"));
}

void SftpConnection::ScSFTPClientDirectoryList(const QString& name, const QString& longLine)
{
    // The "." entry is skipped, and lines are collected only while a listing has set
    // SftpListTarget.
    if (name != QLatin1String(".") && SftpListTarget)
        SftpListTarget->append(longLine);
}

void SftpConnection::ScSFTPClientAfterWriteData(qint64 size)
{
    // The client has just let pending messages run; no pause here: a fixed
    // sleep cost 5 ms per file and made a site of small files crawl.
    if (MainClientProgress)
        MainClientProgress(size, size);
}

// ---------------------------------------------------------------- helpers

void SftpConnection::status(const QString& message, const QString& detail)
{
    // A set logProgress takes the status entirely; neither the protocol nor the progress row get
    // it then.
    if (logProgress) {
        logProgress(message, detail);
        return;
    }
    protocol_.WriteProtokoll(EscapeControlChars(detail.isEmpty() ? message : message + QLatin1Char(' ') + detail));
    // The isEmpty check guards at(0); the protocol line is escaped, the progress row is not.
    AddProgressRow(!message.isEmpty() && isCategory(message.at(0)) ? message.mid(1) : message, detail);
}

void SftpConnection::sleep(int ms)
{
    QThread::msleep(static_cast<unsigned long>(ms));
}

bool SftpConnection::abortRequested() const
{
    // Without an AbortRequested handler the run is never aborted.
    return AbortRequested && AbortRequested();
}

void SftpConnection::processMessages()
{
    // Runs the window messages that are pending, so the connect's events are shown before the next
    // step.
    pump::processPending();
}
