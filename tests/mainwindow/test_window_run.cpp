// The window's run command "Aufgaben erledigen  " against the loopback
// vsftpd, with the transfer engine attached as the program attaches it: the
// check, the run, the states and counters the window shows afterwards, and
// a long run stopped by the progress window's cancel button.
#include "KeptIdentity.h"
#include "LoopbackProject.h"
#include "../uikit/BoxDriver.h"

#include "mainwindow/EngineWiring.h"
#include "mainwindow/MainWindow.h"
#include "transfer/TransferEngine.h"
#include "platform/Registry.h"
#include "projects/BoxText.h"
#include "projects/FileListModel.h"
#include "projects/Folders.h"
#include "projects/PasswordScrambler.h"
#include "projects/ProjectList.h"
#include "transfer/Protocol.h"
#include "uikit/BatchedRowsModel.h"
#include "uikit/ProgressWindow.h"

#include <QLabel>
#include <QListView>

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDirIterator>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest/QTest>

#include <map>

namespace {


class WindowRun : public ::testing::Test, protected LoopbackProject {
protected:
    void TearDown() override { window.reset(); } // while the box answers still stand
    // The project "Kunde" on the plain vsftpd, its server folder a fresh one
    // below the test user's home; the window created with the engine
    // attached, the project loaded. False when the server is not running.
    bool open(const QStringList& extra = {})
    {
        const QStringList settings = LoopbackServerSettings(LoopbackServer::Ftp);
        if (!makeServerFolder(QStringLiteral("fx_windowrun")) || settings.isEmpty() || !storeProject(settings + extra))
            return false;
        createWindow();
        window->show();
        window->ApplicationEvents1Idle(); // loads the project
        EXPECT_EQ(window->CurrentProject(), QStringLiteral("Kunde"));
        return true;
    }

    // The check, then the run command as the toolbar starts it; waits for
    // the run's end.
    void checkAndRun()
    {
        window->action(QStringLiteral("ActionDateiListeAktualisieren"))->trigger();
        runAndWait();
    }

    // The status panel's row `label`: its count ("" when the row is missing).
    QString memoCount(const QString& label) const
    {
        for (int i = 0; i < window->StatusMemo->topLevelItemCount(); ++i)
            if (window->StatusMemo->topLevelItem(i)->text(0) == label)
                return window->StatusMemo->topLevelItem(i)->text(1);
        return {};
    }
    QString relative(const FileListEntry& e) const
    {
        return e.Caption.mid(3).replace(QLatin1Char('\\'), QLatin1Char('/'));
    }

    ScriptedAnswers boxes{{}, mres::OK};
};

} // namespace

TEST_F(WindowRun, RunCommandSendsTheSiteAndTheListShowsItSent)
{
    QByteArray binary(300 * 1024 + 5, '\0');
    for (int i = 0; i < binary.size(); ++i)
        binary[i] = char((i * 131 + i / 977) & 0xff);
    put(QStringLiteral("index.html"), "<html>Start</html>\n");
    put(QStringLiteral("css/style.css"), "body { margin: 0 }\n");
    put(QStringLiteral("bilder/logo.png"), binary);
    put(QStringLiteral("leer.txt"), QByteArray());
    if (!open())
        GTEST_SKIP() << "loopback vsftpd not started (CTest fixture ftp_servers)";
    checkAndRun();

    const auto local = TreeOf(root());
    ASSERT_EQ(local.size(), 4u);
    EXPECT_TRUE(local == TreeOf(serverDir)) << window->protocol().ProtokollLines().join('\n').toStdString();

    FileList& list = window->fileList();
    ASSERT_EQ(list.Count(), 4);
    FileListModel* model = window->fileListModel();
    ASSERT_EQ(model->rowCount(), 4);
    for (int row = 0; row < 4; ++row) {
        const FileListEntry& e = list.Entry(row);
        EXPECT_EQ(e.state(), FileState::Unchanged) << e.Caption.toStdString();
        EXPECT_FALSE(e.SentDateText().isEmpty());
        EXPECT_EQ(e.SentDate, e.ScanDate);
        // What the view shows: the state's icon, status text and sent date.
        EXPECT_EQ(model->data(model->index(row, 0), FileListModel::StateImageRole).toInt(), 0);
        EXPECT_EQ(model->data(model->index(row, 1)).toString(), FileStateText(0));
        EXPECT_EQ(model->data(model->index(row, 5)).toString(), e.SentDateText());
    }
    EXPECT_EQ(list.FilesToSend, 0);
    EXPECT_EQ(list.FilesSent, 4);
    EXPECT_EQ(memoCount(QStringLiteral("Dateien")), QStringLiteral("4"));
    EXPECT_EQ(memoCount(QStringLiteral("senden")), QString());
    EXPECT_EQ(memoCount(QStringLiteral("Aufgaben")), QStringLiteral("keine"));
    // The session the run ends itself is no failure in the protocol.
    const QStringList lines = window->protocol().ProtokollLines();
    EXPECT_TRUE(lines.filter(QStringLiteral("Fehler")).isEmpty()) << lines.join('\n').toStdString();
}

