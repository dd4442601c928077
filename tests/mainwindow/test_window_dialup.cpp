// The main window's dial-up offscreen, with the stand-in pppd: the modem
// button beside the project selector follows the open project and the line
// (also one brought up outside the program, seen by the one-second tick),
// it hangs up after its question, the end of the program hangs up a line
// whose automatic hang-up is still pending, and the project manager's
// connection test dials the entry of the project chosen there.
#include "FakePppd.h"
#include "HostileFiles.h"
#include "TempDir.h"
#include "Waits.h"

#include "mainwindow/DialupLink.h"
#include "mainwindow/EngineWiring.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/ProjectManagerLink.h"
#include "dialogs/FennoxerAccounts.h"
#include "dialogs/ModalAnswers.h"
#include "mainwindow/ProjectCombo.h"
#include "platform/IniFile.h"
#include "platform/Registry.h"
#include "projects/Folders.h"
#include "projects/GeneralTools.h"
#include "projects/ProjectList.h"
#include "projects/PasswordScrambler.h"
#include "transfer/Connection.h"
#include "transfer/DialupCommands.h"
#include "transfer/EstTimer.h"
#include "transfer/Protocol.h"
#include "transfer/TransferEngine.h"
#include "projects/UiServices.h"

#include <QAction>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QCheckBox>
#include <QComboBox>
#include <QHostAddress>
#include <QLineEdit>
#include <QProcess>
#include <QTcpServer>
#include <QTreeWidget>
#include <QScopeGuard>
#include <QThread>
#include <QToolButton>

#include <gtest/gtest.h>

#include <csignal>

namespace {

class WindowDialup : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("XDG_CONFIG_HOME", cfg.path().toLocal8Bit());
        qputenv("XDG_DATA_HOME", (cfg.path() + QStringLiteral("/data")).toLocal8Bit());
        SetProgramFolder(prog.path() + QLatin1Char('/'));
        fake.addPeer(QStringLiteral("provider"), QStringLiteral("connect"));
        IniFile ini(TForm1::SettingsFileName());
        ini.writeString(QStringLiteral("Modem"), QStringLiteral("pppd"), FakePppd::program());
        ini.writeString(QStringLiteral("Modem"), QStringLiteral("Peers"), fake.peers());
        ini.writeString(QStringLiteral("Modem"), QStringLiteral("NetFolder"), fake.net());
        ini.writeString(QStringLiteral("Modem"), QStringLiteral("RunFolder"), fake.run());
        ini.writeInteger(QStringLiteral("Modem"), QStringLiteral("Timeout"), 20);
        ASSERT_TRUE(ini.updateFile());
    }
    void TearDown() override
    {
        window.reset();
        for (qint64 pid : started)
            ::kill(pid_t(pid), SIGKILL);
        SetProgramFolder(QString());
    }

    void addProject(const QString& name, bool dialup, bool adis)
    {
        const QString root = prog.path() + QStringLiteral("/") + name;
        QDir().mkpath(root);
        QString settings = QStringLiteral("root=") + root + QStringLiteral("\r\n");
        QString stored;
        EncodeStoredPassword(QStringLiteral("Modem-7"), stored);
        if (dialup)
            settings += QStringLiteral("usedun=true\r\ndun=Provider\r\nconnUser=kunde\r\nconnPW=") + stored
                + QStringLiteral("\r\ndpause=0\r\nadis=")
                + (adis ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral("\r\n");
        ProjectArchives archives;
        ArchiveSettingsStore store(archives);
        ASSERT_TRUE(store.write(name, settings.toUtf8()));
        Registry::currentUser().writeString(kProjectListKey, name, QStringLiteral("false"));
    }

    // The window as the program makes it, showing the project of that name.
    void open(const QString& name)
    {
        if (!window) {
            window = std::make_unique<TForm1>();
            ASSERT_TRUE(window->FormCreate());
            AttachTransferEngine(*window);
            window->show();
            window->ApplicationEvents1Idle(); // opens the start project
        }
        window->CBaccount->setCurrentIndex(window->CBaccount->indexOfProject(name));
        window->CBaccountChange();
        ASSERT_EQ(window->CurrentProject(), name);
    }

    void waitFor(const std::function<bool()>& done) { EXPECT_TRUE(WaitUntil(done)); }

    int imageIndex() const
    {
        return window->action(QStringLiteral("ActionModemOffButton"))->property("ImageIndex").toInt();
    }

    TestDir prog, cfg;
    FakePppd fake;
    std::unique_ptr<TForm1> window;
    QList<qint64> started;
};

} // namespace

