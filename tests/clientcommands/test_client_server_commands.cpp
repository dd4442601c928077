// Server file and folder commands of the two-pane client against the
// loopback servers: deleting files, new file and folder with the name
// checks, the recursive folder deletion and the permissions with the
// question after a refusal.
#include "ClientFixture.h"

#include "dialogs/EditDialog.h"
#include "dialogs/FennoxerAttribute.h"
#include "dialogs/ModalAnswers.h"

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QtTest/QTest>

#include <sys/stat.h>

namespace {

// Each test runs once against the FTP server and once against the SFTP server, each with a fresh
// window.
class ClientServerCommands : public ::testing::TestWithParam<ServerKind> {
protected:
    void SetUp() override
    {
        // Skips rather than fails when the loopback server for this kind is not available.
        if (!w.open(GetParam()))
            GTEST_SKIP() << "loopback server not started (CTest fixtures ftp_servers, ssh_server)";
    }
    ClientWindow w;
};

// Returns the permission bits, including the setuid, setgid and sticky bits (mask 07777), or -1 if
// stat fails. A missing file therefore never matches an expected mode; a file with mode 0644 gives
// 0644.
int modeOf(const QString& path)
{
    struct stat st {};
    return ::stat(path.toLocal8Bit().constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Types the name into the name dialog and presses OK.
ScriptedDialogs::Handler typeName(const QString& name)
{
    // The dialog is taken to be the name dialog. If its edit control is not a QLineEdit,
    // qobject_cast gives null and the handler fails instead of typing.
    return [name](QDialog& d) {
        auto& dialog = static_cast<TEditDialog&>(d);
        auto* edit = qobject_cast<QLineEdit*>(dialog.EditControl());
        ASSERT_NE(edit, nullptr);
        edit->setText(name);
        dialog.OkButton()->click();
    };
}

// Types the digits into the permission editor and presses OK.
ScriptedDialogs::Handler typeDigits(const QString& digits)
{
    // Sets the digits, calls Edit1Change itself, then closes the editor as accepted.
    return [digits](QDialog& d) {
        auto& editor = static_cast<TAttribute&>(d);
        editor.Edit1->setText(digits);
        editor.Edit1Change();
        editor.accept();
    };
}

} // namespace

TEST_P(ClientServerCommands, DeletingSelectedFilesAsksFirst)
{
    for (const char* name : {"a.htm", "b.htm", "c.htm"})
        WriteBytes(w.serverPath(QLatin1String(name)), name);
    w.giveToUser();
    // a.htm and c.htm are selected, b.htm is not, so the second pass must leave exactly b.htm.
    w.panes.serverSelected = {QStringLiteral("a.htm"), QStringLiteral("c.htm")};
    {
        // The first pass calls the command directly and answers No.
        ScriptedAnswers no({mres::No}, mres::No);
        w.commands().ActionDeleteFilesOnServerExecute();
        ASSERT_EQ(no.asked().size(), 1u);
        EXPECT_EQ(no.asked()[0].message, QStringLiteral("Sollen die Dateien auf dem Server wirklich gelöscht werden ?"));
    }
    // All three files remain after the No.
    EXPECT_EQ(TreeOf(w.serverDir).size(), 3u);
    ScriptedAnswers yes({mres::Yes}, mres::No);
    // The second pass goes through the action after an idle pass, and answers Yes.
    w.window->ApplicationEvents1Idle(); // the idle pass switches the command by the selection
    w.window->action(QStringLiteral("ActionDeleteFilesOnServer"))->trigger();
    const auto left = TreeOf(w.serverDir);
    ASSERT_EQ(left.size(), 1u) << w.protocolText().toStdString();
    EXPECT_EQ(left.begin()->first, QStringLiteral("b.htm"));
    // Only the confirmed deletion read the list again; the declined one did not.
    EXPECT_EQ(w.panes.refreshes, 1);
    // No transfer is left queued.
    EXPECT_TRUE(w.window->engine->queue().SendList.empty());
}

TEST_P(ClientServerCommands, ARefusedDeletionIsAnErrorAFileAlreadyGoneIsNot)
{
    WriteBytes(w.serverPath(QStringLiteral("a.htm")), "a");
    w.giveToUser();
    // A row the server no longer has: removed there after the list was read.
    ClientListItem gone;
    gone.caption = QStringLiteral("weg.htm");
    gone.selected = true;
    w.panes.extraServerItems.push_back(gone);
    w.panes.serverSelected = {QStringLiteral("a.htm")};
    // The server's user may no longer change the folder.
    QFile::setPermissions(w.serverDir, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
                                           | QFile::ReadOther | QFile::ExeOther);
    // Restores write permission when the test ends, also after an ASSERT returns early, so later
    // tests and the cleanup find the folder writable.
    const auto writable = qScopeGuard([&] {
        QFile::setPermissions(w.serverDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                               | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    });
    ScriptedAnswers yes({mres::Yes}, mres::No);
    w.window->ApplicationEvents1Idle();
    w.window->action(QStringLiteral("ActionDeleteFilesOnServer"))->trigger();
    // One question covers both selected files.
    ASSERT_EQ(yes.asked().size(), 1u);
    // a.htm survives because removing an entry needs write permission on its folder.
    EXPECT_TRUE(QFileInfo::exists(w.serverPath(QStringLiteral("a.htm"))));
    // Only a.htm counts as an error; the missing weg.htm adds none.
    EXPECT_EQ(w.window->protocol().ErrorCount(), 1) << w.protocolText().toStdString();
    QStringList errors;
    for (const QString& line : w.window->protocol().ProtokollLines())
        if (Protocol::IsErrorLine(line))
            errors << line;
    ASSERT_EQ(errors.size(), 1) << w.protocolText().toStdString();
    // The reason differs by protocol: SFTP reports status 3, permission denied, and FTP gives a
    // 550 reply.
    EXPECT_TRUE(errors[0].contains(QStringLiteral("Die Datei ") + w.serverPath(QStringLiteral("a.htm"))
                                   + QStringLiteral(" konnte auf dem Server nicht gelöscht werden: ")
                                   + (GetParam() == ServerKind::Sftp ? QStringLiteral("SFTP-Fehler #3") : QStringLiteral("550 "))))
        << errors[0].toStdString();
    // The "!" line is the only one about the refusal, and the file already
    // gone leaves none that looks like an error.
    EXPECT_EQ(w.window->protocol().ProtokollLines().filter(QStringLiteral("SSH meldet Fehler")), QStringList())
        << w.protocolText().toStdString();
}

TEST_P(ClientServerCommands, NewFileAndFolderWithTheNameChecks)
{
    QDir().mkpath(w.serverPath(QStringLiteral("bilder")));
    WriteBytes(w.serverPath(QStringLiteral("INDEX.HTM")), "gross");
    w.giveToUser();
    // One name typed into one command. An empty error means the file or folder must be created.
    struct Case {
        const char* action;
        const char* name;
        const char* error; // empty: made
    };
    // "index.htm" differs from "INDEX.HTM" only in case, and the check is case-sensitive, so it is
    // created. File names with a space or "ä" are refused, while a folder name with a space is
    // accepted.
    const Case cases[] = {
        {"ActionClientCreateFile", "index.htm", ""}, // case-sensitive test
        {"ActionClientCreateFile", "bilder", "Es gibt bereits einen Ordner mit diesem Namen!"},
        {"ActionClientCreateFile", "INDEX.HTM", "Es gibt bereits eine Datei mit diesem Namen!"},
        {"ActionClientCreateFile", "meine Datei.htm", "Der Dateiname enthält ungültige Zeichen!\r\r"},
        {"ActionClientCreateFile", "\xc3\xa4rger.htm", "Der Dateiname enthält ungültige Zeichen!\r\r"},
        {"ActionmkDir", "bilder", "Es gibt bereits einen Ordner mit diesem Namen!"},
        {"ActionmkDir", "INDEX.HTM", "Es gibt eine Datei mit diesem Namen!"},
        {"ActionmkDir", "neuer Ordner", ""}, // folder names are not checked for characters
    };
    for (const Case& c : cases) {
        const QString name = QString::fromUtf8(c.name);
        SCOPED_TRACE(name.toStdString() + " " + c.action);
        ScriptedDialogs dialogs({typeName(name)});
        ScriptedAnswers boxes({}, mres::OK);
        // Cleared so that only this case's additions to the tree are compared.
        w.panes.added.clear();
        w.window->action(QLatin1String(c.action))->trigger();
        // The name dialog appeared exactly once, whether or not the name was accepted.
        ASSERT_EQ(dialogs.asked().size(), 1u);
        const QString error = QString::fromUtf8(c.error);
        if (error.isEmpty()) {
            EXPECT_TRUE(boxes.asked().empty()) << boxes.asked()[0].message.toStdString();
            const QFileInfo made(w.serverPath(name));
            EXPECT_TRUE(made.exists()) << w.protocolText().toStdString();
            // A new folder must be a directory, and its parent folder, serverDir, must be added to
            // the tree.
            if (QLatin1String(c.action) == QLatin1String("ActionmkDir")) {
                EXPECT_TRUE(made.isDir());
                EXPECT_EQ(w.panes.added, QStringList{w.serverDir});
            } else {
                // A new file is created empty.
                EXPECT_EQ(made.size(), 0);
            }
        } else {
            ASSERT_EQ(boxes.asked().size(), 1u);
            // startsWith, because the refusals that end in "\r\r" continue with more text.
            EXPECT_TRUE(boxes.asked()[0].message.startsWith(error));
        }
    }
    // The empty local file of the new file is gone again.
    EXPECT_TRUE(QDir(w.prog.path() + QStringLiteral("/temp")).entryList(QDir::Files | QDir::Hidden).isEmpty());
    // The refused "INDEX.HTM" creation left the existing file's content as it was.
    EXPECT_EQ(ReadBytes(w.serverPath(QStringLiteral("INDEX.HTM"))), "gross");
}

TEST_P(ClientServerCommands, RecursiveDeleteRemovesExactlyTheTree)
{
    // weg holds nested files and an empty folder. weg2 begins with the same letters, so deleting
    // by prefix would wrongly take it too; bleibt.htm in the root must stay.
    WriteBytes(w.serverPath(QStringLiteral("weg/1.htm")), "1");
    WriteBytes(w.serverPath(QStringLiteral("weg/unter/2.htm")), "2");
    WriteBytes(w.serverPath(QStringLiteral("weg/unter/tiefer/3.htm")), "3");
    QDir().mkpath(w.serverPath(QStringLiteral("weg/leer")));
    WriteBytes(w.serverPath(QStringLiteral("weg2/bleibt.htm")), "bleibt");
    WriteBytes(w.serverPath(QStringLiteral("bleibt.htm")), "bleibt");
    w.giveToUser();
    w.panes.serverFolders = {w.serverPath(QStringLiteral("weg"))};
    ScriptedAnswers yes({mres::Yes}, mres::No);
    w.window->action(QStringLiteral("ActionrmDir"))->trigger();
    ASSERT_EQ(yes.asked().size(), 1u);
    // endsWith, because the question begins with text in front of the part checked here.
    EXPECT_TRUE(yes.asked()[0].message.endsWith(QStringLiteral("Sollen die Ordner auf dem Server wirklich gelöscht werden ?")));
    EXPECT_FALSE(QFileInfo::exists(w.serverPath(QStringLiteral("weg")))) << w.protocolText().toStdString();
    // Exactly the two files outside weg remain.
    EXPECT_EQ(TreeOf(w.serverDir), (std::map<QString, QByteArray>{{QStringLiteral("bleibt.htm"), "bleibt"},
                                                                 {QStringLiteral("weg2/bleibt.htm"), "bleibt"}}));
    // Without a selected folder: the explanation.
    w.panes.serverFolders.clear();
    w.panes.serverFolder.clear();
    ScriptedAnswers ok({}, mres::OK);
    w.commands().ActionrmDirExecute();
    ASSERT_EQ(ok.asked().size(), 1u);
    EXPECT_TRUE(ok.asked()[0].message.startsWith(QStringLiteral("Für diese Aktion muss ein Ordner markiert sein!")));
}

TEST_P(ClientServerCommands, RefusedChmodAsksWhetherToGoOn)
{
    const QStringList names{QStringLiteral("a.htm"), QStringLiteral("b.htm"), QStringLiteral("c.htm")};
    for (const QString& name : names) {
        WriteBytes(w.serverPath(name), name.toUtf8());
        // Each file starts as 0644, which is the value checked for the files that must not change.
        QFile::setPermissions(w.serverPath(name), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    }
    w.giveToUser();
    // The second belongs to another user: the server refuses its change.
    QProcess::execute(QStringLiteral("chown"), {QStringLiteral("root"), w.serverPath(QStringLiteral("b.htm"))});
    w.panes.serverSelected = {names[0], names[1], names[2]};
    {
        ScriptedDialogs dialogs({typeDigits(QStringLiteral("600"))});
        ScriptedAnswers no({mres::No}, mres::No);
        w.window->action(QStringLiteral("ActionAttributeFile"))->trigger();
        ASSERT_EQ(no.asked().size(), 1u);
        // After the refusal of b.htm the command asks whether to go on; the No stops it before
        // c.htm.
        EXPECT_EQ(no.asked()[0].message, QStringLiteral("Attribute konnten nicht geändert werden.\nWeiter machen ?"));
    }
    // a.htm changed, b.htm was refused, and c.htm was never reached.
    EXPECT_EQ(modeOf(w.serverPath(names[0])), 0600) << w.protocolText().toStdString();
    EXPECT_EQ(modeOf(w.serverPath(names[1])), 0644);
    EXPECT_EQ(modeOf(w.serverPath(names[2])), 0644);
    EXPECT_EQ(w.panes.refreshes, 1); // the first one succeeded

    // Going on after the refusal changes the third.
    {
        ScriptedDialogs dialogs({typeDigits(QStringLiteral("640"))});
        ScriptedAnswers yes({mres::Yes}, mres::No);
        // b.htm is refused again, and the Yes lets the command continue to c.htm.
        w.panes.serverSelected = {names[1], names[2]};
        w.commands().ActionAttributeFileExecute();
        ASSERT_EQ(yes.asked().size(), 1u);
    }
    EXPECT_EQ(modeOf(w.serverPath(names[2])), 0640);
    // A refusal of the last (or only) file is only told; nothing is read again.
    {
        ScriptedDialogs dialogs({typeDigits(QStringLiteral("640"))});
        ScriptedAnswers ok({}, mres::OK);
        w.panes.serverSelected = {names[1]};
        w.panes.refreshes = 0;
        w.commands().ActionAttributeFileExecute();
        ASSERT_EQ(ok.asked().size(), 1u);
        // With no file left after the refusal, the message has no question, only an OK.
        EXPECT_EQ(ok.asked()[0].message, QStringLiteral("Attribute konnten nicht geändert werden."));
        EXPECT_EQ(w.panes.refreshes, 0);
    }
}

TEST_P(ClientServerCommands, FolderPermissionsRebuildTheTree)
{
    QDir().mkpath(w.serverPath(QStringLiteral("ordner")));
    w.giveToUser();
    w.panes.serverFolders = {w.serverPath(QStringLiteral("ordner"))};
    ScriptedDialogs dialogs({typeDigits(QStringLiteral("711"))});
    // Any question is answered Yes.
    ScriptedAnswers yes({}, mres::Yes);
    w.window->action(QStringLiteral("ActionAttributeOrdner"))->trigger();
    EXPECT_EQ(modeOf(w.serverPath(QStringLiteral("ordner"))), 0711) << w.protocolText().toStdString();
    // The folder tree is rebuilt once, counted separately from list refreshes.
    EXPECT_EQ(w.panes.rebuilds, 1);
}

INSTANTIATE_TEST_SUITE_P(Servers, ClientServerCommands, ::testing::Values(ServerKind::Ftp, ServerKind::Sftp),
                         [](const auto& info) { return std::string(KindName(info.param)); });
