// The menu "Datensicherung" in the main window offscreen: the
// configuration backup and its restore (with the restart of the program),
// and the file backup dialog writing a ZIP archive or a self-extracting
// program from the open project's file list.
#include "CraftedZip.h"
#include "FileBoxAnswer.h"
#include "FullDisk.h"
#include "ProgramFolderRun.h"
#include "ProgramRun.h"
#include "TempDir.h"

#include "dialogs/FennoxerSichern.h"
#include "dialogs/ModalAnswers.h"
#include "mainwindow/MainWindow.h"
#include "platform/Registry.h"
#include "projects/ConfigBackup.h"
#include "projects/Folders.h"
#include "projects/ProjectArchives.h"
#include "projects/GeneralTools.h"
#include "projects/ProjectList.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QTabWidget>
#include <QTest>
#include <QScopeGuard>
#include <QThread>

#include <cstdio>

namespace {

// Thin wrapper so each call reads the same: the file dialog handed in is answered with this path
// through ChooseFileInBox.
void chooseFile(QDialog& d, const QString& path)
{
    ChooseFileInBox(d, path);
}

// Result of an external tool. The exit code and everything the tool printed are kept together, so
// a failed expectation can show the output.
struct Tool {
    // Stays -1 unless runTool fills it from the program's result.
    int exitCode = -1;
    QByteArray out;
};

Tool runTool(const QString& program, const QStringList& args)
{
    const ProgramResult r = RunProgram(program, args);
    // Standard output comes first and standard error is appended after it, so the two streams are
    // not interleaved in time order.
    return {r.exitCode, r.out + r.err};
}

// Fixture with a program folder, a private configuration folder and a one-project site of four
// files, opened in a real main window before each test. Tests drive the window's menu, answer its
// boxes and dialogs through scripted answers, and compare the produced archives with the original
// bytes.
class WindowBackup : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Pointing the XDG folders at a temporary folder keeps the registry and settings that the
        // window writes out of the user's own configuration.
        qputenv("XDG_CONFIG_HOME", cfg.path().toLocal8Bit());
        qputenv("XDG_DATA_HOME", (cfg.path() + QStringLiteral("/data")).toLocal8Bit());
        // The trailing slash matters, since ProgramFolder() is later joined directly with file
        // names such as the restore archive's.
        SetProgramFolder(prog.path() + QLatin1Char('/'));
        // root ends in a slash as well, because each file path below is root + name and the
        // settings store gets it verbatim.
        root = prog.path() + QStringLiteral("/site/");
        // A fixed seed of 7 makes the 400000 bytes the same in every run, so a failed comparison
        // can be repeated.
        QByteArray big(400000, Qt::Uninitialized);
        QRandomGenerator gen(7);
        for (char& c : big)
            c = char(gen.bounded(256));
        // The four files are a plain page, a large binary with a space and a non-ASCII letter in
        // its name, an empty file and a file two folders deep. The empty one must survive the
        // archive as a listed, zero-length entry.
        files = {{QStringLiteral("index.html"), "<html>Start</html>\n"},
                 {QStringLiteral("bilder/große Datei.bin"), big},
                 {QStringLiteral("css/leer.css"), QByteArray()},
                 {QStringLiteral("css/sub/site.css"), QByteArray(30000, 'c')}};
        for (const auto& [name, content] : files) {
            const QString path = root + name;
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        // Written before the window exists, so its first idle pass finds Alpha with its root and
        // the change check, listed as the only project with the value "false".
        ProjectArchives archives;
        ArchiveSettingsStore store(archives);
        ASSERT_TRUE(store.write(QStringLiteral("Alpha"), ("root=" + root + "\r\ncbPruefen=True\r\n").toUtf8()));
        Registry::currentUser().writeString(kProjectListKey, QStringLiteral("Alpha"), QStringLiteral("false"));
        window = std::make_unique<TForm1>();
        ASSERT_TRUE(window->FormCreate());
        window->show();
        window->ApplicationEvents1Idle(); // opens the project with the change check
        // Four entries show that the idle pass opened Alpha and listed every file below root,
        // including the empty one and the one in css/sub.
        ASSERT_EQ(window->fileList().Count(), int(files.size()));
        // Any boxes shown while opening are counted here, so asked() and the tests' counts start
        // at zero after SetUp.
        boxesAtStart = asked().size();
    }
    // The boxes shown since the window was opened.
    std::vector<ScriptedAnswers::Asked> asked() const
    {
        // Copies only the entries recorded after boxesAtStart. With boxesAtStart at 2 and five
        // recorded boxes, asked() holds the last three.
        return {boxes.asked().begin() + qsizetype(boxesAtStart), boxes.asked().end()};
    }
    void TearDown() override
    {
        // The window goes first, while the program folder is still set. The TestDir members are
        // destroyed after TearDown returns.
        window.reset();
        SetProgramFolder(QString());
    }
    void expectSiteIn(const QString& folder)
    {
        // Each file is read from the folder plus its relative name and compared byte for byte. The
        // ASSERT ends only this helper, at the first missing file, while differing content is
        // reported for each file.
        for (const auto& [name, content] : files) {
            QFile f(folder + QLatin1Char('/') + name);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
            EXPECT_TRUE(f.readAll() == content) << name.toStdString();
        }
    }
    // Opens the file backup from its menu item; `onDialog` answers it.
    void runFileBackup(const std::function<void(TfrmSichern&)>& onDialog, std::vector<ScriptedDialogs::Handler> more = {})
    {
        // The action is found by object name, not by text. If several actions had that name, the
        // last one would be used.
        QAction* item = nullptr;
        for (QAction* a : window->iDaten->actions())
            if (a->objectName() == QLatin1String("ActionSichern"))
                item = a;
        ASSERT_NE(item, nullptr);
        // A disabled item would make trigger() do nothing, and the handlers below would never run.
        ASSERT_TRUE(item->isEnabled());
        // The first dialog shown must be the backup dialog itself. The handlers in `more` follow
        // it, such as the file dialog the backup opens for the target name.
        std::vector<ScriptedDialogs::Handler> handlers{[&](QDialog& d) { onDialog(static_cast<TfrmSichern&>(d)); }};
        for (auto& h : more)
            handlers.push_back(std::move(h));
        // The scripted dialogs answer only while this object lives, so it is created before the
        // trigger and lasts through the check after it.
        ScriptedDialogs dialogs(std::move(handlers));
        item->trigger();
        // value(0) yields an empty string when no dialog was shown, so the check fails cleanly.
        // The ASSERT returns only from this helper; the calling test goes on with its own checks.
        ASSERT_EQ(dialogs.asked().value(0), QStringLiteral("   Datensicherungs Tool ftp-fennoxer"));
    }