TEST_F(WindowDialup, TheModemButtonFollowsTheProjectAndTheLine)
{
    addProject(QStringLiteral("Lan"), false, false);
    addProject(QStringLiteral("Modem"), true, false);
    open(QStringLiteral("Lan"));
    QToolButton* button = window->ButtonModemOff;
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isHidden()); // no dial-up object
    QAction* off = window->action(QStringLiteral("ActionModemOff"));
    QAction* ask = window->action(QStringLiteral("ActionModemOffButton"));
    ASSERT_TRUE(off && ask);
    EXPECT_EQ(off->text(), QStringLiteral("Modem trennen"));
    EXPECT_EQ(off->statusTip(), QStringLiteral("ISDN- oder DFÜ-Verbindung trennen"));
    EXPECT_EQ(ask->text(), QStringLiteral("DFÜ-Verbindung trennen"));
    EXPECT_FALSE(off->isEnabled());

    open(QStringLiteral("Modem"));
    EXPECT_FALSE(button->isHidden());
    EXPECT_FALSE(button->isEnabled()); // no line is up
    EXPECT_EQ(imageIndex(), 26);

    // A line brought up outside the program shows at the next tick.
    const qint64 pid = fake.startOutside(QStringLiteral("provider"));
    ASSERT_GT(pid, 0);
    started << pid;
    waitFor([&] { return fake.lineUp(); });
    window->msEstTimer1->Tick();
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(imageIndex(), 27);
    EXPECT_EQ(WindowDialupCommands(*window)->DialupEntry, QStringLiteral("provider"));

    // The button asks (no automatic hang-up is pending) and hangs up.
    {
        ScriptedAnswers no({mres::No});
        button->click();
        ASSERT_EQ(no.asked().size(), 1u);
        EXPECT_EQ(no.asked()[0].message,
                  QStringLiteral("Verbindung provider\nSoll die Modem-Verbindung getrennt werden ?"));
    }
    EXPECT_TRUE(fake.read(QStringLiteral("hungup")).isEmpty());
    ScriptedAnswers yes({mres::Yes});
    button->click();
    waitFor([&] { return !fake.read(QStringLiteral("hungup")).isEmpty(); });
    EXPECT_EQ(fake.read(QStringLiteral("hungup")).trimmed(), QByteArray("hungup"));
    EXPECT_TRUE(
        window->protocol().ProtokollText().contains(QStringLiteral("DFÜ-Status : Verbindung beendet durch Anwender")));
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(imageIndex(), 26);

    open(QStringLiteral("Lan"));
    EXPECT_TRUE(button->isHidden());
}

// A FIFO among the interfaces does not hold the window's tick, and a line
// whose pid file names a program that is not pppd (its name only ends in
// "pppd") is shown, but its hang-up never signals that program.
TEST_F(WindowDialup, HostileLineFilesNeitherHoldTheWindowNorEndAnotherProgram)
{
    addProject(QStringLiteral("Modem"), true, false);
    open(QStringLiteral("Modem"));
    const QString fifo = fake.net() + QStringLiteral("/ppp0/flags");
    ASSERT_TRUE(MakeFifo(fifo));
    const ProcessNamed sleeper(QStringLiteral("notpppd"));
    ASSERT_TRUE(sleeper.running());
    const auto write = [](const QString& path, const QByteArray& text) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    write(fake.net() + QStringLiteral("/ppp1/flags"), "0x1091\n");
    write(fake.run() + QStringLiteral("/ppp1.pid"), QByteArray::number(sleeper.pid()) + '\n');

    FifoWatchdog watchdog({fifo});
    window->msEstTimer1->Tick();
    EXPECT_FALSE(watchdog.fired());
    EXPECT_TRUE(window->ButtonModemOff->isEnabled());
    EXPECT_EQ(WindowDialupCommands(*window)->DialupEntry, QStringLiteral("ppp1"));

    ScriptedAnswers yes({mres::Yes});
    window->ButtonModemOff->click();
    EXPECT_TRUE(window->protocol().ProtokollText().contains(QStringLiteral("DFÜ : Es besteht keine DFÜ-Verbindung.")))
        << window->protocol().ProtokollText().toStdString();
    QThread::msleep(200);
    EXPECT_TRUE(sleeper.running());
    EXPECT_FALSE(watchdog.fired());
}

