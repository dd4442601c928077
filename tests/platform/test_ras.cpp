// The dial-up layer on pppd, driven with the stand-in pppd: the entries are
// the peers, the log lines become states, the exit code the error number,
// the password travels over a descriptor and hang-up ends the process.
#include "FakePppd.h"
#include "HostileFiles.h"
#include "Waits.h"

#include "platform/Ras.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// Handles events until the state is 600 or above (or the time is up).
void waitForEnd(TRAS& ras, int ms = kWaitCeilingMs)
{
    QDeadlineTimer until(ms);
    while (ras.ConnectState < 600 && !until.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(20);
    }
}

bool processAlive(const QByteArray& pidText)
{
    const int pid = pidText.trimmed().toInt();
    return pid > 0 && ::kill(pid, 0) == 0;
}

} // namespace

TEST(Ras, StateAndErrorTexts)
{
    struct Case {
        int state;
        const char* text;
    };
    const Case cases[] = {{0, "Öffne Seriell-Port"},       {11, "Berechne Geschwindiwgkeit"},
                          {7, "Unbekannter Status - 7"},   {600, "Unbekannter Status - 600"},
                          {8192, "Verbunden"},             {8193, "Nicht verbunden"},
                          {691, "Der Zugriff wurde verweigert: Benutzername oder Kennwort ist ungültig."}};
    for (const Case& c : cases)
        EXPECT_EQ(TRAS::StateText(c.state), QString::fromUtf8(c.text)) << c.state;
    EXPECT_EQ(TRAS::ErrorOfExitCode(19), raserror::AuthFailed);
    EXPECT_EQ(TRAS::ErrorOfExitCode(2), raserror::EntryNotFound);
    EXPECT_EQ(TRAS::ErrorOfExitCode(8), raserror::NoAnswer);
    EXPECT_EQ(TRAS::StateOfLogLine(QStringLiteral("remote IP address 192.0.2.1")), rasstate::Connected);
    EXPECT_EQ(TRAS::StateOfLogLine(QStringLiteral("CHAP authentication failed")), int(raserror::AuthFailed));
    EXPECT_EQ(TRAS::StateOfLogLine(QStringLiteral("using channel 1")), -1);
}

TEST(Ras, WithoutPppdThereAreNoEntries)
{
    PppSetup setup;
    setup.program = QStringLiteral("/nonexistent/pppd");
    TRAS ras(setup);
    EXPECT_FALSE(ras.CheckRasAvailable());
    EXPECT_EQ(ras.LastError, raserror::NotAvailable);
    EXPECT_EQ(ras.StatusStr, QStringLiteral("RASAPI32.DLL Not Available"));
    EXPECT_EQ(ras.EnumEntries(), raserror::NotAvailable);
    EXPECT_TRUE(ras.Entries().isEmpty());
    EXPECT_EQ(ras.Connect(), raserror::NotAvailable);
}

TEST(Ras, EntriesAreThePeerFiles)
{
    FakePppd fake;
    fake.addPeer(QStringLiteral("provider"), QStringLiteral("connect"));
    fake.addPeer(QStringLiteral("arcor"), QStringLiteral("never"));
    fake.addPeer(QStringLiteral(".hidden"), QStringLiteral("connect"));
    fake.addPeer(QStringLiteral("provider~"), QStringLiteral("connect"));
    QDir().mkpath(fake.peers() + QStringLiteral("/folder"));
    TRAS ras(fake.setup());
    EXPECT_EQ(ras.EnumEntries(), 0u);
    EXPECT_EQ(ras.Entries(), (QStringList{QStringLiteral("arcor"), QStringLiteral("provider")}));
    // An entry that is no peer file is not dialled (nor a path out of the folder).
    for (const QString& name : {QStringLiteral("fehlt"), QStringLiteral("../peers/provider")}) {
        ras.EntryName = name;
        EXPECT_EQ(ras.Connect(), raserror::EntryNotFound) << name.toStdString();
    }
    EXPECT_FALSE(fake.started());
}

