#include "platform/Ras.h"

#include "platform/IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

namespace {

const QString kModem = QStringLiteral("Modem");
constexpr int kPasswordFd = 3;

// An entry name pppd may be called with: a plain file name of the peers folder.
bool usableEntryName(const QString& name)
{
    return !name.isEmpty() && !name.startsWith(QLatin1Char('.')) && !name.contains(QLatin1Char('/'))
        && !name.endsWith(QLatin1Char('~')) && !name.contains(QStringLiteral(".dpkg-"));
}

} // namespace

PppSetup PppSetup::FromSettings(const IniFile& ini)
{
    PppSetup s;
    s.program = ini.readString(kModem, QStringLiteral("pppd"), s.program).trimmed();
    s.peersFolder = ini.readString(kModem, QStringLiteral("Peers"), s.peersFolder).trimmed();
    s.timeoutSeconds = ini.readInteger(kModem, QStringLiteral("Timeout"), s.timeoutSeconds);
    if (s.timeoutSeconds <= 0)
        s.timeoutSeconds = PppSetup().timeoutSeconds;
    return s;
}

QString PppSetup::programPath() const
{
    if (program.isEmpty())
        return {};
    if (program.contains(QLatin1Char('/'))) {
        const QFileInfo f(program);
        return f.isFile() && f.isExecutable() ? f.absoluteFilePath() : QString();
    }
    QString found = QStandardPaths::findExecutable(program);
    if (found.isEmpty()) // pppd lives in /usr/sbin, often not on a user's PATH
        found = QStandardPaths::findExecutable(program, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    return found;
}

TRAS::TRAS(PppSetup setup, QObject* parent) : QObject(parent), setup_(std::move(setup))
{
    logTimer_ = new QTimer(this);
    logTimer_->setInterval(100);
    connect(logTimer_, &QTimer::timeout, this, &TRAS::readLog);
}

TRAS::~TRAS()
{
    HangUp();
}

void TRAS::SetPhoneBookPath(const QString& folder)
{
    setup_.peersFolder = folder.isEmpty() ? PppSetup().peersFolder : folder;
    EnumEntries();
}

bool TRAS::LoadRasApi()
{
    if (!loaded_) {
        loaded_ = true;
        program_ = setup_.programPath();
    }
    return !program_.isEmpty();
}

bool TRAS::CheckRasAvailable()
{
    if (LoadRasApi())
        return true;
    LastError = raserror::NotAvailable;
    StatusStr = QStringLiteral("RASAPI32.DLL Not Available");
    return false;
}

quint32 TRAS::GetDialParams()
{
    UserName.clear();
    Password.clear();
    CallbackNumber.clear();
    Domain.clear();
    if (!LoadRasApi())
        return LastError = raserror::NotAvailable;
    if (!entries_.contains(EntryName)) {
        StatusStr = GetErrorText(raserror::EntryNotFound);
        return raserror::EntryNotFound;
    }
    return 0;
}

quint32 TRAS::Connect()
{
    if (!LoadRasApi())
        return LastError = raserror::NotAvailable;
    if (RASConn != 0)
        HangUp();
    RASConn = 0;
    ConnectState = 0;
    SavedState = 9999;
    LastError = 0;

    const QString peer = setup_.peersFolder + QLatin1Char('/') + EntryName;
    if (!usableEntryName(EntryName) || !QFileInfo(peer).isFile()) {
        StatusStr = GetErrorText(raserror::EntryNotFound);
        return LastError = raserror::EntryNotFound;
    }
    logFolder_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/fennoxer-ppp-XXXXXX"));
    if (!logFolder_->isValid()) {
        StatusStr = GetErrorText(raserror::DeviceError);
        return LastError = raserror::DeviceError;
    }
    const QString log = logFolder_->filePath(QStringLiteral("pppd.log"));
    logPos_ = 0;
    logRest_.clear();
    outputRest_.clear();

    QStringList args;
    if (QDir::cleanPath(setup_.peersFolder) == QStringLiteral("/etc/ppp/peers"))
        args << QStringLiteral("call") << EntryName;
    else
        args << QStringLiteral("file") << peer;
    args << QStringLiteral("nodetach") << QStringLiteral("logfile") << log;
    if (!UserName.isEmpty())
        args << QStringLiteral("user") << UserName.left(256);

    // The password goes over a pipe that the child sees as descriptor 3.
    int fds[2] = {-1, -1};
    if (!Password.isEmpty()) {
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            StatusStr = GetErrorText(raserror::DeviceError);
            return LastError = raserror::DeviceError;
        }
        const QByteArray secret = Password.left(256).toUtf8();
        const bool written = ::write(fds[1], secret.constData(), size_t(secret.size())) == secret.size();
        ::close(fds[1]);
        if (!written) {
            ::close(fds[0]);
            StatusStr = GetErrorText(raserror::DeviceError);
            return LastError = raserror::DeviceError;
        }
        args << QStringLiteral("plugin") << QStringLiteral("passwordfd.so") << QStringLiteral("passwordfd")
             << QString::number(kPasswordFd);
    }

    process_ = new QProcess;
    process_->setProcessChannelMode(QProcess::MergedChannels);
    const int readEnd = fds[0];
    process_->setChildProcessModifier([readEnd] {
        if (readEnd >= 0)
            ::dup2(readEnd, kPasswordFd); // dup2 leaves close-on-exec off on the copy
        ::setsid();                         // the line outlives a terminal that closes
    });
    connect(process_, &QProcess::finished, this, [this](int code, QProcess::ExitStatus) { processEnded(code); });
    connect(process_, &QProcess::readyRead, this, [this] {
        if (process_) {
            outputRest_ += process_->readAll();
            takeLines(outputRest_);
        }
    });
    process_->start(program_, args);
    const bool started = process_->waitForStarted(10000);
    if (readEnd >= 0)
        ::close(readEnd);
    if (!started) {
        releaseProcess(true);
        StatusStr = GetErrorText(raserror::NotAvailable);
        return LastError = raserror::NotAvailable;
    }
    RASConn = quint32(process_->processId());
    logTimer_->start();
    reportState(rasstate::OpenPort);
    reportState(rasstate::PortOpened);
    reportState(rasstate::ConnectDevice);
    return 0;
}

