// "Server Aktionen" of the main window against the loopback servers (FTP
// and SFTP), with the engine attached as the program attaches it: the
// explanation without anything to do, the captions by the selection, the
// marked entries sent, their permissions set (a refused one named in the
// protocol with the server's reply), downloaded and deleted on the server.
#include "LoopbackProject.h"

#include "dialogs/FennoxerAttribute.h"
#include "dialogs/ModalAnswers.h"
#include "mainwindow/EngineWiring.h"
#include "mainwindow/MainWindow.h"
#include "platform/Registry.h"
#include "projects/FileCaption.h"
#include "projects/Folders.h"
#include "projects/PasswordScrambler.h"
#include "projects/ProjectList.h"
#include "transfer/Protocol.h"
#include "transfer/TransferEngine.h"
#include "uikit/ProgressWindow.h"
#include "uikit/SoundPlayer.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCommandLinkButton>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QPushButton>
#include <QToolButton>
#include <QtTest/QTest>

namespace {

enum class Kind { Ftp, Sftp };

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QString statMode(const QString& path)
{
    QProcess p;
    p.start(QStringLiteral("stat"), {QStringLiteral("-c"), QStringLiteral("%a"), path});
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

class ServerActions : public ::testing::TestWithParam<Kind>, protected LoopbackProject {
protected:
    void TearDown() override { window.reset(); } // while the box answers still stand

    // The project "Kunde" on the server of the parameter, its server folder
    // a fresh one below the test user's home; the window created with the
    // engine attached, the project loaded. False when the server is not running.
    bool open()
    {
        const bool ftp = GetParam() == Kind::Ftp;
        if (!makeServerFolder(ftp ? QStringLiteral("fx_serveractions_ftp") : QStringLiteral("fx_serveractions_sftp"))
            || !storeProject(LoopbackServerSettings(ftp ? LoopbackServer::Ftp : LoopbackServer::Sftp)))
            return false;
        createWindow();
        window->show();
        window->ApplicationEvents1Idle(); // loads the project
        EXPECT_EQ(window->CurrentProject(), QStringLiteral("Kunde"));
        return true;
    }
    void select(const QStringList& relatives)
    {
        std::vector<int> rows;
        for (const QString& r : relatives) {
            const int row = window->fileList().FindEntry(CaptionFromRelativePath(r));
            ASSERT_GE(row, 0) << r.toStdString();
            rows.push_back(row);
        }
        window->SelectEntries(rows);
        ASSERT_EQ(window->SelectedEntries().size(), rows.size());
    }
    // Opens the menu as the toolbar button does and answers the captions
    // of its items; the menu is closed again.
    QStringList menuCaptions(QStringList* enabled = nullptr)
    {
        window->ToolButton8->click();
        QStringList out;
        EXPECT_TRUE(window->popUpAktion->isVisible());
        for (QAction* a : window->popUpAktion->actions())
            if (!a->isSeparator()) {
                out << a->text();
                if (enabled && a->isEnabled())
                    *enabled << a->objectName();
            }
        window->popUpAktion->close();
        return out;
    }
    void runItem(const char* item)
    {
        auto* a = window->popUpAktion->findChild<QAction*>(QLatin1String(item));
        ASSERT_TRUE(a);
        window->popUpAktionPopup();
        ASSERT_TRUE(a->isEnabled()) << item;
        a->trigger();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !window->engine->isRunning(); }, 60000));
    }
    QString protocolText() const { return window->protocol().ProtokollLines().join(QLatin1Char('\n')); }
    QString onServer(const QString& relative) const { return serverDir + QLatin1Char('/') + relative; }

    ScriptedAnswers boxes{{}, mres::Yes}; // host keys are accepted
};

