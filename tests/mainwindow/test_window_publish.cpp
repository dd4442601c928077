// A new user's first publish through the window: "Aktualisieren", then
// "Ja" to the question about the tasks, into a project whose server folder
// does not exist yet, over FTP, explicit FTPS and SFTP. The run makes the
// folder (with the project's folder permission), says so in a "#" line and
// sends the site byte-identical, while its progress window shows, also when
// the main window is not the active one at that moment. A folder the
// server refuses to make ends the run with a "!" line naming it and the
// server's reply, shown on the progress window's row of that step.
#include "LoopbackProject.h"

#include "projects/FileList.h"
#include "projects/UiServices.h"
#include "transfer/Protocol.h"
#include "transfer/TransferEngine.h"
#include "uikit/ProgressRows.h"
#include "uikit/ProgressWindow.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

#include <sys/stat.h>

namespace {

enum class Kind { Ftp, Ftps, Sftp };

std::string KindText(const ::testing::TestParamInfo<Kind>& info)
{
    return info.param == Kind::Ftp ? "Ftp" : info.param == Kind::Ftps ? "Ftps" : "Sftp";
}

int ModeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

// Answers every box Yes and, on the question about the tasks, leaves the
// focus on another window, as a desktop may when the box closes.
class TasksYes : public MessageBoxBackend {
public:
    TasksYes() : previous_(SetMessageBoxBackend(this)) {}
    ~TasksYes() override { SetMessageBoxBackend(previous_); }
    int taskMessageDlg(const QString& message, int, int, int, const QString&) override
    {
        asked << message;
        if (message.startsWith(QStringLiteral("Sollen jetzt folgende Aufgaben"))) {
            other.setWindowTitle(QStringLiteral("anderes Fenster"));
            other.show();
            other.activateWindow();
            QTest::qWaitForWindowActive(&other);
        }
        return mres::Yes;
    }
    QStringList asked;
    QWidget other;

private:
    MessageBoxBackend* previous_;
};

class WindowPublish : public ::testing::TestWithParam<Kind>, protected LoopbackProject {
protected:
    void TearDown() override { window.reset(); }

    // The project "Kunde" with its server folder at `folder` (below the
    // fresh server folder) and the folder permission 750.
    bool open(const QString& folder)
    {
        if (!makeServerFolder(QStringLiteral("fx_publish")))
            return false;
        const QString made = serverDir;
        serverDir = made + QLatin1Char('/') + folder;
        QStringList settings = LoopbackServerSettings(GetParam() == Kind::Ftp    ? LoopbackServer::Ftp
                                                      : GetParam() == Kind::Ftps ? LoopbackServer::FtpsExplicit
                                                                                 : LoopbackServer::Sftp);
        if (!settings.isEmpty())
            settings << QStringLiteral("FAttr=750");
        const bool stored = storeProject(settings);
        target = serverDir;
        serverDir = made;
        if (!stored)
            return false;
        createWindow();
        window->show();
        window->activateWindow();
        QTest::qWaitForWindowActive(window.get());
        window->ApplicationEvents1Idle(); // loads the project
        return window->CurrentProject() == QStringLiteral("Kunde");
    }

    // "Aktualisieren" as the toolbar starts it; `watch` runs every 20 ms
    // until the command has ended.
    void refreshAndRun(const std::function<void()>& watch)
    {
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, watch);
        timer.start(20);
        bool done = false;
        QTimer::singleShot(0, window.get(), [&] {
            window->action(QStringLiteral("ActionAktualisieren"))->trigger();
            done = true;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return done && !window->engine->isRunning(); }, 120000));
        timer.stop();
    }

    QString lines() const { return window->protocol().ProtokollLines().join(QLatin1Char('\n')); }

    QString target; // the project's server folder
};

} // namespace

