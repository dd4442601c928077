// A new user's first publish through the window. The first start: the
// wizard is given the address as "<scheme>://127.0.0.1:<port>/<folder>"
// (ftp, ftps, ftpes, sftp); the project gets that connection type, port
// and folder, and "Aktualisieren" sends the site into the folder, which
// the run makes. Then, over FTP, explicit FTPS and
// SFTP: "Aktualisieren", then
// "Ja" to the question about the tasks, into a project whose server folder
// does not exist yet. The run makes the
// folder (with the project's folder permission), says so in a status line and
// sends the site byte-identical, while its progress window shows, also when
// the main window is not the active one at that moment. A folder the
// server refuses to make ends the run with a "!" line naming it and the
// server's reply, shown on the progress window's row of that step.
#include "LogReplies.h"
#include "LoopbackProject.h"

#include "dialogs/FennoxerAccounts.h"
#include "dialogs/FennoxerFirstProject.h"
#include "dialogs/ModalAnswers.h"
#include "mainwindow/ProjectManagerLink.h"
#include "projects/BoxText.h"
#include "projects/FileList.h"
#include "projects/FileListStream.h"
#include "projects/UiServices.h"
#include "transfer/Protocol.h"
#include "transfer/TransferEngine.h"
#include "uikit/ProgressRows.h"
#include "uikit/ProgressWindow.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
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
        asked << BoxTextUnmarked(message); // the names without their marks
        if (message.startsWith(QStringLiteral("Sollen jetzt folgende Aufgaben"))) {
            other.setWindowTitle(QStringLiteral("anderes Fenster"));
            other.show();
            other.activateWindow();
            (void)QTest::qWaitForWindowActive(&other);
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
        showLoaded();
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

    // The file list as it lies on disk now, read on its own.
    static std::vector<FileListEntry> storedList()
    {
        ProjectArchives archives;
        if (!archives.ReadFileListArchive(QStringLiteral("Kunde")))
            return {};
        return ReadFileListStream(archives.ZipBufferData()).entries;
    }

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
    EXPECT_EQ(window->protocol().ProtokollLines().filter(QStringLiteral("Status  Ordner \"") + target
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
        QStringLiteral("! Fehler  Der Ordner \"") + target
        + QStringLiteral("\" konnte auf dem Server nicht erstellt werden: "));
    ASSERT_EQ(bad.size(), 1) << lines().toStdString();
    // The server's reply (FTP) or error (SFTP) follows.
    EXPECT_GT(bad.first().size(), bad.first().indexOf(QStringLiteral("werden: ")) + 9) << bad.first().toStdString();
    if (GetParam() != Kind::Sftp) {
        EXPECT_FALSE(LinesNamingCode(bad.first(), u"550").isEmpty()) << bad.first().toStdString();
    }
    EXPECT_GE(window->protocol().ErrorCount(), 1);
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_EQ(window->fileList().FilesSent, 0);
    EXPECT_EQ(window->fileList().FilesToSend, 1);
    QFile::setPermissions(serverDir + QStringLiteral("/zu"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// What a run changed in the list is on disk when the run ends, while the
// window stays open (a crash or power loss then loses nothing): the files
// it sent, and the entry of a file deleted locally once the next run
// deleted it on the server.
TEST_P(WindowPublish, RunEndLeavesTheListOnDisk)
{
    put(QStringLiteral("index.html"), "<html>Start</html>\n");
    put(QStringLiteral("alt/seite.html"), "<html>Alt</html>\n");
    TasksYes answers;
    if (!open(QStringLiteral("site")))
        GTEST_SKIP() << "loopback server not started (CTest fixtures ftp_servers, ssh_server)";
    refreshAndRun([] {});
    ASSERT_EQ(window->fileList().FilesSent, 2) << lines().toStdString();
    std::vector<FileListEntry> stored = storedList();
    ASSERT_EQ(stored.size(), 2u);
    for (const FileListEntry& e : stored) {
        SCOPED_TRACE(e.Caption.toStdString());
        EXPECT_EQ(e.state(), FileState::Unchanged);
        EXPECT_TRUE(e.everSent());
        EXPECT_EQ(e.SentDate, e.ScanDate);
    }

    ASSERT_TRUE(QFile::remove(root() + QStringLiteral("/alt/seite.html")));
    refreshAndRun([] {});
    EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral("/alt/seite.html"))) << lines().toStdString();
    stored = storedList();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].Caption, QStringLiteral("..\\index.html"));
    EXPECT_TRUE(window->isVisible());
}