void TRAS::readLog()
{
    if (logFolder_) {
        QFile f(logFolder_->filePath(QStringLiteral("pppd.log")));
        if (f.open(QIODevice::ReadOnly) && f.size() > logPos_) {
            f.seek(logPos_);
            const QByteArray more = f.readAll();
            logPos_ += more.size();
            logRest_ += more;
        }
    }
    takeLines(logRest_);
}

void TRAS::takeLines(QByteArray& buffer)
{
    qsizetype nl;
    while ((nl = buffer.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(buffer.left(nl)).trimmed();
        buffer.remove(0, nl + 1);
        const int state = StateOfLogLine(line);
        if (state > 600 && state != rasstate::Connected && state != rasstate::Disconnected)
            reportError(quint32(state));
        else if (state >= 0)
            reportState(state);
    }
}

void TRAS::processEnded(int exitCode)
{
    readLog();
    if (process_)
        outputRest_ += process_->readAll();
    for (QByteArray* rest : {&logRest_, &outputRest_})
        if (!rest->isEmpty()) {
            *rest += '\n';
            takeLines(*rest);
        }
    const bool wasConnected = ConnectState == rasstate::Connected;
    const bool failedBefore = ConnectState > 600 && ConnectState != rasstate::Connected;
    if (RASConn != 0) {
        if (wasConnected && (exitCode == 0 || exitCode == 5 || exitCode == 16 || exitCode == 15))
            reportState(rasstate::Disconnected);
        else if (!failedBefore)
            reportError(exitCode == 0 ? raserror::ConnectionClosed : ErrorOfExitCode(exitCode));
    }
    releaseProcess(false);
    RASConn = 0;
}

void TRAS::releaseProcess(bool kill)
{
    logTimer_->stop();
    if (!process_)
        return;
    QProcess* p = process_;
    process_ = nullptr;
    p->disconnect(this);
    if (kill && p->state() != QProcess::NotRunning) {
        p->terminate();
        if (!p->waitForFinished(3000)) {
            p->kill();
            p->waitForFinished(3000);
        }
    }
    p->deleteLater();
}

void TRAS::reportState(int state)
{
    ConnectError = 0;
    ConnectState = quint16(state);
    StatusStr = StateText(state);
    DoStateChanged();
    if (RASConn != 0)
        emit StateReached(state);
    if (state == rasstate::Disconnected)
        emit OnDisconnect(LastError, GetErrorText(LastError));
}

void TRAS::reportError(quint32 error)
{
    ConnectError = quint16(error);
    LastError = error;
    ConnectState = quint16(error);
    StatusStr = GetErrorText(error);
    DoStateChanged();
}

void TRAS::DoStateChanged()
{
    if (RASConn == 0)
        return;
    if (LastError != 0 || ConnectState != SavedState)
        emit OnStateChanged();
    SavedState = LastError != 0 ? 0 : ConnectState;
}

void TRAS::Fail(quint32 error)
{
    if (RASConn != 0 && ConnectState != rasstate::Connected)
        reportError(error);
}

quint32 TRAS::HangUp()
{
    ConnectState = 0;
    RASConn = 0;
    releaseProcess(true);
    logFolder_.reset();
    LastError = 0;
    return 0;
}

void TRAS::DetachConnection()
{
    RASConn = 0;
    logTimer_->stop();
    if (process_) {
        // The QProcess would end pppd when it is deleted: it is left behind on purpose.
        process_->disconnect(this);
        process_ = nullptr;
    }
    if (logFolder_)
        logFolder_->setAutoRemove(false);
    logFolder_.reset();
}

quint32 TRAS::QueryConnectStatus()
{
    ConnectState = 0;
    if (RASConn == 0 || !process_ || process_->state() != QProcess::Running)
        return raserror::NotConnected;
    ConnectState = SavedState == 9999 ? 0 : SavedState;
    ConnectError = 0;
    return 0;
}

quint32 TRAS::GetConnectStatus(int index)
{
    if (RASConn == 0) {
        EnumConnections();
        if (NumConns == 0 || index > 0)
            return LastError = 6;
    }
    return QueryConnectStatus();
}

quint32 TRAS::EnumEntries()
{
    entries_.clear();
    if (!LoadRasApi())
        return LastError = raserror::NotAvailable;
    const QFileInfoList files =
        QDir(setup_.peersFolder).entryInfoList(QDir::Files | QDir::Readable | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& f : files)
        if (usableEntryName(f.fileName()))
            entries_ << f.fileName();
    return 0;
}

quint32 TRAS::EnumConnections()
{
    CurConnName.clear();
    CurRASConn = 0;
    NumConns = 0;
    if (!LoadRasApi())
        return LastError = raserror::NotAvailable;
    // The lines this component holds: a pppd that has connected and still runs.
    if (RASConn != 0 && process_ && process_->state() == QProcess::Running
        && ConnectState == rasstate::Connected) {
        NumConns = 1;
        CurConnName = EntryName;
        CurRASConn = RASConn;
    }
    return 0;
}

int TRAS::StateOfLogLine(const QString& line)
{
    struct Rule {
        const char* text;
        int state;
    };
    static const Rule rules[] = {
        {"Serial connection established", rasstate::DeviceConnected},
        {"Connect: ", rasstate::AllDevicesConnected},
        {"authentication succeeded", rasstate::Authenticated},
        {"local  IP address", rasstate::ProjectionComplete},
        {"remote IP address", rasstate::Connected},
        {"authentication failed", int(raserror::AuthFailed)},
        {"Connect script failed", int(raserror::NoAnswer)},
        {"LCP: timeout sending Config-Requests", int(raserror::PppTimeout)},
        {"Modem hangup", rasstate::Disconnected},
        {"Connection terminated", rasstate::Disconnected},
    };
    for (const Rule& r : rules)
        if (line.contains(QLatin1String(r.text), Qt::CaseInsensitive))
            return r.state;
    return -1;
}

quint32 TRAS::ErrorOfExitCode(int exitCode)
{
    switch (exitCode) {
    case 2: return raserror::EntryNotFound;   // options error: the peer file is missing or wrong
    case 3: case 6: case 7: return raserror::DeviceBusy; // not allowed, lock or open of the port failed
    case 5: case 12: case 13: case 14: return raserror::ConnectionClosed;
    case 8: return raserror::NoAnswer;        // the connect script failed
    case 10: case 17: return raserror::LcpTerminated;
    case 11: case 19: return raserror::AuthFailed;
    case 15: case 16: return raserror::RemoteDisconnected;
    default: return raserror::DeviceError;
    }
}

QString TRAS::StateText(int state)
{
    switch (state) {
    case 0: return QStringLiteral("Öffne Seriell-Port");
    case 1: return QStringLiteral("Seriell Port geöffnet");
    case 2: return QStringLiteral("Verbinde / Wähle");
    case 3: return QStringLiteral("Verbinde / Antworte");
    case 4: return QStringLiteral("Verbunden, Regeln aushandeln");
    case 5: return QStringLiteral("Überprüfung Name und Passwort");
    case 6: return QStringLiteral("Bestätigungs Meldung");
    case 8: return QStringLiteral("Bestätigung Rückruf");
    case 10: return QStringLiteral("Projection Started");
    case 11: return QStringLiteral("Berechne Geschwindiwgkeit");
    case 12: return QStringLiteral("Bestätigung");
    case 13: return QStringLiteral("Rückbestätigung");
    case 14: return QStringLiteral("Login bestätigt");
    case 15: return QStringLiteral("Vorbereitung für Rückruf");
    case 16: return QStringLiteral("Warte auf Modem-Reset");
    case 17: return QStringLiteral("Warte auf Rückruf");
    case 18: return QStringLiteral("Projection Completion");
    case 19: return QStringLiteral("Starte Bestätigung");
    case 20: return QStringLiteral("Rückruf vollständig");
    case 21: return QStringLiteral("Logon to Network");
    case rasstate::Connected: return QStringLiteral("Verbunden");
    case rasstate::Disconnected: return QStringLiteral("Nicht verbunden");
    default: break;
    }
    if (state <= 600)
        return QStringLiteral("Unbekannter Status - ") + QString::number(state);
    return GetErrorText(quint32(state));
}

QString TRAS::GetErrorText(quint32 code)
{
    switch (code) {
    case 0: return QString();
    case 6: return QStringLiteral("Es besteht keine DFÜ-Verbindung.");
    case raserror::NotConnected: return QStringLiteral("Die Verbindung wurde nicht gefunden.");
    case raserror::EntryNotFound: return QStringLiteral("Der Telefonbucheintrag wurde nicht gefunden.");
    case raserror::ConnectionClosed: return QStringLiteral("Die Verbindung wurde geschlossen.");
    case raserror::RemoteDisconnected: return QStringLiteral("Die Verbindung wurde von der Gegenstelle getrennt.");
    case raserror::DeviceBusy:
        return QStringLiteral("Das Modem ist bereits in Gebrauch oder kann nicht geöffnet werden.");
    case raserror::TimedOut: return QStringLiteral("Die Anwahl hat das Zeitlimit überschritten.");
    case raserror::DeviceError: return QStringLiteral("Das Modem hat einen Fehler gemeldet.");
    case raserror::NoAnswer: return QStringLiteral("Die Gegenstelle antwortet nicht.");
    case raserror::AuthFailed:
        return QStringLiteral("Der Zugriff wurde verweigert: Benutzername oder Kennwort ist ungültig.");
    case raserror::PppTimeout: return QStringLiteral("Die PPP-Aushandlung hat das Zeitlimit überschritten.");
    case raserror::LcpTerminated: return QStringLiteral("Die PPP-Verbindungssteuerung wurde beendet.");
    case raserror::NotAvailable: return QStringLiteral("Das Programm pppd ist auf diesem System nicht verfügbar.");
    default: break;
    }
    return QStringLiteral("DFÜ-Fehler ") + QString::number(code);
}
