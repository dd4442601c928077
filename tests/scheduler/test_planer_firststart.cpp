// The first start in a fresh program folder, as a new user meets it: no
// project, so the window opens the project manager and the manager its
// wizard; the user clicks "Verbindungstest", which asks about the SFTP
// server's host key (Yes) or keeps the FTPS server's certificate seen
// first. What the test accepted is in the program's stores as soon as the
// test has ended, and the first run, in the window or the scheduler's "run
// once and end" of the built program, neither asks again nor refuses the
// server: it sends the site, and so does the other kind of run after it.

#include "ScheduledProject.h"
#include "TempDir.h"
#include "TestServers.h"

#include "dialogs/FennoxerAccounts.h"
#include "dialogs/FennoxerFirstProject.h"
#include "dialogs/ModalAnswers.h"
#include "mainwindow/EngineWiring.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/ProjectManagerLink.h"
#include "projects/BoxText.h"
#include "transfer/TransferEngine.h"
#include "uikit/ProgressWindow.h"

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

enum class FirstRun { Attended, Scheduled };

struct FirstStartCase {
    const char* scheme;  // typed into the wizard's address
    const char* server;  // the server script's name
    const char* portKey; // its port for this connection
    FirstRun first;      // the kind of the first run after the first start
    const char* name;
};

void PrintTo(const FirstStartCase& c, std::ostream* os)
{
    *os << c.name;
}

// Every box recorded and answered Yes (the host key, the tasks), except
// the question whether the new list's files are on the server already.
class Boxes : public MessageBoxBackend {
public:
    Boxes() : previous_(SetMessageBoxBackend(this)) {}
    ~Boxes() override { SetMessageBoxBackend(previous_); }
    int taskMessageDlg(const QString& message, int, int, int, const QString&) override
    {
        asked << BoxTextUnmarked(message);
        return message.contains(QStringLiteral("als <b>gesendet</b> markieren")) ? mres::No : mres::Yes;
    }
    // The questions about a server's identity.
    QStringList trustQuestions() const
    {
        QStringList found;
        for (const QString& text : asked)
            if (text.contains(QStringLiteral("Schlüssel")) || text.contains(QStringLiteral("Zertifikat")))
                found << text;
        return found;
    }
    QStringList asked;

private:
    MessageBoxBackend* previous_;
};

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The window as the program makes it after its creation: the progress
// window and the engine, shown, the open project loaded by the first idle
// pass.
void attachAndShow(TForm1& w)
{
    InstallProgressWindow(&w);
    AttachTransferEngine(w);
    w.show();
    w.ApplicationEvents1Idle();
}

// "Aktualisieren" as the toolbar starts it, "Ja" to the tasks; waits for
// the run's end.
void refreshAndRun(TForm1& w)
{
    bool done = false;
    QTimer::singleShot(0, &w, [&] {
        w.action(QStringLiteral("ActionAktualisieren"))->trigger();
        done = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done && !w.engine->isRunning(); }, 120000));
}

void writeSiteFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

class FirstStartTrust : public ::testing::TestWithParam<FirstStartCase> {};

} // namespace