TEST_P(WindowPublish, FirstRunMakesTheMissingServerFolderAndShowsItsProgress)
{
    QByteArray binary(180 * 1024 + 3, '\0');
    for (int i = 0; i < binary.size(); ++i)
        binary[i] = char((i * 151 + i / 613) & 0xff);
    put(QStringLiteral("index.html"), "<html>Start</html>\n");
    put(QStringLiteral("bilder/logo.png"), binary);
    put(QStringLiteral("css/a/style.css"), "body { margin: 0 }\n");
    TasksYes answers;
    if (!open(QStringLiteral("neu/site")))
        GTEST_SKIP() << "loopback server not started (CTest fixtures ftp_servers, ssh_server)";
    ASSERT_FALSE(QFileInfo::exists(serverDir + QStringLiteral("/neu")));

    bool progressShown = false;
    refreshAndRun([&] {
        if (TFormProgress* p = FormProgress(); p && p->isVisible() && window->engine->isRunning())
            progressShown = true;
    });

    ASSERT_FALSE(answers.asked.filter(QStringLiteral("Sollen jetzt folgende Aufgaben")).isEmpty());
    EXPECT_TRUE(progressShown);
    const auto local = TreeOf(root());
    ASSERT_EQ(local.size(), 3u);
    EXPECT_TRUE(local == TreeOf(target)) << lines().toStdString();
    EXPECT_EQ(window->protocol().ProtokollLines().filter(QStringLiteral("#Ordner \"") + target
                                                         + QStringLiteral("\" auf dem Server erstellt")).size(),
              1)
        << lines().toStdString();
    EXPECT_EQ(window->protocol().ErrorCount(), 0) << lines().toStdString();
    // The project's folder and the step above it have the folder permission.
    EXPECT_EQ(ModeOf(serverDir + QStringLiteral("/neu")), 0750);
    EXPECT_EQ(ModeOf(target), 0750);
    EXPECT_EQ(window->fileList().FilesToSend, 0);
    EXPECT_EQ(window->fileList().FilesSent, 3);
}

TEST_P(WindowPublish, FolderTheServerRefusesEndsTheRunOnItsRow)
{
    put(QStringLiteral("index.html"), "<html>Start</html>\n");
    TasksYes answers;
    if (!open(QStringLiteral("zu/neu")))
        GTEST_SKIP() << "loopback server not started (CTest fixtures ftp_servers, ssh_server)";
    // The server's user may not write below "zu".
    QDir().mkpath(serverDir + QStringLiteral("/zu"));
    giveToUser();
    QFile::setPermissions(serverDir + QStringLiteral("/zu"), QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup
                                                                 | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);

    QStringList failedRow;
    refreshAndRun([&] {
        TFormProgress* p = FormProgress();
        if (!p || !failedRow.isEmpty())
            return;
        for (int i = 0; i < p->rows()->rowCount(); ++i) {
            const QStringList row = p->rowTexts(i);
            if (row.join(QLatin1Char(' ')).contains(QStringLiteral("konnte auf dem Server nicht erstellt werden"))) {
                failedRow = row;
                p->button()->click(); // "Beenden"
            }
        }
    });

    ASSERT_FALSE(failedRow.isEmpty()) << lines().toStdString();
    EXPECT_EQ(failedRow.value(0), QStringLiteral("Erstelle Ordner"));
    const QStringList bad = window->protocol().ProtokollLines().filter(
        QStringLiteral("! Der Ordner \"") + target + QStringLiteral("\" konnte auf dem Server nicht erstellt werden: "));
    ASSERT_EQ(bad.size(), 1) << lines().toStdString();
    // The server's reply (FTP) or error (SFTP) follows.
    EXPECT_GT(bad.first().size(), bad.first().indexOf(QStringLiteral("werden: ")) + 9) << bad.first().toStdString();
    if (GetParam() != Kind::Sftp)
        EXPECT_TRUE(bad.first().contains(QStringLiteral("550"))) << bad.first().toStdString();
    EXPECT_GE(window->protocol().ErrorCount(), 1);
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_EQ(window->fileList().FilesSent, 0);
    EXPECT_EQ(window->fileList().FilesToSend, 1);
    QFile::setPermissions(serverDir + QStringLiteral("/zu"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

INSTANTIATE_TEST_SUITE_P(Servers, WindowPublish, ::testing::Values(Kind::Ftp, Kind::Ftps, Kind::Sftp), KindText);