TEST_F(WindowRun, CancelButtonOfTheProgressWindowStopsALongRun)
{
    const QByteArray block(48 * 1024, 'k');
    constexpr int kFiles = 400;
    for (int i = 0; i < kFiles; ++i)
        put(QStringLiteral("seiten/s%1.html").arg(i, 3, 10, QLatin1Char('0')), block + QByteArray::number(i));
    if (!open())
        GTEST_SKIP() << "loopback vsftpd not started (CTest fixture ftp_servers)";

    // A few files on the server: the user presses "Abbrechen". Meanwhile
    // the main window is locked (no menu, so no "Projekte verwalten ...")
    // and the progress window is not.
    bool clicked = false, windowLocked = false, menuLocked = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (clicked || QDir(serverDir + QStringLiteral("/seiten")).entryList(QDir::Files).size() < 5)
            return;
        windowLocked = !window->isEnabled();
        menuLocked = !window->menuBar()->isEnabled();
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* progress = qobject_cast<TFormProgress*>(top)) {
                EXPECT_TRUE(progress->isEnabled());
                progress->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click(); // a locked button ignores it
                clicked = true;
            }
    });
    watch.start(20);
    checkAndRun();
    watch.stop();
    ASSERT_TRUE(clicked);
    EXPECT_TRUE(windowLocked);
    EXPECT_TRUE(menuLocked);
    EXPECT_TRUE(window->isEnabled());

    const auto onServer = TreeOf(serverDir);
    const auto local = TreeOf(root());
    int sent = 0, pending = 0, broken = 0;
    for (const FileListEntry& e : window->fileList().Entries()) {
        if (e.state() == FileState::Unchanged) {
            ++sent;
            EXPECT_EQ(e.SentDate, e.ScanDate);
            ASSERT_TRUE(onServer.count(relative(e))) << relative(e).toStdString();
            EXPECT_TRUE(onServer.at(relative(e)) == local.at(relative(e))) << relative(e).toStdString();
        } else {
            // The file in flight at the abort counts as failed; both are
            // sent by the next run.
            ++pending;
            broken += e.state() == FileState::SendError ? 1 : 0;
            EXPECT_TRUE(e.state() == FileState::ToSend || e.state() == FileState::SendError) << e.Caption.toStdString();
            EXPECT_TRUE(e.SentDateText().isEmpty());
        }
    }
    // Five names were on the server's disk at the click; the last of them
    // may still have been in flight, waiting for its 226.
    EXPECT_GE(sent, 4);
    EXPECT_GT(pending, 0);
    EXPECT_LE(broken, 1);
    EXPECT_EQ(sent + pending, kFiles);
    EXPECT_EQ(window->fileList().FilesToSend, pending);
    EXPECT_EQ(memoCount(QStringLiteral("senden")), QString::number(pending)); // fewer than 1000
}