    // Program folder of the window, where "Sicherung" and the stub live. cfg holds the XDG
    // folders, and side is an empty folder for unpacking archives.
    TestDir prog;
    TestDir cfg;
    TestDir side;
    QString root;
    std::vector<std::pair<QString, QByteArray>> files;
    // Answers every message box with OK unless a test pushes another answer. Being declared before
    // window, it is destroyed after it.
    ScriptedAnswers boxes{{}, mres::OK};
    size_t boxesAtStart = 0;
    // Declared last, so it is destroyed first among the members, before the scripted answers and
    // the folders.
    std::unique_ptr<TForm1> window;
};

} // namespace

TEST_F(WindowBackup, ZipBackupOfTheFileListIsReadByInfoZipWithEveryFileIdentical)
{
    // The Sicherung folder must not exist yet, so the test also shows that the backup creates it.
    EXPECT_TRUE(window->iDaten->menuAction()->isVisible());
    EXPECT_EQ(window->iDaten->title(), QStringLiteral("Datensicherung"));
    EXPECT_FALSE(QFileInfo::exists(prog.file(QStringLiteral("Sicherung"))));
    QString chosenFolder;
    QStringList totals;
    int lastTotal = -1;
    runFileBackup(
        [&](TfrmSichern& d) {
            EXPECT_EQ(d.PageControl1->tabText(0), QStringLiteral("Sichern aller Homepage-Dateien des Projekts : Alpha"));
            EXPECT_TRUE(d.PageControl1->isTabVisible(0));
            EXPECT_FALSE(d.PageControl1->isTabVisible(1));
            EXPECT_FALSE(d.rbExe->isEnabled()); // no stub in this program folder
            EXPECT_TRUE(d.rbZip->isChecked());
            // Records the last value the total bar reports; a final value of 100 means the bar was
            // driven to the end.
            QObject::connect(d.pbTotal, &QProgressBar::valueChanged, [&](int v) { lastTotal = v; });
            // click() runs the whole backup before it returns, including the file dialog handled
            // below, so the label can be read right after it.
            d.Button1->click();
            totals << d.Label1->text();
            // After a finished backup the dialog is on the second page, with tab 2 shown and tab 1
            // hidden.
            EXPECT_EQ(d.PageControl1->currentWidget(), d.TabSheet2);
            EXPECT_TRUE(d.PageControl1->isTabVisible(2));
            EXPECT_FALSE(d.PageControl1->isTabVisible(1));
            EXPECT_TRUE(d.Label5->text().startsWith(QStringLiteral("4  Dateien der Dateiliste wurden gesichert.")))
                << d.Label5->text().toStdString();
            d.ButtonClose->click();
        },
        {[&](QDialog& d) {
            chosenFolder = static_cast<QFileDialog&>(d).directory().absolutePath();
            // The name is given with .txt, yet the checks below expect backup.zip: the extension
            // is replaced by that of the chosen format.
            chooseFile(d, prog.file(QStringLiteral("Sicherung/backup.txt")));
        }});
    // The file dialog opened in the program folder's Sicherung subfolder.
    EXPECT_EQ(chosenFolder, QDir(prog.file(QStringLiteral("Sicherung"))).absolutePath());
    EXPECT_EQ(totals, QStringList{QStringLiteral("Total 4 Dateien")});
    EXPECT_EQ(lastTotal, 100);
    const QString zip = prog.file(QStringLiteral("Sicherung/backup.zip"));
    // Only the archive is there; no temporary file or .txt file may be left next to it.
    EXPECT_EQ(FilesBelow(prog.file(QStringLiteral("Sicherung"))), QStringList{QStringLiteral("backup.zip")});
    // unzip -t checks every entry's CRC without writing anything; exit code 0 means no error was
    // found.
    const Tool test = runTool(QStringLiteral("unzip"), {QStringLiteral("-t"), zip});
    EXPECT_EQ(test.exitCode, 0) << test.out.toStdString();
    const Tool unpacked = runTool(QStringLiteral("unzip"), {QStringLiteral("-q"), zip, QStringLiteral("-d"), side.path()});
    EXPECT_EQ(unpacked.exitCode, 0) << unpacked.out.toStdString();
    QStringList expected;
    for (const auto& [name, content] : files)
        expected << name;
    // The expected names are sorted before being compared with FilesBelow, because the list
    // comparison counts order.
    expected.sort();
    EXPECT_EQ(FilesBelow(side.path()), expected);
    // Byte comparison of the unpacked tree with the originals, including the 400000 random bytes
    // and the empty file.
    expectSiteIn(side.path());
}

