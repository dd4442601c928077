// The configuration backup "Restore.zip" and its restore: what the archive
// holds (read by Info-ZIP), the restore into an emptied program folder,
// hostile archives, and failures that must change nothing.
#include "ArchiveTestKit.h"
#include "TempDir.h"

#include "platform/IniFile.h"
#include "platform/Registry.h"
#include "projects/ConfigBackup.h"
#include "projects/ProjectArchives.h"
#include "projects/ZipServices.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Keys the backup exports and restores; SetUp also writes a foreign key under Software\Other to
// prove it stays out.
const QString kProjects = QStringLiteral("Software\\Nuvik\\Fennoxer\\Projekte");
const QString kDns = QStringLiteral("Software\\Nuvik\\Fennoxer\\MRUdns");

// Fixture: a program folder with two projects of two archives each, files that must not enter the
// backup, an ini file, and a file-backed registry with two program keys and one foreign key.
class ConfigBackup : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The functions under test get the folder with a trailing slash, as `nested` in the
        // hostile-archive test does too.
        folder = prog.path() + QLatin1Char('/');
        for (const char* project : {"Alpha", "Beta Zwei"})
            for (const char* archive : {"projekt.zip", "dateien.zip"})
                writeArchive(QStringLiteral("Config/%1/%2").arg(QLatin1String(project), QLatin1String(archive)),
                             QByteArray(project) + " " + archive);
        // Backups of the archives and other files are not part of it.
        prog.write(QStringLiteral("Config/Alpha/projekt.zip.bkk"), "alt");
        prog.write(QStringLiteral("Config/Alpha/notiz.txt"), "nein");
        prog.write(QStringLiteral("FTPFennoxer.ini"), "[Form1]\r\n");
        // Values are plain strings; "true" and "false" must come back unchanged after a restore.
        registry.writeString(kProjects, QStringLiteral("Alpha"), QStringLiteral("true"));
        registry.writeString(kProjects, QStringLiteral("Beta Zwei"), QStringLiteral("false"));
        registry.writeString(kDns, QStringLiteral("0"), QStringLiteral("example.org"));
        registry.writeString(QStringLiteral("Software\\Other"), QStringLiteral("x"), QStringLiteral("fremd"));
    }
    // A project archive "Config/<project>/<file>": entry and password the project's name.
    void writeArchive(const QString& name, const QByteArray& content)
    {
        QDir().mkpath(QFileInfo(prog.file(name)).absolutePath());
        QString error;
        // The password is the second path segment, e.g. "Alpha" for "Config/Alpha/projekt.zip".
        ASSERT_TRUE(ProjectArchives::WriteArchiveFile(prog.file(name), name.section(QLatin1Char('/'), 1, 1), content,
                                                      error))
            << error.toStdString();
    }
    // The entry of a project archive, or the reason it does not open.
    QByteArray entryOf(const QString& name) const
    {
        QByteArray content;
        QString error;
        // A failure is wrapped in angle brackets, so a comparison with expected content fails and
        // shows the reason.
        if (!ProjectArchives::ReadArchiveFile(prog.file(name), name.section(QLatin1Char('/'), 1, 1), content, error))
            return "<" + error.toUtf8() + ">";
        return content;
    }
    // Writes an archive with Python's zipfile: {name, content} pairs.
    void writeWithPython(const QString& path, const std::vector<std::pair<QString, QByteArray>>& entries)
    {
        // The script pairs arguments from index 2: each entry name with a file whose bytes become
        // the entry. Names may therefore be anything, including "../" or an absolute path.
        QStringList args{QStringLiteral("-c"),
                         QStringLiteral("import zipfile,sys\n"
                                        "z=zipfile.ZipFile(sys.argv[1],'w')\n"
                                        "for i in range(2,len(sys.argv),2):\n"
                                        "    z.writestr(sys.argv[i],open(sys.argv[i+1],'rb').read())\n"
                                        "z.close()\n"),
                         path};
        int n = 0;
        for (const auto& [name, content] : entries)
            args << name << side.write(QStringLiteral("content%1").arg(n++), content);
        ASSERT_EQ(RunTool(QStringLiteral("python3"), args).exitCode, 0);
    }

    TestDir prog;
    TestDir side;
    TestDir regDir;
    QString folder;
    // The registry reads and writes a file in regDir, separate from both program folders.
    Registry registry{regDir.file(QStringLiteral("registry.reg"))};
};

} // namespace