TEST(Ras, DialsReportsStatesAndHangsUp)
{
    FakePppd fake;
    fake.addPeer(QStringLiteral("provider"), QStringLiteral("connect"));
    TRAS ras(fake.setup());
    ras.EnumEntries();
    ras.EntryName = QStringLiteral("provider");
    ras.UserName = QStringLiteral("kunde");
    ras.Password = QStringLiteral("Geheim-7781");
    QList<int> states;
    QObject::connect(&ras, &TRAS::OnStateChanged, [&] { states << ras.ConnectState; });
    ASSERT_EQ(ras.Connect(), 0u) << ras.StatusStr.toStdString();
    EXPECT_NE(ras.RASConn, 0u);
    waitForEnd(ras);
    EXPECT_EQ(ras.ConnectState, rasstate::Connected);
    EXPECT_EQ(ras.StatusStr, QStringLiteral("Verbunden"));
    EXPECT_EQ(states, (QList<int>{0, 1, 2, 3, 4, 14, 18, 8192}));
    ras.EnumConnections();
    EXPECT_EQ(ras.NumConns, 1u);
    EXPECT_EQ(ras.CurConnName, QStringLiteral("provider"));

    // The password came over descriptor 3 and is not in the argument list.
    EXPECT_EQ(fake.read(QStringLiteral("password")), QByteArray("Geheim-7781"));
    const QByteArray cmdline = fake.read(QStringLiteral("cmdline"));
    EXPECT_TRUE(cmdline.contains("nodetach")) << cmdline.constData();
    EXPECT_TRUE(cmdline.contains("user kunde")) << cmdline.constData();
    EXPECT_FALSE(cmdline.contains("Geheim-7781")) << cmdline.constData();

    const QByteArray pid = fake.read(QStringLiteral("pid"));
    EXPECT_TRUE(processAlive(pid));
    EXPECT_EQ(ras.HangUp(), 0u);
    EXPECT_EQ(ras.RASConn, 0u);
    EXPECT_EQ(fake.read(QStringLiteral("hungup")).trimmed(), QByteArray("hungup"));
    EXPECT_TRUE(WaitUntil([&] { return !processAlive(pid); }));
    ras.EnumConnections();
    EXPECT_EQ(ras.NumConns, 0u);
}

