// The project manager's commands on whole projects, driven as a user would:
// the wizard makes a project, which is stored, copied, renamed and deleted;
// the registry values, the project folders and the settings archives
// follow each step.

#include "FullDisk.h"
#include "ManagerFixture.h"

#include "dialogs/FennoxerFirstProject.h"
#include "projects/PasswordScrambler.h"
#include "projects/ProjectRenameJournal.h"
#include "projects/UiServices.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>

#include <functional>
#include <map>

namespace {

QString settingOf(const QString& text, const QString& key)
{
    for (const QString& line : text.split(QStringLiteral("\r\n")))
        if (line.startsWith(key + QLatin1Char('=')))
            return line.mid(key.size() + 1);
    return QStringLiteral("<fehlt>");
}

bool askedContains(const ScriptedAnswers& answers, const QString& part)
{
    for (const auto& a : answers.asked())
        if (a.message.contains(part))
            return true;
    return false;
}

} // namespace

// Each step is checked on three sides at once: the tree in the window, the registry values under
// kProjectListKey, and the project folder with its settings archive.
TEST_F(ManagerFixture, WizardCopyRenameDeleteFollowedByRegistryFoldersAndArchives)
{
    // No answers are queued, so every box gets the default Yes. This includes the confirmation
    // before the delete near the end.
    ScriptedAnswers answers({}, mres::Yes);
    ScriptedDialogs dialogs;
    // The handler is queued before open() because, with no project, the wizard comes up by itself
    // once the manager shows. The handler gets the dialog as a plain QDialog and casts it to the
    // wizard.
    dialogs.push([this](QDialog& d) {
        auto& w = static_cast<TfrmFirstProject&>(d);
        EXPECT_EQ(w.windowTitle(), QStringLiteral("ftp-fennoxer  Projekt einrichten"));
        EXPECT_EQ(w.Edit2->text(), QStringLiteral("Projekt1"));
        w.Edit2->setText(QStringLiteral("Web Site"));
        w.BitBtn1->click(); // the folder dialog answers with the site folder
        // The folder dialog's answer ends up in Edit1 with a trailing '/'. That same text is
        // stored as "root" in the archive.
        EXPECT_EQ(w.Edit1->text(), siteFolder() + QLatin1Char('/'));
        // The address carries a scheme, a port and a path in mixed case. hostExit() takes it
        // apart: the field keeps only the lowercased host "example.org", while 8021 and "pub" go
        // to PortEdit and ftpdir, as checked after the wizard ends.
        w.host->setText(QStringLiteral("FTP://Example.ORG:8021/pub"));
        w.hostExit();
        EXPECT_EQ(w.host->text(), QStringLiteral("example.org"));
        // The port and the folder typed with the address go into the
        // project; the note below the field says so.
        EXPECT_TRUE(w.hostNote->isVisibleTo(&w));
        EXPECT_EQ(w.hostNote->text(), QStringLiteral("In das Projekt übernommen: FTP über SSL \"Kein SSL "
                                                     "verwenden\" (unverschlüsselt), Port 8021, Verzeichnis \"pub\"."));
        w.userEdit->setText(QStringLiteral("webuser"));
        // The spaces around the password are deliberate. The archive check below shows they are
        // stored untrimmed.
        w.UserPassword->setText(QStringLiteral(" geheim "));
        // Button3 ends the wizard. The test on a cancelled wizard shows it leaves the dialog open
        // while the input is incomplete.
        w.Button3->click();
    });
    // No project at all: the wizard starts as soon as the manager shows.
    TAccountmanager& m = open();
    // The wizard only starts after the manager has shown. settle() has to run before the recorded
    // dialogs are counted.
    settle();
    ASSERT_EQ(dialogs.asked().size(), 1);
    // No box: the notes about the address stood below its field.
    EXPECT_TRUE(answers.asked().empty());
    EXPECT_EQ(m.PortEdit->text(), QStringLiteral("8021"));
    EXPECT_EQ(m.ftpdir->text(), QStringLiteral("pub"));
    EXPECT_EQ(m.ProjectNamesInTree(), QStringList{QStringLiteral("Web Site")});
    EXPECT_EQ(m.ShownProject, QStringLiteral("Web Site"));
    // After the wizard the modem page is the current tab. The LAN box cbUseDUN is checked, because
    // this fixture offers no dial-up entries.
    EXPECT_EQ(m.PageControl1->tabText(m.PageControl1->currentIndex()), QStringLiteral(" LAN und Modem "));
    EXPECT_TRUE(m.cbUseDUN->isChecked());
    EXPECT_EQ(m.cbDirekt->currentIndex(), 1);
    // The project exists in the registry and with its settings archive as
    // soon as the wizard ends; without a later change nothing is asked.
    EXPECT_EQ(registry->readString(kProjectListKey, QStringLiteral("Web Site")), QStringLiteral("false"));
    EXPECT_TRUE(folderExists(QStringLiteral("Web Site")));
    // The wizard has already stored the project. Writing again without a change therefore asks no
    // question.
    m.WriteConfig(m.ShownProject, false);
    EXPECT_TRUE(answers.asked().empty());
    const QString stored = unzipSettings(QStringLiteral("Web Site"));
    ASSERT_FALSE(stored.isEmpty());
    EXPECT_EQ(settingOf(stored, QStringLiteral("root")), siteFolder() + QLatin1Char('/'));
    EXPECT_EQ(settingOf(stored, QStringLiteral("url")), QStringLiteral("example.org"));
    EXPECT_EQ(settingOf(stored, QStringLiteral("user")), QStringLiteral("webuser"));
    // The password is kept in an encoded form. Only DecodeStoredPassword gives the typed text
    // back, spaces included.
    EXPECT_EQ(DecodeStoredPassword(settingOf(stored, QStringLiteral("pw"))), QStringLiteral(" geheim "));
    EXPECT_EQ(settingOf(stored, QStringLiteral("usever")), QStringLiteral("1"));
    // usedun is "false" while the LAN box cbUseDUN is checked. A checked LAN box means no dial-up.
    EXPECT_EQ(settingOf(stored, QStringLiteral("usedun")), QStringLiteral("false"));
    EXPECT_EQ(settingOf(stored, QStringLiteral("port")), QStringLiteral("8021"));
    EXPECT_EQ(settingOf(stored, QStringLiteral("dir")), QStringLiteral("pub"));
    EXPECT_EQ(settingOf(stored, QStringLiteral("passiv")), QStringLiteral("false"));
    // This extension list is the default that a new project gets for ASCII transfers.
    EXPECT_EQ(settingOf(stored, QStringLiteral("transAscii")), QStringLiteral("pl;cgi;pm;dat"));
    // Each permission row ends with '|', so three '|' mean the three rows the list starts with.
    EXPECT_EQ(settingOf(stored, QStringLiteral("lvattr")).count(QLatin1Char('|')), 3);

    // Copy: the archive is stored again under the new name and password.
    m.SelectProject(QStringLiteral("Web Site"));
    // TypeName answers the name dialog with the given text. Each command that asks for a name
    // needs one pushed handler.
    dialogs.push(TypeName(QStringLiteral("Kopie")));
    m.CopyAccExecute();
    // The tree is sorted by name, so "Kopie" comes before "Web Site" even though it was added
    // later.
    EXPECT_EQ(m.ProjectNamesInTree(), (QStringList{QStringLiteral("Kopie"), QStringLiteral("Web Site")}));
    EXPECT_EQ(m.SelectedProject(), QStringLiteral("Kopie"));
    // The copy gets its own mark, "false", and its own archive. Its url matches the source's.
    EXPECT_EQ(registry->readString(kProjectListKey, QStringLiteral("Kopie")), QStringLiteral("false"));
    EXPECT_EQ(settingOf(unzipSettings(QStringLiteral("Kopie")), QStringLiteral("url")), QStringLiteral("example.org"));
    EXPECT_EQ(m.edhost->text(), QStringLiteral("example.org"));

    // Rename the copy: the old name's value and folder go, its mark moves along.
    registry->writeString(kProjectListKey, QStringLiteral("Kopie"), QStringLiteral("true"));
    dialogs.push(TypeName(QStringLiteral("Neu")));
    m.RenameAcExecute();
    EXPECT_EQ(m.ProjectNamesInTree(), (QStringList{QStringLiteral("Neu"), QStringLiteral("Web Site")}));
    EXPECT_FALSE(registered(QStringLiteral("Kopie")));
    EXPECT_FALSE(folderExists(QStringLiteral("Kopie")));
    EXPECT_EQ(registry->readString(kProjectListKey, QStringLiteral("Neu")), QStringLiteral("true")); // the mark stays
    EXPECT_EQ(settingOf(unzipSettings(QStringLiteral("Neu")), QStringLiteral("user")), QStringLiteral("webuser"));
    // "Kopie" is not the project opened with the manager, so renaming it does not set
    // OpenProjectChanged.
    EXPECT_FALSE(m.OpenProjectChanged);

    // Delete it after the confirmation.
    m.SelectProject(QStringLiteral("Neu"));
    // LoeschenExecute asks before deleting. The default Yes lets the delete go on.
    m.LoeschenExecute();
    EXPECT_EQ(answers.asked().back().message,
              QStringLiteral("Achtung! Das Projekt wird gelöscht!\n\nNeu\n\nProjekt wirklich löschen ?"));
    EXPECT_EQ(m.ProjectNamesInTree(), QStringList{QStringLiteral("Web Site")});
    EXPECT_FALSE(registered(QStringLiteral("Neu")));
    EXPECT_FALSE(folderExists(QStringLiteral("Neu")));
    // Once the selected project is gone, the selection falls to the only one left, which stays
    // registered.
    EXPECT_EQ(m.SelectedProject(), QStringLiteral("Web Site"));
    EXPECT_TRUE(registered(QStringLiteral("Web Site")));
}

