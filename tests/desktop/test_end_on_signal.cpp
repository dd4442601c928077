// SIGTERM (the desktop session ending, "kill") ends the built program in
// every state, with the protocol, the file list and the settings saved, and
// the next start is an instance of its own: here while a run's progress
// window shows "Beenden" after a failed connect, and while a run's question
// is open; and a "run once and end" round that SIGTERM or the closed main
// window cuts short while a silent server keeps the run waiting. The
// program runs on the X server (Xvfb with openbox,
// tests/common/with_openbox.sh) with its real boxes; xdotool types the
// commands into its main window.
#include "ProgramOnX.h"
#include "../scheduler/ScheduledProject.h"
#include "HostileFtp.h"
#include "TestServers.h"

#include "platform/IniFile.h"
#include "platform/Registry.h"
#include "projects/Folders.h"
#include "projects/PasswordScrambler.h"
#include "projects/ProjectArchives.h"
#include "projects/ProjectList.h"
#include "projects/SettingsStore.h"
#include "transfer/PlanerRun.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QTcpServer>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <csignal>

namespace {

// The titles of the message boxes.
const QString kBoxTitles = QStringLiteral("Fennoxer  (Warnung|Fehler|Information|Bestätigung)");

class EndOnSignal : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!DesktopAvailable())
            GTEST_SKIP() << "needs an X server with openbox (tests/common/with_openbox.sh) and xdotool";
        SetProgramFolder(pf.prog() + QLatin1Char('/'));
    }
    void TearDown() override { SetProgramFolder(QString()); }

    // The project "Kunde": one page, the server at `host`:`port` ("usever"
    // 1 FTP, 3 SFTP), a 10 s time-out; the program opens it at start.
    void storeProject(const QString& host, const QString& port, const QString& usever)
    {
        const QString root = pf.root() + QStringLiteral("/site");
        QDir().mkpath(root);
        QFile page(root + QStringLiteral("/index.html"));
        ASSERT_TRUE(page.open(QIODevice::WriteOnly));
        page.write("<html>Start</html>\n");
        const auto user = TestUser();
        QString pw;
        EncodeStoredPassword(user.value(QStringLiteral("FENNOXER_TEST_PASSWORD"), QStringLiteral("geheim")), pw);
        const QStringList values{QStringLiteral("root=") + root, QStringLiteral("url=") + host,
                                 QStringLiteral("port=") + port,
                                 QStringLiteral("user=") + user.value(QStringLiteral("FENNOXER_TEST_USER"), QStringLiteral("anonymous")),
                                 QStringLiteral("pw=") + pw, QStringLiteral("usever=") + usever,
                                 QStringLiteral("dir=/"), QStringLiteral("timeout=10")};
        ProjectArchives archives;
        ArchiveSettingsStore store(archives);
        ASSERT_TRUE(store.write(QStringLiteral("Kunde"), (values.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8()));
        Registry(pf.registryFile()).writeString(kProjectListKey, QStringLiteral("Kunde"), QStringLiteral("false"));
    }

    // Starts the program on the X server with its real boxes; its main
    // window once the project is open ("" when it did not show).
    QString start(QProcess& p)
    {
        if (!StartOnX(p, pf))
            return {};
        // The boxes of a project without a file list: OK.
        const QDeadlineTimer until(kWaitCeilingMs);
        while (!TempProgramFolder::waitForOutput(p, seen, "Projekt geöffnet: Kunde", 3000) && !until.hasExpired()) {
            const QString box = WaitForWindow(p.processId(), kBoxTitles, 5000);
            if (!box.isEmpty())
                PressKeys(box, {QStringLiteral("Return")});
        }
        if (!seen.contains("Projekt geöffnet: Kunde"))
            return {};
        return WaitForWindow(p.processId(), QStringLiteral("^FTP-Fennoxer [0-9]"));
    }

    // Ctrl+2 builds the list, Ctrl+S runs its jobs, typed into the main
    // window; the window titled `waitFor` that the run opens ("" when it
    // did not show). On a busy machine the check may still hold the window
    // when Ctrl+S comes, which then starts nothing: it is typed again until
    // the run shows (while a run goes, the main window takes no keys).
    QString checkAndRun(const QProcess& p, const QString& mainWindow, const QString& waitFor)
    {
        PressKeys(mainWindow, {QStringLiteral("ctrl+2")});
        QThread::msleep(1500);
        const QDeadlineTimer until(kWaitCeilingMs);
        while (!until.hasExpired()) {
            PressKeys(mainWindow, {QStringLiteral("ctrl+s")});
            const QString shown = WaitForWindow(p.processId(), waitFor, 5000);
            if (!shown.isEmpty())
                return shown;
        }
        return {};
    }

    TempProgramFolder pf;
    QByteArray seen;
};

} // namespace

