#pragma once
// The server session of the engine: the settings check, the connection
// header in the protocol, the transfer client `MainClient` with its event
// handlers, the FTP login and the waiting connect command, the disconnect
// and abort commands. The main window owns one Connection and reaches the
// window only through MainServices and the progress-window procedures.
//
// The login runs as a chain of the client's requests: each request's end
// (MainClientRequestDone) starts the next step, while the connect command
// waits, handling events, until the session is ready, a step failed, the
// user aborted or a step got no answer within the project's time-out.

#include "ftpclient/SslFtpClient.h"
#include "projects/ConnectionOptions.h"

#include <QElapsedTimer>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <utility>

class MainServices;
class Project;
class Protocol;
class TmsEstTimer;
class KnownCertificates;
class SftpConnection;
class QuestionSink;
class TrustStores;

// Bits of ConnState.
namespace connstate {
constexpr quint8 Connecting = 1;  // the connect command is waiting
constexpr quint8 SessionOpen = 2; // control connection up and greeted
constexpr quint8 Ready = 4;       // logged in and ready (SFTP: channel open)
} // namespace connstate

class Connection : public QObject {
    Q_OBJECT
public:
    Connection(Project& project, Protocol& protocol, MainServices* services, QObject* parent = nullptr);
    ~Connection() override;

    // ---------------------------------------------------------------- state
    quint8 ConnState = 0;
    bool IsSftp = false;
    QString ServerRoot = QStringLiteral("/");
    QString ServerCurrentDir;
    bool SessionActive = false;
    // Counts the connects: what was learnt of one session (a folder the
    // server would not enter) is not carried into the next.
    quint32 SessionNumber = 0;
    bool DialupReady = false;
    bool SshConnectRefused = false;
    // Unattended runs (the scheduler): unknown or changed certificates and
    // SSH host keys are refused without asking.
    bool Unattended = false;
    // The folder of the SSH known-host store (header line of SFTP projects).
    QString KnownHostsFolder;
    // What the connect does when the project's server folder is missing:
    // the login fails (runs that must work in that folder), the folder is
    // made (upload runs), or the session stays in the server's start folder
    // (the two-pane client). The engine sets it for each connect.
    enum class MissingFolder { Fail, Create, StayInStartFolder };
    MissingFolder OnMissingFolder = MissingFolder::Fail;
    // After a connect with StayInStartFolder: the project's folder was
    // missing and the session is in the server's start folder.
    bool ProjectFolderMissing = false;
    // The main window's caption: product name and version.
    QString WindowCaption = QStringLiteral("ftp - fennoxer");
    // The remaining-time estimator of the runs; may be null.
    TmsEstTimer* EstTimer = nullptr;
    // Where certificate fingerprints are kept. By default a store in memory
    // for this object; the engine sets the program's (SetTrustStores).
    KnownCertificates* Certificates = nullptr;

    TSslFtpClient* MainClient() const { return client_; }
    const TSslContext* SslContext1() const { return sslContext_.get(); }

    // Where the connection's questions go (password, certificate, host key):
    // by default the message boxes' answer source; the transfer engine sets
    // itself (and with it the window or the unattended rule).
    void SetQuestions(QuestionSink& questions);
    QuestionSink& Questions() const { return *questions_; }
    // Uses the program's stores of certificates and host keys.
    void SetTrustStores(TrustStores& stores);
    // A password typed in is kept for the run; the engine forgets it at the
    // run's end, so that the next run asks again.
    void ForgetTypedPassword() { typedPassword_.clear(); }
    // The project's connection settings as the last connect read them.
    const ConnectionOptions& Options() const { return options_; }

    // ---------------------------------------------------------------- seams to the window and other parts
    // Position of the open project in the project selector (from 1) and the
    // number of projects.
    std::function<std::pair<int, int>()> ProjectPosition;
    // Cancels a pending request of the two-pane client's folder follow.
    std::function<void()> CancelFolderFollow;
    // The dial-up command; sets DialupReady. Without one (no dial-up service
    // on this system) a project that asks for dial-up connects directly,
    // with a "#" line.
    std::function<void()> ActionModemConnect;
    // The status bar's session-time panel.
    std::function<void(const QString& text)> SetSessionTimeText;

