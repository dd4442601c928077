/*
 * Drives pppd behind the TRAS interface. Connect starts pppd for a peer file, reads its log on a
 * 100 ms timer and its merged output, and maps known lines to states or errors with
 * StateOfLogLine. Each result is queued through postState or postError to NotifyWndProc, which
 * updates ConnectState and StatusStr and emits the signals. The counter dial_ tags every queued
 * notice, so a HangUp, a DetachConnection or a newer dial makes earlier notices void. Lines that
 * were not started here are found by ActivePppLinks and can be adopted through GetConnectStatus.
 */
#include "platform/Ras.h"

#include "platform/IniFile.h"
#include "platform/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMetaMethod>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace {

const QString kModem = QStringLiteral("Modem");
// The child's descriptor for the password pipe; Connect passes the same number to pppd as the
// passwordfd argument.
constexpr int kPasswordFd = 3;

// An entry name pppd may be called with: a plain file name of the peers folder.
bool usableEntryName(const QString& name)
{
    // Rejects names such as ".hidden", "isp~", "isp.dpkg-old" and "a/b", so the name can only be a
    // file directly inside the peers folder.
    return !name.isEmpty() && !name.startsWith(QLatin1Char('.')) && !name.contains(QLatin1Char('/'))
        && !name.endsWith(QLatin1Char('~')) && !name.contains(QStringLiteral(".dpkg-"));
}

// Error numbers of a hang-up of a line that another user's pppd runs.
constexpr quint32 kAccessDenied = 5;
// GetConnectStatus returns kNoConnection when there is no line to adopt, and HangUp returns
// kAccessDenied on EPERM; GetErrorText has texts for both.
constexpr quint32 kNoConnection = 6;

// The files of the interface, pid and process folders: a FIFO or a device
// put there is passed over, never waited on.
QByteArray readSmallFile(const QString& path)
{
    // Reads at most 64 KiB from the start of the file, which is enough for flags, pid files, comm
    // and cmdline.
    return ReadRegularFileHead(path, 64 * 1024);
}

// The short name of a process (its "comm") is pppd's: exactly, so that a
// "notpppd" never gets pppd's hang-up signal.
bool isPppd(const QString& procFolder, quint32 pid)
{
    if (pid == 0)
        return false;
    // For pid 1234 and the folder /proc this reads /proc/1234/comm, whose content ends with a
    // newline that is removed below.
    const QString path = procFolder + QLatin1Char('/') + QString::number(pid) + QStringLiteral("/comm");
    QByteArray comm = readSmallFile(path);
    if (comm.endsWith('\n'))
        comm.chop(1);
    return comm == "pppd";
}

// ppp0 < ppp1 < ppp2 < ppp10; other names after them by name.
bool interfaceBefore(const QString& a, const QString& b)
{
    bool okA = false, okB = false;
    // mid(3) drops "ppp", so "ppp10" gives 10; a name such as "pppoe" fails to parse and sorts
    // after every numbered one.
    const int na = a.mid(3).toInt(&okA);
    const int nb = b.mid(3).toInt(&okB);
    if (okA != okB)
        return okA;
    if (okA && na != nb)
        return na < nb;
    return a < b;
}

// The peer a pppd was called for: "call <peer>", else the file of "file
// <options>", else its "linkname"; empty when the arguments name none.
QString peerOfArguments(const QList<QByteArray>& args)
{
    // All "call" arguments are searched before any "file", and "file" before "linkname"; starting
    // at 1 skips the program name, and the bound ensures the option has a value. fileName() keeps
    // only the last part, so "file /etc/ppp/peers/isp" gives "isp".
    for (const char* option : {"call", "file", "linkname"})
        for (qsizetype i = 1; i + 1 < args.size(); ++i)
            if (args.at(i) == option)
                return QFileInfo(QString::fromLocal8Bit(args.at(i + 1))).fileName();
    return {};
}

} // namespace

