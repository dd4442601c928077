#pragma once
// TRAS — the dial-up layer. The phone-book entries are pppd's peers (the
// files of the peers folder, /etc/ppp/peers); dialling runs pppd for the
// entry in the foreground, reads its log lines into the dial-up states and
// takes its exit code as the error number; hanging up ends that pppd.
//
//   TRAS ras(PppSetup::FromSettings(ini));
//   ras.EnumEntries();                         // ras.Entries()
//   ras.EntryName = "provider"; ras.UserName = ...; ras.Password = ...;
//   connect(&ras, &TRAS::OnStateChanged, ...); // ConnectState, StatusStr
//   ras.Connect();                             // states arrive as events run
//   ras.HangUp();
//
// The password goes to pppd's passwordfd plugin over file descriptor 3; it
// never stands in pppd's argument list.
//
// The active connections are every pppd link that is up on the machine,
// also one started outside the program: the ppp interfaces that are up
// (/sys/class/net/ppp*), the pppd that runs each of them (its pid file in
// /var/run, "pppN.pid" or "ppp-<linkname>.pid") and the peer it was called
// for (its arguments in /proc).

#include <QObject>
#include <QString>
#include <QStringList>

#include <QList>

#include <memory>

class IniFile;
class QProcess;
class QTemporaryDir;

// Where pppd and its peers are; section [Modem] of the settings file.
struct PppSetup {
    QString program = QStringLiteral("pppd");              // "pppd": a name (searched on PATH) or a path
    QString peersFolder = QStringLiteral("/etc/ppp/peers"); // "Peers"
    int timeoutSeconds = 120;                               // "Timeout": the longest wait for a dial
    // Where the lines that are up are read.
    QString procFolder = QStringLiteral("/proc");           // "ProcFolder": the processes
    QString netFolder = QStringLiteral("/sys/class/net");   // "NetFolder": the network interfaces
    QString runFolder = QStringLiteral("/var/run");         // "RunFolder": pppd's pid files
    static PppSetup FromSettings(const IniFile& ini);
    // The pppd program's full path; empty when there is none.
    QString programPath() const;
};

// Dial-up states (the values of the Windows RAS connection states).
namespace rasstate {
constexpr int OpenPort = 0, PortOpened = 1, ConnectDevice = 2, DeviceConnected = 3, AllDevicesConnected = 4,
              Authenticated = 14, ProjectionComplete = 18, Connected = 8192, Disconnected = 8193;
} // namespace rasstate

// Error numbers (as the Windows RAS numbers).
namespace raserror {
constexpr quint32 NotConnected = 601, EntryNotFound = 623, ConnectionClosed = 628, RemoteDisconnected = 629,
                  DeviceBusy = 633, TimedOut = 638, DeviceError = 651, NoAnswer = 678, AuthFailed = 691,
                  PppTimeout = 718, LcpTerminated = 734, NotAvailable = 1157;
} // namespace raserror

// One active connection: the pppd's process id as the handle (0 when the
// pppd of an interface that is up is not known), the entry (the peer pppd
// was called for), the device type ("ppp") and the device (the interface).
struct RasConnection {
    quint32 handle = 0;
    QString entryName;
    QString deviceType;
    QString deviceName;
};

// Copies of the active-connection records, owned by the list.
class TConnectionList {
public:
    void AddConnection(const RasConnection& connection);
    // The handle of connection i; 0 when there is none.
    quint32 GetConnHandle(int i) const;
    // The entry name of connection i; "" when there is none.
    QString GetEntryName(int i) const;
    void DeleteConnection(int i);
    void ClearConnections();
    int Count() const { return int(items_.size()); }
    const RasConnection& At(int i) const { return items_.at(i); }

private:
    QList<RasConnection> items_;
};

// The pppd links that are up on the machine, in the order of their
// interfaces (ppp0, ppp1, ... ppp10).
QList<RasConnection> ActivePppLinks(const PppSetup& setup);

class TRAS : public QObject {
    Q_OBJECT
public:
    explicit TRAS(PppSetup setup = {}, QObject* parent = nullptr);
    ~TRAS() override;