TEST_F(ManagerFixture, RenamingOrDeletingTheOpenProjectIsReported)
{
    AddProjectEntry(*registry, QStringLiteral("Alt"));
    AddProjectEntry(*registry, QStringLiteral("Andere"));
    ScriptedAnswers answers({}, mres::Yes);
    ScriptedDialogs dialogs;
    // The manager is opened with "alt" in lower case, yet "Alt" is selected. The opened name is
    // matched without regard to case.
    TAccountmanager& m = open(QStringLiteral("alt"));
    EXPECT_EQ(m.SelectedProject(), QStringLiteral("Alt"));
    // This unsaved edit makes the rename ask first whether to store it, and the default Yes stores
    // it.
    m.edhost->setText(QStringLiteral("host.example"));
    dialogs.push(TypeName(QStringLiteral("Jung")));
    m.RenameAcExecute(); // the edits are stored first
    // "Alt" is the project the manager was opened with, so its rename is reported through
    // OpenProjectChanged.
    EXPECT_TRUE(m.OpenProjectChanged);
    // The edit ends up in the archive under the new name, which shows it was stored before the
    // project moved.
    EXPECT_EQ(settingOf(unzipSettings(QStringLiteral("Jung")), QStringLiteral("url")), QStringLiteral("host.example"));
    EXPECT_FALSE(folderExists(QStringLiteral("Alt")));

    // The flag is cleared so that the delete below is judged on its own.
    m.OpenProjectChanged = false;
    m.SelectProject(QStringLiteral("Andere"));
    m.LoeschenExecute();
    // Deleting a project other than the opened one leaves OpenProjectChanged false.
    EXPECT_FALSE(m.OpenProjectChanged);
    EXPECT_FALSE(registered(QStringLiteral("Andere")));
}

