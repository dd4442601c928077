/*
 * Drives a libssh session through connect, host-key check and login without blocking the window:
 * the session runs non-blocking while connecting, and each SSH_AGAIN reply goes through waitAgain,
 * which polls the socket briefly, handles pending messages, honours cancels and enforces a
 * deadline that restarts after each question to the user. Failures are recorded in error_ through
 * fail or failCancelled. closeSession runs the close hooks before freeing the session, and
 * disconnect and endChannelUse defer the close while connect or a channel operation holds the
 * connection.
 */
#include "transfer/SshClient.h"

#include "platform/MessagePump.h"
#include "platform/SocketErrors.h"
#include "projects/LogFiles.h"

#include <QDateTime>

#include <libssh/libssh.h>
#include <poll.h>
#include <sys/socket.h>

namespace {

// Bounds the keyboard-interactive rounds of one prompt login; a server that keeps asking past this
// many answered rounds gets its login counted as refused.
constexpr int kMaxPromptRounds = 20;

QString libsshText(ssh_session s)
{
    return s ? QString::fromUtf8(ssh_get_error(s)) : QString();
}

// The Windows socket error number for libssh's text of a failed connect.
int socketErrorFromText(const QString& text)
{
    // Matching is on lower-case text in this order, so "network is unreachable" maps to
    // WSAENETUNREACH before the broader test; unmatched text falls back to WSAECONNABORTED.
    const QString t = text.toLower();
    if (t.contains(QLatin1String("refused")))
        return sockerr::WSAECONNREFUSED;
    if (t.contains(QLatin1String("resolve")) || t.contains(QLatin1String("name or service")))
        return sockerr::WSAHOST_NOT_FOUND;
    if (t.contains(QLatin1String("timeout")) || t.contains(QLatin1String("timed out")))
        return sockerr::WSAETIMEDOUT;
    if (t.contains(QLatin1String("reset")))
        return sockerr::WSAECONNRESET;
    if (t.contains(QLatin1String("network is unreachable")))
        return sockerr::WSAENETUNREACH;
    if (t.contains(QLatin1String("unreachable")))
        return sockerr::WSAEHOSTUNREACH;
    return sockerr::WSAECONNABORTED;
}

// The login methods of a libssh method mask, by their protocol names.
QString methodNames(int methods)
{
    QStringList names;
    if (methods & SSH_AUTH_METHOD_PUBLICKEY)
        names << QStringLiteral("publickey");
    if (methods & SSH_AUTH_METHOD_PASSWORD)
        names << QStringLiteral("password");
    if (methods & SSH_AUTH_METHOD_INTERACTIVE)
        names << QStringLiteral("keyboard-interactive");
    if (methods & SSH_AUTH_METHOD_HOSTBASED)
        names << QStringLiteral("hostbased");
    if (methods & SSH_AUTH_METHOD_GSSAPI_MIC)
        names << QStringLiteral("gssapi-with-mic");
    return names.isEmpty() ? QStringLiteral("keine") : names.join(QStringLiteral(", "));
}

QString socketErrorText(int code, const QString& detail)
{
    // ErrorCodeText may mark its text with a leading "! ", which is dropped here; the detail, when
    // given, follows in parentheses.
    QString text = ErrorCodeText(code);
    if (text.startsWith(QLatin1String("! ")))
        text.remove(0, 2);
    return detail.isEmpty() ? text : text + QStringLiteral(" (") + detail + QLatin1Char(')');
}

} // namespace

SshClient::SshClient() = default;

SshClient::~SshClient()
{
    closeSession();
}

QString SshClient::itemName() const
{
    return hostKeyName.isEmpty() ? KnownHostStore::itemName(host, port) : hostKeyName;
}

bool SshClient::connected() const
{
    return session_ && ssh_is_connected(session_);
}

bool SshClient::fail(SshErrorKind kind, int code, const QString& message)
{
    error_.kind = kind;
    // Only the low 16 bits are kept, so 0x12345 is stored as 0x2345; the constant false lets
    // callers write return fail(...).
    error_.code = code & 0xFFFF;
    error_.message = message;
    return false;
}