void TConnectionList::AddConnection(const RasConnection& connection)
{
    RasConnection copy = connection;
    // Each field is cut to a fixed length (256, 16 and 128 characters) before it is stored.
    copy.entryName.truncate(256);
    copy.deviceType.truncate(16);
    copy.deviceName.truncate(128);
    items_.append(copy);
}

quint32 TConnectionList::GetConnHandle(int i) const
{
    // An index out of range gives handle 0, which callers read as no line.
    return i >= 0 && i < items_.size() ? items_.at(i).handle : 0;
}

QString TConnectionList::GetEntryName(int i) const
{
    return i >= 0 && i < items_.size() ? items_.at(i).entryName : QString();
}

void TConnectionList::DeleteConnection(int i)
{
    if (i >= 0 && i < items_.size())
        items_.removeAt(i);
}

void TConnectionList::ClearConnections()
{
    items_.clear();
}

QList<RasConnection> ActivePppLinks(const PppSetup& setup)
{
    QStringList interfaces;
    const QDir net(setup.netFolder);
    for (const QString& name :
         net.entryList({QStringLiteral("ppp*")}, QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        bool ok = false;
        // The flags file holds a number such as "0x1003"; base 0 reads the 0x prefix, and bit 0x1
        // set (0x1003 & 1 = 1) means the interface is up.
        const uint flags = QString::fromLatin1(readSmallFile(net.filePath(name) + QStringLiteral("/flags")).trimmed())
                               .toUInt(&ok, 0);
        if (ok && (flags & 0x1)) // IFF_UP
            interfaces << name;
    }
    // interfaceBefore gives ppp0, ppp1, ppp2, ppp10, so EnumConnections lists lines in interface
    // order.
    std::sort(interfaces.begin(), interfaces.end(), interfaceBefore);

    // pppd's pid files: "pppN.pid" holds the process id; "ppp-<linkname>.pid"
    // the process id and the interface.
    struct LinkFile {
        QString linkName;
        quint32 pid;
    };
    QHash<QString, LinkFile> byInterface;
    const QDir run(setup.runFolder);
    // A file "ppp-isp.pid" (11 characters) gives mid(4, 3) = "isp" as the link name; its first
    // line is the pid and its second the interface, which is the key.
    for (const QString& name : run.entryList({QStringLiteral("ppp-*.pid")}, QDir::Files | QDir::NoDotAndDotDot)) {
        const QList<QByteArray> lines = readSmallFile(run.filePath(name)).split('\n');
        if (lines.size() >= 2 && !lines.at(1).trimmed().isEmpty())
            byInterface.insert(QString::fromLocal8Bit(lines.at(1).trimmed()),
                               {name.mid(4, name.size() - 8), lines.at(0).trimmed().toUInt()});
    }

    QList<RasConnection> links;
    for (const QString& ifname : interfaces) {
        const LinkFile link = byInterface.value(ifname);
        const QByteArray pidFile = readSmallFile(run.filePath(ifname + QStringLiteral(".pid")));
        // The pid from pppN.pid is preferred; if it is missing or unreadable (0), the pid from the
        // link's file is used.
        quint32 pid = pidFile.split('\n').value(0).trimmed().toUInt();
        if (pid == 0)
            pid = link.pid;
        RasConnection c;
        c.deviceType = QStringLiteral("ppp");
        c.deviceName = ifname;
        // The pid becomes the handle only while its process is pppd; otherwise the handle stays 0
        // and the name comes from the link name or, failing that, the interface.
        if (isPppd(setup.procFolder, pid)) {
            c.handle = pid;
            c.entryName = peerOfArguments(
                readSmallFile(setup.procFolder + QLatin1Char('/') + QString::number(pid) + QStringLiteral("/cmdline"))
                    .split('\0'));
        }
        if (c.entryName.isEmpty())
            c.entryName = link.linkName.isEmpty() ? ifname : link.linkName;
        links << c;
    }
    return links;
}

PppSetup PppSetup::FromSettings(const IniFile& ini)
{
    PppSetup s;
    // Each key falls back to the value of a default-constructed PppSetup, and the strings are
    // trimmed.
    s.program = ini.readString(kModem, QStringLiteral("pppd"), s.program).trimmed();
    s.peersFolder = ini.readString(kModem, QStringLiteral("Peers"), s.peersFolder).trimmed();
    s.timeoutSeconds = ini.readInteger(kModem, QStringLiteral("Timeout"), s.timeoutSeconds);
    // A Timeout of 0 or below is replaced by the default.
    if (s.timeoutSeconds <= 0)
        s.timeoutSeconds = PppSetup().timeoutSeconds;
    s.procFolder = ini.readString(kModem, QStringLiteral("ProcFolder"), s.procFolder).trimmed();
    s.netFolder = ini.readString(kModem, QStringLiteral("NetFolder"), s.netFolder).trimmed();
    s.runFolder = ini.readString(kModem, QStringLiteral("RunFolder"), s.runFolder).trimmed();
    return s;
}

QString PppSetup::programPath() const
{
    if (program.isEmpty())
        return {};
    // A name containing "/" is taken as a path and must be an executable regular file; a bare name
    // is searched on PATH first.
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
    // The log timer polls pppd's log file; Connect starts it, and releaseProcess, processEnded and
    // DetachConnection stop it.
    logTimer_ = new QTimer(this);
    logTimer_->setInterval(100);
    connect(logTimer_, &QTimer::timeout, this, &TRAS::readLog);
}

TRAS::~TRAS()
{
    // Destruction hangs up: a dialled pppd is terminated and an adopted one gets SIGTERM.
    HangUp();
}

void TRAS::SetPhoneBookPath(const QString& folder)
{
    // An empty folder restores the default, and the entry list is read again from the new folder.
    setup_.peersFolder = folder.isEmpty() ? PppSetup().peersFolder : folder;
    EnumEntries();
}

bool TRAS::LoadRasApi()
{
    // The program is looked up only once; later changes of setup_.program have no effect on
    // program_.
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
    // The four fields are cleared, so a Connect that follows sends no user or password unless the
    // caller sets them again.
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
    // 9999 marks that no state has been seen yet: the first state always differs from it, and
    // QueryConnectStatus reports it as 0.
    SavedState = 9999;
    LastError = 0;

    const QString peer = setup_.peersFolder + QLatin1Char('/') + EntryName;
    // The name is checked before it is used in a path or passed to pppd.
    if (!usableEntryName(EntryName) || !QFileInfo(peer).isFile()) {
        StatusStr = GetErrorText(raserror::EntryNotFound);
        return LastError = raserror::EntryNotFound;
    }
    // Each dial gets its own temporary folder for the log. HangUp removes it by resetting
    // logFolder_, while DetachConnection keeps it on disk.
    logFolder_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/fennoxer-ppp-XXXXXX"));
    if (!logFolder_->isValid()) {
        StatusStr = GetErrorText(raserror::DeviceError);
        return LastError = raserror::DeviceError;
    }
    const QString log = logFolder_->filePath(QStringLiteral("pppd.log"));
    // The read positions and partial lines of a previous dial are dropped.
    logPos_ = 0;
    logRest_.clear();
    outputRest_.clear();

    QStringList args;
    // "call" makes pppd read the peer from its own folder, so it is used only for /etc/ppp/peers;
    // any other folder is passed as "file" with the full path.
    if (QDir::cleanPath(setup_.peersFolder) == QStringLiteral("/etc/ppp/peers"))
        args << QStringLiteral("call") << EntryName;
    else
        args << QStringLiteral("file") << peer;
    // nodetach keeps pppd as the child, so QProcess sees it end; logfile sends its messages to the
    // file that readLog polls.
    args << QStringLiteral("nodetach") << QStringLiteral("logfile") << log;
    if (!UserName.isEmpty())
        args << QStringLiteral("user") << UserName.left(256);

    // The password goes over a pipe that the child sees as descriptor 3.
    int fds[2] = {-1, -1};
    if (!Password.isEmpty()) {
        // Both ends are close-on-exec so that no other child inherits them; only the dup2 copy in
        // pppd's child stays open across exec.
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            StatusStr = GetErrorText(raserror::DeviceError);
            return LastError = raserror::DeviceError;
        }
        const QByteArray secret = Password.left(256).toUtf8();
        // At most 256 characters are sent, and the write end is closed before pppd starts, so pppd
        // reads the secret followed by end of file.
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

    // process_ has no parent; releaseProcess hands it to deleteLater, while DetachConnection drops
    // it while it runs.
    process_ = new QProcess;
    process_->setProcessChannelMode(QProcess::MergedChannels);
    const int readEnd = fds[0];
    // The modifier runs in the child between fork and exec; readEnd is captured by value because
    // the parent closes its own copy.
    process_->setChildProcessModifier([readEnd] {
        if (readEnd >= 0)
            ::dup2(readEnd, kPasswordFd); // dup2 leaves close-on-exec off on the copy
        ::setsid();                         // the line outlives a terminal that closes
    });
    connect(process_, &QProcess::finished, this, [this](int code, QProcess::ExitStatus) { processEnded(code); });
    // Output lines are parsed like log lines; outputRest_ keeps a partial line until its newline
    // arrives.
    connect(process_, &QProcess::readyRead, this, [this] {
        if (process_) {
            outputRest_ += process_->readAll();
            takeLines(outputRest_);
        }
    });
    process_->start(program_, args);
    // The parent's read end is closed whether or not the start succeeded, and the wait lasts at
    // most 10 s.
    const bool started = process_->waitForStarted(10000);
    if (readEnd >= 0)
        ::close(readEnd);
    if (!started) {
        releaseProcess(true);
        StatusStr = GetErrorText(raserror::NotAvailable);
        return LastError = raserror::NotAvailable;
    }
    // RASConn holds pppd's pid; a non-zero value marks an active line for NotifyWndProc and
    // DoStateChanged.
    RASConn = quint32(process_->processId());
    adopted_ = false;
    dialledEntry_ = EntryName;
    // A new dial number makes any notice still queued from an earlier dial void.
    ++dial_;
    logTimer_->start();
    // These three states are posted at once because no log line reports them.
    postState(rasstate::OpenPort);
    postState(rasstate::PortOpened);
    postState(rasstate::ConnectDevice);
    return 0;
}

void TRAS::readLog()
{
    if (logFolder_) {
        QFile f(logFolder_->filePath(QStringLiteral("pppd.log")));
        // Only the bytes added since logPos_ are read, and they are appended to what is left of
        // the last read.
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
    // Only complete lines are handled; anything after the last newline waits for the next read.
    while ((nl = buffer.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(buffer.left(nl)).trimmed();
        buffer.remove(0, nl + 1);
        const int state = StateOfLogLine(line);
        // States above 600 other than Connected and Disconnected are error numbers and go out as
        // errors; -1 (no rule matched) is ignored.
        if (state > 600 && state != rasstate::Connected && state != rasstate::Disconnected)
            postError(quint32(state));
        else if (state >= 0)
            postState(state);
    }
}

void TRAS::processEnded(int exitCode)
{
    // A last read of the log and of the output catches lines written just before pppd ended.
    readLog();
    if (process_)
        outputRest_ += process_->readAll();
    for (QByteArray* rest : {&logRest_, &outputRest_})
        if (!rest->isEmpty()) {
            *rest += '\n';
            takeLines(*rest);
        }
    logTimer_->stop();
    // Handled after the lines read above: the end is judged by the state
    // they leave.
    const quint64 dial = dial_;
    // The end is queued so that it runs after the notices that takeLines just queued for these
    // lines.
    QMetaObject::invokeMethod(
        this,
        [this, dial, exitCode] {
            if (dial != dial_ || RASConn == 0)
                return;
            const bool wasConnected = ConnectState == rasstate::Connected;
            // An error already reported for this dial is not replaced by one derived from the exit
            // code.
            const bool failedBefore = ConnectState > 600 && ConnectState != rasstate::Connected;
            // After Connected, exit codes 0, 5, 15 and 16 count as an ordinary end; any other
            // code, or an end before Connected with no error and no Disconnected seen, reports an
            // error. For example, exit 8 while dialling gives NoAnswer.
            if (wasConnected && (exitCode == 0 || exitCode == 5 || exitCode == 16 || exitCode == 15))
                NotifyWndProc(dial, rasstate::Disconnected, 0);
            else if (!failedBefore && ConnectState != rasstate::Disconnected)
                NotifyWndProc(dial, 0, exitCode == 0 ? raserror::ConnectionClosed : ErrorOfExitCode(exitCode));
            // The signals above may start a new dial or hang up, changing dial_, so the process is
            // released only if it still belongs to this dial.
            if (dial == dial_) {
                releaseProcess(false);
                RASConn = 0;
            }
        },
        Qt::QueuedConnection);
}

void TRAS::releaseProcess(bool kill)
{
    logTimer_->stop();
    if (!process_)
        return;
    QProcess* p = process_;
    process_ = nullptr;
    // The process is disconnected first so that its finished and readyRead signals no longer reach
    // this object while it ends.
    p->disconnect(this);
    if (kill && p->state() != QProcess::NotRunning) {
        // pppd gets SIGTERM first and 3 s to end, then SIGKILL and another 3 s.
        p->terminate();
        if (!p->waitForFinished(3000)) {
            p->kill();
            p->waitForFinished(3000);
        }
    }
    p->deleteLater();
}

void TRAS::postState(int state)
{
    // The dial number is captured when the notice is posted; NotifyWndProc drops the notice if a
    // newer dial has started.
    const quint64 dial = dial_;
    QMetaObject::invokeMethod(this, [this, dial, state] { NotifyWndProc(dial, state, 0); }, Qt::QueuedConnection);
}

void TRAS::postError(quint32 error)
{
    const quint64 dial = dial_;
    QMetaObject::invokeMethod(this, [this, dial, error] { NotifyWndProc(dial, 0, error); }, Qt::QueuedConnection);
}

void TRAS::NotifyWndProc(quint64 dial, int state, quint32 error)
{
    // Notices for an ended dial, or with no line at all, are dropped.
    if (dial != dial_ || RASConn == 0)
        return;
    ConnectError = quint16(error);
    if (error != 0) {
        LastError = error;
        // The error number is kept as the state, so a ConnectState above 600 other than Connected
        // marks a failed dial for processEnded and Fail.
        ConnectState = quint16(error);
        StatusStr = GetErrorText(error);
        DoStateChanged();
        return;
    }
    ConnectState = quint16(state);
    StatusStr = StateText(state);
    DoStateChanged();
    // An OnStateChanged slot may hang up or dial again, so the check is repeated before the
    // specific signal is emitted.
    if (dial == dial_ && RASConn != 0)
        raiseStateEvent(state);
}

void TRAS::raiseStateEvent(int state)
{
    // States 0 to 17 and the 4096 group have their own signals; any other state is announced only
    // through OnStateChanged.
    switch (state) {
    case 0: emit OnAboutToOpenPort(); break;
    case 1: emit OnPortOpened(); break;
    case 2: emit OnAboutToConnDev(); break;
    case 3: emit OnDevConnected(); break;
    case 4: emit OnAllDevsConnected(); break;
    case 5: emit OnAuthenticate(); break;
    case 6: emit OnAuthNotify(); break;
    case 7: emit OnAuthRetry(); break;
    case 8: emit OnAuthCallBack(); break;
    case 9: emit OnAuthChangePassword(); break;
    case 10: emit OnAuthProject(); break;
    case 11: emit OnAuthLinkSpeed(); break;
    case 12: emit OnAuthAck(); break;
    case 13: emit OnReAuthenticate(); break;
    case 14: emit OnAuthenticated(); break;
    case 15: emit OnPrepareforCallback(); break;
    case 16: emit OnWaitForModemReset(); break;
    case 17: emit OnCallBack(); break;
    case 4096: emit OnInteractiveStarted(); break;
    case 4097: emit OnRetryAuth(); break;
    case 4099: emit OnPasswordExpired(); break;
    case rasstate::Connected: emit OnConnect(); break;
    case rasstate::Disconnected:
        // Whoever listens learns how the line ended: the status query's result.
        if (isSignalConnected(QMetaMethod::fromSignal(&TRAS::OnDisconnect))) {
            const quint32 result = QueryConnectStatus();
            emit OnDisconnect(result, GetErrorText(result));
        }
        break;
    default: break;
    }
}

void TRAS::DoStateChanged()
{
    if (RASConn == 0)
        return;
    // While LastError is set, every notice emits the signal; otherwise only a change of
    // ConnectState does. After an error, SavedState becomes 0.
    if (LastError != 0 || ConnectState != SavedState)
        emit OnStateChanged();
    SavedState = LastError != 0 ? 0 : ConnectState;
}

void TRAS::Fail(quint32 error)
{
    // Only a dial started here and not yet connected receives the error; an adopted or connected
    // line is left unchanged.
    if (RASConn != 0 && !adopted_ && ConnectState != rasstate::Connected)
        NotifyWndProc(dial_, 0, error);
}

quint32 TRAS::HangUp()
{
    ConnectState = 0;
    // Incrementing dial_ voids everything still queued for the line being ended.
    ++dial_; // what the ended dial still reports changes nothing
    quint32 result = 0;
    if (RASConn != 0 && adopted_) {
        // A line taken over: its pppd ends on SIGTERM, as with "poff". The
        // signal goes only to a process that is pppd.
        const pid_t pid = pid_t(RASConn);
        // The check reads the fixed /proc rather than setup_.procFolder before any signal is sent.
        if (isPppd(QStringLiteral("/proc"), RASConn)) {
            if (::kill(pid, SIGTERM) == 0)
                ending_ << RASConn; // no longer counted while pppd takes the line down
            else if (errno == EPERM)
                result = kAccessDenied;
        }
    }
    // A pppd started here is terminated; for an adopted line there is no process_ and this only
    // stops the timer.
    releaseProcess(true);
    RASConn = 0;
    adopted_ = false;
    logFolder_.reset();
    // LastError becomes 0 after a normal hang-up, so an older error does not remain.
    LastError = result;
    if (result != 0)
        StatusStr = GetErrorText(result);
    return result;
}

void TRAS::DetachConnection()
{
    RASConn = 0;
    adopted_ = false;
    ++dial_;
    logTimer_->stop();
    // pppd and its log folder stay behind; nothing here refers to them any longer.
    if (process_) {
        // The QProcess would end pppd when it is deleted: it is left behind on purpose.
        process_->disconnect(this);
        process_ = nullptr;
    }
    if (logFolder_)
        logFolder_->setAutoRemove(false);
    logFolder_.reset();
}

bool TRAS::adoptedAlive() const
{
    return isPppd(setup_.procFolder, RASConn);
}

quint32 TRAS::QueryConnectStatus()
{
    ConnectState = 0;
    if (RASConn == 0)
        return raserror::NotConnected;
    ConnectError = 0;
    if (adopted_) {
        // An adopted line counts as Connected for as long as its pid is still pppd.
        ConnectState = adoptedAlive() ? rasstate::Connected : rasstate::Disconnected;
        return 0;
    }
    if (!process_)
        return raserror::NotConnected;
    if (process_->state() != QProcess::Running)
        ConnectState = rasstate::Disconnected; // pppd has ended: the line is down
    else
        ConnectState = SavedState == 9999 ? 0 : SavedState;
    return 0;
}

quint32 TRAS::GetConnectStatus(int index)
{
    if (RASConn == 0) {
        EnumConnections();
        // An index above 0 picks that entry of the list; 0 or below takes the first line,
        // CurRASConn. With two lines found, index 1 adopts the second.
        const quint32 handle = index > 0 ? connections_.GetConnHandle(index) : CurRASConn;
        if (NumConns == 0 || handle == 0) {
            StatusStr = GetErrorText(kNoConnection);
            return LastError = kNoConnection;
        }
        RASConn = handle;
        // From now on HangUp ends this line with SIGTERM, and QueryConnectStatus judges it by its
        // pid.
        adopted_ = true;
        ++dial_;
        SavedState = rasstate::Connected;
    }
    return QueryConnectStatus();
}

quint32 TRAS::EnumEntries()
{
    entries_.clear();
    if (!LoadRasApi())
        return LastError = raserror::NotAvailable;
    // Only readable files are listed, sorted by name; usableEntryName then filters out hidden,
    // backup and package files.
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
    connections_.ClearConnections();
    if (!LoadRasApi())
        return LastError = raserror::NotAvailable;
    QList<RasConnection> lines;
    // The line this component dialled, once it is up, comes first; its
    // interface may not be known yet.
    if (RASConn != 0 && !adopted_ && process_ && process_->state() == QProcess::Running
        && ConnectState == rasstate::Connected)
        lines << RasConnection{RASConn, dialledEntry_, QStringLiteral("ppp"), QString()};
    // A line hung up here stops counting at once; once its pppd is gone, its
    // number may be someone else's.
    ending_.removeIf([this](quint32 pid) { return !isPppd(setup_.procFolder, pid); });
    for (const RasConnection& link : ActivePppLinks(setup_)) {
        if (link.handle != 0 && ending_.contains(link.handle))
            continue;
        // The same pid as the line dialled here only supplies that line's interface name.
        if (link.handle != 0 && !lines.isEmpty() && link.handle == lines.first().handle) {
            lines.first().deviceName = link.deviceName;
            continue;
        }
        lines << link;
    }
    // NumConns counts every line found, even beyond the MaxConnections kept in the list.
    NumConns = quint32(lines.size());
    for (int i = 0; i < lines.size() && i < MaxConnections; ++i)
        connections_.AddConnection(lines.at(i));
    if (connections_.Count() > 0) {
        CurConnName = connections_.GetEntryName(0);
        CurRASConn = connections_.GetConnHandle(0);
    }
    return 0;
}

int TRAS::StateOfLogLine(const QString& line)
{
    struct Rule {
        const char* text;
        int state;
    };
    // The rules are tried in order and the first text contained in the line wins, ignoring case;
    // "Connect: ppp0 <--> /dev/ttyS0" gives AllDevicesConnected. The texts must match as written,
    // including the two blanks in "local  IP address".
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
    // A number up to 600 without its own text is shown with its number; higher numbers are error
    // numbers and get the error text.
    if (state <= 600)
        return QStringLiteral("Unbekannter Status - ") + QString::number(state);
    return GetErrorText(quint32(state));
}

QString TRAS::GetErrorText(quint32 code)
{
    switch (code) {
    case 0: return QString();
    case kAccessDenied:
        return QStringLiteral("Die Verbindung gehört einem anderen Benutzer und kann nicht getrennt werden.");
    case kNoConnection: return QStringLiteral("Es besteht keine DFÜ-Verbindung.");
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
    // An unknown code is shown with its number.
    return QStringLiteral("DFÜ-Fehler ") + QString::number(code);
}
