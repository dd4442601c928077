// The sound files from [Sound], when the window plays which sound, the
// viewer choice for a file and the program shortcut.
#include "AsNobody.h"
#include "TempDir.h"

#include "dialogs/FennoxerSound.h"
#include "dialogs/FindFilesDialog.h"
#include "dialogs/ModalAnswers.h"
#include "mainwindow/MainWindow.h"
#include "uikit/SoundPlayer.h"
#include "platform/IniFile.h"
#include "platform/Shell.h"
#include "projects/Folders.h"
#include "projects/GeneralTools.h"
#include "projects/SoundFiles.h"
#include "projects/UiServices.h"
#include "projects/ViewerChoice.h"
#include "transfer/Protocol.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QGroupBox>
#include <QPushButton>
#include <QFile>
#include <QApplication>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QLineEdit>
#include <QTreeWidget>

namespace {

// One row of the reading-rule table: the text that follows the [Sound] header, and the two paths
// GetSoundFiles must leave in a struct that started from the start values set in the loop.
struct SoundCase {
    const char* section; // the [Sound] lines
    const char* error;   // expected ErrorSoundFile
    const char* ok;      // expected OkSoundFile
};

// Each row starts from the same start values, so a row that expects them shows GetSoundFiles left
// the struct alone. Going by the rows, keys and the word true match in any case. A flag other than
// true empties its path. A missing Edit1_Text keeps both start values even when the flags are off.
TEST(SoundFilesTest, ReadingRule)
{
    const SoundCase cases[] = {
        // no section: the start values stay
        {"", "start/fehler.wav", "start/ok.wav"},
        // both on, mixed case of values and keys
        {"edit1_text=/s/err.wav\nEdit2_Text=/s/fine.wav\nacCheckGroupBoxError_Checked=TRUE\n"
         "ACCHECKGROUPBOXOK_CHECKED=true\n",
         "/s/err.wav", "/s/fine.wav"},
        // error off: empty path; ok on with an empty path stays empty
        {"Edit1_Text=/s/err.wav\nEdit2_Text=\nacCheckGroupBoxError_Checked=False\nacCheckGroupBoxOk_Checked=True\n", "",
         ""},
        // "1" is not "true" here
        {"Edit1_Text=/s/err.wav\nEdit2_Text=/s/fine.wav\nacCheckGroupBoxError_Checked=1\nacCheckGroupBoxOk_Checked=True\n",
         "", "/s/fine.wav"},
        // without "Edit1_Text" the section counts as absent
        {"Edit2_Text=/s/fine.wav\nacCheckGroupBoxError_Checked=False\nacCheckGroupBoxOk_Checked=False\n",
         "start/fehler.wav", "start/ok.wav"},
    };
    for (const SoundCase& c : cases) {
        SCOPED_TRACE(c.section);
        IniFile ini;
        // An empty row gives an IniFile with no text at all, so the first row checks a file
        // without any [Sound] header, not an empty section.
        ini.setText(QString::fromLatin1(c.section).isEmpty() ? QString()
                                                             : QStringLiteral("[Sound]\n") + QString::fromLatin1(c.section));
        // Made fresh for each row because GetSoundFiles changes the struct in place; a row must
        // not see the previous row's result.
        SoundFiles files{QStringLiteral("start/fehler.wav"), QStringLiteral("start/ok.wav")};
        GetSoundFiles(ini, files);
        EXPECT_EQ(files.ErrorSoundFile, QString::fromLatin1(c.error));
        EXPECT_EQ(files.OkSoundFile, QString::fromLatin1(c.ok));
    }
}

// Going by the table, the viewer follows the last extension in any case (".PNG" like ".png"), and
// a name without an extension counts as text. In "ordner.x/datei" the dot in the folder part is no
// extension, and an unknown extension such as ".b" gets no viewer.
TEST(ViewerChoiceTest, Table)
{
    const std::pair<const char*, ViewerKind> cases[] = {
        {"index.HTML", ViewerTextEditor}, {"logo.PNG", ViewerPicture}, {"setup.exe", ViewerNone},
        {"main.c", ViewerNone},           {"README", ViewerTextEditor}, {"bild.JPG", ViewerPicture},
        {"lib.so", ViewerNone},           {"style.css", ViewerTextEditor}, {"a.b", ViewerNone},
        {"ordner.x/datei", ViewerTextEditor}, {"musik.wav", ViewerNone}, {"x.gif", ViewerPicture},
    };
    // The name is streamed into the failure message so a failing row can be found in the output.
    for (const auto& [name, kind] : cases)
        EXPECT_EQ(GetViewer(QString::fromLatin1(name)), kind) << name;
}

// Shows a pane and gives it the keyboard focus, as a click would.
void showFocused(QWidget& pane)
{
    pane.show();
    // Qt hands keyboard focus only to a widget in the active window, so without this hasFocus
    // would stay false.
    QApplication::setActiveWindow(&pane);
    pane.setFocus();
    // Lets the activation and focus events be delivered before the check below.
    QCoreApplication::processEvents();
    // An ASSERT in a void helper ends only this helper; the calling test carries on after a
    // failure here.
    ASSERT_TRUE(pane.hasFocus());
}

// Each test gets a fresh temporary program folder and a fresh config/home folder; the window is
// built only on demand through create(), after SetUp has changed the environment.
class WindowServices : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The XDG folders and HOME point into cfg, so whatever the window writes there lands
        // inside the test's folder; the trash test looks for data/Trash under cfg and the shortcut
        // test checks for paths below cfg.
        qputenv("XDG_CONFIG_HOME", cfg.path().toLocal8Bit());
        qputenv("XDG_DATA_HOME", (cfg.path() + QStringLiteral("/data")).toLocal8Bit());
        qputenv("HOME", cfg.path().toLocal8Bit());
        // The program folder is given with a trailing slash; with no [Sound] section the start
        // sounds become this folder's fehler.wav and ok.wav, as StartValuesWithoutTheSection
        // checks.
        SetProgramFolder(prog.path() + QLatin1Char('/'));
    }
    void TearDown() override
    {
        // The window is destroyed while both folders still exist; the TestDir members are
        // destroyed only after TearDown returns.
        window.reset();
        SetProgramFolder(QString());
    }
    // Builds the window after SetUp has set the environment and program folder, and checks that
    // FormCreate reports success; the returned reference stays valid until TearDown.
    TForm1& create()
    {
        window = std::make_unique<TForm1>();
        EXPECT_TRUE(window->FormCreate());
        return *window;
    }
    // prog serves as the program folder holding FTPFennoxer.ini and the test files; cfg serves as
    // config, data and home folder.
    TestDir prog, cfg;
    std::unique_ptr<TForm1> window;
};