TEST_F(ConfigBackup, HoldsEveryProjectArchiveAndTheProgramKeyReadableByInfoZip)
{
    QString error;
    ASSERT_TRUE(WriteConfigBackup(folder, kDefaultBackupPassword, registry, error)) << error.toStdString();
    // The export is written only for the archive: it must be gone afterwards, and no file with
    // ".neu" may remain anywhere below the folder.
    EXPECT_FALSE(QFileInfo::exists(prog.file(kRegistryExportName)));
    EXPECT_EQ(FilesBelow(prog.path()).filter(QStringLiteral(".neu")), QStringList());

    ZipComponent reader;
    reader.ZipName = prog.file(kRestoreArchiveName);
    // Five entries: four project archives and the export; the .bkk file and notiz.txt are left
    // out.
    ASSERT_EQ(reader.ReadZip(), 5);
    QStringList names = reader.Entries;
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("Config/Alpha/dateien.zip"), QStringLiteral("Config/Alpha/projekt.zip"),
                                  QStringLiteral("Config/Beta Zwei/dateien.zip"),
                                  QStringLiteral("Config/Beta Zwei/projekt.zip"), QStringLiteral("fennoxer.reg")}));

    // Testing with Info-ZIP shows that an independent reader opens every entry with the same
    // password.
    const ToolResult test = RunTool(QStringLiteral("unzip"), {QStringLiteral("-P"), kDefaultBackupPassword,
                                                              QStringLiteral("-t"), reader.ZipName});
    EXPECT_EQ(test.exitCode, 0) << test.out.toStdString();
    // Encrypted, and the archives stored as they are, the export packed.
    const ToolResult list = RunTool(QStringLiteral("unzip"), {QStringLiteral("-Z"), QStringLiteral("-v"), reader.ZipName});
    const QByteArray simplified = list.out.simplified();
    // simplified() collapses the verbose listing's spacing so each phrase is matched whole. All
    // five entries must be encrypted and four stored, which leaves the export as the one packed
    // entry.
    EXPECT_EQ(simplified.count("file security status: encrypted"), 5) << list.out.toStdString();
    EXPECT_EQ(simplified.count("compression method: none (stored)"), 4);
    const ToolResult reg = RunTool(QStringLiteral("unzip"), {QStringLiteral("-P"), kDefaultBackupPassword,
                                                             QStringLiteral("-p"), reader.ZipName, kRegistryExportName});
    EXPECT_TRUE(reg.out.contains("[HKEY_CURRENT_USER\\Software\\Nuvik\\Fennoxer\\Projekte]"));
    EXPECT_TRUE(reg.out.contains("\"0\"=\"example.org\""));
    // Only program keys are exported; nothing from the foreign key appears.
    EXPECT_FALSE(reg.out.contains("Other"));
}