TEST_F(EndOnSignal, SigtermEndsTheProgramInEveryStateWithTheProtocolAndTheListSaved)
{
    const auto ssh = ReadServerEnv(QStringLiteral("sshd"));
    if (ssh.isEmpty())
        GTEST_SKIP() << "loopback sshd not started (CTest fixture ssh_server)";
    // A port that nobody listens on: the connect fails at once.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const QString closedPort = QString::number(probe.serverPort());
    probe.close();

    struct Case {
        const char* state;
        QString host, port, usever;
        QString waitFor;      // the title of the window that shows the state
        const char* protocol; // a line of the run in the saved protocol (a pattern;
                              // for the question: its default answer, "Nein",
                              // or the cancelled connect when the signal came
                              // while a box of the run before it was open)
    };
    const Case cases[] = {
        {"progress window shows Beenden after a failed connect", QStringLiteral("127.0.0.1"), closedPort,
         QStringLiteral("1"), QStringLiteral("Fortschritts-Anzeige"), "Die Verbindung wurde abgewiesen"},
        {"question about a first-seen host key open", ssh.value(QStringLiteral("SSH_HOST")),
         ssh.value(QStringLiteral("SSH_PORT")), QStringLiteral("3"), QStringLiteral("Fennoxer  Best"),
         "Verbindungsaufbau wurde vom Anwender unterbunden|Anmeldung am Server .+ abgebrochen"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        QDir(GetConfigFolder(QStringLiteral("Kunde"))).removeRecursively();
        storeProject(c.host, c.port, c.usever);
        seen.clear();
        QProcess p;
        const QString mainWindow = start(p);
        ASSERT_FALSE(mainWindow.isEmpty()) << seen.constData();
        ASSERT_FALSE(checkAndRun(p, mainWindow, c.waitFor).isEmpty()) << seen.constData();
        if (c.waitFor.contains(QStringLiteral("Fortschritts")))
            QThread::msleep(2000); // the connect fails; the window shows "Beenden" for 10 s

        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(TempProgramFolder::end(p, seen), 0) << seen.constData();
        // Well before the 10 s of "Beenden" or the connect's time-out.
        EXPECT_LT(clock.elapsed(), 5000);

        const QString protocol = ProjectProtocolText(QStringLiteral("Kunde"));
        EXPECT_TRUE(protocol.contains(QRegularExpression(QString::fromUtf8(c.protocol))))
            << protocol.toStdString() << seen.constData();
        EXPECT_FALSE(ProjectArchives::FindWithoutCase(GetConfigFolder(QStringLiteral("Kunde")),
                                                      ProjectArchives::kFileListArchive)
                         .isEmpty());
        IniFile ini(pf.file(QStringLiteral("FTPFennoxer.ini")));
        ASSERT_TRUE(ini.load());
        EXPECT_EQ(ini.readString(QStringLiteral("Form1"), QStringLiteral("LastAccount")), QStringLiteral("Kunde"));
        // The question was answered with its default, "Nein": no key kept.
        QFile knownHosts(pf.config() + QStringLiteral("/data/FTPFennoxer/SSH/known_hosts"));
        EXPECT_TRUE(!knownHosts.open(QIODevice::ReadOnly) || knownHosts.readAll().trimmed().isEmpty());

        // The next start is an instance of its own, not a hand-over.
        QProcess next;
        seen.clear();
        pf.start(next);
        EXPECT_TRUE(TempProgramFolder::waitForOutput(next, seen, "Instanz wartet")) << seen.constData();
        EXPECT_FALSE(seen.contains("Mutex existiert")) << seen.constData();
        EXPECT_EQ(TempProgramFolder::end(next, seen), 0);
    }
}

// "Run once and end" with the window on the X server: SIGTERM while the
// login waits on a silent server, and the main window closed (Alt+F4 of
// openbox) while nobody reads the upload's data connection. Either is a
// cancel: the program is gone within 5 s, though the project's time-out is
// 60 s, ends with 2, names the project in the error file and keeps the
// page pending.
TEST_F(EndOnSignal, SignalOrClosedWindowCancelsARunOnceAndEndRound)
{
    const struct Case {
        const char* how;
        const char* mode;
        const char* struck; // the scripted server's note that the state is reached
        qint64 pageSize;
    } cases[] = {
        {"SIGTERM", "silent-at:PASS:1", "struck silent PASS 1", 0},
        {"window closed", "stall-at:STOR:1", "struck stall STOR 1", 32 << 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        TempProgramFolder folder;
        ProgramFolderScope scope(folder);
        QTemporaryDir scratch;
        const QString serverLog = scratch.filePath(QStringLiteral("server.log"));
        HostileFtpServer server(QString::fromLatin1(c.mode), QString(), serverLog);
        ASSERT_FALSE(server.port().isEmpty());
        addProject(folder, QStringLiteral("web"), server.port(), {QStringLiteral("timeout=60")});
        if (c.pageSize > 0) {
            QFile page(folder.root() + QStringLiteral("/sites/web/index.html"));
            ASSERT_TRUE(page.open(QIODevice::WriteOnly));
            ASSERT_EQ(page.write(QByteArray(c.pageSize, 'x')), c.pageSize);
        }
        armScheduler(folder);

        QProcess p;
        ASSERT_TRUE(StartOnX(p, folder));
        QByteArray output;
        QElapsedTimer waited;
        waited.start();
        const auto log = [&] {
            QFile f(serverLog);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        while (!log().contains(c.struck) && p.state() == QProcess::Running && waited.elapsed() < 60000) {
            p.waitForReadyRead(50);
            output += p.readAllStandardError();
        }
        ASSERT_TRUE(log().contains(c.struck)) << output.constData();

        QElapsedTimer clock;
        clock.start();
        if (QByteArray(c.how) == "SIGTERM") {
            ASSERT_EQ(::kill(pid_t(p.processId()), SIGTERM), 0);
        } else {
            const QString mainWindow = WaitForWindow(p.processId(), QStringLiteral("^FTP-Fennoxer [0-9]"));
            ASSERT_FALSE(mainWindow.isEmpty()) << output.constData();
            PressKeys(mainWindow, {QStringLiteral("alt+F4")});
        }
        EXPECT_EQ(TempProgramFolder::waitForEnd(p, output), kExitRunHadErrors) << output.constData();
        EXPECT_LT(clock.elapsed(), 5000);
        EXPECT_TRUE(folder.read(QStringLiteral("FTPFennoxer.fehler.txt")).contains("Projekt web wurde nicht zu Ende ausgeführt"))
            << folder.read(QStringLiteral("FTPFennoxer.fehler.txt")).constData();
        const std::vector<FileState> list = savedFileStates(QStringLiteral("web"));
        ASSERT_FALSE(list.empty()) << ProjectProtocolText(QStringLiteral("web")).toStdString();
        for (FileState state : list)
            EXPECT_TRUE(isPendingUpload(state)) << int(state);
    }
}