TEST_F(WindowServices, SoundsFollowTheSettingsAndTheirGuards)
{
    // Written before create(), because the paths are checked right after the window is built, with
    // no further step that reads the file.
    prog.write(QStringLiteral("FTPFennoxer.ini"),
               "[Sound]\r\nEdit1_Text=/snd/bad.wav\r\nEdit2_Text=/snd/good.wav\r\n"
               "acCheckGroupBoxError_Checked=True\r\nacCheckGroupBoxOk_Checked=True\r\n");
    TForm1& w = create();
    ASSERT_EQ(w.ErrorSoundFile, QStringLiteral("/snd/bad.wav"));
    // The player counts each sound it starts and remembers the last path, so a silenced call shows
    // as an unchanged count.
    SoundPlayer& player = *w.soundPlayer;

    w.PlayErrorSound();
    EXPECT_EQ(player.lastStarted(), QStringLiteral("/snd/bad.wav"));
    w.PlayOkSound();
    EXPECT_EQ(player.lastStarted(), QStringLiteral("/snd/good.wav"));
    EXPECT_EQ(player.starts(), 2);

    // The muted protocol silences only the error sound.
    w.protocol().SetProtokollMuted(true);
    w.PlayErrorSound();
    // Still 2: the muted error sound was not started.
    EXPECT_EQ(player.starts(), 2);
    w.PlayOkSound();
    EXPECT_EQ(player.starts(), 3);
    w.protocol().SetProtokollMuted(false);

    // The scheduler's NoSound and an abort silence both.
    w.NoSound = true;
    w.PlayErrorSound();
    w.PlayOkSound();
    w.NoSound = false;
    w.SetAbortRequested(true);
    w.PlayErrorSound();
    w.PlayOkSound();
    w.SetAbortRequested(false);
    // The four silenced calls leave the count at 3, where it stood before them.
    EXPECT_EQ(player.starts(), 3);

    // The sound dialog rewrites [Sound]; the window reads it again after it.
    ScriptedDialogs dialogs;
    // This handler runs when the window opens the sound dialog. It unchecks the error group and
    // clicks Button5; going by the checks below, that click writes the dialog's settings back to
    // [Sound].
    dialogs.push([](QDialog& d) {
        auto& sound = static_cast<TfrmSound&>(d);
        sound.acCheckGroupBoxError->setChecked(false);
        sound.Button5->click();
    });
    // The menu action is found by its object name; triggering it opens the dialog scripted above.
    w.findChild<QAction*>(QStringLiteral("Klaenge1"))->trigger();
    // Exactly one dialog was shown, recorded under the text given here.
    EXPECT_EQ(dialogs.asked(), QStringList{QStringLiteral("   Klänge abspielen bei Erfolg oder Fehler")});
    // The error path is now empty because its group was unchecked; the ok path is unchanged.
    EXPECT_TRUE(w.ErrorSoundFile.isEmpty());
    EXPECT_EQ(w.OkSoundFile, QStringLiteral("/snd/good.wav"));
}