TEST_F(ConfigBackup, PasswordIsASettingWithTheBuiltInDefault)
{
    IniFile ini;
    // An empty ini gives the built-in default; a set value is returned as written, leading space
    // included.
    EXPECT_EQ(ConfigBackupPassword(ini), QStringLiteral("bravokiwixz"));
    ini.setText(QStringLiteral("[Datensicherung]\r\nPasswort= geheim 2\r\n"));
    EXPECT_EQ(ConfigBackupPassword(ini), QStringLiteral(" geheim 2"));

    QString error;
    ASSERT_TRUE(WriteConfigBackup(folder, ConfigBackupPassword(ini), registry, error));
    const ToolResult wrong = RunTool(QStringLiteral("unzip"), {QStringLiteral("-P"), kDefaultBackupPassword,
                                                               QStringLiteral("-t"), prog.file(kRestoreArchiveName)});
    EXPECT_NE(wrong.exitCode, 0);
    // A restore with another password changes nothing.
    QDir(prog.file(QStringLiteral("Config"))).removeRecursively();
    // Config is removed first, so anything a wrong-password restore wrote would show.
    const RestoreResult r = RestoreConfigBackup(folder, kDefaultBackupPassword, registry);
    EXPECT_FALSE(r.complete);
    EXPECT_TRUE(r.error.contains(QStringLiteral("Passwort"))) << r.error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(prog.file(QStringLiteral("Config"))));
    EXPECT_TRUE(RestoreConfigBackup(folder, QStringLiteral(" geheim 2"), registry).complete);
}

TEST_F(ConfigBackup, RestoreIntoAnEmptiedProgramFolderBringsEverythingBack)
{
    QString error;
    ASSERT_TRUE(WriteConfigBackup(folder, kDefaultBackupPassword, registry, error)) << error.toStdString();
    const QByteArray alpha = prog.read(QStringLiteral("Config/Alpha/projekt.zip"));
    QDir(prog.file(QStringLiteral("Config"))).removeRecursively();
    // Deleting the parent key removes both program keys, so every value read afterwards must come
    // from the export.
    registry.deleteKey(QStringLiteral("Software\\Nuvik"));
    // A spelling of another case would hide the restored archive.
    prog.write(QStringLiteral("Config/Beta Zwei/Projekt.zip"), "veraltet");

    const RestoreResult r = RestoreConfigBackup(folder, kDefaultBackupPassword, registry);
    ASSERT_TRUE(r.complete) << r.error.toStdString();
    EXPECT_TRUE(r.registryImported);
    EXPECT_TRUE(r.refused.isEmpty());
    // Four archives restored; the registry import is reported separately in registryImported.
    EXPECT_EQ(r.restored.size(), 4);
    // Byte equality: the restored file is the archive exactly as it was backed up.
    EXPECT_EQ(prog.read(QStringLiteral("Config/Alpha/projekt.zip")), alpha);
    // The stale "Projekt.zip" of the other case is gone, and no .bkk was kept for it.
    EXPECT_EQ(FilesBelow(prog.file(QStringLiteral("Config"))),
              (QStringList{QStringLiteral("Alpha/dateien.zip"), QStringLiteral("Alpha/projekt.zip"),
                           QStringLiteral("Beta Zwei/dateien.zip"), QStringLiteral("Beta Zwei/projekt.zip")}));
    // The mask 0x0777 keeps the user, group and other bits; 0x0600 leaves only read and write for
    // the user.
    EXPECT_EQ(QFile::permissions(prog.file(QStringLiteral("Config/Alpha/projekt.zip"))) & 0x0777, 0x0600);
    EXPECT_EQ(registry.readString(kProjects, QStringLiteral("Alpha")), QStringLiteral("true"));
    EXPECT_EQ(registry.readString(kProjects, QStringLiteral("Beta Zwei")), QStringLiteral("false"));
    EXPECT_EQ(registry.readString(kDns, QStringLiteral("0")), QStringLiteral("example.org"));
    // No scratch folder and no export are left behind.
    EXPECT_EQ(QDir(prog.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{QStringLiteral("Config"), QStringLiteral("FTPFennoxer.ini"), QStringLiteral("Restore.zip")}));
}

