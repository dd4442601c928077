#pragma once
// The SFTP connection of projects with connection type 3: the SSH client
// `ScSSHClient`, the SFTP client `ScSFTPClient` on top of it and the store of
// known host keys `ScFileStorage`. ConnectSftp connects (one retry), opens
// the SFTP channel (one retry) and changes into the project's server folder.
// Host keys are trusted on first use: a new key is shown with its MD5
// fingerprint and length and stored when the user agrees; a changed key
// raises a warning. Questions go through the injectable answer source
// (TaskMessageDlg); an unattended run refuses new and changed keys without
// asking. The clients' events write "$" and "+" lines into the protocol.
//
// The engine owns one SftpConnection and hands it what it needs: the
// protocol, the folder of the key store, the
// server values of the transfer client and the project's server folder.

#include "projects/SettingsList.h"
#include "transfer/SftpClient.h"
#include "transfer/SshClient.h"
#include "transfer/SshKeys.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class Protocol;
class QuestionSink;

// What the SSH connect takes from the transfer client and the project.
struct SftpServerValues {
    QString host;
    QString portText;  // not a number: 22
    QString user;
    QString password;  // plain
    QString dir;       // the project's server folder ("dir"); empty: the login folder
    int timeoutSeconds = 60;

    // From a project's settings ("url", "port" with 22 as default, "user",
    // "pw" decoded, "dir", "timeout").
    static SftpServerValues FromProjectSettings(const SettingsList& settings);
};

class SftpConnection {
public:
    explicit SftpConnection(Protocol& protocol);
    ~SftpConnection();
    SftpConnection(const SftpConnection&) = delete;
    SftpConnection& operator=(const SftpConnection&) = delete;

    // ------------------------------------------------------------ settings
    void SetServer(const SftpServerValues& values) { server_ = values; }
    const SftpServerValues& Server() const { return server_; }
    // Folder of the known-host store ("known_hosts" in it).
    void SetKeyStoreFolder(const QString& folder) { ScFileStorage.setFolder(folder); }
    QString KeyStoreFolder() const { return ScFileStorage.folder(); }
    // Item name of the server in the store; empty: the host (and port).
    void SetHostKeyName(const QString& name) { ScSSHClient.hostKeyName = name; }
    // Unattended runs (the scheduler) refuse new and changed host keys
    // without asking and say so in the protocol.
    void SetUnattended(bool unattended) { unattended_ = unattended; }
    bool Unattended() const { return unattended_; }
    // Where the host-key questions go (by default the message boxes'
    // answer source; the engine sets itself).
    void SetQuestions(QuestionSink& questions) { questions_ = &questions; }

    // The prompt window of a keyboard-interactive login (the window connects
    // it): fills one response per prompt; false gives up. A round that asks
    // only for the password (one hidden prompt that names it) is answered
    // with the stored password once; every other round goes to the window.
    // Unattended runs, and a connection without a window, answer each
    // prompt without echo with the password and the others empty (but not
    // again after the password was refused), with a "$" line for a round
    // that asked more than the password.
    using PromptHandler = std::function<bool(const QString& name, const QString& instruction,
                                             const QList<SshPrompt>& prompts, QStringList& responses)>;
    void SetPromptHandler(PromptHandler handler) { promptHandler_ = std::move(handler); }
    // A status: message and detail (the protocol gets message, a blank and
    // detail; the progress window a row). Default: WriteProtokoll and
    // AddProgressRow.
    std::function<void(const QString& message, const QString& detail)> logProgress;
    // After each written block of an upload: the transfer client's progress
    // handler with the block size as both counts.
    std::function<void(qint64 total, qint64 block)> MainClientProgress;
    // The run's abort (the user's cancel, the program's end): a connect
    // that waits for the server stops at once and is not tried again.
    std::function<bool()> AbortRequested;

    // ------------------------------------------------------------ operations
    // The whole SFTP connect; true when the SFTP channel is open.
    bool ConnectSftp();
    // One SSH connect attempt; true when the SSH client is connected afterwards.
    bool ConnectSsh();
    // Why the last ConnectSftp did not end ready, in German: the SSH
    // client's error of its last attempt, else the SFTP channel's.
    QString ConnectFailureText() const;
    // Clears SshConnectRefused and closes the SFTP channel.
    void DisconnectSftp();
    // DisconnectSftp, then the SSH connection.
    void DisconnectSsh();
    bool Connected() const { return ScSSHClient.connected() && ScSFTPClient.isOpen(); }

    // The host-key dialog for a key that the store does not hold under the
    // item name or that differs from the stored one; `accept` tells the answer.
    void CheckKnownHost(KnownHostStore& store, const QString& itemName, bool& accept, const ServerKeyCheck& check);

    // Changes the current server folder: empty is "/", a relative folder is
    // taken from the login folder as the server names it. The folder becomes
    // ServerCurrentDir whatever follows; the answer is SftpFolderExists.
    bool ChangeDirOnServer(const QString& folder);
    // Absolute path, open the folder, close it; false on any error.
    bool SftpFolderExists(const QString& folder);

    // ------------------------------------------------------------ event handlers
    void ScSSHClientBeforeConnect();
    void ScSSHClientAfterConnect();
    void ScSSHClientAfterDisconnect();
    void ScSSHClientBanner(const QString& banner);
    bool ScSSHClientServerKeyValidate(const ServerKeyCheck& check);
    bool ScSSHClientAuthenticationPrompt(const QString& name, const QString& instruction,
                                         const QList<SshPrompt>& prompts, QStringList& responses);
    // One hidden prompt that names the password.
    static bool IsPasswordPrompt(const QList<SshPrompt>& prompts);
    // The prompts' texts for the protocol, joined by " | ".
    static QString PromptTexts(const QList<SshPrompt>& prompts);
    void ScSFTPClientConnect();
    void ScSFTPClientError(SftpOperation op, const QString& file, int code, const QString& message);
    void ScSFTPClientSuccess(SftpOperation op, const QString& file, const QString& message);
    void ScSFTPClientDirectoryList(const QString& name, const QString& longLine);
    void ScSFTPClientAfterWriteData(qint64 size);

    // ------------------------------------------------------------ state
    KnownHostStore ScFileStorage;
    SshClient ScSSHClient;
    SftpClient ScSFTPClient{ScSSHClient};
    // True when the host key was refused in the last key check; stops the
    // connect retry. Cleared by DisconnectSftp.
    bool SshConnectRefused = false;
    // Receives the lines of a running SFTP listing; null when none runs.
    QStringList* SftpListTarget = nullptr;
    // The project's server folder with a trailing "/"; "/" until the
    // connect has found it.
    QString ServerRoot = QStringLiteral("/");
    // The current server folder.
    QString ServerCurrentDir;
    // After ConnectSftp: the project's folder does not exist on the server
    // (ServerCurrentDir names it as it would be).
    bool StartFolderMissing = false;

    // The SFTP reply time-out that the connect sets, in seconds.
    static constexpr int kSftpTimeout = 2;

private:
    void status(const QString& message, const QString& detail);
    bool openChannel();
    void sleep(int ms);
    void processMessages();
    bool abortRequested() const;

    Protocol& protocol_;
    SftpServerValues server_;
    bool unattended_ = false;
    bool passwordAnswered_ = false; // in this login, by the stored password
    QuestionSink* questions_;
    PromptHandler promptHandler_;
};