TEST_F(WindowServices, StartValuesWithoutTheSection)
{
    // No ini file is written, so the window keeps its start values, which lie in the program
    // folder.
    TForm1& w = create();
    EXPECT_EQ(w.ErrorSoundFile, prog.path() + QStringLiteral("/fehler.wav"));
    EXPECT_EQ(w.OkSoundFile, prog.path() + QStringLiteral("/ok.wav"));
}

TEST_F(WindowServices, ViewerRouting)
{
    TForm1& w = create();
    QStringList pictures, texts;
    // Both viewers are replaced by recorders so nothing is shown. While the picture viewer counts
    // as open, the recorder asks ViewGrafik for the same file again.
    w.pictureViewer = [&](const QString& path) {
        pictures << path;
        w.ViewGrafik(path); // a second request while the viewer is open opens nothing
    };
    w.ShowInternal = [&](const QString& file, const QString& caption) { texts << file + QLatin1Char('|') + caption; };
    prog.write(QStringLiteral("site/logo.png"), "PNG");
    // Written without content, so the file is empty.
    prog.write(QStringLiteral("site/leer.png"));
    prog.write(QStringLiteral("site/index.html"), "<p>");
    prog.write(QStringLiteral("site/setup.exe"), "MZ");
    const QString site = prog.path() + QStringLiteral("/site");

    EXPECT_EQ(w.ViewLocalFile(site, QStringLiteral("logo.png")), ViewerPicture);
    // The kind is still reported as picture, yet no picture viewer is opened for the empty file.
    EXPECT_EQ(w.ViewLocalFile(site, QStringLiteral("leer.png")), ViewerPicture); // empty: no viewer
    // A folder given with a trailing slash still yields a path with a single slash, as the text
    // entry below shows.
    EXPECT_EQ(w.ViewLocalFile(site + QLatin1Char('/'), QStringLiteral("index.html")), ViewerTextEditor);
    EXPECT_EQ(w.ViewLocalFile(site, QStringLiteral("setup.exe")), ViewerNone);
    EXPECT_EQ(pictures, QStringList{site + QStringLiteral("/logo.png")});
    // The text viewer gets the full path both as file and as caption.
    EXPECT_EQ(texts, QStringList{site + QStringLiteral("/index.html|") + site + QStringLiteral("/index.html")});
    // After the viewer closed it opens again.
    w.ViewLocalFile(site, QStringLiteral("logo.png"));
    // The count reaches 2, not more, so the nested ViewGrafik call during each opening added no
    // entry.
    EXPECT_EQ(pictures.size(), 2);
}

TEST_F(WindowServices, ServerFileToViewNeedsExactlyOneFile)
{
    TForm1& w = create();
    // Records each message box the window would show; while it lives, no real box appears.
    ScriptedAnswers answers;
    QString server, local;
    // With two marked files neither path is set, and one message is shown with 0 as its seconds.
    w.SetupGetViewfile({QStringLiteral("a.htm"), QStringLiteral("b.htm")}, QStringLiteral("/web"), server, local);
    EXPECT_TRUE(server.isEmpty());
    EXPECT_TRUE(local.isEmpty());
    ASSERT_EQ(answers.asked().size(), 1u);
    EXPECT_EQ(answers.asked()[0].message, QStringLiteral("Es muß bzw. darf nur eine Datei markiert sein."));
    EXPECT_EQ(answers.asked()[0].seconds, 0);

    // With one file the server path is the folder joined with the name, and the local path ends in
    // the same name; no new message is added.
    w.SetupGetViewfile({QStringLiteral("a.htm")}, QStringLiteral("/web"), server, local);
    EXPECT_EQ(server, QStringLiteral("/web/a.htm"));
    EXPECT_TRUE(local.endsWith(QStringLiteral("/a.htm")));
    EXPECT_EQ(answers.asked().size(), 1u);
}