TEST_F(ConfigBackup, HostileArchiveChangesNothingOutsideAndSkipsForeignKeys)
{
    // The program folder lies one level below `side`, so "../" lands there.
    TestDir outer;
    const QString nested = outer.file(QStringLiteral("prog/"));
    QDir().mkpath(nested);
    const QString absolute = side.file(QStringLiteral("absolut.zip"));
    // One program key mixed with keys that must be skipped: a name that only shares the program
    // key's prefix, a foreign key, a deletion of that foreign key, and a key under another hive.
    const QByteArray reg = "Windows Registry Editor Version 5.00\r\n\r\n"
                           "[HKEY_CURRENT_USER\\Software\\Nuvik\\Fennoxer\\Projekte]\r\n\"Neu\"=\"false\"\r\n\r\n"
                           "[HKEY_CURRENT_USER\\Software\\Nuvik\\FennoxerX]\r\n\"a\"=\"b\"\r\n\r\n"
                           "[HKEY_CURRENT_USER\\Software\\Other]\r\n\"x\"=\"überschrieben\"\r\n\r\n"
                           "[-HKEY_CURRENT_USER\\Software\\Other]\r\n\r\n"
                           "[HKEY_LOCAL_MACHINE\\Software\\Evil]\r\n\"y\"=\"z\"\r\n";
    QByteArray good;
    {
        QString error;
        // A real project archive for project "Neu", made by the product itself, so exactly one
        // entry passes the archive check.
        ASSERT_TRUE(ProjectArchives::WriteArchiveFile(side.file(QStringLiteral("gut.zip")), QStringLiteral("Neu"), "gut", error));
        good = side.read(QStringLiteral("gut.zip"));
    }
    // Entries: a parent escape, an absolute path, an escape hidden after "Config/", one valid
    // archive, a file that is not a project archive, and the export.
    writeWithPython(nested + kRestoreArchiveName, {{QStringLiteral("../x.zip"), "hinaus"},
                                                    {absolute, "absolut"},
                                                    {QStringLiteral("Config/../../y.zip"), "hinaus"},
                                                    {QStringLiteral("Config/Neu/projekt.zip"), good},
                                                    {QStringLiteral("Config/Neu/skript.sh"), "nicht gewählt"},
                                                    {QStringLiteral("fennoxer.reg"), reg}});
    const RestoreResult r = RestoreConfigBackup(nested, kDefaultBackupPassword, registry);
    ASSERT_TRUE(r.complete) << r.error.toStdString();
    EXPECT_EQ(r.refused.size(), 3) << r.refused.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(r.restored, QStringList{QStringLiteral("Config/Neu/projekt.zip")});
    // Listing all of `outer` shows nothing was written beside or above prog, whatever an entry's
    // name.
    EXPECT_EQ(FilesBelow(outer.path()), (QStringList{QStringLiteral("prog/Config/Neu/projekt.zip"),
                                                     QStringLiteral("prog/Restore.zip")}));
    EXPECT_FALSE(QFileInfo::exists(absolute));
    // The program key is imported; the foreign value keeps "fremd" despite both the overwrite and
    // the deletion in the export.
    EXPECT_EQ(registry.readString(kProjects, QStringLiteral("Neu")), QStringLiteral("false"));
    EXPECT_EQ(registry.readString(QStringLiteral("Software\\Other"), QStringLiteral("x")), QStringLiteral("fremd"));
    // A key that merely starts with the program key's name is not treated as inside it.
    EXPECT_FALSE(registry.keyExists(QStringLiteral("Software\\Nuvik\\FennoxerX")));
    EXPECT_FALSE(registry.keyExists(QStringLiteral("Software\\Evil")));
}