TEST_F(ManagerFixture, UnusableNamesAreRefusedAndLeaveNothingBehind)
{
    AddProjectEntry(*registry, QStringLiteral("Web Site"));
    CreateProjectFolder(QStringLiteral("Web Site"));
    struct Case {
        QString typed;
        QString message; // empty: refused without a box
    };
    // Each name is tried with both copy and rename. The cases cover empty, blank, dot names,
    // forbidden characters, and an existing name in two spellings; "WEB SITE" is refused because
    // names are compared without regard to case.
    const std::vector<Case> cases = {
        {QString(), QString()},
        {QStringLiteral("   "), QString()},
        {QStringLiteral("."), QStringLiteral("Der Projektname \".\" ist nicht zulässig.")},
        {QStringLiteral(".."), QStringLiteral("Der Projektname \"..\" ist nicht zulässig.")},
        {QStringLiteral("a/b"), QStringLiteral("Der Name enthält ungültige Zeichen \"/\"\nEs gelten die Regeln für Windows Dateinamen")},
        {QStringLiteral("a|b\\c"), QStringLiteral("Der Name enthält ungültige Zeichen \"\\\"\nEs gelten die Regeln für Windows Dateinamen")},
        {QStringLiteral("x?y"), QStringLiteral("Der Name enthält ungültige Zeichen \"?\"\nEs gelten die Regeln für Windows Dateinamen")},
        {QStringLiteral("WEB SITE"), QStringLiteral("Ein Projekt unter diesem Namen existiert bereits!")},
        {QStringLiteral("Web Site"), QStringLiteral("Ein Projekt unter diesem Namen existiert bereits!")},
    };
    ScriptedAnswers answers({}, mres::OK);
    ScriptedDialogs dialogs;
    TAccountmanager& m = open();
    m.SelectProject(QStringLiteral("Web Site"));
    // The folders are recorded once, up front. After every case the set must be exactly the same,
    // so no refused name may leave a folder behind.
    const QStringList foldersBefore = QDir(GetConfigFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        // The count before each case tells how many boxes that case alone raised.
        const size_t asked = answers.asked().size();
        dialogs.push(TypeName(c.typed));
        m.CopyAccExecute();
        dialogs.push(TypeName(c.typed));
        m.RenameAcExecute();
        if (c.message.isEmpty()) {
            // Empty and blank names are dropped silently, with neither copy nor rename showing a
            // box.
            EXPECT_EQ(answers.asked().size(), asked);
        } else {
            // Two boxes are expected: one from the copy and one from the rename. The last one must
            // carry the case's message and 10 in its seconds field.
            ASSERT_EQ(answers.asked().size(), asked + 2);
            EXPECT_EQ(answers.asked().back().message, c.message);
            EXPECT_EQ(answers.asked().back().seconds, 10);
        }
        EXPECT_EQ(m.ProjectNamesInTree(), QStringList{QStringLiteral("Web Site")});
        EXPECT_EQ(ReadProjectList(*registry).projects, QStringList{QStringLiteral("Web Site")});
        EXPECT_EQ(QDir(GetConfigFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), foldersBefore);
    }
    // The wizard refuses the same names when its name field is left.
    for (const Case& c : cases) {
        TfrmFirstProject wizard;
        // The wizard is given the existing names, so that the duplicate cases are refused too.
        wizard.ExistingNames = m.ProjectNamesInTree();
        wizard.Edit2->setText(c.typed);
        // CheckProjektName() returns false for every refused name and clears the name field.
        EXPECT_FALSE(wizard.CheckProjektName()) << c.typed.toStdString();
        EXPECT_TRUE(wizard.Edit2->text().isEmpty());
    }
    // A root folder that does not exist is refused when the field is left.
    {
        TfrmFirstProject wizard;
        wizard.Edit1->setText(QStringLiteral("/gibt/es/nicht"));
        // Edit1Exit() checks that the folder exists. If it does not, it empties the field and
        // shows the path between '\r' separators.
        wizard.Edit1Exit();
        EXPECT_TRUE(wizard.Edit1->text().isEmpty());
        EXPECT_EQ(answers.asked().back().message, QStringLiteral("Der angegebene Ordner \r/gibt/es/nicht\rexistiert nicht!"));
    }
    // The registry layer deletes no folder for such a name either.
    for (const QString& bad : {QStringLiteral(""), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("a/b")})
        EXPECT_FALSE(DeleteProjectFolder(bad));
    // The config folder itself must survive. A name like "" or "." that resolved to it would
    // otherwise delete every project.
    EXPECT_TRUE(QDir(GetConfigFolder()).exists());
}