TEST(Ras, FailuresBecomeErrorNumbers)
{
    struct Case {
        const char* mode;
        quint32 error;
    };
    const Case cases[] = {{"authfail", raserror::AuthFailed}, {"kaputt", raserror::EntryNotFound}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        FakePppd fake;
        fake.addPeer(QStringLiteral("provider"), QString::fromUtf8(c.mode));
        TRAS ras(fake.setup());
        ras.EntryName = QStringLiteral("provider");
        ras.UserName = QStringLiteral("kunde");
        ras.Password = QStringLiteral("pw");
        ASSERT_EQ(ras.Connect(), 0u);
        waitForEnd(ras);
        EXPECT_EQ(ras.ConnectState, c.error);
        EXPECT_EQ(ras.LastError, c.error);
        EXPECT_EQ(ras.StatusStr, TRAS::GetErrorText(c.error));
        QDeadlineTimer until(kWaitCeilingMs);
        while (ras.RASConn != 0 && !until.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        EXPECT_EQ(ras.RASConn, 0u); // pppd has ended
    }
}

TEST(Ras, FailEndsADialThatNeverConnects)
{
    FakePppd fake;
    fake.addPeer(QStringLiteral("provider"), QStringLiteral("never"));
    TRAS ras(fake.setup());
    ras.EntryName = QStringLiteral("provider");
    ASSERT_EQ(ras.Connect(), 0u);
    waitForEnd(ras, 600);
    EXPECT_EQ(ras.ConnectState, rasstate::ConnectDevice);
    ras.Fail(raserror::TimedOut);
    EXPECT_EQ(ras.ConnectState, raserror::TimedOut);
    ras.HangUp();
    EXPECT_EQ(fake.read(QStringLiteral("hungup")).trimmed(), QByteArray("hungup"));
}

// Each state arrives as a message of its own: nothing is reported while
// Connect runs, then every state raises OnStateChanged and its own event,
// in the order pppd reached them; a line that drops raises OnDisconnect
// with the result of the status query that follows.
TEST(Ras, PerStateEventsArriveOneByOne)
{
    FakePppd fake;
    fake.addPeer(QStringLiteral("provider"), QStringLiteral("drop"));
    TRAS ras(fake.setup());
    ras.EntryName = QStringLiteral("provider");
    QStringList events;
    const auto record = [&](const char* name) { return [&events, name] { events << QString::fromUtf8(name); }; };
    QObject::connect(&ras, &TRAS::OnStateChanged, [&] { events << QString::number(ras.ConnectState); });
    QObject::connect(&ras, &TRAS::OnAboutToOpenPort, record("OnAboutToOpenPort"));
    QObject::connect(&ras, &TRAS::OnPortOpened, record("OnPortOpened"));
    QObject::connect(&ras, &TRAS::OnAboutToConnDev, record("OnAboutToConnDev"));
    QObject::connect(&ras, &TRAS::OnDevConnected, record("OnDevConnected"));
    QObject::connect(&ras, &TRAS::OnAllDevsConnected, record("OnAllDevsConnected"));
    QObject::connect(&ras, &TRAS::OnAuthenticated, record("OnAuthenticated"));
    QObject::connect(&ras, &TRAS::OnConnect, record("OnConnect"));
    quint32 disconnectResult = 99;
    QObject::connect(&ras, &TRAS::OnDisconnect, [&](quint32 result, const QString&) {
        events << QStringLiteral("OnDisconnect");
        disconnectResult = result;
    });
    ASSERT_EQ(ras.Connect(), 0u);
    EXPECT_TRUE(events.isEmpty()) << events.join(QLatin1Char(' ')).toStdString();
    waitForEnd(ras);
    EXPECT_EQ(ras.ConnectState, rasstate::Connected);
    QDeadlineTimer until(kWaitCeilingMs);
    while (!events.contains(QStringLiteral("OnDisconnect")) && !until.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(events, (QStringList{"0", "OnAboutToOpenPort", "1", "OnPortOpened", "2", "OnAboutToConnDev", "3",
                                   "OnDevConnected", "4", "OnAllDevsConnected", "14", "OnAuthenticated", "18", "8192",
                                   "OnConnect", "8193", "OnDisconnect"}));
    EXPECT_EQ(disconnectResult, 0u);
    EXPECT_EQ(ras.ConnectState, rasstate::Disconnected); // the query found the line down
    EXPECT_EQ(ras.StatusStr, QStringLiteral("Nicht verbunden"));
}

TEST(Ras, StatesOfAnEndedDialChangeNothing)
{
    FakePppd fake;
    fake.addPeer(QStringLiteral("provider"), QStringLiteral("connect"));
    TRAS ras(fake.setup());
    ras.EntryName = QStringLiteral("provider");
    int changes = 0;
    QObject::connect(&ras, &TRAS::OnStateChanged, [&] { ++changes; });
    ASSERT_EQ(ras.Connect(), 0u);
    EXPECT_EQ(ras.HangUp(), 0u); // the three states of the start are still queued
    QDeadlineTimer until(300);
    while (!until.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(ras.ConnectState, 0);
    EXPECT_EQ(ras.RASConn, 0u);
}

namespace {

// A /proc, /sys/class/net and /var/run of a machine with pppd lines.
struct MachineTree {
    TestDir dir;
    PppSetup setup() const
    {
        PppSetup s;
        s.program = FakePppd::program();
        s.procFolder = dir.file(QStringLiteral("proc"));
        s.netFolder = dir.file(QStringLiteral("net"));
        s.runFolder = dir.file(QStringLiteral("run"));
        return s;
    }
    void write(const QString& path, const QByteArray& text) const
    {
        const QString full = dir.file(path);
        QDir().mkpath(QFileInfo(full).absolutePath());
        QFile f(full);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    void interface(const char* name, const char* flags) const
    {
        write(QStringLiteral("net/%1/flags").arg(QLatin1String(name)), QByteArray(flags) + '\n');
    }
    // The process's short name and its arguments, each ended by a NUL byte.
    void process(int pid, const char* comm, const QList<QByteArray>& args) const
    {
        write(QStringLiteral("proc/%1/comm").arg(pid), QByteArray(comm) + '\n');
        QByteArray cmdline;
        for (const QByteArray& a : args)
            cmdline += a + '\0';
        write(QStringLiteral("proc/%1/cmdline").arg(pid), cmdline);
    }
};

} // namespace

TEST(Ras, ActiveConnectionsAreThePppLinksThatAreUp)
{
    MachineTree m;
    // ppp0: "pppd call provider"; its pid file names the process.
    m.interface("ppp0", "0x1091");
    m.write(QStringLiteral("run/ppp0.pid"), "4242\n");
    m.process(4242, "pppd", {"/usr/sbin/pppd", "call", "provider", "nodetach"});
    // ppp1 is down.
    m.interface("ppp1", "0x1090");
    m.write(QStringLiteral("run/ppp1.pid"), "4343\n");
    m.process(4343, "pppd", {"pppd", "call", "other"});
    // ppp2: no pid file; ppp3: its pid file names a process that is no pppd.
    m.interface("ppp2", "0x1091");
    m.interface("ppp3", "0x11");
    m.write(QStringLiteral("run/ppp3.pid"), "4444\n");
    m.process(4444, "bash", {"bash"});
    // ppp10: found through its link name's pid file, called with an options file.
    m.interface("ppp10", "0x1091");
    m.write(QStringLiteral("run/ppp-office.pid"), "5151\nppp10\n");
    m.process(5151, "pppd", {"pppd", "file", "/etc/ppp/options.office", "linkname", "office"});
    // Not a dial-up line.
    m.interface("eth0", "0x1003");

    struct Row {
        quint32 handle;
        const char* entry;
        const char* device;
    };
    const Row expected[] = {{4242, "provider", "ppp0"}, {0, "ppp2", "ppp2"}, {0, "ppp3", "ppp3"},
                            {5151, "options.office", "ppp10"}};
    const QList<RasConnection> links = ActivePppLinks(m.setup());
    ASSERT_EQ(links.size(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(links[i].handle, expected[i].handle) << i;
        EXPECT_EQ(links[i].entryName, QString::fromUtf8(expected[i].entry)) << i;
        EXPECT_EQ(links[i].deviceName, QString::fromUtf8(expected[i].device)) << i;
        EXPECT_EQ(links[i].deviceType, QStringLiteral("ppp")) << i;
    }

    // A fifth line: only the first four are listed, the count says five.
    m.interface("ppp4", "0x1091");
    m.write(QStringLiteral("run/ppp-work.pid"), "6161\nppp4\n");
    TRAS ras(m.setup());
    EXPECT_EQ(ras.EnumConnections(), 0u);
    EXPECT_EQ(ras.NumConns, 5u);
    const TConnectionList& list = ras.Connections();
    ASSERT_EQ(list.Count(), TRAS::MaxConnections);
    EXPECT_EQ(ras.CurConnName, QStringLiteral("provider"));
    EXPECT_EQ(ras.CurRASConn, 4242u);
    EXPECT_EQ(list.GetEntryName(3), QStringLiteral("work")); // the link name of a pppd that is gone
    EXPECT_EQ(list.GetConnHandle(3), 0u);
    EXPECT_EQ(list.GetEntryName(4), QString());
    EXPECT_EQ(list.GetConnHandle(-1), 0u);

    // The status of a line that is up: the first one is taken over.
    EXPECT_EQ(ras.GetConnectStatus(0), 0u);
    EXPECT_EQ(ras.RASConn, 4242u);
    EXPECT_EQ(ras.ConnectState, rasstate::Connected);
    ras.DetachConnection();
    // A line whose pppd is not known cannot be held.
    EXPECT_EQ(ras.GetConnectStatus(1), 6u);
    EXPECT_EQ(ras.RASConn, 0u);

    // The list's own routines.
    TConnectionList own;
    own.AddConnection({7, QStringLiteral("a"), QStringLiteral("ppp"), QStringLiteral("ppp0")});
    own.AddConnection({8, QString(QLatin1Char('b')).repeated(300), QStringLiteral("ppp"), QStringLiteral("ppp1")});
    EXPECT_EQ(own.GetEntryName(1).size(), 256); // as the record holds it
    own.DeleteConnection(0);
    EXPECT_EQ(own.GetConnHandle(0), 8u);
    own.DeleteConnection(5); // no such record: nothing happens
    own.ClearConnections();
    EXPECT_EQ(own.Count(), 0);
}

// A line brought up outside the program is listed, can be taken over and
// hung up.
TEST(Ras, ALineBroughtUpOutsideIsListedAndCanBeHungUp)
{
    FakePppd fake;
    fake.addPeer(QStringLiteral("provider"), QStringLiteral("connect"), 3);
    const qint64 pid = fake.startOutside(QStringLiteral("provider"));
    ASSERT_GT(pid, 0);
    const auto stop = qScopeGuard([pid] { ::kill(pid_t(pid), SIGKILL); });
    QDeadlineTimer until(kWaitCeilingMs);
    while (!fake.lineUp(QStringLiteral("ppp3")) && !until.hasExpired())
        QThread::msleep(20);
    TRAS ras(fake.setup());
    EXPECT_EQ(ras.EnumConnections(), 0u);
    ASSERT_EQ(ras.NumConns, 1u);
    EXPECT_EQ(ras.CurConnName, QStringLiteral("provider"));
    EXPECT_EQ(ras.CurRASConn, quint32(pid));
    EXPECT_EQ(ras.Connections().At(0).deviceName, QStringLiteral("ppp3"));
    EXPECT_EQ(ras.GetConnectStatus(0), 0u);
    EXPECT_EQ(ras.ConnectState, rasstate::Connected);
    EXPECT_EQ(ras.HangUp(), 0u);
    QDeadlineTimer gone(kWaitCeilingMs);
    while (processAlive(QByteArray::number(pid)) && !gone.hasExpired())
        QThread::msleep(20);
    EXPECT_EQ(fake.read(QStringLiteral("hungup")).trimmed(), QByteArray("hungup"));
    ras.EnumConnections();
    EXPECT_EQ(ras.NumConns, 0u);
}

// Interface, pid and process files that are FIFOs or devices are passed
// over without waiting; a process whose name only ends in "pppd" is no
// pppd: it is not taken as the line's, so a hang-up never signals it.
TEST(Ras, HostileFilesAreSkippedAndOnlyPppdItselfIsTakenForPppd)
{
    MachineTree m;
    // ppp0 is up; its pid file names a process called "notpppd".
    m.interface("ppp0", "0x1091");
    m.write(QStringLiteral("run/ppp0.pid"), "4242\n");
    m.process(4242, "notpppd", {"notpppd", "call", "provider"});
    // ppp1: its flags are a FIFO; ppp2: its flags are /dev/zero.
    ASSERT_TRUE(MakeFifo(m.dir.file(QStringLiteral("net/ppp1/flags"))));
    ASSERT_TRUE(MakeZeroLink(m.dir.file(QStringLiteral("net/ppp2/flags"))));
    // ppp3 is up, its pid file a FIFO; ppp4 is up, its process's name a FIFO.
    m.interface("ppp3", "0x1091");
    ASSERT_TRUE(MakeFifo(m.dir.file(QStringLiteral("run/ppp3.pid"))));
    m.interface("ppp4", "0x1091");
    m.write(QStringLiteral("run/ppp4.pid"), "4343\n");
    m.process(4343, "pppd", {"pppd", "call", "other"});
    QFile::remove(m.dir.file(QStringLiteral("proc/4343/comm")));
    ASSERT_TRUE(MakeFifo(m.dir.file(QStringLiteral("proc/4343/comm"))));
    const QStringList fifos{m.dir.file(QStringLiteral("net/ppp1/flags")), m.dir.file(QStringLiteral("run/ppp3.pid")),
                            m.dir.file(QStringLiteral("proc/4343/comm"))};

    FifoWatchdog watchdog(fifos);
    const QList<RasConnection> links = ActivePppLinks(m.setup());
    EXPECT_FALSE(watchdog.fired());
    QStringList seen;
    for (const RasConnection& c : links)
        seen << QStringLiteral("%1:%2:%3").arg(c.deviceName, c.entryName).arg(c.handle);
    EXPECT_EQ(seen, (QStringList{"ppp0:ppp0:0", "ppp3:ppp3:0", "ppp4:ppp4:0"}));

    // A real process of that name, named by the pid file of a line that is
    // up, in this machine's process folder: the line is listed, but it
    // cannot be taken over, and a hang-up leaves the process alone.
    const ProcessNamed sleeper(QStringLiteral("notpppd"));
    ASSERT_TRUE(sleeper.running());
    MachineTree real;
    real.interface("ppp0", "0x1091");
    real.write(QStringLiteral("run/ppp0.pid"), QByteArray::number(sleeper.pid()) + '\n');
    PppSetup setup = real.setup();
    setup.procFolder = QStringLiteral("/proc");
    TRAS ras(setup);
    EXPECT_EQ(ras.EnumConnections(), 0u);
    ASSERT_EQ(ras.NumConns, 1u);
    EXPECT_EQ(ras.CurRASConn, 0u);
    EXPECT_EQ(ras.GetConnectStatus(0), 6u);
    EXPECT_EQ(ras.HangUp(), 0u);
    QThread::msleep(100);
    EXPECT_TRUE(sleeper.running());
}