TEST_F(ConfigBackup, BrokenOrEmptyArchivesAndAFailedBackupChangeNothing)
{
    QString error;
    ASSERT_TRUE(WriteConfigBackup(folder, kDefaultBackupPassword, registry, error));
    const QByteArray good = prog.read(kRestoreArchiveName);

    // A password the archive cannot hold: the backup fails, the old one stays.
    EXPECT_FALSE(WriteConfigBackup(folder, QString::fromUtf8("中文"), registry, error));
    EXPECT_FALSE(error.isEmpty());
    // The earlier Restore.zip is byte-identical, so the failed write left the old backup and no
    // export behind.
    EXPECT_EQ(prog.read(kRestoreArchiveName), good);
    EXPECT_FALSE(QFileInfo::exists(prog.file(kRegistryExportName)));

    const QByteArray alpha = prog.read(QStringLiteral("Config/Alpha/projekt.zip"));
    struct Case {
        const char* what;
        QByteArray archive;
    } cases[] = {
        {"truncated", good.left(good.size() / 2)},
        {"not a zip", "kein Archiv"},
        {"flipped byte in the first entry's data", [&] {
             QByteArray b = good;
             // Bytes 26-27 and 28-29 of the first local header hold, little-endian, the lengths of
             // the name and the extra field; the data follows the 30-byte header and both. For
             // example, a 24-byte name and no extra field give 30 + 24 + 0 + 14 = 68, i.e. 14
             // bytes into the data.
             const int data = 30 + quint8(b[26]) + 256 * quint8(b[27]) + quint8(b[28]) + 256 * quint8(b[29]) + 14;
             // XOR with 0x55 always changes the byte, so the entry's check must fail.
             b[data] = char(b[data] ^ 0x55);
             return b;
         }()},
    };
    for (const Case& c : cases) {
        prog.write(kRestoreArchiveName, c.archive);
        // Reset to a marker each round, so a restore that imported settings before failing would
        // show.
        registry.writeString(kProjects, QStringLiteral("Alpha"), QStringLiteral("unverändert"));
        const RestoreResult r = RestoreConfigBackup(folder, kDefaultBackupPassword, registry);
        EXPECT_FALSE(r.complete) << c.what;
        EXPECT_FALSE(r.error.isEmpty()) << c.what;
        EXPECT_EQ(prog.read(QStringLiteral("Config/Alpha/projekt.zip")), alpha) << c.what;
        EXPECT_EQ(registry.readString(kProjects, QStringLiteral("Alpha")), QStringLiteral("unverändert")) << c.what;
    }
    // An archive with nothing of ours in it.
    writeWithPython(prog.file(kRestoreArchiveName), {{QStringLiteral("readme.txt"), "x"}});
    // Without project archives or the export, the restore fails with its own message.
    const RestoreResult r = RestoreConfigBackup(folder, kDefaultBackupPassword, registry);
    EXPECT_FALSE(r.complete);
    EXPECT_TRUE(r.error.contains(QStringLiteral("weder Projektarchive noch Einstellungen"))) << r.error.toStdString();
}

// A backup whose every archive is refused and that holds no settings
// restored nothing: the restore is not complete and names the archives.
TEST_F(ConfigBackup, BackupWhoseEveryArchiveIsRefusedRestoresNothingAndSaysSo)
{
    // Alpha's current archive from SetUp; the backup below holds only a 41-byte text under that
    // name.
    const QByteArray alpha = prog.read(QStringLiteral("Config/Alpha/projekt.zip"));
    writeWithPython(prog.file(kRestoreArchiveName),
                    {{QStringLiteral("Config/Alpha/projekt.zip"), "Dies ist kein Archiv, nur ein Text: 41 B\n"}});
    const RestoreResult r = RestoreConfigBackup(folder, kDefaultBackupPassword, registry);
    EXPECT_FALSE(r.complete);
    EXPECT_TRUE(r.restored.isEmpty());
    EXPECT_TRUE(r.error.contains(QStringLiteral("nichts wurde wiederhergestellt"))) << r.error.toStdString();
    // The message names each refused archive, followed by a colon and its reason.
    EXPECT_TRUE(r.error.contains(QStringLiteral("Config/Alpha/projekt.zip: "))) << r.error.toStdString();
    EXPECT_EQ(prog.read(QStringLiteral("Config/Alpha/projekt.zip")), alpha);
}