TEST_F(ManagerFixture, CancelledWizardChangesNothing)
{
    ScriptedAnswers answers({}, mres::OK);
    ScriptedDialogs dialogs;
    dialogs.push([](QDialog& d) {
        auto& w = static_cast<TfrmFirstProject&>(d);
        // Button3 on an empty wizard raises the "incomplete" box instead of closing the dialog.
        w.Button3->click(); // incomplete: the dialog stays open
        EXPECT_TRUE(w.isVisible());
        // Button2 cancels the wizard.
        w.Button2->click();
    });
    TAccountmanager& m = open();
    settle();
    EXPECT_EQ(dialogs.asked().size(), 1);
    EXPECT_TRUE(askedContains(answers, QStringLiteral("Ihre Angaben sind unvollständig!")));
    EXPECT_TRUE(m.ProjectNamesInTree().isEmpty());
    EXPECT_EQ(CountProjects(*registry), 0);
    // With no project, copy is disabled while a new project can still be made.
    EXPECT_FALSE(m.CopyAcc->isEnabled());
    EXPECT_TRUE(m.NewAcc->isEnabled());
}

// The wizard's project is stored when the wizard ends; on a full disk that
// fails, and no project folder without its archive stays behind.
TEST_F(ManagerFixture, WizardProjectThatCannotBeStoredLeavesNothingBehind)
{
    // The config folder is created first because FullDisk mounts a 64 KiB filesystem over it, and
    // a mount point has to exist.
    const QString config = QDir(GetConfigFolder()).absolutePath();
    QDir().mkpath(config);
    FullDisk disk(64 * 1024, config);
    if (!disk.mounted())
        GTEST_SKIP() << "no tmpfs can be mounted here";
    // fill() uses up the space, so the wizard's archive cannot be written.
    disk.fill();
    ScriptedAnswers answers({}, mres::OK);
    ScriptedDialogs dialogs;
    dialogs.push([](QDialog& d) {
        auto& w = static_cast<TfrmFirstProject&>(d);
        w.Edit2->setText(QStringLiteral("Voll"));
        w.BitBtn1->click();
        w.host->setText(QStringLiteral("sftp://host.example"));
        w.userEdit->setText(QStringLiteral("web"));
        w.UserPassword->setText(QStringLiteral("geheim"));
        w.Button3->click();
    });
    TAccountmanager& m = open();
    settle();
    ASSERT_EQ(dialogs.asked().size(), 1);
    // The failed store is reported in a box. Its text names the project.
    EXPECT_TRUE(askedContains(answers, QStringLiteral("Die Angaben zum Projekt Voll konnten nicht gespeichert werden.")));
    EXPECT_TRUE(m.ProjectNamesInTree().isEmpty());
    // No project remains shown, so nothing points at the project that failed.
    EXPECT_TRUE(m.ShownProject.isEmpty());
    EXPECT_FALSE(registered(QStringLiteral("Voll")));
    EXPECT_FALSE(folderExists(QStringLiteral("Voll")));
    // Closing asks nothing about a project that is gone.
    const size_t before = answers.asked().size();
    m.close();
    manager.reset();
    EXPECT_EQ(answers.asked().size(), before);
}