// The two-pane client's connect dials with "adis" but no run ends its
// session: the end of the program hangs the line up. Without "adis" the
// line stays up.
TEST_F(WindowDialup, ProgramEndHangsUpAPendingAutomaticHangUp)
{
    for (const bool adis : {true, false}) {
        SCOPED_TRACE(adis ? "adis" : "no adis");
        QDir(fake.root() + QStringLiteral("/pppd-out")).removeRecursively();
        addProject(QStringLiteral("Modem"), true, adis);
        open(QStringLiteral("Modem"));
        ASSERT_TRUE(window->engine);
        window->engine->connection().ActionModemConnect();
        ASSERT_TRUE(window->engine->connection().DialupReady) << window->protocol().ProtokollText().toStdString();
        EXPECT_TRUE(window->protocol().ProtokollText().contains(QStringLiteral("DFÜ : Verbunden")));
        EXPECT_EQ(window->action(QStringLiteral("ActionModemOff"))->isEnabled(), adis);
        EXPECT_TRUE(window->ButtonModemOff->isEnabled());
        EXPECT_EQ(imageIndex(), 27);
        const qint64 pid = fake.read(QStringLiteral("pid")).trimmed().toLongLong();
        ASSERT_GT(pid, 0);
        started << pid;

        window.reset(); // the program ends
        if (adis) {
            waitFor([&] { return !fake.read(QStringLiteral("hungup")).isEmpty() && ::kill(pid_t(pid), 0) != 0; });
            EXPECT_EQ(fake.read(QStringLiteral("hungup")).trimmed(), QByteArray("hungup"));
            EXPECT_NE(::kill(pid_t(pid), 0), 0);
        } else {
            QThread::msleep(200);
            EXPECT_TRUE(fake.read(QStringLiteral("hungup")).isEmpty());
            EXPECT_EQ(::kill(pid_t(pid), 0), 0); // left up
            ::kill(pid_t(pid), SIGTERM);
            waitFor([&] { return !fake.read(QStringLiteral("hungup")).isEmpty(); });
        }
    }
}

// "Verbindungstest" in the project manager dials the entry of the project
// chosen there, with that project's modem user and password, while the open
// project uses no modem at all.
TEST_F(WindowDialup, TheConnectionTestDialsTheManagersProject)
{
    fake.addPeer(QStringLiteral("zweiter"), QStringLiteral("connect"));
    addProject(QStringLiteral("Lan"), false, false);
    {
        // A second project with its own modem entry and credentials; its
        // server refuses at once (a closed loopback port).
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        const QString closedPort = QString::number(probe.serverPort());
        probe.close();
        QString stored, serverPassword;
        EncodeStoredPassword(QStringLiteral("Zweit-Passwort-3"), stored);
        EncodeStoredPassword(QStringLiteral("server-pw"), serverPassword);
        const QString root = prog.path() + QStringLiteral("/Zweit");
        QDir().mkpath(root);
        const QString settings = QStringLiteral("root=") + root
            + QStringLiteral("\r\nurl=127.0.0.1\r\nport=") + closedPort
            + QStringLiteral("\r\nuser=web\r\npw=") + serverPassword
            + QStringLiteral("\r\nusedun=true\r\ndun=zweiter\r\nconnUser=zweitkunde\r\nconnPW=") + stored
            + QStringLiteral("\r\ndpause=0\r\n");
        ProjectArchives archives;
        ArchiveSettingsStore store(archives);
        ASSERT_TRUE(store.write(QStringLiteral("Zweit"), settings.toUtf8()));
        Registry::currentUser().writeString(kProjectListKey, QStringLiteral("Zweit"), QStringLiteral("false"));
    }
    window = std::make_unique<TForm1>();
    LinkProjectManager(*window);
    ASSERT_TRUE(window->FormCreate());
    AttachTransferEngine(*window);
    window->show();
    window->ApplicationEvents1Idle();
    open(QStringLiteral("Lan"));
    ASSERT_EQ(WindowDialupCommands(*window)->Ras(), nullptr);

    ScriptedAnswers boxes({}, mres::No);
    ScriptedDialogs dialogs;
    QString entry, user;
    dialogs.push([&](QDialog& d) {
        auto& m = dynamic_cast<TAccountmanager&>(d);
        const QList<QTreeWidgetItem*> items =
            m.tvAccounts->findItems(QStringLiteral("Zweit"), Qt::MatchExactly | Qt::MatchRecursive);
        ASSERT_EQ(items.size(), 1);
        m.tvAccounts->setCurrentItem(items.first());
        QCoreApplication::processEvents();
        entry = m.connlist->currentText();
        user = m.connUser->text();
        ASSERT_FALSE(m.cbUseDUN->isChecked());
        m.bVerbTestClick();
        m.BitBtn1Click();
        PressCancel(m);
    });
    window->ActionProjektVerwaltungExecute(true);
    EXPECT_EQ(entry, QStringLiteral("zweiter"));
    EXPECT_EQ(user, QStringLiteral("zweitkunde"));
    ASSERT_TRUE(fake.started());
    const qint64 pid = fake.read(QStringLiteral("pid")).trimmed().toLongLong();
    started << pid;
    const QByteArray cmdline = fake.read(QStringLiteral("cmdline"));
    EXPECT_TRUE(cmdline.contains("peers/zweiter")) << cmdline.constData();
    EXPECT_TRUE(cmdline.contains("user zweitkunde ")) << cmdline.constData();
    EXPECT_EQ(fake.read(QStringLiteral("password")), QByteArray("Zweit-Passwort-3"));
    EXPECT_EQ(::kill(pid_t(pid), 0), 0); // the line the test brought up stays up
    EXPECT_EQ(WindowDialupCommands(*window)->Ras(), nullptr); // "Lan" dials not
}