    // ---- dial parameters
    QString EntryName;
    QString PhoneNumber; // stored only: the peer's connect script dials
    QString CallbackNumber, UserName, Password, Domain;
    int RedialAttempts = 1;
    // The peers folder; setting it re-reads the entry list.
    QString PhoneBookPath() const { return setup_.peersFolder; }
    void SetPhoneBookPath(const QString& folder);

    // ---- state (read only)
    quint32 LastError = 0;
    quint32 RASConn = 0; // the pppd process id while this component dials or holds a line
    quint16 ConnectState = 0;
    quint16 SavedState = 9999;
    quint16 ConnectError = 0;
    QString StatusStr;
    QString CurConnName;
    quint32 CurRASConn = 0;
    quint32 NumConns = 0;
    // At most this many connections are listed.
    static constexpr int MaxConnections = 4;
    const QStringList& Entries() const { return entries_; }
    const TConnectionList& Connections() const { return connections_; }

    bool LoadRasApi();
    bool CheckRasAvailable();
    // pppd keeps its secrets where only root reads them: the stored
    // parameters are empty.
    quint32 GetDialParams();
    quint32 Connect();
    // Ends the line this component holds: the pppd it started, or the one
    // it took over from the list of active connections (GetConnectStatus).
    quint32 HangUp();
    // Forgets the line without ending it (pppd goes on by itself).
    void DetachConnection();
    // The state of the line held; with none held, the line of the active
    // connection `index` is taken over first (error 6 when none is up).
    quint32 GetConnectStatus(int index = 0);
    quint32 QueryConnectStatus();
    quint32 EnumEntries();
    quint32 EnumConnections();
    // Ends a dial that has not connected with an error (a caller's time-out):
    // the error becomes the state, as if pppd had reported it.
    void Fail(quint32 error);

    static QString GetErrorText(quint32 code);
    static QString StateText(int state);
    QString GetStateText() const { return StateText(ConnectState); }
    // The error number of a pppd exit code.
    static quint32 ErrorOfExitCode(int exitCode);
    // The state a pppd log line reports (-1: none); an error number above 600 for a failure.
    static int StateOfLogLine(const QString& line);

signals:
    void OnStateChanged();
    // One event per dial-up state, raised after OnStateChanged while a line
    // is held; the states 18 to 21 have none.
    void OnAboutToOpenPort();
    void OnPortOpened();
    void OnAboutToConnDev();
    void OnDevConnected();
    void OnAllDevsConnected();
    void OnAuthenticate();
    void OnAuthNotify();
    void OnAuthRetry();
    void OnAuthCallBack();
    void OnAuthChangePassword();
    void OnAuthProject();
    void OnAuthLinkSpeed();
    void OnAuthAck();
    void OnReAuthenticate();
    void OnAuthenticated();
    void OnPrepareforCallback();
    void OnWaitForModemReset();
    void OnCallBack();
    void OnInteractiveStarted();
    void OnRetryAuth();
    void OnPasswordExpired();
    void OnConnect();
    // The line went down: the result of the status query that follows and its text.
    void OnDisconnect(quint32 error, const QString& errorText);

private:
    // The dial's progress arrives as messages, each handled in its own pass
    // of the event loop; a message of an earlier dial or one after HangUp
    // changes nothing.
    void postState(int state);
    void postError(quint32 error);
    void NotifyWndProc(quint64 dial, int state, quint32 error);
    void raiseStateEvent(int state);
    void DoStateChanged();
    // The pppd of a line taken over: its process id when it still runs pppd.
    bool adoptedAlive() const;
    void readLog();
    void takeLines(QByteArray& buffer);
    void processEnded(int exitCode);
    void releaseProcess(bool kill);

    PppSetup setup_;
    QStringList entries_;
    TConnectionList connections_;
    bool adopted_ = false; // RASConn names a line this component did not dial
    QString dialledEntry_;  // the entry of the line this component dialled
    QList<quint32> ending_; // lines taken over and hung up whose pppd still ends
    quint64 dial_ = 0;     // the dial the messages belong to
    bool loaded_ = false;
    QString program_;
    QProcess* process_ = nullptr;
    std::unique_ptr<QTemporaryDir> logFolder_;
    qint64 logPos_ = 0;
    QByteArray logRest_;
    QByteArray outputRest_;
    class QTimer* logTimer_ = nullptr;
};