TEST_F(ManagerFixture, RenameThatCannotCopyKeepsTheOldProject)
{
    AddProjectEntry(*registry, QStringLiteral("Alt"));
    ScriptedAnswers answers({}, mres::Yes);
    ScriptedDialogs dialogs;
    TAccountmanager& m = open(QStringLiteral("Alt"));
    m.edhost->setText(QStringLiteral("host.example"));
    // A file where the new project's folder would go: the copy cannot be made.
    QDir().mkpath(GetConfigFolder());
    QFile blocker(GetConfigFolder() + QStringLiteral("Neu"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    dialogs.push(TypeName(QStringLiteral("Neu")));
    m.RenameAcExecute();
    // The failed rename raises an error box of kind mkError.
    EXPECT_EQ(answers.asked().back().kind, mkError);
    EXPECT_EQ(m.ProjectNamesInTree(), QStringList{QStringLiteral("Alt")});
    EXPECT_TRUE(registered(QStringLiteral("Alt")));
    EXPECT_FALSE(registered(QStringLiteral("Neu")));
    // The edit was stored to "Alt" before the copy failed, so it is kept.
    EXPECT_EQ(settingOf(unzipSettings(QStringLiteral("Alt")), QStringLiteral("url")), QStringLiteral("host.example"));
    // A rename that failed does not report the opened project as changed.
    EXPECT_FALSE(m.OpenProjectChanged);
}

namespace {

// The files of a project folder with their content.
std::map<QString, QByteArray> folderFiles(const QString& project)
{
    // std::map sorts by file name, so two snapshots compare as equal only when the names and
    // contents match.
    std::map<QString, QByteArray> files;
    const QDir dir(GetConfigFolder(project));
    // QDir::Hidden also takes in hidden files. Sub-folders are not listed.
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden)) {
        QFile f(dir.filePath(name));
        f.open(QIODevice::ReadOnly);
        files[name] = f.readAll();
    }
    return files;
}

// The entry of an archive file of `project` (entry and password: the name).
QByteArray archiveEntry(const QString& project, const QString& file)
{
    QByteArray content;
    QString error;
    // On failure the error text comes back wrapped in angle brackets, so a failed EXPECT_EQ prints
    // the reason instead of an empty array.
    if (!ProjectArchives::ReadArchiveFile(GetConfigFolder(project) + file, project, content, error))
        return "<" + error.toUtf8() + ">";
    return content;
}

} // namespace