// After a libssh call that answered `again`: waits a little for the socket
// and handles window messages. False when the time is up or a stop was asked.
bool SshClient::waitAgain(int rc, int again)
{
    // Any other code ends the caller's retry loop with no error set here; the caller judges that
    // code itself.
    if (rc != again)
        return false;
    const int fd = session_ ? ssh_get_fd(session_) : -1;
    // Sleeps at most 5 ms, returning early once the socket turns readable.
    if (fd >= 0) {
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, 5);
    } else {
        pump::pause(5);
    }
    // Window messages run here, so cancel(), disconnect() or the stop check can change state
    // meanwhile.
    pump::processPending();
    // A stop wins over the deadline; connectStep() records what the connect was waiting for at
    // that moment.
    if (cancelRequested_ || disconnectRequested_ || (stopRequested && stopRequested()))
        return failCancelled(connectStep());
    if (QDateTime::currentMSecsSinceEpoch() > deadline_) {
        fail(SshErrorKind::Socket, sockerr::WSAETIMEDOUT,
             socketErrorText(sockerr::WSAETIMEDOUT, QStringLiteral("keine Antwort vom Server")));
        return false;
    }
    return true;
}

// A cancel while waiting at `step`: no error of the server's.
bool SshClient::failCancelled(SshConnectStep step)
{
    cancelledAt_ = step;
    return fail(SshErrorKind::Cancelled, 0,
                step == SshConnectStep::Prompt ? QStringLiteral("Anmeldung vom Anwender abgebrochen")
                                               : QStringLiteral("Verbindungsaufbau abgebrochen"));
}

// Inside libssh's connect: the TCP connect, the server's identification
// line or the key exchange, told apart by the socket and the banner.
SshConnectStep SshClient::connectStep() const
{
    // Only the Connect step is refined: no socket or no peer yet means the TCP connect is pending,
    // a peer without banner means the identification line is awaited, a banner means key exchange.
    if (step_ != SshConnectStep::Connect)
        return step_;
    const int fd = session_ ? ssh_get_fd(session_) : -1;
    sockaddr_storage peer{};
    socklen_t size = sizeof peer;
    if (fd < 0 || ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0)
        return SshConnectStep::Connect;
    return ssh_get_serverbanner(session_) ? SshConnectStep::KeyExchange : SshConnectStep::Greeting;
}

void SshClient::restartDeadline()
{
    // A setting of zero or less means 30 seconds; for example 10 gives a deadline 10 000 ms from
    // now.
    const int seconds = connectTimeoutSeconds > 0 ? connectTimeoutSeconds : 30;
    deadline_ = QDateTime::currentMSecsSinceEpoch() + qint64(seconds) * 1000;
}