TEST_F(WindowBackup, SelfExtractingBackupRunsInAnEmptyFolderAndInfoZipReadsIt)
{
    // With a readable stub named sfx32pro.bin in the program folder, the EXE option becomes
    // available; in the first test it stayed disabled.
    ASSERT_TRUE(QFile::copy(BuiltSfxStub(), prog.file(QStringLiteral("sfx32pro.bin"))));
    runFileBackup(
        [&](TfrmSichern& d) {
            ASSERT_TRUE(d.rbExe->isEnabled());
            d.rbExe->setChecked(true);
            d.Button1->click();
            EXPECT_EQ(d.PageControl1->currentWidget(), d.TabSheet2);
            d.ButtonClose->click();
        },
        {[&](QDialog& d) {
            // Once the self-extracting format is chosen, the file dialog's first filter offers the
            // .run extension.
            EXPECT_TRUE(static_cast<QFileDialog&>(d).nameFilters().value(0).contains(QStringLiteral("*.run")));
            chooseFile(d, prog.file(QStringLiteral("Sicherung/site.run")));
        }});
    EXPECT_EQ(FilesBelow(prog.file(QStringLiteral("Sicherung"))), QStringList{QStringLiteral("site.run")});
    const QString program = prog.file(QStringLiteral("Sicherung/site.run"));
    // The result must carry the executable permission, since it is run directly below.
    EXPECT_TRUE(QFileInfo(program).isExecutable());
    // The program is the stub followed by zip data. unzip finds the archive behind the prefix and
    // tests it.
    const Tool test = runTool(QStringLiteral("unzip"), {QStringLiteral("-t"), program});
    EXPECT_EQ(test.exitCode, 0) << test.out.toStdString();

    // A copy alone in a new folder shows that the program needs nothing from the program folder.
    const QString alone = side.file(QStringLiteral("leer/site.run"));
    QDir().mkpath(QFileInfo(alone).absolutePath());
    ASSERT_TRUE(QFile::copy(program, alone));
    // Run without arguments, it prints a line naming the project and writes the files into its own
    // folder.
    const Tool run = runTool(alone, {});
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("Wiederherstellen: Alpha")) << run.out.toStdString();
    expectSiteIn(side.file(QStringLiteral("leer")));
    // Four files plus the program itself: nothing else is extracted or left behind.
    EXPECT_EQ(FilesBelow(side.file(QStringLiteral("leer"))).size(), int(files.size()) + 1);
}