TEST_P(FirstStartTrust, WhatTheConnectionTestAcceptedHoldsForTheFirstRun)
{
    const FirstStartCase& c = GetParam();
    const bool sftp = QLatin1String(c.scheme) == QLatin1String("sftp");
    const auto server = ReadServerEnv(QLatin1String(c.server));
    const auto user = TestUser();
    if (server.isEmpty() || user.isEmpty())
        GTEST_SKIP() << "loopback server not started (CTest fixtures ftp_servers, ssh_server)";
    const QString port = server.value(QLatin1String(c.portKey));
    ASSERT_FALSE(port.isEmpty());

    // This process is the program's first start in a fresh program folder;
    // the built program later runs on the same folders.
    TempProgramFolder pf;
    qputenv("XDG_CONFIG_HOME", pf.config().toUtf8());
    qputenv("XDG_DATA_HOME", (pf.config() + QStringLiteral("/data")).toUtf8());
    const ProgramFolderScope scope(pf);
    const QString data = pf.config() + QStringLiteral("/data/FTPFennoxer/");
    ASSERT_EQ(GetCommonDataFolder(), data);
    ASSERT_EQ(Registry::currentUser().filePath(), pf.registryFile());

    const QString home = QFileInfo(user.value(QStringLiteral("FENNOXER_TEST_HOME"))).canonicalFilePath();
    const QString folder =
        QStringLiteral("fx-firsttrust-%1-%2").arg(QLatin1String(c.name)).arg(QCoreApplication::applicationPid());
    const QString onServer = home + QLatin1Char('/') + folder;
    QDir(onServer).removeRecursively();
    const auto cleanUp = qScopeGuard([&] { QDir(onServer).removeRecursively(); });
    const QString site = pf.root() + QStringLiteral("/sites/erste");
    writeSiteFile(site + QStringLiteral("/index.html"), "<html>Willkommen</html>\n");
    writeSiteFile(site + QStringLiteral("/bilder/logo.png"), QByteArray(70001, 'p'));

    Boxes boxes;
    QString testLog;
    ScriptedDialogs dialogs;
    dialogs.push([&](QDialog& d) {
        auto& wizard = dynamic_cast<TfrmFirstProject&>(d);
        wizard.browseFolder = [&](const QString&, const QString&) { return site; };
        wizard.BitBtn1->click();
        wizard.host->setText(QLatin1String(c.scheme) + QStringLiteral("://127.0.0.1:") + port + QLatin1Char('/')
                             + folder);
        wizard.userEdit->setText(user.value(QStringLiteral("FENNOXER_TEST_USER")));
        wizard.UserPassword->setText(user.value(QStringLiteral("FENNOXER_TEST_PASSWORD")));
        wizard.Button3->click();
    });
    dialogs.push([&](QDialog& d) {
        auto& manager = dynamic_cast<TAccountmanager&>(d);
        // The button is on once the manager's idle pass has seen the
        // wizard's address, user and password.
        ASSERT_TRUE(QTest::qWaitFor([&] { return manager.bVerbTest->isEnabled(); }, kWaitCeilingMs));
        manager.bVerbTest->click();
        testLog = manager.LogLines().join(QLatin1Char('\n'));
        manager.BitBtn1->click();
        manager.Beenden->click();
    });

    const QString knownHostsFile = data + QStringLiteral("SSH/known_hosts");
    const QString certificatesFile = data + QStringLiteral("known_certificates");
    QString project;
    {
        // The program's order: the manager is linked, the window's creation
        // opens it (there is no project), the engine is attached after.
        TForm1 w;
        LinkProjectManager(w);
        ASSERT_TRUE(w.FormCreate());
        ASSERT_EQ(dialogs.asked().size(), 2u) << dialogs.asked().join(QLatin1Char('|')).toStdString();
        ASSERT_TRUE(testLog.contains(QStringLiteral("Prüfung erfolgreich")))
            << testLog.toStdString() << boxes.asked.join(QLatin1Char('|')).toStdString();
        // The test asked as a run asks, and its answer is kept.
        const QStringList trust = boxes.trustQuestions();
        if (sftp) {
            ASSERT_EQ(trust.size(), 1) << boxes.asked.join(QLatin1Char('|')).toStdString();
            EXPECT_TRUE(trust[0].startsWith(QStringLiteral("Sie verbinden zum ersten Mal mit dem Server")))
                << trust[0].toStdString();
            EXPECT_TRUE(readFile(knownHostsFile).contains(QStringLiteral("[127.0.0.1]:%1 ").arg(port).toUtf8()))
                << testLog.toStdString();
        } else {
            EXPECT_TRUE(trust.isEmpty()) << trust.join(QLatin1Char('|')).toStdString();
            EXPECT_TRUE(readFile(certificatesFile).contains(QStringLiteral("127.0.0.1:%1 ").arg(port).toUtf8()))
                << testLog.toStdString();
        }

        attachAndShow(w);
        project = w.CurrentProject();
        ASSERT_FALSE(project.isEmpty());
        if (c.first == FirstRun::Attended) {
            refreshAndRun(w);
            const QString lines = w.protocol().ProtokollLines().join(QLatin1Char('\n'));
            EXPECT_EQ(boxes.trustQuestions().size(), trust.size()) << boxes.asked.join(QLatin1Char('|')).toStdString();
            EXPECT_TRUE(TreeOf(site) == TreeOf(onServer)) << lines.toStdString();
            EXPECT_EQ(w.protocol().ErrorCount(), 0) << lines.toStdString();
        }
        w.close();
    }
    const qsizetype trustAsked = boxes.trustQuestions().size();

    // The scheduler's "run once and end" with a new page.
    writeSiteFile(site + QStringLiteral("/neu.html"), "<p>neu</p>\n");
    ASSERT_TRUE(Registry::currentUser().writeString(kProjectListKey, project, QStringLiteral("true")));
    armScheduler(pf);
    QByteArray errors;
    EXPECT_EQ(pf.runAsTimer(&errors), 0) << errors.constData() << protocolText(project).toStdString();
    EXPECT_TRUE(TreeOf(site) == TreeOf(onServer)) << protocolText(project).toStdString();
    for (const QString& refused : {QStringLiteral("Ein automatischer Lauf lehnt ihn ohne Rückfrage ab"),
                                  QStringLiteral("im unbeaufsichtigten Lauf abgelehnt")})
        EXPECT_FALSE(protocolText(project).contains(refused)) << protocolText(project).toStdString();

    if (c.first == FirstRun::Scheduled) {
        // The next start by hand, with another new page.
        IniFile ini(pf.file(QStringLiteral("FTPFennoxer.ini")));
        ASSERT_TRUE(ini.load());
        ini.writeBool(QStringLiteral("Planer"), QStringLiteral("CheckBox3_Checked"), false);
        ASSERT_TRUE(ini.updateFile());
        writeSiteFile(site + QStringLiteral("/zweite.html"), "<p>zwei</p>\n");
        TForm1 w;
        LinkProjectManager(w);
        ASSERT_TRUE(w.FormCreate());
        attachAndShow(w);
        ASSERT_EQ(w.CurrentProject(), project);
        refreshAndRun(w);
        const QString lines = w.protocol().ProtokollLines().join(QLatin1Char('\n'));
        EXPECT_TRUE(TreeOf(site) == TreeOf(onServer)) << lines.toStdString();
        EXPECT_EQ(w.protocol().ErrorCount(), 0) << lines.toStdString();
        w.close();
    }
    EXPECT_EQ(boxes.trustQuestions().size(), trustAsked) << boxes.asked.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(dialogs.asked().size(), 2u) << dialogs.asked().join(QLatin1Char('|')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Servers, FirstStartTrust,
    ::testing::Values(FirstStartCase{"sftp", "sshd", "SSH_PORT", FirstRun::Attended, "SftpAttendedFirst"},
                      FirstStartCase{"sftp", "sshd", "SSH_PORT", FirstRun::Scheduled, "SftpScheduledFirst"},
                      FirstStartCase{"ftpes", "vsftpd", "FTPS_EXPLICIT_PORT", FirstRun::Attended, "FtpsAttendedFirst"},
                      FirstStartCase{"ftpes", "vsftpd", "FTPS_EXPLICIT_PORT", FirstRun::Scheduled,
                                     "FtpsScheduledFirst"}),
    [](const ::testing::TestParamInfo<FirstStartCase>& info) { return std::string(info.param.name); });