TEST_P(ServerActions, MarkedEntriesAreSentChangedDownloadedAndDeletedOnTheServer)
{
    put(QStringLiteral("a.txt"), "aaa\n");
    put(QStringLiteral("b.txt"), "bbb\n");
    put(QStringLiteral("sub/c.txt"), "ccc\n");
    put(QStringLiteral("locked.txt"), "lll\n");
    if (!open())
        GTEST_SKIP() << "loopback server not started (CTest fixtures ftp_servers, ssh_server)";

    // After the check the jobs are pending: only the run item without a selection.
    window->action(QStringLiteral("ActionDateiListeAktualisieren"))->trigger();
    window->ClearEntrySelection();
    QStringList enabled;
    EXPECT_EQ(menuCaptions(&enabled),
              (QStringList{QStringLiteral("Aufgaben erledigen  "), QStringLiteral("Markierte Dateien jetzt senden"),
                           QStringLiteral("Markierte Dateien jetzt downloaden"),
                           QStringLiteral("Markierte Dateien jetzt vom Server löschen"),
                           QStringLiteral("Attribute der markierten Dateien auf dem Server ändern...")}));
    EXPECT_EQ(enabled, QStringList{QStringLiteral("Aufgabenerledigen1")});

    // Send three marked entries.
    select({QStringLiteral("a.txt"), QStringLiteral("sub/c.txt"), QStringLiteral("locked.txt")});
    EXPECT_EQ(menuCaptions().value(1), QStringLiteral("3 Markierte Dateien jetzt senden"));
    runItem("ISendMark");
    EXPECT_EQ(readFile(onServer(QStringLiteral("a.txt"))), "aaa\n") << protocolText().toStdString();
    EXPECT_EQ(readFile(onServer(QStringLiteral("sub/c.txt"))), "ccc\n");
    EXPECT_EQ(readFile(onServer(QStringLiteral("locked.txt"))), "lll\n");
    EXPECT_FALSE(QFile::exists(onServer(QStringLiteral("b.txt"))));
    ASSERT_NE(window->OkSoundFile, window->ErrorSoundFile);
    EXPECT_EQ(window->soundPlayer->lastStarted(), window->OkSoundFile);

    // Permissions on the three: the file that belongs to root is refused.
    for (const char* f : {"a.txt", "sub/c.txt", "locked.txt"})
        ASSERT_TRUE(QFile::setPermissions(onServer(QLatin1String(f)), QFile::ReadOwner | QFile::WriteOwner));
    QProcess::execute(QStringLiteral("chown"), {QStringLiteral("root"), onServer(QStringLiteral("locked.txt"))});
    select({QStringLiteral("a.txt"), QStringLiteral("sub/c.txt"), QStringLiteral("locked.txt")});
    QString shownDigits, okCaption;
    ScriptedDialogs dialogs({[&](QDialog& d) {
        auto& editor = static_cast<TAttribute&>(d);
        shownDigits = editor.Edit1->text();
        okCaption = editor.Button1->text();
        editor.Edit1->setText(QStringLiteral("640"));
        editor.Button1->click();
    }});
    runItem("iAktionAttribute");
    EXPECT_EQ(shownDigits, QStringLiteral("606"));
    EXPECT_EQ(okCaption, QStringLiteral("Übernehmen"));
    EXPECT_EQ(statMode(onServer(QStringLiteral("a.txt"))), QStringLiteral("640")) << protocolText().toStdString();
    EXPECT_EQ(statMode(onServer(QStringLiteral("sub/c.txt"))), QStringLiteral("640"));
    EXPECT_EQ(statMode(onServer(QStringLiteral("locked.txt"))), QStringLiteral("600"));
    const QStringList refused =
        window->protocol().ProtokollLines().filter(QStringLiteral("Attribute nicht gesetzt: "));
    ASSERT_EQ(refused.size(), 1) << protocolText().toStdString();
    EXPECT_TRUE(refused[0].contains(QStringLiteral("locked.txt")));
    if (GetParam() == Kind::Ftp)
        EXPECT_TRUE(refused[0].contains(QStringLiteral(" - 550"))) << refused[0].toStdString();
    EXPECT_TRUE(window->SelectedEntries().empty());
    EXPECT_TRUE(window->action(QStringLiteral("ActionAttrListe"))->isEnabled());
    // A refused change is a failure of the run: the error sound, not the success sound.
    EXPECT_EQ(window->soundPlayer->lastStarted(), window->ErrorSoundFile);

    // Download a marked entry: the server's bytes replace the local ones.
    {
        QFile f(onServer(QStringLiteral("a.txt")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("vom Server\n");
    }
    select({QStringLiteral("a.txt")});
    runItem("IdownloadMark");
    EXPECT_EQ(readFile(root() + QStringLiteral("/a.txt")), "vom Server\n") << protocolText().toStdString();

    // Delete a marked entry on the server: No keeps it, Yes deletes it.
    select({QStringLiteral("sub/c.txt")});
    boxes.push(mres::No);
    runItem("iDeleteMark");
    EXPECT_TRUE(QFile::exists(onServer(QStringLiteral("sub/c.txt"))));
    select({QStringLiteral("sub/c.txt")});
    boxes.push(mres::Yes);
    runItem("iDeleteMark");
    EXPECT_FALSE(QFile::exists(onServer(QStringLiteral("sub/c.txt")))) << protocolText().toStdString();
    EXPECT_TRUE(QFile::exists(root() + QStringLiteral("/sub/c.txt")));
    EXPECT_TRUE(QFile::exists(onServer(QStringLiteral("a.txt"))));

    // A marked entry the server never had is deleted without a line that
    // looks like an error; the deletion names it by the project's path.
    const int lines = int(window->protocol().ProtokollLines().size());
    const int errors = window->protocol().ErrorCount();
    select({QStringLiteral("b.txt")});
    boxes.push(mres::Yes);
    runItem("iDeleteMark");
    const QStringList written = window->protocol().ProtokollLines().mid(lines);
    const std::string shown = written.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(window->protocol().ErrorCount(), errors) << shown;
    EXPECT_EQ(written.filter(QStringLiteral("SSH meldet Fehler")), QStringList()) << shown;
    if (GetParam() == Kind::Sftp)
        EXPECT_EQ(written.filter(QStringLiteral("Lösche Datei ") + onServer(QStringLiteral("b.txt"))).size(), 1) << shown;
}

// A project whose server folder is given below the account's start folder
// ("web", as the wizard stores "ftp://host/web"), or not at all (the start
// folder): the marked entry is sent there and downloaded from there again,
// not from the server's top folder.
TEST_P(ServerActions, MarkedEntriesOfTheStartFolderComeBackFromThere)
{
    const QString home = QFileInfo(TestUser().value(QStringLiteral("FENNOXER_TEST_HOME"))).canonicalFilePath();
    for (const StoredDir stored : {StoredDir::BelowStart, StoredDir::Empty}) {
        const bool empty = stored == StoredDir::Empty;
        SCOPED_TRACE(empty ? "leer" : "darunter");
        window.reset();
        storedDir = stored;
        // Without a folder the site's top is the start folder: the page
        // goes into a folder of the test's own there.
        const QString own = QStringLiteral("fx_startordner_%1").arg(QCoreApplication::applicationPid());
        const QString page = (empty ? own + QLatin1Char('/') : QString()) + QStringLiteral("sub/a [1].txt");
        const auto server = [&] {
            return (empty ? home + QLatin1Char('/') + own : serverDir) + QStringLiteral("/sub/a [1].txt");
        };
        const auto cleanUp = qScopeGuard([&] { QDir(home + QLatin1Char('/') + own).removeRecursively(); });
        put(page, "lokal\n");
        if (!open())
            GTEST_SKIP() << "loopback server not started (CTest fixtures ftp_servers, ssh_server)";
        window->action(QStringLiteral("ActionDateiListeAktualisieren"))->trigger();
        select({page});
        runItem("ISendMark");
        ASSERT_EQ(readFile(server()), "lokal\n") << protocolText().toStdString();
        {
            QFile f(server());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write("vom Server\n");
        }
        select({page});
        runItem("IdownloadMark");
        EXPECT_EQ(readFile(root() + QLatin1Char('/') + page), "vom Server\n") << protocolText().toStdString();
        EXPECT_EQ(window->protocol().ProtokollLines().filter(QRegularExpression(QStringLiteral("^! ?Fehler"))),
                  QStringList())
            << protocolText().toStdString();
    }
}

// An entry whose local file was deleted (or replaced by a folder) after the
// check, sent as a marked
// entry and from the stack beside one that is there: one German line says
// what became of the local file (none of the client's own about a
// file it could not open), the run's end line counts it as failed, and
// nothing of it reaches the server.
TEST_P(ServerActions, AnEntryWhoseLocalFileIsGoneSaysSoWhenSent)
{
    put(QStringLiteral("a.txt"), "aaa\n");
    put(QStringLiteral("sub/markiert.htm"), "<p>m</p>");
    put(QStringLiteral("sub/stapel.htm"), "<p>s</p>");
    if (!open())
        GTEST_SKIP() << "loopback server not started (CTest fixtures ftp_servers, ssh_server)";
    window->action(QStringLiteral("ActionDateiListeAktualisieren"))->trigger();
    const struct Way {
        const char* file;
        std::function<void()> send;
    } ways[] = {
        {"sub/markiert.htm", [&] { runItem("ISendMark"); }},
        {"sub/stapel.htm",
         [&] {
             window->hpStapelDragDrop(); // the selection goes onto the stack
             ScriptedDialogs dialogs({[](QDialog& d) {
                 d.findChild<QCommandLinkButton*>(QStringLiteral("link100"))->click(); // "Stapel upload"
             }});
             window->hpStapelClick();
             EXPECT_EQ(dialogs.asked().size(), 1u);
             EXPECT_TRUE(QTest::qWaitFor([&] { return !window->engine->isRunning(); }, 60000));
         }},
    };
    // The local file removed, or replaced by a folder of the same name (the
    // line then says that, not that the file is gone).
    const struct Loss {
        bool folder;
        const char* cause;
    } losses[] = {{false, "die lokale Datei gibt es nicht mehr"},
                  {true, "an der Stelle der lokalen Datei steht jetzt ein Ordner"}};
    for (const Loss& loss : losses)
    for (const Way& way : ways) {
        const QString file = QLatin1String(way.file);
        SCOPED_TRACE(file.toStdString() + (loss.folder ? " (folder)" : ""));
        const QString local = root() + QLatin1Char('/') + file;
        if (loss.folder) {
            put(file, "<p>wieder</p>");
            window->action(QStringLiteral("ActionDateiListeAktualisieren"))->trigger();
            ASSERT_TRUE(QFile::remove(local));
            ASSERT_TRUE(QDir().mkpath(local));
        } else {
            ASSERT_TRUE(QFile::remove(local));
        }
        QFile::remove(onServer(QStringLiteral("a.txt")));
        window->fileList().ClearStack();
        select({QStringLiteral("a.txt"), file});
        const int before = int(window->protocol().ProtokollLines().size());
        way.send();
        const QStringList written = window->protocol().ProtokollLines().mid(before);
        const std::string shown = written.join(QLatin1Char('\n')).toStdString();
        const QStringList errors = written.filter(QStringLiteral("! Fehler"));
        ASSERT_EQ(errors.size(), 1) << shown;
        EXPECT_TRUE(errors[0].endsWith(QStringLiteral("Die Datei ") + local + QStringLiteral(" wurde nicht gesendet: ")
                                       + QString::fromUtf8(loss.cause)))
            << shown;
        EXPECT_EQ(written.filter(QStringLiteral("Unable to open")), QStringList()) << shown;
        EXPECT_EQ(written.filter(QStringLiteral("Lokale Datei kann nicht gelesen werden")), QStringList()) << shown;
        EXPECT_EQ(written.filter(QStringLiteral("Übertragung beendet: 1 gesendet, 1 fehlgeschlagen")).size(), 1) << shown;
        EXPECT_EQ(readFile(onServer(QStringLiteral("a.txt"))), "aaa\n") << shown;
        EXPECT_FALSE(QFileInfo::exists(onServer(file))) << shown;
    }
}

// The menu does not depend on the protocol: on the FTP server only.
class ServerActionsMenu : public ServerActions {};

TEST_P(ServerActionsMenu, NothingMarkedAndNothingToDoExplainsInsteadOfTheMenu)
{
    put(QStringLiteral("a.txt"), "aaa\n");
    if (!open())
        GTEST_SKIP() << "loopback server not started (CTest fixture ftp_servers)";
    // The opening check found a file to send: the menu opens, with only the run enabled.
    window->ClearEntrySelection();
    QStringList enabled;
    menuCaptions(&enabled);
    EXPECT_EQ(enabled, QStringList{QStringLiteral("Aufgabenerledigen1")});
    // Once it is sent, nothing is left to do.
    window->action(QStringLiteral("ActionDateiListeSenden"))->trigger();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->engine->isRunning(); }, 60000));
    ASSERT_EQ(window->fileList().FilesToSend, 0) << protocolText().toStdString();
    window->ClearEntrySelection();
    const size_t before = boxes.asked().size();
    window->ToolButton8->click();
    ASSERT_EQ(boxes.asked().size(), before + 1);
    EXPECT_TRUE(boxes.asked().back().message.startsWith(QStringLiteral("Server Aktionen können nur durchgeführt werden")));
    EXPECT_EQ(boxes.asked().back().seconds, 10);
    EXPECT_FALSE(window->popUpAktion->isVisible());
}

INSTANTIATE_TEST_SUITE_P(Servers, ServerActions, ::testing::Values(Kind::Ftp, Kind::Sftp),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                             return info.param == Kind::Ftp ? std::string("Ftp") : std::string("Sftp");
                         });
INSTANTIATE_TEST_SUITE_P(Servers, ServerActionsMenu, ::testing::Values(Kind::Ftp),
                         [](const ::testing::TestParamInfo<Kind>&) { return std::string("Ftp"); });

} // namespace