TEST_F(WindowBackup, FailedSelfExtractorBuildKeepsTheZipAndSaysSo)
{
    // A stub that cannot be read.
    ASSERT_TRUE(QDir().mkpath(prog.file(QStringLiteral("sfx32pro.bin"))));
    runFileBackup(
        [&](TfrmSichern& d) {
            d.rbExe->setChecked(true);
            d.Button1->click();
            EXPECT_EQ(d.PageControl1->currentWidget(), d.TabSheet2);
            d.ButtonClose->click();
        },
        {[&](QDialog& d) { chooseFile(d, prog.file(QStringLiteral("Sicherung/site.run"))); }});
    // The zip written before the stub step is kept under .zip instead of the chosen .run, and no
    // .run file is left.
    EXPECT_EQ(FilesBelow(prog.file(QStringLiteral("Sicherung"))), QStringList{QStringLiteral("site.zip")});
    // Exactly one box: the failure. Its message names the kept zip, and its details name the stub.
    ASSERT_EQ(asked().size(), 1u);
    EXPECT_TRUE(asked()[0].message.contains(QStringLiteral("konnte nicht erstellt werden")));
    EXPECT_TRUE(asked()[0].message.contains(QStringLiteral("site.zip")));
    EXPECT_TRUE(asked()[0].details.contains(QStringLiteral("sfx32pro.bin")));
    // The kept zip is complete and passes unzip's test.
    EXPECT_EQ(runTool(QStringLiteral("unzip"), {QStringLiteral("-t"), prog.file(QStringLiteral("Sicherung/site.zip"))}).exitCode, 0);
}

TEST_F(WindowBackup, CancelWhilePackingKeepsTheEarlierBackupOfThatName)
{
    const QString zip = prog.file(QStringLiteral("Sicherung/alt.zip"));
    // A first, finished backup creates alt.zip, whose bytes the cancelled run below must leave
    // alone.
    runFileBackup([&](TfrmSichern& d) {
        d.Button1->click();
        d.ButtonClose->click();
    }, {[&](QDialog& d) { chooseFile(d, zip); }});
    // The result of open is not checked; a missing file reads as empty, and the next assertion
    // catches that.
    const QByteArray earlier = [&] { QFile f(zip); f.open(QIODevice::ReadOnly); return f.readAll(); }();
    ASSERT_FALSE(earlier.isEmpty());

    int result = -1;
    bool clicked = false;
    runFileBackup([&](TfrmSichern& d) {
        // The user clicks "Abbrechen" once the total bar has moved.
        QObject::connect(d.pbTotal, &QProgressBar::valueChanged, &d, [&](int v) {
            if (v > 0 && v < 100 && !clicked) {
                clicked = true;
                d.Button2->click();
            }
        });
        d.Button1->click();
        // The cancelled run ends on the fourth page, and the dialog's result is read before the
        // handler returns.
        EXPECT_EQ(d.PageControl1->currentWidget(), d.TabSheet4);
        result = d.result();
    }, {[&](QDialog& d) { chooseFile(d, zip); }});
    EXPECT_TRUE(clicked);
    EXPECT_EQ(result, int(QDialog::Rejected));
    const QByteArray after = [&] { QFile f(zip); f.open(QIODevice::ReadOnly); return f.readAll(); }();
    // Byte equality with the earlier archive: the cancelled run did not overwrite alt.zip.
    EXPECT_TRUE(after == earlier);
    // No partial archive or temporary file is left beside it either.
    EXPECT_EQ(FilesBelow(prog.file(QStringLiteral("Sicherung"))), QStringList{QStringLiteral("alt.zip")});
    EXPECT_TRUE(asked().empty()); // a cancel is no failure
}

TEST_F(WindowBackup, EmptyListSaysSoWithoutTheSaveDialog)
{
    // The dialog is built directly rather than from the menu, and BackupFiles is called on it.
    TfrmSichern d;
    // Records every dialog opened while it lives. An empty record afterwards means the save dialog
    // never opened.
    ScriptedDialogs dialogs;
    d.BackupFiles();
    // The message box is taken from the fixture's answers, counted from boxesAtStart.
    ASSERT_EQ(asked().size(), 1u);
    EXPECT_EQ(asked()[0].message, QStringLiteral("Keine Dateien in der Dateiliste"));
    EXPECT_TRUE(dialogs.asked().isEmpty());
}