// "Aktualisieren" finds files deleted locally and asks whether to delete
// them on the server too: Yes deletes them there through the engine's run
// and takes them out of the list; the others stay on the server.
TEST_F(WindowRun, YesToTheLostFilesQuestionDeletesThemOnTheServer)
{
    put(QStringLiteral("index.html"), "<html>Start</html>\n");
    put(QStringLiteral("alt/weg.html"), "<p>alt</p>\n");
    put(QStringLiteral("alt/bleibt.html"), "<p>bleibt</p>\n");
    put(QStringLiteral("auch-weg.txt"), "weg\n");
    if (!open())
        GTEST_SKIP() << "loopback vsftpd not started (CTest fixture ftp_servers)";
    checkAndRun();
    ASSERT_EQ(TreeOf(serverDir).size(), 4u) << window->protocol().ProtokollLines().join('\n').toStdString();

    QFile::remove(root() + QStringLiteral("/alt/weg.html"));
    QFile::remove(root() + QStringLiteral("/auch-weg.txt"));
    // Yes only to the lost-files question.
    struct LostYes : MessageBoxBackend {
        LostYes() : previous(SetMessageBoxBackend(this)) {}
        ~LostYes() override { SetMessageBoxBackend(previous); }
        int taskMessageDlg(const QString& message, int, int buttons, int, const QString&) override
        {
            asked << BoxTextUnmarked(message); // the names without their marks
            if (message.contains(QStringLiteral("lokal nicht mehr vorhanden")))
                return mres::Yes;
            return DefaultBoxAnswer(buttons);
        }
        MessageBoxBackend* previous;
        QStringList asked;
    } answers;
    window->action(QStringLiteral("ActionAktualisieren"))->trigger();

    ASSERT_FALSE(answers.asked.filter(QStringLiteral("lokal nicht mehr vorhanden")).isEmpty());
    const auto onServer = TreeOf(serverDir);
    EXPECT_EQ(onServer.size(), 2u) << window->protocol().ProtokollLines().join('\n').toStdString();
    EXPECT_TRUE(onServer.count(QStringLiteral("index.html")));
    EXPECT_TRUE(onServer.count(QStringLiteral("alt/bleibt.html")));
    FileList& list = window->fileList();
    EXPECT_EQ(list.Count(), 2);
    for (const FileListEntry& e : list.Entries())
        EXPECT_NE(e.state(), FileState::DeletedLocally) << e.Caption.toStdString();
}

// Files removed locally are deleted on the server in the run that sends the
// changed pages: the run's end line counts the deletion the server refused
// and is the last line of the window's protocol pane.
TEST_F(WindowRun, TheRunsLastLineCountsARefusedDeletion)
{
    put(QStringLiteral("index.html"), "<html>Start</html>\n");
    put(QStringLiteral("alt/weg.html"), "<p>alt</p>\n");
    if (!open({QStringLiteral("AutodelLost=1")}))
        GTEST_SKIP() << "loopback vsftpd not started (CTest fixture ftp_servers)";
    checkAndRun();
    ASSERT_EQ(TreeOf(serverDir).size(), 2u) << window->protocol().ProtokollLines().join('\n').toStdString();

    ASSERT_EQ(QProcess::execute(QStringLiteral("chmod"), {QStringLiteral("555"), serverDir + QStringLiteral("/alt")}), 0);
    QFile::remove(root() + QStringLiteral("/alt/weg.html"));
    put(QStringLiteral("index.html"), "<html>Neuer Start</html>\n");
    checkAndRun();
    EXPECT_TRUE(QFileInfo::exists(serverDir + QStringLiteral("/alt/weg.html")));
    auto* pane = qobject_cast<BatchedRowsModel*>(window->LVProtokoll->model());
    ASSERT_TRUE(pane);
    pane->flush();
    ASSERT_GT(pane->rowCount(), 0);
    const QString last = pane->index(pane->rowCount() - 1, 0).data().toString();
    EXPECT_TRUE(last.endsWith(QStringLiteral("Übertragung beendet: 1 gesendet, 0 fehlgeschlagen, 1 nicht gelöscht")))
        << window->protocol().ProtokollLines().join('\n').toStdString();
}

