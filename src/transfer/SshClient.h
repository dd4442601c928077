#pragma once
// The SSH-2 client of SFTP projects (on libssh): password and
// keyboard-interactive login, the host-key check against the store of known
// hosts, blocking connect and disconnect that keep handling window messages.
// The client asks nothing itself: a new or changed host key and the prompts
// of a keyboard-interactive login go to the handlers below.

#include "transfer/SshKeys.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>
#include <vector>

struct ssh_session_struct;

// What a failed call leaves behind. Connect failures come in four kinds:
// an SSH error (code and message), a socket error (Windows socket error
// number and its text), a cancel (the user's or the program's end; no
// error of the server's) and any other error.
enum class SshErrorKind { None, Ssh, Socket, Other, Sftp, Cancelled };

// Where a connect stands: what it waits for from the server (or the user).
enum class SshConnectStep {
    None,
    Connect,     // the server's answer to the TCP connect
    Greeting,    // the server's identification line
    KeyExchange, // the server's part of the key exchange
    HostKey,     // the user's answer about the server's key
    Login,       // the server's answer to the login
    Prompt,      // the user's answers to the server's questions
};

struct SshError {
    SshErrorKind kind = SshErrorKind::None;
    int code = 0;       // SSH: 16-bit code; socket: Windows socket error number; SFTP: status
    QString message;    // German text
    bool ok() const { return kind == SshErrorKind::None; }
};

// A server key that the store does not hold under the item name, or that
// differs from the stored one.
struct ServerKeyCheck {
    QString itemName; // host-key name when set, else the store's name of host and port
    SshHostKey key;
    HostKeyState state = HostKeyState::New;
    QString fingerprint; // MD5, 16 lower-case hex pairs joined by ":"
    int bits = 0;
};

struct SshPrompt {
    QString text;
    bool echo = false; // false: the answer is a secret and must not be shown
};

class SshClient {
public:
    SshClient();
    ~SshClient();
    SshClient(const SshClient&) = delete;
    SshClient& operator=(const SshClient&) = delete;

    // ------------------------------------------------------------ settings
    QString host;
    int port = 22;
    QString user;
    QString password;
    // Item name for the store; empty: the host and port.
    QString hostKeyName;
    // The known hosts; none: every key counts as new.
    KnownHostStore* keyStore = nullptr;
    // Host-key algorithms offered to the server, in order of preference.
    QString hostKeyAlgorithms = QStringLiteral(
        "ssh-ed25519,ecdsa-sha2-nistp521,ecdsa-sha2-nistp384,ecdsa-sha2-nistp256,rsa-sha2-512,rsa-sha2-256");
    // Longest wait for the server while connecting and logging in, in
    // seconds (the time a question to the user takes does not count).
    int connectTimeoutSeconds = 30;

    // ------------------------------------------------------------ events
    std::function<void()> onBeforeConnect;
    std::function<void()> onAfterConnect;
    std::function<void()> onAfterDisconnect;
    std::function<void(const QString& banner)> onBanner;
    // Called for a new or changed key; true accepts it. The handler keeps
    // the store (add or replace). Without a handler every such key is refused.
    std::function<bool(const ServerKeyCheck& check)> onServerKeyValidate;
    // One round of a keyboard-interactive login; fills one response per
    // prompt and answers true, or false to give up. Without a handler each
    // prompt without echo is answered with the password. With one, a
    // refused keyboard-interactive login is tried once more.
    std::function<bool(const QString& name, const QString& instruction, const QList<SshPrompt>& prompts,
                       QStringList& responses)>
        onAuthenticationPrompt;
    // Without that handler: a round that the client has just answered by
    // itself (so that its owner can report it).
    std::function<void(const QString& name, const QString& instruction, const QList<SshPrompt>& prompts)>
        onPromptsAnsweredUnasked;

    // ------------------------------------------------------------ operations
    // Connects, checks the host key and logs in. Blocks, handling window
    // messages meanwhile. False with lastError() on failure.
    bool connect();
    // Closes the connection (the SFTP channel with it); does nothing when
    // there is none. While connect() runs it only asks it to stop.
    void disconnect();
    bool connected() const;
    // Asks a running connect() to stop.
    void cancel() { cancelRequested_ = true; }
    // Asked while connect() waits for the server: true stops it as cancel()
    // does (the user's cancel, the program's end).
    std::function<bool()> stopRequested;
    // True when the last connect() failed because the host key was refused.
    bool hostKeyRefused() const { return hostKeyRefused_; }
    // True when the server refused the password of the running (or last)
    // login's password method.
    bool passwordRefused() const { return passwordRefused_; }
    // Why the server refused the last connect()'s login (the methods it
    // refused and the ones it offers); empty when no login was refused.
    const QString& loginRefusal() const { return loginRefusal_; }
    // True when the last connect() ended by a cancel (lastError() of the
    // kind Cancelled); cancelledAt() names what it was waiting for then.
    bool cancelled() const { return error_.kind == SshErrorKind::Cancelled; }
    SshConnectStep cancelledAt() const { return cancelledAt_; }

    const SshError& lastError() const { return error_; }
    // The item name used for the host-key check.
    QString itemName() const;
    ssh_session_struct* session() const { return session_; }

    // Channels on this connection (the SFTP client) close themselves here
    // before the connection goes.
    void addCloseHook(const void* owner, std::function<void()> hook);
    void removeCloseHook(const void* owner);
    // A channel operation in progress holds the connection: a disconnect
    // asked for meanwhile waits until the last one ends.
    void beginChannelUse() { ++channelUse_; }
    void endChannelUse();
    bool disconnectPending() const { return disconnectRequested_; }

private:
    bool fail(SshErrorKind kind, int code, const QString& message);
    bool waitAgain(int rc, int again);
    bool failCancelled(SshConnectStep step);
    SshConnectStep connectStep() const;
    void restartDeadline();
    bool checkHostKey();
    bool authenticate();
    int keyboardInteractive();
    void closeSession();

    ssh_session_struct* session_ = nullptr;
    SshError error_;
    bool busy_ = false;
    bool cancelRequested_ = false;
    bool hostKeyRefused_ = false;
    bool passwordRefused_ = false;
    QString loginRefusal_;
    SshConnectStep step_ = SshConnectStep::None;
    SshConnectStep cancelledAt_ = SshConnectStep::None;
    bool established_ = false; // the SSH transport was up (the after-disconnect event follows)
    bool disconnectRequested_ = false;
    qint64 deadline_ = 0;
    int channelUse_ = 0;
    std::vector<std::pair<const void*, std::function<void()>>> closeHooks_;
};