TEST_F(WindowBackup, ConfigurationBackupFromTheMenuAndTheRestoreQuestions)
{
    // Both actions are looked up by name and must belong to the Datensicherung menu.
    QAction* backup = window->action(QStringLiteral("ActionBackupAcc"));
    QAction* restore = window->action(QStringLiteral("ActionRestore"));
    ASSERT_TRUE(window->iDaten->actions().contains(backup));
    ASSERT_TRUE(window->iDaten->actions().contains(restore));
    EXPECT_EQ(backup->text(), QStringLiteral("Speichern der Konfiguration und aller Projekte"));
    EXPECT_EQ(restore->text(), QStringLiteral("Wiederherstellen der Konfiguration und aller Projekte"));

    // No backup yet: the restore names the missing file and changes nothing.
    restore->trigger();
    // Exactly one box; its message uses \r as the line break.
    ASSERT_EQ(asked().size(), 1u);
    EXPECT_TRUE(asked()[0].message.startsWith(
        QStringLiteral("Im Ordner der ftp-fennoxer\r\rfehlt die Sicherungsdatei Restore.zip !")));
    // The box is shown with a seconds value of 0.
    EXPECT_EQ(asked()[0].seconds, 0);

    ASSERT_TRUE(backup->isEnabled());
    // The backup writes Restore.zip into the program folder and reports it in a second box, whose
    // text embeds ProgramFolder() between \r\r breaks.
    backup->trigger();
    ASSERT_EQ(asked().size(), 2u);
    const QString info = asked()[1].message;
    EXPECT_TRUE(info.startsWith(QStringLiteral("Im Programmordner des ftp-fennoxer\r\r") + ProgramFolder() +
                                QStringLiteral("\r\rwurde die Datei <b>Restore.zip</b> erstellt.")))
        << info.toStdString();
    EXPECT_TRUE(info.endsWith(QStringLiteral("<b>Wiederherstellen der Konfiguration u. aller Projekte</b>\r\r")));
    // Reading the archive back: each project contributes its settings archive and file list
    // archive under Config/<project>/, and the registry export is included too.
    ZipComponent reader;
    reader.ZipName = prog.file(kRestoreArchiveName);
    reader.ReadZip();
    EXPECT_TRUE(reader.Entries.contains(QStringLiteral("Config/Alpha/projekt.zip")));
    EXPECT_TRUE(reader.Entries.contains(QStringLiteral("Config/Alpha/dateien.zip")));
    EXPECT_TRUE(reader.Entries.contains(kRegistryExportName));

    // No to the question: nothing changes (the list was saved first).
    Registry::currentUser().writeString(kProjectListKey, QStringLiteral("Alpha"), QStringLiteral("true"));
    // Queues a single No for the next box; later boxes fall back to OK.
    boxes.push(mres::No);
    restore->trigger();
    ASSERT_EQ(asked().size(), 3u);
    EXPECT_TRUE(asked()[2].message.startsWith(
        QStringLiteral("<b>Alle aktuellen Einstellungen und alle Projekte werden überschrieben</b>")));
    // The backup was made with the value "false", so the value "true" still being here shows that
    // nothing was restored.
    EXPECT_EQ(Registry::currentUser().readString(kProjectListKey, QStringLiteral("Alpha")), QStringLiteral("true"));
    // There was no restart either: the window is still shown.
    EXPECT_TRUE(window->isVisible());
}