// A server whose certificate or host key differs from the one kept: the
// question shows in a real box, and Enter (its default button) refuses the
// changed identity. Nothing is sent and the kept identity stays.
TEST_F(WindowRun, EnterOnAChangedServerIdentityRefusesIt)
{
    struct Case {
        LoopbackServer server;
        const char* refusal;
    };
    const Case cases[] = {
        {LoopbackServer::FtpsExplicit, "vom Anwender abgelehnt, Fingerprint: "},
        {LoopbackServer::Sftp, "Verbindungsaufbau wurde vom Anwender unterbunden"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.server));
        window.reset();
        put(QStringLiteral("index.html"), "<html>Start</html>\n");
        const QStringList settings = LoopbackServerSettings(c.server);
        if (!makeServerFolder(QStringLiteral("fx_identity")) || !storeProject(settings))
            GTEST_SKIP() << "loopback servers not started (CTest fixtures ftp_servers, ssh_server)";
        const QString host = settings.filter(QStringLiteral("url=")).value(0).mid(4);
        const int port = settings.filter(QStringLiteral("port=")).value(0).mid(5).toInt();

        // The identity kept from an earlier session: another fingerprint,
        // another key.
        const KeptIdentity kept = KeepOtherIdentity(c.server == LoopbackServer::Sftp, host, port);
        ASSERT_FALSE(kept.line.isEmpty());

        createWindow();
        window->show();
        window->ApplicationEvents1Idle();
        window->action(QStringLiteral("ActionDateiListeAktualisieren"))->trigger();

        RealBoxes real;
        QString asked;
        int answered = 0;
        OnNextBox(
            [&](TTaskDialog* box) {
                asked = box->messageLabel()->text();
                QTest::keyClick(box, Qt::Key_Return);
                answered = box->result();
            },
            60000);
        runAndWait();
        const QStringList lines = window->protocol().ProtokollLines();
        EXPECT_TRUE(asked.contains(QStringLiteral("geändert"))) << asked.toStdString();
        EXPECT_EQ(answered, mres::No);
        EXPECT_FALSE(lines.filter(QString::fromUtf8(c.refusal)).isEmpty()) << lines.join('\n').toStdString();
        // The user refused: no line claims a reply the server never sent
        // or a lost connection.
        for (const char* never : {"535 SSL", "handshake failed", "verloren", "certificate refused"})
            EXPECT_TRUE(lines.filter(QString::fromUtf8(never)).isEmpty()) << never << "\n"
                                                                          << lines.join('\n').toStdString();
        EXPECT_TRUE(TreeOf(serverDir).empty());
        QFile f(kept.storeFile);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(QString::fromUtf8(f.readAll()), kept.line);
        window.reset();
    }
}

// The protocol header of a connection names the window's caption with its
// version and the transfer mode chosen in the menu, also for the two-pane
// client's connection (F9), which is no run of the list.
TEST_F(WindowRun, ConnectionHeaderNamesTheCaptionAndTheMenusTransferMode)
{
    put(QStringLiteral("index.html"), "<html>Start</html>\n");
    if (!open())
        GTEST_SKIP() << "loopback vsftpd not started (CTest fixture ftp_servers)";
    window->itb11->trigger(); // "Transfermode ASCII"
    ASSERT_TRUE(window->itb11->isChecked());
    window->action(QStringLiteral("ActionStarteClient"))->trigger();
    ASSERT_EQ(window->ViewMode(), 1) << window->protocol().ProtokollLines().join('\n').toStdString();
    const QStringList lines = window->protocol().ProtokollLines();
    EXPECT_EQ(lines.filter(QStringLiteral("Fennoxer Version: ") + window->windowTitle().simplified()).size(), 1)
        << lines.join('\n').toStdString();
    EXPECT_EQ(lines.filter(QStringLiteral("Transfermodus   : ASCII")).size(), 1) << lines.join('\n').toStdString();
    window->action(QStringLiteral("ActionDisConnect"))->trigger();
}

// Deleting lost files on the server with none in the list says so in a box
// that waits for OK.
TEST_F(WindowRun, NoMatchingFilesBoxWaitsForOk)
{
    put(QStringLiteral("index.html"), "<html>Start</html>\n");
    if (!open())
        GTEST_SKIP() << "loopback vsftpd not started (CTest fixture ftp_servers)";
    ASSERT_EQ(window->fileList().LostCount, 0);
    const size_t before = boxes.asked().size();
    window->fileList().DeleteLostFiles();
    ASSERT_EQ(boxes.asked().size(), before + 1);
    EXPECT_EQ(boxes.asked().back().message, QStringLiteral("Es gibt keine entsprechenden Dateien in der Dateiliste"));
    EXPECT_EQ(boxes.asked().back().seconds, 0);
}