// A rename moves the whole folder: protocols, journals and the archives'
// backups stay, every archive opens with the new name, the scheduler mark
// stays; the open project is reported and shown under its new name.
TEST_F(ManagerFixture, RenameMovesTheWholeFolderAndKeepsTheSchedulerMark)
{
    const QString old = QStringLiteral("Alt");
    // The mark is "true", so the test can show that a non-default value follows the rename.
    registry->writeString(kProjectListKey, old, QStringLiteral("true"));
    // Each archive written twice: the first version becomes its ".bkk".
    for (const QByteArray& url : {QByteArray("url=erst.example\r\n"), QByteArray("url=host.example\r\n")}) {
        // The buffer is cleared before each pass, so each settings archive holds only that pass's
        // url line.
        archives.ClearZipBuffer();
        archives.ZipBuffer.write(url);
        ASSERT_TRUE(archives.WriteSettingsArchive(old));
        archives.ZipBuffer.write("Liste " + url);
        ASSERT_TRUE(archives.WriteFileListArchive(old));
    }
    const QString folder = GetConfigFolder(old);
    // The three plain files stand for a protocol, a journal and a user's own file. They must move
    // byte for byte.
    for (const char* name : {"01-12-2026-10-00-00-000.ftplog", "01-12-2026-10-00-00-000.ftpsnd", "notiz.txt"}) {
        QFile f(folder + QLatin1String(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("Inhalt von ") + name);
    }
    const auto before = folderFiles(old);
    // 7 files: two archives, their two ".bkk" backups and the three plain files.
    ASSERT_EQ(before.size(), 7u);

    ScriptedAnswers answers({}, mres::Yes);
    ScriptedDialogs dialogs;
    TAccountmanager& m = open(old);
    dialogs.push(TypeName(QStringLiteral("Neu")));
    m.RenameAcExecute();

    EXPECT_FALSE(folderExists(old));
    EXPECT_FALSE(registered(old));
    EXPECT_EQ(registry->readString(kProjectListKey, QStringLiteral("Neu")), QStringLiteral("true"));
    const auto after = folderFiles(QStringLiteral("Neu"));
    // Only the names are compared for the whole folder. The archives open with the new name, so
    // their bytes may differ; the plain files are compared by content below.
    std::vector<QString> namesBefore, namesAfter;
    for (const auto& [name, content] : before)
        namesBefore.push_back(name);
    for (const auto& [name, content] : after)
        namesAfter.push_back(name);
    EXPECT_EQ(namesAfter, namesBefore);
    for (const char* name : {"01-12-2026-10-00-00-000.ftplog", "01-12-2026-10-00-00-000.ftpsnd", "notiz.txt"})
        EXPECT_EQ(after.at(QLatin1String(name)), before.at(QLatin1String(name))) << name;
    const QString neu = QStringLiteral("Neu");
    // Each archive and its backup opens with the name "Neu" and holds the content it had under
    // "Alt".
    EXPECT_EQ(archiveEntry(neu, QStringLiteral("projekt.zip")), QByteArray("url=host.example\r\n"));
    EXPECT_EQ(archiveEntry(neu, QStringLiteral("projekt.zip.bkk")), QByteArray("url=erst.example\r\n"));
    EXPECT_EQ(archiveEntry(neu, QStringLiteral("dateien.zip")), QByteArray("Liste url=host.example\r\n"));
    EXPECT_EQ(archiveEntry(neu, QStringLiteral("dateien.zip.bkk")), QByteArray("Liste url=erst.example\r\n"));
    EXPECT_TRUE(m.OpenProjectChanged);
    EXPECT_FALSE(QFileInfo::exists(RenameJournalPath())); // only a crash leaves the note
    EXPECT_EQ(m.ProjectNamesInTree(), QStringList{neu});
    EXPECT_EQ(m.ShownProject, neu);
    // The pages are reloaded for the new name and still show the stored host.
    EXPECT_EQ(m.edhost->text(), QStringLiteral("host.example"));
}

// A rename that cannot move the folder leaves the project as it was and says why.
TEST_F(ManagerFixture, RenameThatCannotMoveTheFolderKeepsTheProject)
{
    struct Case {
        const char* what;
        std::function<void(const QString& target)> block;
    };
    const std::vector<Case> cases = {
        {"a file of the new name",
         [](const QString& target) {
             // An empty file takes the new folder's name.
             QFile f(target);
             f.open(QIODevice::WriteOnly);
         }},
        {"a folder of the new name with a file in it",
         [](const QString& target) {
             // A folder of the new name that is not empty, because a foreign file sits in it.
             QDir().mkpath(target);
             QFile f(target + QStringLiteral("/fremd.txt"));
             f.open(QIODevice::WriteOnly);
             f.write("fremd");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty config folder and a single project "Alt" marked "true",
        // holding only a settings archive.
        QDir(GetConfigFolder()).removeRecursively();
        registry->deleteKey(kProjectListKey);
        registry->writeString(kProjectListKey, QStringLiteral("Alt"), QStringLiteral("true"));
        archives.ClearZipBuffer();
        archives.ZipBuffer.write("url=host.example\r\n");
        ASSERT_TRUE(archives.WriteSettingsArchive(QStringLiteral("Alt")));
        const auto before = folderFiles(QStringLiteral("Alt"));
        // The blocker is placed after the snapshot, so the snapshot holds only Alt's own files.
        c.block(GetConfigFolder() + QStringLiteral("Neu"));

        ScriptedAnswers answers({}, mres::Yes);
        ScriptedDialogs dialogs;
        TAccountmanager& m = open(QStringLiteral("Alt"));
        dialogs.push(TypeName(QStringLiteral("Neu")));
        m.RenameAcExecute();
        ASSERT_FALSE(answers.asked().empty());
        EXPECT_EQ(answers.asked().back().kind, mkError);
        // The error box's details say that the target already exists. The stream operator prints
        // them if the check fails.
        EXPECT_TRUE(answers.asked().back().details.contains(QStringLiteral("besteht bereits")))
            << answers.asked().back().details.toStdString();
        // Alt's folder is unchanged, file by file, and keeps its mark.
        EXPECT_EQ(folderFiles(QStringLiteral("Alt")), before);
        EXPECT_EQ(registry->readString(kProjectListKey, QStringLiteral("Alt")), QStringLiteral("true"));
        EXPECT_FALSE(registered(QStringLiteral("Neu")));
        EXPECT_EQ(m.ProjectNamesInTree(), QStringList{QStringLiteral("Alt")});
        EXPECT_EQ(m.ShownProject, QStringLiteral("Alt"));
        EXPECT_FALSE(m.OpenProjectChanged);
        EXPECT_FALSE(QFileInfo::exists(RenameJournalPath()));
        // The window is destroyed before the next case wipes the folder and registry under it.
        manager.reset();
    }
}

// A copy, rename or new project whose name or wizard was cancelled: the
// pages still show the project, and it stays the one edits are stored to.
TEST_F(ManagerFixture, CancelledCommandKeepsTheShownProjectAndItsLaterEdits)
{
    struct Case {
        const char* what;
        // Each case names the manager command it runs, called below through this member pointer.
        void (TAccountmanager::*command)();
        ScriptedDialogs::Handler cancel;
    };
    // Copy and rename ask for a name in a TEditDialog. Clicking its Cancel button cancels the
    // command there.
    const ScriptedDialogs::Handler cancelName = [](QDialog& d) { static_cast<TEditDialog&>(d).CancelButton()->click(); };
    const std::vector<Case> cases = {
        {"copy", &TAccountmanager::CopyAccExecute, cancelName},
        {"rename", &TAccountmanager::RenameAcExecute, cancelName},
        {"new project",
         &TAccountmanager::NewAccExecute,
         [](QDialog& d) { static_cast<TfrmFirstProject&>(d).Button2->click(); }},
    };
    for (const Case& c : cases) {
        // Every command is run twice. In the first run the store question is answered Yes, in the
        // second No.
        for (const bool storeFirst : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (storeFirst ? ", edits stored" : ", edits declined"));
            QDir(GetConfigFolder()).removeRecursively();
            registry->deleteKey(kProjectListKey);
            AddProjectEntry(*registry, QStringLiteral("Alt"));
            archives.ClearZipBuffer();
            archives.ZipBuffer.write("url=host.example\r\nuser=erst\r\n");
            ASSERT_TRUE(archives.WriteSettingsArchive(QStringLiteral("Alt")));

            // The first box is the question about the pending edit, answered by storeFirst. Every
            // later box gets Yes.
            ScriptedAnswers answers({storeFirst ? mres::Yes : mres::No}, mres::Yes);
            ScriptedDialogs dialogs;
            TAccountmanager& m = open(QStringLiteral("Alt"));
            // The field is changed before the command, so that the command must first deal with
            // the unsaved edit.
            m.userEdit->setText(QStringLiteral("zweit"));
            dialogs.push(c.cancel);
            (m.*c.command)();
            // Only the cancelled dialog appeared. No second dialog followed the cancel.
            EXPECT_EQ(dialogs.asked().size(), 1);
            EXPECT_EQ(m.ShownProject, QStringLiteral("Alt"));
            EXPECT_EQ(m.ProjectNamesInTree(), QStringList{QStringLiteral("Alt")});
            // The pages show what is stored: declined edits are gone.
            EXPECT_EQ(m.userEdit->text(), storeFirst ? QStringLiteral("zweit") : QStringLiteral("erst"));

            // A later edit is asked about and stored when the window closes.
            m.edhost->setText(QStringLiteral("neu.example"));
            const size_t asked = answers.asked().size();
            // Destroying the manager closes the window, which asks about the pending edit. The
            // default Yes stores it.
            manager.reset();
            // Exactly one new box was raised: the store question for "Alt".
            ASSERT_EQ(answers.asked().size(), asked + 1);
            EXPECT_TRUE(answers.asked().back().message.startsWith(QStringLiteral("Die Angaben zum Projekt Alt wurden geändert")));
            const QString stored = unzipSettings(QStringLiteral("Alt"));
            EXPECT_EQ(settingOf(stored, QStringLiteral("url")), QStringLiteral("neu.example"));
            // The user field keeps the outcome of the first question. "zweit" if it was stored,
            // "erst" if it was declined.
            EXPECT_EQ(settingOf(stored, QStringLiteral("user")), storeFirst ? QStringLiteral("zweit") : QStringLiteral("erst"));
        }
    }
}