// The restore runs in a child process of this test program (it ends its
// process); the child's restart starts this test program once more, which
// records that it came and how.
TEST(WindowRestore, RestoreIntoAnEmptiedProgramFolderRestartsWithExitCode2)
{
    // This variable is empty in the test run itself. The parent sets it for the child, and the
    // instance started by the restart sees it again.
    const QString childFolder = qEnvironmentVariable("FENNOXER_RESTORE_FOLDER");
    if (!childFolder.isEmpty()) {
        const QString folder = AddTrailingSlash(childFolder);
        QFile marker(folder + QStringLiteral("instances.txt"));
        // Whether the marker file existed before this write tells the first child from the
        // restarted instance. Each instance appends one line.
        const bool restarted = marker.exists();
        marker.open(QIODevice::Append);
        // The line holds the arguments after the program path, joined with commas, then "|" and
        // the working folder. For the child it reads "Restore-Probe,zwei Teile|<work folder>".
        marker.write((QCoreApplication::arguments().mid(1).join(QLatin1Char(',')) + QStringLiteral("|") +
                      QDir::currentPath() + QStringLiteral("\n")).toUtf8());
        marker.close();
        // The restarted instance only records itself and passes; it must not restore a second
        // time.
        if (restarted)
            return; // the new instance
        SetProgramFolder(folder);
        // Every box's text goes to the output, which outlives the restart.
        struct PrintedAnswers : ScriptedAnswers {
            // Yes to every box, so the restore's question is answered and the restore goes ahead.
            PrintedAnswers() : ScriptedAnswers({}, mres::Yes) {}
            int taskMessageDlg(const QString& message, int kind, int buttons, int seconds,
                               const QString& details) override
            {
                // Flushed at once, because the process may end inside the restore before the stdio
                // buffers are written.
                std::fprintf(stdout, "Box: %s\n", message.toUtf8().constData());
                std::fflush(stdout);
                return ScriptedAnswers::taskMessageDlg(message, kind, buttons, seconds, details);
            }
        } answers;
        TForm1 window;
        ASSERT_TRUE(window.FormCreate());
        // An idle pass as in the fixture, so the window is fully started before the menu is used.
        window.ApplicationEvents1Idle();
        QAction* restore = window.action(QStringLiteral("ActionRestore"));
        ASSERT_TRUE(restore->isEnabled()); // no project is needed for it
        // A successful restore ends this process, so control never comes back here.
        restore->trigger();
        ADD_FAILURE() << "the restore did not restart the program";
        return;
    }

    // From here on this is the parent. It builds two projects, backs them up, empties the program
    // folder and runs the child against it.
    TestDir prog;
    TestDir cfg;
    TestDir work;
    const QString folder = prog.path() + QLatin1Char('/');
    qputenv("XDG_CONFIG_HOME", cfg.path().toLocal8Bit());
    SetProgramFolder(folder);
    const auto reset = qScopeGuard([] { SetProgramFolder({}); });
    ProjectArchives archives;
    ArchiveSettingsStore store(archives);
    // Alpha and Beta each get settings and a file list archive; in the project list Alpha is
    // marked "true" and Beta "false".
    for (const QString& name : {QStringLiteral("Alpha"), QStringLiteral("Beta")}) {
        ASSERT_TRUE(store.write(name, ("root=" + prog.path() + "/" + name + "\r\nurl=" + name + ".example.org\r\n").toUtf8()));
        archives.ZipBuffer.write("Liste " + name.toUtf8());
        ASSERT_TRUE(archives.WriteFileListArchive(name));
        Registry::currentUser().writeString(kProjectListKey, name, name == QLatin1String("Alpha") ? QStringLiteral("true") : QStringLiteral("false"));
    }
    Registry::currentUser().writeString(QStringLiteral("Software\\Nuvik\\Fennoxer\\MRUdns"), QStringLiteral("0"),
                                        QStringLiteral("ftp.example.org"));
    // Beta's list in the backup is a text that only carries the name.
    const QByteArray betaList = prog.read(QStringLiteral("Config/Beta/dateien.zip"));
    // The good list is read first, then Beta's file is replaced on disk, so the backup below
    // carries a broken archive for Beta.
    prog.write(QStringLiteral("Config/Beta/dateien.zip"), "Dies ist kein Archiv, nur ein Text: 41 B\n");
    QString error;
    ASSERT_TRUE(WriteConfigBackup(folder, kDefaultBackupPassword, Registry::currentUser(), error)) << error.toStdString();
    QStringList before = FilesBelow(prog.file(QStringLiteral("Config")));
    // Four files: projekt.zip and dateien.zip for each of the two projects.
    ASSERT_EQ(before.size(), 4);
    const QByteArray betaSettings = prog.read(QStringLiteral("Config/Beta/projekt.zip"));

    // Emptied: only the backup, Beta's good list and newer settings of
    // Alpha stay; the registry is gone too.
    QDir(prog.file(QStringLiteral("Config"))).removeRecursively();
    QFile::remove(Registry::defaultFilePath());
    // Beta's good list is put back, so the restore must not replace it with the broken copy from
    // the backup.
    prog.write(QStringLiteral("Config/Beta/dateien.zip"), betaList);
    // Alpha's settings are now newer than the backup, and the restore must keep them aside as
    // .bkk.
    ASSERT_TRUE(store.write(QStringLiteral("Alpha"), "url=jetzt.example.org\r\n"));

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("FENNOXER_RESTORE_FOLDER"), prog.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), cfg.path());
    // The child's runtime folder is placed in the temporary tree as well.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), work.path());
    // Through the environment, so that the restarted instance runs this
    // test alone too; the argument must come back unchanged.
    env.insert(QStringLiteral("GTEST_FILTER"), QStringLiteral("WindowRestore.RestoreIntoAnEmptiedProgramFolderRestartsWithExitCode2"));
    child.setProcessEnvironment(env);
    // The working folder is checked later to make sure it comes back unchanged in the restarted
    // instance.
    child.setWorkingDirectory(work.path());
    // Into a file: the new instance writes there too after the child ended.
    child.setProcessChannelMode(QProcess::MergedChannels);
    // Both instances write their output into this same file.
    child.setStandardOutputFile(prog.file(QStringLiteral("output.txt")));
    // The second argument holds a space, so it shows that the restart passes each argument as a
    // single one.
    const QStringList args{QStringLiteral("Restore-Probe"), QStringLiteral("zwei Teile")};
    child.start(QCoreApplication::applicationFilePath(), args);
    ASSERT_TRUE(child.waitForFinished(60000));
    const QByteArray output = prog.read(QStringLiteral("output.txt"));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    // Exit code 2 tells the restart path from a plain end. On failure the output is shown.
    EXPECT_EQ(child.exitCode(), 2) << output.toStdString();

    // The new instance came with the same command line and working folder.
    QElapsedTimer t;
    t.start();
    QStringList instances;
    // The restarted instance runs after the child has ended, so its line may appear later. The
    // file is polled every 100 ms for up to 30 s.
    while (t.elapsed() < 30000) {
        instances = QString::fromUtf8(prog.read(QStringLiteral("instances.txt"))).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        if (instances.size() >= 2)
            break;
        QThread::msleep(100);
    }
    ASSERT_EQ(instances.size(), 2) << prog.read(QStringLiteral("output.txt")).toStdString();
    // The same line twice: the arguments and the working folder came back unchanged.
    EXPECT_EQ(instances[1], instances[0]);
    EXPECT_EQ(instances[0], args.join(QLatin1Char(',')) + QStringLiteral("|") + QDir(work.path()).absolutePath());

    // The restored tree is the one that was backed up, plus the kept copy of Alpha's newer
    // settings.
    before << QStringLiteral("Alpha/projekt.zip.bkk");
    before.sort();
    EXPECT_EQ(FilesBelow(prog.file(QStringLiteral("Config"))), before);
    // Beta's settings are back byte for byte.
    EXPECT_EQ(prog.read(QStringLiteral("Config/Beta/projekt.zip")), betaSettings);
    // The broken list was named and replaced nothing; Alpha's newer
    // settings are the backup of the restored ones.
    EXPECT_TRUE(output.contains("Box: Diese Archive aus <b>Restore.zip</b> lassen sich mit dem Namen ihres Projekts"))
        << output.toStdString();
    // The broken list's path appears in the printed box text, followed by its reason.
    EXPECT_TRUE(output.contains("Config/Beta/dateien.zip: ")) << output.toStdString();
    // Beta's good list is kept; the broken archive from the backup was not written over it.
    EXPECT_EQ(prog.read(QStringLiteral("Config/Beta/dateien.zip")), betaList);
    // Alpha's settings are the backed-up ones again, root and url included.
    EXPECT_EQ(store.read(QStringLiteral("Alpha")).value_or(QByteArray()), QByteArray("root=" + prog.path().toUtf8() + "/Alpha\r\nurl=Alpha.example.org\r\n"));
    {
        QByteArray kept;
        QString why;
        // The .bkk file is still a readable project archive for Alpha and holds the newer
        // settings.
        EXPECT_TRUE(ProjectArchives::ReadArchiveFile(prog.file(QStringLiteral("Config/Alpha/projekt.zip.bkk")),
                                                     QStringLiteral("Alpha"), kept, why)) << why.toStdString();
        EXPECT_EQ(kept, QByteArray("url=jetzt.example.org\r\n"));
    }
    // The registry file was removed before the child ran, so a new Registry read from the default
    // file shows only what the child wrote.
    Registry fresh(Registry::defaultFilePath());
    EXPECT_EQ(fresh.readString(kProjectListKey, QStringLiteral("Alpha")), QStringLiteral("true"));
    EXPECT_EQ(fresh.readString(kProjectListKey, QStringLiteral("Beta")), QStringLiteral("false"));
    EXPECT_EQ(fresh.readString(QStringLiteral("Software\\Nuvik\\Fennoxer\\MRUdns"), QStringLiteral("0")),
              QStringLiteral("ftp.example.org"));
    // The registry export taken from the backup does not remain in the program folder.
    EXPECT_FALSE(QFileInfo::exists(prog.file(kRegistryExportName)));
}