TEST_F(WindowServices, ShortcutFollowsTheCheckMark)
{
    TForm1& w = create();
    EXPECT_EQ(w.iDesktopLink->text(), QStringLiteral("Symbol auf dem Desktop"));
    EXPECT_EQ(w.iStartmenuLink->text(), QStringLiteral("Symbol im Startmenü"));
    EXPECT_EQ(w.iHint->text(), QStringLiteral("Hinweise am Mauszeiger anzeigen"));
    // The same check runs for the desktop item and the start-menu item, each mapped to its
    // shortcut place.
    for (QAction* item : {w.iDesktopLink, w.iStartmenuLink}) {
        const auto place =
            item == w.iDesktopLink ? shell::ShortcutPlace::Desktop : shell::ShortcutPlace::StartMenu;
        ASSERT_FALSE(item->isChecked());
        item->trigger(); // checks it
        ASSERT_TRUE(shell::shortcutExists(place, QStringLiteral("ftp-fennoxer")));
        // The shortcut must lie under cfg, which holds because SetUp pointed HOME and the XDG
        // folders there.
        EXPECT_TRUE(shell::shortcutPath(place, QStringLiteral("ftp-fennoxer")).startsWith(cfg.path()));
        QFile f(shell::shortcutPath(place, QStringLiteral("ftp-fennoxer")));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        // The Exec line must quote the path of the running test program, since that is the
        // application file path here.
        EXPECT_TRUE(text.contains(QStringLiteral("Exec=\"") + QCoreApplication::applicationFilePath() +
                                  QStringLiteral("\"")))
            << text.toStdString();
        item->trigger(); // unchecks it
        EXPECT_FALSE(shell::shortcutExists(place, QStringLiteral("ftp-fennoxer")));
    }
}

TEST_F(WindowServices, TrashButtonDeletesTheRememberedPaneSelectionElseExplains)
{
    TForm1& w = create();
    QListWidget local;
    local.setObjectName(QStringLiteral("lvLokalFiles"));
    local.setSelectionMode(QAbstractItemView::ExtendedSelection);
    prog.write(QStringLiteral("lokal/a.htm"), "a");
    prog.write(QStringLiteral("lokal/b.htm"), "b");
    local.addItems({QStringLiteral("a.htm"), QStringLiteral("b.htm")});
    // The window is pointed at this list and folder in place of its own pane, so the delete works
    // on the files written above.
    w.lvLokalFiles = &local;
    w.LokalFolder = prog.file(QStringLiteral("lokal"));
    showFocused(local);
    // Answers in call order: OK for the first explanation, Yes for the delete question, OK for the
    // second explanation.
    ScriptedAnswers answers({mres::OK, mres::Yes, mres::OK});
    // Tells ActionTrashExecute whose selection to delete; with nothing selected in it, the
    // explanation is shown.
    w.RememberedPaneControl = &local;
    w.ActionTrashExecute(); // nothing selected: the explanation
    local.item(1)->setSelected(true);
    w.ActionTrashExecute(); // asks, then b.htm goes to the trash
    EXPECT_EQ(local.count(), 1);
    EXPECT_FALSE(QFileInfo::exists(prog.file(QStringLiteral("lokal/b.htm"))));
    // The file moved to the trash folder under the data home that SetUp set, instead of being
    // removed outright.
    EXPECT_TRUE(QFileInfo::exists(cfg.file(QStringLiteral("data/Trash/files/b.htm"))));
    w.RememberedPaneControl = nullptr;
    // With no remembered pane, the explanation comes again as the third recorded message.
    w.ActionTrashExecute();
    ASSERT_EQ(answers.asked().size(), 3u);
    EXPECT_TRUE(answers.asked()[0].message.startsWith(
        QStringLiteral("Ziehen Sie Dateien oder Ordner auf dieses Symbol, um diese zu löschen.\r\r")));
    // The explanation's details end with the hint about the key combination for selecting all
    // entries.
    EXPECT_TRUE(answers.asked()[0].details.endsWith(QStringLiteral("drücken sie die Tastenkombination STRG+A")));
    EXPECT_EQ(answers.asked()[1].message, QStringLiteral("Sollen die lokalen Dateien gelöscht werden ?"));
    EXPECT_EQ(answers.asked()[2].message, answers.asked()[0].message);
}