// A project archive of the backup that does not open with its project's
// name (a text named "projekt.zip", another project's archive) replaces
// nothing and is named; the others are restored, each keeping the archive
// it replaces as its ".bkk" backup.
TEST_F(ConfigBackup, BrokenProjectArchiveIsNamedAndTheRestAreRestoredKeepingTheReplacedOnes)
{
    // Gives each helper archive its own file name in `side`.
    int made = 0;
    // Returns the bytes of a real project archive for the given project, ready to be stored inside
    // the backup.
    auto archiveBytes = [this, &made](const QString& project, const QByteArray& content) {
        const QString path = side.file(QStringLiteral("a-%1.zip").arg(++made));
        QString error;
        EXPECT_TRUE(ProjectArchives::WriteArchiveFile(path, project, content, error)) << error.toStdString();
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    };
    const QByteArray text41 = "Dies ist kein Archiv, nur ein Text: 41 B\n";
    ASSERT_EQ(text41.size(), 41);
    QString error;
    ASSERT_TRUE(WriteConfigBackup(folder, kDefaultBackupPassword, registry, error));
    // Takes the registry export out of a real backup, so the handmade backup carries valid
    // settings.
    const QByteArray reg = [&] {
        ZipComponent zc;
        zc.ZipName = prog.file(kRestoreArchiveName);
        zc.Password = kDefaultBackupPassword;
        QByteArray out;
        zc.UnZipToStream(out, kRegistryExportName);
        return out;
    }();
    ASSERT_FALSE(reg.isEmpty());
    // Two good Alpha archives; a text posing as an archive; an archive made for Alpha but stored
    // under Beta Zwei, which must not open with that project's name; a new project; and the
    // export.
    writeWithPython(prog.file(kRestoreArchiveName),
                    {{QStringLiteral("Config/Alpha/projekt.zip"), archiveBytes(QStringLiteral("Alpha"), "Alpha gesichert")},
                     {QStringLiteral("Config/Alpha/dateien.zip"), archiveBytes(QStringLiteral("Alpha"), "Liste gesichert")},
                     {QStringLiteral("Config/Beta Zwei/projekt.zip"), text41},
                     {QStringLiteral("Config/Beta Zwei/dateien.zip"), archiveBytes(QStringLiteral("Alpha"), "fremd")},
                     {QStringLiteral("Config/Gamma/projekt.zip"), archiveBytes(QStringLiteral("Gamma"), "Gamma neu")},
                     {kRegistryExportName, reg}});
    // What the user has now.
    writeArchive(QStringLiteral("Config/Alpha/projekt.zip"), "Alpha jetzt");
    const QByteArray betaSettings = prog.read(QStringLiteral("Config/Beta Zwei/projekt.zip"));
    const QByteArray betaList = prog.read(QStringLiteral("Config/Beta Zwei/dateien.zip"));

    const RestoreResult r = RestoreConfigBackup(folder, kDefaultBackupPassword, registry);
    ASSERT_TRUE(r.complete) << r.error.toStdString();
    // The expectation is in name order, not in entry order: projekt.zip was written before
    // dateien.zip.
    EXPECT_EQ(r.restored, (QStringList{QStringLiteral("Config/Alpha/dateien.zip"), QStringLiteral("Config/Alpha/projekt.zip"),
                                       QStringLiteral("Config/Gamma/projekt.zip")}));
    // Both Beta Zwei entries are reported, also in name order, each prefixed by its path and a
    // colon.
    ASSERT_EQ(r.broken.size(), 2) << r.broken.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(r.broken[0].startsWith(QStringLiteral("Config/Beta Zwei/dateien.zip: "))) << r.broken[0].toStdString();
    EXPECT_TRUE(r.broken[1].startsWith(QStringLiteral("Config/Beta Zwei/projekt.zip: "))) << r.broken[1].toStdString();
    // The broken ones replaced nothing.
    EXPECT_EQ(prog.read(QStringLiteral("Config/Beta Zwei/projekt.zip")), betaSettings);
    EXPECT_EQ(prog.read(QStringLiteral("Config/Beta Zwei/dateien.zip")), betaList);
    // The restored ones open, and what they replaced is their backup (a
    // backup that did not open gave way to it).
    EXPECT_EQ(entryOf(QStringLiteral("Config/Alpha/projekt.zip")), QByteArray("Alpha gesichert"));
    EXPECT_EQ(entryOf(QStringLiteral("Config/Alpha/projekt.zip.bkk")), QByteArray("Alpha jetzt"));
    EXPECT_EQ(entryOf(QStringLiteral("Config/Alpha/dateien.zip")), QByteArray("Liste gesichert"));
    // Alpha's dateien.zip was the SetUp archive, whose content is "Alpha dateien.zip"; that
    // archive becomes the backup.
    EXPECT_EQ(entryOf(QStringLiteral("Config/Alpha/dateien.zip.bkk")), QByteArray("Alpha dateien.zip"));
    EXPECT_EQ(entryOf(QStringLiteral("Config/Gamma/projekt.zip")), QByteArray("Gamma neu"));
    // notiz.txt survives the restore, and Gamma's folder is new.
    EXPECT_EQ(FilesBelow(prog.file(QStringLiteral("Config"))),
              (QStringList{QStringLiteral("Alpha/dateien.zip"), QStringLiteral("Alpha/dateien.zip.bkk"),
                           QStringLiteral("Alpha/notiz.txt"), QStringLiteral("Alpha/projekt.zip"),
                           QStringLiteral("Alpha/projekt.zip.bkk"), QStringLiteral("Beta Zwei/dateien.zip"),
                           QStringLiteral("Beta Zwei/projekt.zip"), QStringLiteral("Gamma/projekt.zip")}));
}

