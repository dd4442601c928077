// The editor opened from the real main window as the program links it:
// the copy of a server file edited and saved with Ctrl+S reaches the
// loopback vsftpd and sshd byte-identical through the engine's one-file
// upload; a local ".php" file opens with the PHP/HTML lexer and without the
// upload group; the protocol opens read-only.
#include "LoopbackProject.h"

#include "dialogs/FennoxerEditor.h"
#include "dialogs/ModalAnswers.h"
#include "mainwindow/EditorLink.h"
#include "mainwindow/EngineWiring.h"
#include "mainwindow/MainWindow.h"
#include "platform/Registry.h"
#include "projects/Folders.h"
#include "projects/PasswordScrambler.h"
#include "projects/ProjectList.h"
#include "transfer/Protocol.h"
#include "uikit/ProgressWindow.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QLabel>
#include <QProcess>
#include <QTest>

#include <Qsci/qsciscintilla.h>

namespace {

enum class Kind { Ftp, Sftp };

class EditorWindow : public ::testing::TestWithParam<Kind>, protected LoopbackProject {
protected:
    void TearDown() override { window.reset(); }

    // The project "Kunde" on the server of the kind, its server folder a
    // fresh one below the test user's home; the window created as the
    // program creates it. False when the server is not running.
    bool open(Kind kind)
    {
        if (!makeServerFolder(QStringLiteral("fx_editor"))
            || !storeProject(LoopbackServerSettings(kind == Kind::Ftp ? LoopbackServer::Ftp : LoopbackServer::Sftp)))
            return false;
        createWindow();
        LinkEditorAndViewers(*window);
        window->show();
        window->ApplicationEvents1Idle(); // loads the project
        EXPECT_EQ(window->CurrentProject(), QStringLiteral("Kunde"));
        return true;
    }

    TestDir temp;
};

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

TEST_P(EditorWindow, ServerCopySavedWithCtrlSReachesTheServerByteIdentical)
{
    if (!open(GetParam()))
        GTEST_SKIP() << "loopback server not started (CTest fixtures ftp_servers, ssh_server)";
    // The server file and its downloaded copy, in Windows-1252 with CR LF.
    const QByteArray original("<html>\r\n<p>Gr\xFC\xDF" "e</p>\r\n</html>\r\n");
    const QString serverFile = serverDir + QStringLiteral("/index.htm");
    {
        QFile f(serverFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(original);
    }
    giveToUser();
    const QString copy = temp.write(QStringLiteral("index.htm"), original);
    window->itb12->setChecked(true); // binary before: the editor's save switches to automatic

    ScriptedAnswers boxes({}, mres::Yes); // the host key (SFTP) and the confirmation
    ScriptedDialogs dialogs({[&](QDialog& d) {
        auto* editor = qobject_cast<TfrmEditor*>(&d);
        ASSERT_NE(editor, nullptr);
        EXPECT_TRUE(editor->UploadGroup->isEnabled());
        EXPECT_EQ(editor->lexers().name(editor->CurrentLexer()), QStringLiteral("HTML"));
        editor->Editor->setCursorPosition(1, 5);
        for (const QChar c : QStringLiteral("Neu: \u00e4 "))
            QTest::sendKeyEvent(QTest::Click, editor->Editor, Qt::Key_unknown, QString(c), Qt::NoModifier);
        QTest::keyClick(editor->Editor, Qt::Key_S, Qt::ControlModifier);
        EXPECT_FALSE(editor->IsModified());
        editor->accept();
    }});
    window->ShowInternal(serverFile, copy);

    const QByteArray expected("<html>\r\n<p>GrNeu: \xE4 \xFC\xDF" "e</p>\r\n</html>\r\n");
    EXPECT_EQ(readAll(copy), expected);
    EXPECT_EQ(readAll(serverFile), expected);
    EXPECT_TRUE(window->itb13->isChecked());
    EXPECT_FALSE(window->itb12->isChecked());
    bool confirmed = false;
    for (const auto& box : boxes.asked())
        confirmed = confirmed || box.message.endsWith(QStringLiteral("wurde an den Server gesendet"));
    EXPECT_TRUE(confirmed) << window->protocol().ProtokollText().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Servers, EditorWindow, ::testing::Values(Kind::Ftp, Kind::Sftp),
                         [](const auto& info) { return info.param == Kind::Ftp ? "Ftp" : "Sftp"; });

TEST(EditorFromWindow, LocalPhpFileOpensWithThePhpLexerAndTheProtocolReadOnly)
{
    TestDir prog, cfg;
    qputenv("XDG_CONFIG_HOME", cfg.path().toLocal8Bit());
    SetProgramFolder(prog.path() + QLatin1Char('/'));
    {
        TForm1 window;
        ASSERT_TRUE(window.FormCreate());
        LinkEditorAndViewers(window);
        const QString site = prog.path() + QStringLiteral("/site");
        prog.write(QStringLiteral("site/seite.php"), "<?php echo 'Hallo'; ?>\n<p>Text</p>\n");
        QStringList seen;
        ScriptedDialogs dialogs({[&](QDialog& d) {
                                     auto* editor = qobject_cast<TfrmEditor*>(&d);
                                     ASSERT_NE(editor, nullptr);
                                     seen << editor->lexers().name(editor->CurrentLexer());
                                     EXPECT_FALSE(editor->UploadGroup->isEnabled());
                                     EXPECT_FALSE(editor->Editor->isReadOnly());
                                 },
                                 [&](QDialog& d) {
                                     auto* editor = qobject_cast<TfrmEditor*>(&d);
                                     ASSERT_NE(editor, nullptr);
                                     EXPECT_TRUE(editor->Editor->isReadOnly());
                                     EXPECT_EQ(editor->panel(3)->text(), QStringLiteral(" Log Buffer"));
                                     seen << editor->Editor->text();
                                 }});
        EXPECT_EQ(window.ViewLocalFile(site, QStringLiteral("seite.php")), ViewerTextEditor);
        window.protocol().WriteProtokoll(QStringLiteral("+Zeile"));
        window.action(QStringLiteral("ActionViewLog"))->setEnabled(true);
        window.action(QStringLiteral("ActionViewLog"))->trigger();
        ASSERT_EQ(seen.size(), 2);
        EXPECT_EQ(seen[0], QStringLiteral("PHP/HTML"));
        EXPECT_EQ(seen[1], window.protocol().ProtokollText());
    }
    SetProgramFolder(QString());
}
