// The dial-up layer on pppd, driven with the stand-in pppd: the entries are
// the peers, the log lines become states, the exit code the error number,
// the password travels over a descriptor and hang-up ends the process.
#include "FakePppd.h"

#include "platform/Ras.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// Handles events until the state is 600 or above (or the time is up).
void waitForEnd(TRAS& ras, int ms = 10000)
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
    QThread::msleep(100);
    EXPECT_FALSE(processAlive(pid));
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
        QDeadlineTimer until(5000);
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