// The first start in a fresh program folder: no project, so the window
// opens the project manager and the manager its wizard. The address is
// typed with a scheme, a port and a folder: the scheme sets the connection
// type (implicit TLS on the port that speaks only TLS, explicit TLS on the
// one that refuses a login in the clear, SFTP on sshd), the port and the
// folder go into the project, and the first run sends the site there.
struct FirstStart {
    const char* scheme;
    const char* server;  // the server script's name
    const char* portKey; // its port for this connection
    int usever, sslType;
};

void PrintTo(const FirstStart& c, std::ostream* os)
{
    *os << c.scheme << "://";
}

class WindowFirstStart : public ::testing::TestWithParam<FirstStart> {};

TEST_P(WindowFirstStart, WizardAddressWithSchemePortAndFolderThenTheFirstRunSendsTheSite)
{
    const FirstStart& c = GetParam();
    struct Env : LoopbackProject {
    } env;
    const auto server = ReadServerEnv(QLatin1String(c.server));
    const auto user = TestUser();
    if (server.isEmpty() || user.isEmpty())
        GTEST_SKIP() << "loopback server not started (CTest fixtures ftp_servers, ssh_server)";
    const QString port = server.value(QLatin1String(c.portKey));
    const QString home = QFileInfo(user.value(QStringLiteral("FENNOXER_TEST_HOME"))).canonicalFilePath();
    const QString folder = QStringLiteral("fx-first-%1-%2").arg(QLatin1String(c.scheme)).arg(QCoreApplication::applicationPid());
    const QString onServer = home + QLatin1Char('/') + folder;
    QDir(onServer).removeRecursively();
    const auto cleanUp = qScopeGuard([&] { QDir(onServer).removeRecursively(); });
    env.put(QStringLiteral("index.html"), "<html>Willkommen</html>\n");
    env.put(QStringLiteral("bilder/logo.png"), QByteArray(70001, 'p'));

    // Every box Yes (a first-seen certificate or host key included), but
    // the new list's files are not on the server yet.
    struct Boxes : MessageBoxBackend {
        Boxes() : previous(SetMessageBoxBackend(this)) {}
        ~Boxes() override { SetMessageBoxBackend(previous); }
        int taskMessageDlg(const QString& message, int, int, int, const QString&) override
        {
            asked << BoxTextUnmarked(message); // the names without their marks
            return message.contains(QStringLiteral("als <b>gesendet</b> markieren")) ? mres::No : mres::Yes;
        }
        MessageBoxBackend* previous;
        QStringList asked;
    } boxes;
    QString note;
    ScriptedDialogs dialogs;
    dialogs.push([&](QDialog& d) {
        auto& w = static_cast<TfrmFirstProject&>(d);
        w.browseFolder = [&](const QString&, const QString&) { return env.root(); };
        w.BitBtn1->click();
        w.host->setFocus();
        QTest::keyClicks(w.host, QLatin1String(c.scheme) + QStringLiteral("://127.0.0.1:") + port + QLatin1Char('/')
                                     + folder);
        w.userEdit->setText(user.value(QStringLiteral("FENNOXER_TEST_USER")));
        w.UserPassword->setText(user.value(QStringLiteral("FENNOXER_TEST_PASSWORD")));
        // Enter in the address field: "Projekt einrichten" cleans it first.
        w.host->setFocus();
        QTest::keyClick(w.host, Qt::Key_Return);
        note = w.hostNote->text();
    });
    dialogs.push([&](QDialog& d) {
        auto& m = static_cast<TAccountmanager&>(d);
        EXPECT_EQ(m.edhost->text(), QStringLiteral("127.0.0.1"));
        EXPECT_EQ(m.PortEdit->text(), port);
        EXPECT_EQ(m.ftpdir->text(), folder);
        EXPECT_EQ(m.cbDirekt->currentIndex(), c.usever);
        m.Beenden->click();
    });

    env.window = std::make_unique<TForm1>();
    TForm1& w = *env.window;
    LinkProjectManager(w);
    ASSERT_TRUE(w.FormCreate());
    InstallProgressWindow(&w);
    AttachTransferEngine(w);
    w.show();
    w.ApplicationEvents1Idle(); // no project: the manager, then its wizard
    ASSERT_EQ(dialogs.asked().size(), 2u) << dialogs.asked().join(QLatin1Char('|')).toStdString();
    ASSERT_FALSE(w.CurrentProject().isEmpty());
    EXPECT_TRUE(note.startsWith(QStringLiteral("In das Projekt übernommen: ")));
    EXPECT_TRUE(note.endsWith(QStringLiteral(", Port ") + port + QStringLiteral(", Verzeichnis \"") + folder
                              + QStringLiteral("\".")))
        << note.toStdString();
    // Nothing was changed after the wizard: no question when the manager closed.
    EXPECT_TRUE(boxes.asked.filter(QStringLiteral("wurden geändert")).isEmpty())
        << boxes.asked.join(QLatin1Char('|')).toStdString();
    const SettingsList& settings = w.project().ProjectSettings();
    EXPECT_EQ(ReadSettingStr(settings, QStringLiteral("port"), QString()), port);
    EXPECT_EQ(ReadSettingStr(settings, QStringLiteral("dir"), QString()), folder);
    EXPECT_EQ(ReadSettingStr(settings, QStringLiteral("usever"), QString()), QString::number(c.usever));
    EXPECT_EQ(ReadSettingStr(settings, QStringLiteral("SSLType"), QStringLiteral("0")), QString::number(c.sslType));

    bool done = false;
    QTimer::singleShot(0, &w, [&] {
        w.action(QStringLiteral("ActionAktualisieren"))->trigger();
        done = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done && !w.engine->isRunning(); }, 120000));
    const QString lines = w.protocol().ProtokollLines().join(QLatin1Char('\n'));
    EXPECT_TRUE(TreeOf(env.root()) == TreeOf(onServer)) << lines.toStdString();
    EXPECT_EQ(TreeOf(onServer).size(), 2u) << lines.toStdString();
    EXPECT_EQ(w.fileList().FilesToSend, 0) << lines.toStdString();
    EXPECT_EQ(w.protocol().ErrorCount(), 0) << lines.toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("Status  Ordner \"")) && lines.contains(folder + QStringLiteral("\" auf dem Server erstellt")))
        << lines.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Schemes, WindowFirstStart,
                         ::testing::Values(FirstStart{"ftp", "vsftpd", "FTP_PORT", 1, 0},
                                           FirstStart{"ftps", "vsftpd", "FTPS_IMPLICIT_PORT", 1, 3},
                                           FirstStart{"ftpes", "vsftpd", "FTPS_FORCED_PORT", 1, 1},
                                           FirstStart{"sftp", "sshd", "SSH_PORT", 3, 0}),
                         [](const ::testing::TestParamInfo<FirstStart>& info) {
                             return std::string(info.param.scheme);
                         });

INSTANTIATE_TEST_SUITE_P(Servers, WindowPublish, ::testing::Values(Kind::Ftp, Kind::Ftps, Kind::Sftp), KindText);