    // SFTP: open the SSH session and the SFTP channel (true when ready), and
    // close them, through the SFTP connection below.
    virtual bool ConnectSftp();
    virtual void DisconnectSftp();
    virtual void DisconnectSsh();
    // The SSH and SFTP clients and the known-host store of SFTP projects; the
    // window joins its prompt form here (SetPromptHandler, in
    // mainwindow/EngineWiring.cpp).
    SftpConnection& Sftp() const { return *sftp_; }

    // ---------------------------------------------------------------- transfer-mode menu
    bool itb11Checked = false; // "Transfermode ASCII"
    bool itb12Checked = false; // "Transfermode BINARY"
    bool itb13Checked = true;  // "Transfermode AUTO"
    void itb11Click();
    void itb12Click();
    void itb13Click();
    // "ASCII", "Binär" or "Auto".
    QString TransferModeText() const;

    // ---------------------------------------------------------------- commands
    void CreateMainClient();
    // The settings check; also sets IsSftp and the client's password.
    bool CheckAccountSettings();
    // "" when the host name is valid, else the complaint. An IPv6 address
    // (without brackets) is valid too.
    static QString CheckServerName(const QString& name);
    // Whether the name is an IPv6 address, written without brackets.
    static bool IsIpv6Address(const QString& name);
    void ActionConnectToServerExecute();
    void ActionDisConnectExecute();
    void ClientAbortAsync();
    // True when ConnState has the ready bit.
    bool SessionReady() const { return ConnState & connstate::Ready; }
    // True when the session can send the name as it is: SFTP and UTF-8
    // sessions carry every name, the others what Windows-1252 holds.
    bool CanCarryName(const QString& name) const;

    // ---------------------------------------------------------------- client events
    void MainClientRequestDone(TCustomFtpCli* sender, TFtpRequest rqType, quint16 errCode);
    void MainClientStateChange(TCustomFtpCli* sender);
    void MainClientSessionConnected(TCustomFtpCli* sender, quint16 errCode);
    void MainClientSessionClosed(TCustomFtpCli* sender, quint16 errCode);
    void MainClientOnCommand(TCustomFtpCli* sender, QString& cmd, bool connected);
    void MainClientDisplay(TCustomFtpCli* sender, QString& msg);
    void MainClientError(TCustomFtpCli* sender, QString& msg);
    void MainClientBgException(TCustomFtpCli* sender, const std::exception& e, bool& canClose);
    void MainClientProgress(TCustomFtpCli* sender, qint64 count, qint64 currCount, bool& abort);
    void MainClientWaitResponse(TCustomFtpCli* sender, bool& abort);
    // cert carries OpenSSL's verify result (0 passed) and its text.
    void MainClientSslVerifyPeer(TCustomFtpCli* sender, qint32& ok, const TX509Base& cert);
    void MainClientDisplayFile(TCustomFtpCli*, QString&) {}
    void MainClientSslHandshakeDone(TCustomFtpCli*, quint16, const TX509Base&, bool&) {}

    // The abort check of the runs: the main window's flag or the progress
    // window's cancel button.
    bool IsAbortRequested() const;
    // True when the user (the progress window's cancel, the scheduler's
    // suspend) or the program's end stopped the run. The abort that the
    // connection raises itself when a command meets a closed connection is
    // no cancel.
    bool UserCancelled() const;
    // Lowers the main window's abort flag when only a command that met a
    // closed connection raised it (no user cancel, no program end), so that
    // the lost session ends its own run and nothing after it. True when the
    // flag was lowered.
    bool ClearLostConnectionAbort();