TEST_F(WindowServices, DeletingLocalFilesKeepsTheEntryThatFailed)
{
    // Permission bits do not stop root, so the read-only folder below blocks deletion only for an
    // ordinary user.
    RUN_AS_NOBODY_WHEN_ROOT();
    TForm1& w = create();
    QListWidget local;
    local.setSelectionMode(QAbstractItemView::ExtendedSelection);
    prog.write(QStringLiteral("lokal/a.htm"), "a");
    prog.write(QStringLiteral("lokal/fest/innen.htm"), "i");
    prog.write(QStringLiteral("lokal/b.htm"), "b");
    const QString locked = prog.file(QStringLiteral("lokal/fest"));
    // The owner may read and enter fest but not write it; deleting it fails, as the error message
    // checked at the end shows.
    ASSERT_TRUE(QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner)); // a read-only folder
    // Gives write permission back when the test ends, even after a failed ASSERT, so the temporary
    // folder can be removed.
    const auto unlock = qScopeGuard(
        [&] { QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner); });
    local.addItems({QStringLiteral("a.htm"), QStringLiteral("fest"), QStringLiteral("b.htm")});
    local.selectAll();
    w.lvLokalFiles = &local;
    w.LokalFolder = prog.file(QStringLiteral("lokal"));
    showFocused(local);
    // No to the first question, Yes to the second; the error shown for fest is the third recorded
    // message.
    ScriptedAnswers answers({mres::No, mres::Yes});
    QAction* command = w.action(QStringLiteral("ActionDeleteLokal"));
    ASSERT_NE(command, nullptr);
    command->trigger(); // answered No: nothing happens
    EXPECT_EQ(local.count(), 3);
    EXPECT_TRUE(QFileInfo::exists(prog.file(QStringLiteral("lokal/a.htm"))));
    // Answered Yes: a.htm and b.htm go, while fest fails and stays in the list as its only entry.
    command->trigger();
    ASSERT_EQ(local.count(), 1);
    EXPECT_EQ(local.item(0)->text(), QStringLiteral("fest"));
    EXPECT_FALSE(QFileInfo::exists(prog.file(QStringLiteral("lokal/a.htm"))));
    EXPECT_FALSE(QFileInfo::exists(prog.file(QStringLiteral("lokal/b.htm"))));
    EXPECT_TRUE(QFileInfo::exists(prog.file(QStringLiteral("lokal/fest/innen.htm"))));
    ASSERT_EQ(answers.asked().size(), 3u);
    // The failure is reported as an error that names the folder's full path.
    EXPECT_EQ(answers.asked()[2].kind, mkError);
    EXPECT_EQ(answers.asked()[2].message, QStringLiteral("Diese Datei konnte nicht gelöscht werden:\r") + locked +
                                              QStringLiteral(" (kann nicht in den Papierkorb verschoben werden)"));
    // The failed entry leaves the command enabled.
    EXPECT_TRUE(command->isEnabled());
}

TEST_F(WindowServices, FileSearchOpensOnTheLocalFolder)
{
    qunsetenv("DBUS_SESSION_BUS_ADDRESS"); // no desktop here: our own search window
    TForm1& w = create();
    QAction* search = w.action(QStringLiteral("ActionSuchenLokal"));
    ASSERT_NE(search, nullptr);
    // F3 is the action's shortcut.
    EXPECT_EQ(search->shortcut(), QKeySequence(Qt::Key_F3));
    EXPECT_EQ(search->text(), QStringLiteral("Suchen"));
    // The action must sit in the menu whose top-level entry reads "ftp - client".
    QMenu* clientMenu = nullptr;
    for (QAction* top : w.menuBar()->actions())
        if (top->text() == QStringLiteral("ftp - client"))
            clientMenu = top->menu();
    ASSERT_NE(clientMenu, nullptr);
    EXPECT_TRUE(clientMenu->actions().contains(search));
    const QString folder = prog.file(QStringLiteral("lokal"));
    prog.write(QStringLiteral("lokal/seite.htm"), "s");
    w.LokalFolder = folder;
    search->trigger();
    // The search window is a child of the main window, found by its type.
    auto* window = w.findChild<TFindFilesWindow*>();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Dateien suchen"));
    EXPECT_EQ(window->edFolder->text(), folder);
    // A search in the folder holding one file lists exactly that file, by name in column 0.
    window->btnSearch->click();
    ASSERT_EQ(window->lvFound->topLevelItemCount(), 1);
    EXPECT_EQ(window->lvFound->topLevelItem(0)->text(0), QStringLiteral("seite.htm"));
    EXPECT_TRUE(search->isEnabled());
    window->close();
}

TEST_F(WindowServices, WikiAddressCarriesTheMajorVersion)
{
    // The wiki address ends in "?ver=" followed by the text GetFileVersionText gives for the
    // argument 1.
    EXPECT_TRUE(TForm1::WikiUrl().endsWith(QStringLiteral("?ver=") + GetFileVersionText(1)));
}

} // namespace