// A backup whose project archive unpacks to far more than it declares, or
// declares more than the limit or the free space: the restore from the menu
// writes no more than an entry declares, refuses the others before writing,
// changes nothing, says why and does not restart. The program folder is a
// 64 MB file system, so an extraction without bounds would end in a full
// disk rather than with these reasons.
TEST(WindowRestore, OversizedEntriesAreRefusedWithinBoundedDiskAndSaySo)
{
    // 64 << 20 bytes is 64 MB, smaller than every entry's real or declared size.
    FullDisk disk(qint64(64) << 20);
    if (!disk.mounted())
        GTEST_SKIP() << "the small program folder needs a tmpfs mount (root)";
    TestDir cfg;
    qputenv("XDG_CONFIG_HOME", cfg.path().toLocal8Bit());
    qputenv("XDG_DATA_HOME", (cfg.path() + QStringLiteral("/data")).toLocal8Bit());
    // The program folder sits on the small file system, so Restore.zip and the extraction target
    // share its space.
    SetProgramFolder(disk.path() + QLatin1Char('/'));
    const auto reset = qScopeGuard([] { SetProgramFolder({}); });
    {
        ProjectArchives archives;
        ArchiveSettingsStore store(archives);
        QDir().mkpath(disk.file(QStringLiteral("site")));
        ASSERT_TRUE(store.write(QStringLiteral("web"),
                                ("root=" + disk.file(QStringLiteral("site")) + "/\r\nurl=jetzt.example.org\r\n").toUtf8()));
    }
    Registry::currentUser().writeString(kProjectListKey, QStringLiteral("web"), QStringLiteral("true"));
    const QString settings = disk.file(QStringLiteral("Config/web/projekt.zip"));
    const auto readSettings = [&] {
        QFile f(settings);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    // These are the settings bytes that every failed restore must leave unchanged.
    const QByteArray before = readSettings();

    // 3 << 30 bytes of zeros is 3 GiB, compressed to a small stream; 128 << 20 bytes is 128 MB,
    // twice the size of the file system.
    const crafted::Deflated bomb = crafted::deflatedZeros(quint64(3) << 30);
    const crafted::Deflated large = crafted::deflatedZeros(quint64(128) << 20);
    const QByteArray name = "Config/web/projekt.zip";
    // Each case has a name for the trace, an archive with one entry at the project's settings
    // path, and a text the box details must contain. The first case declares 3 GiB, above the 1024
    // MB limit. The second declares 1 MB (1 << 20) but unpacks to 3 GiB. The third declares 128
    // MB, within the limit but beyond the free space.
    const struct Case {
        const char* what;
        QByteArray zip;
        QString reason;
    } cases[] = {
        {"declares 3 GiB", crafted::singleEntryZip(name, bomb, quint32(bomb.size)),
         QStringLiteral("das Archiv ist beschädigt (größer als 1024 MB)")},
        {"declares 1 MB, holds 3 GiB", crafted::singleEntryZip(name, bomb, 1u << 20),
         QStringLiteral("kann nicht entpackt werden: das Archiv ist beschädigt")},
        {"declares more than is free", crafted::singleEntryZip(name, large, quint32(large.size)),
         QStringLiteral("kein Platz mehr auf dem Datenträger (der Eintrag braucht 128 MB, frei sind ")},
    };
    // Yes answers the restore's question, so each case reaches the extraction.
    ScriptedAnswers answers({}, mres::Yes);
    TForm1 window;
    ASSERT_TRUE(window.FormCreate());
    window.ApplicationEvents1Idle();
    QAction* restore = window.action(QStringLiteral("ActionRestore"));
    ASSERT_TRUE(restore->isEnabled());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case overwrites Restore.zip with its crafted archive.
        QFile backup(disk.file(kRestoreArchiveName));
        ASSERT_TRUE(backup.open(QIODevice::WriteOnly));
        ASSERT_EQ(backup.write(c.zip), c.zip.size());
        backup.close();
        // The box count before the trigger lets the check after it show that a new box appeared.
        const size_t shown = answers.asked().size();
        restore->trigger();
        ASSERT_GT(answers.asked().size(), shown);
        const ScriptedAnswers::Asked& box = answers.asked().back();
        EXPECT_EQ(box.kind, mkError);
        EXPECT_EQ(box.message, QStringLiteral("Die Wiederherstellung aus <b>Restore.zip</b> ist fehlgeschlagen; "
                                              "das Programm wird nicht neu gestartet."));
        EXPECT_TRUE(box.details.contains(c.reason)) << box.details.toStdString();
        // The settings and the project list are exactly as before the trigger.
        EXPECT_EQ(readSettings(), before);
        EXPECT_EQ(Registry::currentUser().readString(kProjectListKey, QStringLiteral("web")), QStringLiteral("true"));
        // No hidden working folder named .Wiederherstellung-* remains on the disk after a refusal.
        EXPECT_TRUE(QDir(disk.path()).entryList({QStringLiteral(".Wiederherstellung-*")},
                                                QDir::Dirs | QDir::Hidden).isEmpty());
    }
}