// A restore ended by a crash leaves its scratch folder; the next start
// removes it, and never the one of a restore that still runs.
TEST_F(ConfigBackup, LeftoverScratchFolderOfACrashedRestoreIsRemoved)
{
    // A scratch folder with a half-written archive, as a crashed restore would leave it.
    QDir().mkpath(prog.file(QStringLiteral(".Wiederherstellung-abc123/Config/Alpha")));
    prog.write(QStringLiteral(".Wiederherstellung-abc123/Config/Alpha/projekt.zip"), "halb");
    QDir().mkpath(prog.file(QStringLiteral(".Wiederherstellung-laeuft")));
    // Without the leading dot this is not a scratch folder, so it must stay.
    QDir().mkpath(prog.file(QStringLiteral("Wiederherstellung-kein-Rest")));
    const int fd = ::open(QFile::encodeName(prog.file(QStringLiteral(".Wiederherstellung-laeuft"))).constData(),
                          O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    // An exclusive flock on the directory stands for a restore that is running; the count of 1
    // shows that folder was skipped.
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    EXPECT_EQ(RemoveRestoreLeftovers(folder), 1);
    ::close(fd);
    EXPECT_FALSE(QFileInfo::exists(prog.file(QStringLiteral(".Wiederherstellung-abc123"))));
    EXPECT_TRUE(QFileInfo::exists(prog.file(QStringLiteral(".Wiederherstellung-laeuft"))));
    EXPECT_TRUE(QFileInfo::exists(prog.file(QStringLiteral("Wiederherstellung-kein-Rest"))));
    // The real Config archives are untouched by the cleanup.
    EXPECT_TRUE(QFileInfo::exists(prog.file(QStringLiteral("Config/Alpha/projekt.zip"))));
    // Closing the descriptor released the lock, so the second call removes the remaining folder
    // and again counts 1.
    EXPECT_EQ(RemoveRestoreLeftovers(folder), 1); // unlocked now
}
