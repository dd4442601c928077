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

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class IniFile;
class QProcess;
class QTemporaryDir;

// Where pppd and its peers are; section [Modem] of the settings file.
struct PppSetup {
    QString program = QStringLiteral("pppd");              // "pppd": a name (searched on PATH) or a path
    QString peersFolder = QStringLiteral("/etc/ppp/peers"); // "Peers"
    int timeoutSeconds = 120;                               // "Timeout": the longest wait for a dial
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
    const QStringList& Entries() const { return entries_; }

    bool LoadRasApi();
    bool CheckRasAvailable();
    // pppd keeps its secrets where only root reads them: the stored
    // parameters are empty.
    quint32 GetDialParams();
    quint32 Connect();
    quint32 HangUp();
    // Forgets the line without ending it (pppd goes on by itself).
    void DetachConnection();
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
    // Every state reported (the per-state events).
    void StateReached(int state);
    void OnDisconnect(quint32 error, const QString& errorText);

private:
    void reportState(int state);
    void reportError(quint32 error);
    void DoStateChanged();
    void readLog();
    void takeLines(QByteArray& buffer);
    void processEnded(int exitCode);
    void releaseProcess(bool kill);

    PppSetup setup_;
    QStringList entries_;
    bool loaded_ = false;
    QString program_;
    QProcess* process_ = nullptr;
    std::unique_ptr<QTemporaryDir> logFolder_;
    qint64 logPos_ = 0;
    QByteArray logRest_;
    QByteArray outputRest_;
    class QTimer* logTimer_ = nullptr;
};