    // ---------------------------------------------------------------- a session that ends under a run
    // Why the session of the last connect ended or never became ready,
    // without the user: the first cause noted since the connect (no session
    // came about, the server closed it after a command, a command got no
    // answer in the project's time-out). In German, for the run's last "!"
    // line about the files it left.
    QString SessionLossText() const;
    // The server refused the last connect's login (FTP: a 4xx or 5xx reply
    // to USER, PASS or ACCT; SFTP: every login method refused): the server,
    // the user and the reply. Empty otherwise.
    QString LoginRefusalText() const;
    // Called after a client request failed: when the control connection is
    // gone now, the cause is kept (a time-out, a close nobody saw yet).
    void NoteSessionLost();
    // Called after a request got a 421 reply (the server closes the
    // connection): the session ends here, noted as closed by the server
    // after the last command; a server that does not close it within the
    // project's time-out is left by the client.
    void EndSessionClosedByServer();

    // Opens (or resets) the run's progress window, with the caption when one
    // is given and the bandwidth limit as the bar text, and enters the busy
    // state; EndTransferRun closes it and leaves the busy state.
    virtual void BeginTransferRun(const QString& caption = {});
    virtual void EndTransferRun();
    // A request outside a run has no progress window, and so no
    // "Abbrechen": one that keeps the user waiting opens the window with a
    // row naming the command it waits for; EndRequestWindow closes it and
    // keeps a cancel pressed there in the main window's abort flag.
    void BeginRequestWindow();
    void EndRequestWindow();

    // The throughput reference of the status display: the estimator's byte
    // count and the tick count at the last display; reset when a session opens.
    struct {
        qint64 bytes = 0;
        quint64 tick = 0;
    } ThroughputReference;

signals:
    // Bytes moved by a transfer since the last report.
    void bytesMoved(qint64 count);

private:
    enum class LoginStep { None, Open, Auth, User, Pass, Account, Type, Feat, Utf8, Cwd, Pwd, Pbsz, Prot };

    void writeHeader(int usever, const QString& port, int timeout, int bandLimit);
    void setupConnectionType();
    void closeCountdown(int seconds);
    bool waitForLogin();
    void abortAndWait();

    // The login chain.
    void startStep(LoginStep step);
    QString loginStepText() const;
    QString lastReplyText() const;
    QString replyOrReason() const;
    void loggedIn();
    void changeToStartFolder();
    void continueLogin(TFtpRequest rqType, quint16 errCode);
    void failLogin(const QString& text, bool protocolLine);
    void loginReady();
    // After a login that found the project's folder missing: makes it or
    // stays in the start folder, as OnMissingFolder says; false when the
    // session cannot be used.
    bool handleMissingFolder();
    void failFolder(const QString& dir, const QString& what, const QString& why);
    bool makeFtpFolderPath(QString& failure);
    bool makeSftpFolderPath(QString& failure);
    // The session-loss record (ConnectionLoss.cpp).
    void resetSessionLoss();
    void noteCommandSent(const QString& command, bool connected);
    void noteServerClosed(quint16 errCode);

    Project& project_;
    Protocol& protocol_;
    MainServices* services_;
    TSslFtpClient* client_ = nullptr;
    std::unique_ptr<SftpConnection> sftp_;
    std::unique_ptr<TSslContext> sslContext_;
    std::unique_ptr<KnownCertificates> runCertificates_;
    LoginStep step_ = LoginStep::None;
    // The end of the running login is in the protocol already: later
    // events of the same failure add no line.
    bool loginEndSaid_ = false;
    QElapsedTimer stepClock_;
    int sslType_ = 0;
    bool plainData_ = false;
    QString startDir_;
    bool startDirMissing_ = false; // the login could not change into startDir_
    QString startDirReply_;        // the server's reply then
    QString optsText_; // the client's OPTS text while OPTS UTF8 ON is out
    int usever_ = 1;
    ConnectionOptions options_;
    QString typedPassword_;
    QuestionSink* questions_;
    // What the runs' last "!" line needs to know of a session that ended.
    QString lastCommand_;         // the last command that went out (a password masked)
    QString sessionLoss_;         // the first cause noted since the connect
    bool connectFailed_ = false;  // the last connect did not end ready
    QString folderFailure_;       // ... because the project's folder could not be opened or made
    QString loginRefusal_;        // ... because the server refused the login: its reply
    bool lostConnectionAbort_ = false; // the abort flag was raised for a closed connection
};