bool SshClient::connect()
{
    // Messages handled inside waitAgain or the handlers could call connect() again; busy_ refuses
    // such a nested call without touching the running one.
    if (busy_)
        return fail(SshErrorKind::Other, 0, QStringLiteral("Ein Verbindungsaufbau läuft bereits"));
    closeSession();
    error_ = {};
    hostKeyRefused_ = false;
    loginRefusal_.clear();
    cancelRequested_ = false;
    disconnectRequested_ = false;
    cancelledAt_ = SshConnectStep::None;
    busy_ = true;
    // Clears busy_ and step_ on every return path of connect(), early failures included.
    struct BusyGuard {
        bool& flag;
        SshConnectStep& step;
        ~BusyGuard()
        {
            flag = false;
            step = SshConnectStep::None;
        }
    } guard{busy_, step_};

    // Runs before the host and user are checked, so it also fires for a connect that fails at
    // once.
    if (onBeforeConnect)
        onBeforeConnect();
    if (host.trimmed().isEmpty() || user.isEmpty())
        return fail(SshErrorKind::Other, 0, QStringLiteral("Server oder Benutzername fehlt"));

    session_ = ssh_new();
    if (!session_)
        return fail(SshErrorKind::Other, 0, QStringLiteral("SSH-Sitzung kann nicht angelegt werden"));
    const QByteArray hostUtf8 = host.trimmed().toUtf8();
    const QByteArray userUtf8 = user.toUtf8();
    const QByteArray algorithms = hostKeyAlgorithms.toLatin1();
    // The store orders the host-key algorithms (known types first); the
    // user's own OpenSSH files and settings play no part.
    const QString storeFile = keyStore ? keyStore->filePath() : QString();
    // libssh reads the store itself: a FIFO or device in its place would
    // hold the connect or fill the memory.
    if (const QString problem = keyStore ? keyStore->fileProblem() : QString(); !problem.isEmpty()) {
        closeSession();
        return fail(SshErrorKind::Other, 0, QStringLiteral("Die Liste bekannter Server ist nicht lesbar: ") + problem);
    }
    // Without a store libssh reads the null device instead, which reads as empty.
    const QByteArray knownHosts = (storeFile.isEmpty() ? QStringLiteral("/dev/null") : storeFile).toUtf8();
    // A port outside 1 to 65535 falls back to 22.
    const unsigned int portValue = unsigned(port > 0 && port < 65536 ? port : 22);
    const int yes = 1, no = 0;
    const long timeout = connectTimeoutSeconds > 0 ? connectTimeoutSeconds : 30;
    if (ssh_options_set(session_, SSH_OPTIONS_PROCESS_CONFIG, &no) < 0
        || ssh_options_set(session_, SSH_OPTIONS_HOST, hostUtf8.constData()) < 0
        || ssh_options_set(session_, SSH_OPTIONS_PORT, &portValue) < 0
        || ssh_options_set(session_, SSH_OPTIONS_USER, userUtf8.constData()) < 0
        || ssh_options_set(session_, SSH_OPTIONS_KNOWNHOSTS, knownHosts.constData()) < 0
        || ssh_options_set(session_, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null") < 0
        || ssh_options_set(session_, SSH_OPTIONS_HOSTKEYS, algorithms.constData()) < 0
        || ssh_options_set(session_, SSH_OPTIONS_NODELAY, &yes) < 0
        || ssh_options_set(session_, SSH_OPTIONS_TIMEOUT, &timeout) < 0) {
        // The error text is read before closeSession frees the session it lives in.
        const QString text = libsshText(session_);
        closeSession();
        return fail(SshErrorKind::Ssh, SSH_REQUEST_DENIED, QStringLiteral("Ungültige SSH-Einstellung: ") + text);
    }
    restartDeadline();

    // Non-blocking mode makes ssh_connect and the login calls return SSH_AGAIN instead of waiting,
    // which lets waitAgain keep messages flowing.
    ssh_set_blocking(session_, 0);
    step_ = SshConnectStep::Connect;
    int rc = ssh_connect(session_);
    while (waitAgain(rc, SSH_AGAIN))
        rc = ssh_connect(session_);
    // Set as soon as the transport is up, so a later host-key or login failure still fires
    // onAfterDisconnect in closeSession.
    established_ = rc == SSH_OK;
    if (rc != SSH_OK) {
        if (rc != SSH_AGAIN) { // SSH_AGAIN: waitAgain has set the error
            const QString text = libsshText(session_);
            // Without a server banner the failure came before any SSH traffic and is reported as a
            // socket error guessed from the text.
            if (ssh_get_serverbanner(session_) == nullptr) {
                const int code = socketErrorFromText(text);
                fail(SshErrorKind::Socket, code, socketErrorText(code, text));
            } else {
                fail(SshErrorKind::Ssh, ssh_get_error_code(session_), text);
            }
        }
        closeSession();
        return false;
    }

    if (!checkHostKey() || !authenticate()) {
        closeSession();
        return false;
    }
    ssh_set_blocking(session_, 1);
    if (onAfterConnect)
        onAfterConnect();
    return true;
}

bool SshClient::checkHostKey()
{
    ssh_key raw = nullptr;
    if (ssh_get_server_publickey(session_, &raw) != SSH_OK)
        return fail(SshErrorKind::Ssh, SSH_FATAL, QStringLiteral("Der Schlüssel des Servers kann nicht gelesen werden"));
    ServerKeyCheck check;
    check.key = SshHostKey::adopt(raw);
    check.itemName = itemName();
    check.state = keyStore ? keyStore->check(check.itemName, check.key) : HostKeyState::New;
    if (check.state == HostKeyState::Ok)
        return true;
    check.fingerprint = check.key.md5Fingerprint();
    check.bits = check.key.bits();
    step_ = SshConnectStep::HostKey;
    const bool accepted = onServerKeyValidate && onServerKeyValidate(check);
    restartDeadline(); // the time the user took to answer does not count
    if (!accepted) {
        hostKeyRefused_ = true;
        return fail(SshErrorKind::Ssh, SSH_REQUEST_DENIED,
                    QStringLiteral("Der Schlüssel des Servers wurde nicht akzeptiert"));
    }
    // A cancel or disconnect asked while the handler ran ends the connect even after an accepted
    // key.
    if (cancelRequested_ || disconnectRequested_)
        return failCancelled(SshConnectStep::HostKey);
    return true;
}

bool SshClient::authenticate()
{
    const QByteArray pass = password.toUtf8();
    step_ = SshConnectStep::Login;
    // The "none" method comes first: it may already succeed, and its reply lets ssh_userauth_list
    // report the methods the server offers.
    int rc = ssh_userauth_none(session_, nullptr);
    while (waitAgain(rc, SSH_AUTH_AGAIN))
        rc = ssh_userauth_none(session_, nullptr);
    if (rc == SSH_AUTH_AGAIN)
        return false;
    // The issue banner is looked at only after the first login reply, and only a non-empty one
    // reaches onBanner.
    if (char* banner = ssh_get_issue_banner(session_)) {
        const QString text = QString::fromUtf8(banner);
        ssh_string_free_char(banner);
        if (onBanner && !text.isEmpty())
            onBanner(text);
    }
    bool passwordTried = false;
    int promptLogins = 0;
    int refused = 0; // the methods tried and refused
    passwordRefused_ = false;
    while (rc != SSH_AUTH_SUCCESS) {
        if (rc == SSH_AUTH_ERROR)
            return fail(SshErrorKind::Ssh, ssh_get_error_code(session_), libsshText(session_));
        const int methods = ssh_userauth_list(session_, nullptr);
        // rc still holds the previous round's reply, so a denial right after the password or a
        // prompt login marks that method as refused.
        if (passwordTried && rc == SSH_AUTH_DENIED)
            refused |= SSH_AUTH_METHOD_PASSWORD;
        if (promptLogins > 0 && rc == SSH_AUTH_DENIED)
            refused |= SSH_AUTH_METHOD_INTERACTIVE;
        if ((methods & SSH_AUTH_METHOD_PASSWORD) && !passwordTried) {
            passwordTried = true;
            rc = ssh_userauth_password(session_, nullptr, pass.constData());
            while (waitAgain(rc, SSH_AUTH_AGAIN))
                rc = ssh_userauth_password(session_, nullptr, pass.constData());
            passwordRefused_ = rc == SSH_AUTH_DENIED;
        } else if ((methods & SSH_AUTH_METHOD_INTERACTIVE) && promptLogins < (onAuthenticationPrompt ? 2 : 1)
                   && (!passwordTried || onAuthenticationPrompt)) {
            // After a refused password only a prompt handler may try again:
            // the same password once more would only count as another failure.
            // A handler gets a second prompt login, in which the user answers
            // what the stored password could not.
            ++promptLogins;
            rc = keyboardInteractive();
        } else if (passwordTried || promptLogins > 0) {
            // Something was tried and refused: the detail names the refused methods next to the
            // ones offered.
            loginRefusal_ = QStringLiteral("abgelehnte Verfahren: ") + methodNames(refused)
                            + QStringLiteral("; der Server bietet: ") + methodNames(methods);
            return fail(SshErrorKind::Ssh, SSH_REQUEST_DENIED,
                        QStringLiteral("Anmeldung abgelehnt: Benutzername oder Passwort falsch"));
        } else {
            // Nothing was tried, so the server offers neither password nor keyboard-interactive
            // login.
            loginRefusal_ = QStringLiteral("keine Anmeldung mit Passwort angeboten; der Server bietet: ")
                            + methodNames(methods);
            return fail(SshErrorKind::Ssh, SSH_REQUEST_DENIED,
                        QStringLiteral("Der Server bietet keine Anmeldung mit Passwort an"));
        }
        if (rc == SSH_AUTH_AGAIN)
            return false; // waitAgain has set the error
        // A denial with an error already set comes from failCancelled in keyboardInteractive, not
        // from the server.
        if (rc == SSH_AUTH_DENIED && !error_.ok())
            return false; // the prompt handler gave up (a cancel)
    }
    return true;
}

int SshClient::keyboardInteractive()
{
    int rc = ssh_userauth_kbdint(session_, nullptr, nullptr);
    // Each round first waits out SSH_AGAIN, then either returns the final reply or answers the
    // server's questions.
    for (int round = 0; round < kMaxPromptRounds; ++round) {
        while (waitAgain(rc, SSH_AUTH_AGAIN))
            rc = ssh_userauth_kbdint(session_, nullptr, nullptr);
        if (rc != SSH_AUTH_INFO)
            return rc;
        const QString name = QString::fromUtf8(ssh_userauth_kbdint_getname(session_));
        const QString instruction = QString::fromUtf8(ssh_userauth_kbdint_getinstruction(session_));
        const int count = ssh_userauth_kbdint_getnprompts(session_);
        QList<SshPrompt> prompts;
        for (int i = 0; i < count; ++i) {
            char echo = 0;
            const char* text = ssh_userauth_kbdint_getprompt(session_, unsigned(i), &echo);
            prompts.append({QString::fromUtf8(text ? text : ""), echo != 0});
        }
        QStringList responses;
        if (onAuthenticationPrompt) {
            // step_ shows the user's turn while the handler runs; the deadline then restarts so
            // answering time is not counted.
            step_ = SshConnectStep::Prompt;
            const bool answered = onAuthenticationPrompt(name, instruction, prompts, responses);
            step_ = SshConnectStep::Login;
            restartDeadline();
            if (!answered || cancelRequested_ || disconnectRequested_) {
                // The user gave up: a cancel, not a refusal by the server.
                failCancelled(SshConnectStep::Prompt);
                return SSH_AUTH_DENIED;
            }
        } else {
            // Visible prompts get an empty answer and hidden ones the stored password.
            for (const SshPrompt& p : prompts)
                responses.append(p.echo ? QString() : password);
            if (onPromptsAnsweredUnasked)
                onPromptsAnsweredUnasked(name, instruction, prompts);
        }
        for (int i = 0; i < count; ++i) {
            const QByteArray answer = responses.value(i).toUtf8();
            if (ssh_userauth_kbdint_setanswer(session_, unsigned(i), answer.constData()) < 0)
                return SSH_AUTH_ERROR;
        }
        rc = ssh_userauth_kbdint(session_, nullptr, nullptr);
    }
    // Only reached when the server still asked questions in every allowed round.
    return SSH_AUTH_DENIED;
}

void SshClient::disconnect()
{
    // While connect() runs or a channel operation holds the connection, the close is only
    // recorded; endChannelUse carries it out later.
    if (busy_ || channelUse_ > 0) {
        disconnectRequested_ = true;
        return;
    }
    closeSession();
}

void SshClient::endChannelUse()
{
    // An extra call leaves the count at zero; the last user carries out a deferred disconnect
    // unless a connect is running.
    if (channelUse_ > 0)
        --channelUse_;
    if (channelUse_ == 0 && !busy_ && disconnectRequested_) {
        disconnectRequested_ = false;
        closeSession();
    }
}

void SshClient::closeSession()
{
    disconnectRequested_ = false;
    if (!session_)
        return;
    // Hooks run first so channels close while the session still exists.
    for (const auto& hook : closeHooks_)
        hook.second();
    ssh_disconnect(session_);
    ssh_free(session_);
    session_ = nullptr;
    // established_ is cleared before the event runs, and the event fires only when the transport
    // had been up.
    const bool wasEstablished = established_;
    established_ = false;
    if (wasEstablished && onAfterDisconnect)
        onAfterDisconnect();
}

void SshClient::addCloseHook(const void* owner, std::function<void()> hook)
{
    removeCloseHook(owner);
    closeHooks_.emplace_back(owner, std::move(hook));
}

void SshClient::removeCloseHook(const void* owner)
{
    std::erase_if(closeHooks_, [owner](const auto& h) { return h.first == owner; });
}