// The built program: an instance started by a restart waits for the ending
// instance's guard instead of handing its start over and ending.
TEST(ProgramRestart, RestartedInstanceWaitsForTheEndingOne)
{
    TempProgramFolder pf;
    QProcess first;
    pf.start(first);
    QByteArray seen;
    // The first instance must be fully running, and report that it waits, before the second one
    // starts.
    ASSERT_TRUE(TempProgramFolder::waitForOutput(first, seen, "Instanz wartet")) << seen.constData();

    QProcess next;
    QProcessEnvironment env = pf.environment();
    // The first instance's process id marks the second as started by a restart of it.
    env.insert(QStringLiteral("FENNOXER_RESTARTED_FROM"), QString::number(first.processId()));
    next.setProcessEnvironment(env);
    next.setWorkingDirectory(pf.root());
    next.start(pf.exe());
    ASSERT_TRUE(next.waitForStarted(10000));
    // Still running after 1.5 s: the second instance waits instead of handing its start to the
    // running one and ending.
    EXPECT_FALSE(next.waitForFinished(1500)); // waiting, not handing over
    QByteArray nextSeen = next.readAllStandardError();
    EXPECT_FALSE(nextSeen.contains("Mutex existiert")) << nextSeen.constData();

    // Ending the first instance with exit code 0 releases its guard. Only then does the second go
    // on to report that it waits and run FormCreate.
    EXPECT_EQ(TempProgramFolder::end(first, seen), 0);
    EXPECT_TRUE(TempProgramFolder::waitForOutput(next, nextSeen, "Instanz wartet")) << nextSeen.constData();
    EXPECT_TRUE(nextSeen.contains("FormCreate"));
    EXPECT_EQ(TempProgramFolder::end(next, nextSeen), 0);
}
