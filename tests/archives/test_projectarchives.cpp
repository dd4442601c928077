// The settings and file-list archives of a project folder: writing with
// backup and read-back, reading with the fallback to the backup, names
// without case, failures that keep the previous archive.

#include "ArchiveTestKit.h"
#include "TempDir.h"

#include "platform/Cp1252.h"
#include "projects/DeflateInPieces.h"
#include "projects/Folders.h"
#include "projects/Project.h"
#include "projects/ProjectArchives.h"
#include "projects/SettingsList.h"
#include "projects/ZipServices.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMetaObject>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Tests ProjectArchives, which packs the text in ZipBuffer into an encrypted per-project ZIP
// archive and reads it back into that buffer. SetUp points the program folder at a fresh temporary
// directory, and protocol lines are collected so tests can count them. Archives are checked
// through ProjectArchives, through a bare ZipComponent that skips the backup, and through the
// Info-ZIP tools. A write rotates the previous archive to a .bkk backup, and a failed write must
// keep it readable. modeOf gives a path's mode bits, or 0 when stat fails.
unsigned modeOf(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

class ProjectArchiveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every config folder is then created inside the temporary directory; TearDown resets the
        // program folder to empty after each test.
        SetProgramFolder(dir.path());
        // Tests clear this list before the step whose protocol lines they count.
        archives.SetProtokollWriter([this](const QString& line) { protocol << line; });
    }
    void TearDown() override { SetProgramFolder({}); }

    QString folder(const QString& project) const { return GetConfigFolder(project); }

    // Gives the settings text encoded as CP1252; the expectation fails if a character has no
    // CP1252 form.
    static QByteArray settingsBytes(const SettingsList& list)
    {
        QByteArray bytes;
        EXPECT_TRUE(cp1252::encode(SettingsToText(list), bytes));
        return bytes;
    }
    bool writeSettings(const QString& project, const SettingsList& list)
    {
        // Empties ZipBuffer first, because a write packs whatever the buffer holds.
        archives.ClearZipBuffer();
        archives.ZipBuffer.write(settingsBytes(list));
        return archives.WriteSettingsArchive(project);
    }
    // The entry of an archive file, read by the component directly.
    static QByteArray entryOf(const QString& path, const QString& project)
    {
        // Uses the project name as password and passes it to UnZipToStream, with no fallback to
        // the backup, so a test can inspect the archive or its .bkk copy on its own.
        ZipComponent zc;
        zc.ZipName = path;
        zc.Password = project;
        QByteArray out;
        zc.UnZipToStream(out, project);
        return out;
    }
    QStringList filesIn(const QString& project) const
    {
        // Includes hidden files and sorts by name, so comparisons see every file in a fixed order.
        return QDir(folder(project)).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    TestDir dir;
    ProjectArchives archives;
    QStringList protocol;
};

class ProjectNames : public ProjectArchiveTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ProjectNames, InfoZipPrintsTheSettingsText)
{
    const QString project = QString::fromUtf8(GetParam());
    const SettingsList list = {QStringLiteral("Server=ftp.example.org"), QStringLiteral("User=Jürgen"),
                               QStringLiteral("Ordner=/htdocs/€uro")};
    ASSERT_TRUE(writeSettings(project, list)) << archives.LastError().toStdString();
    // A successful write empties ZipBuffer.
    EXPECT_EQ(archives.ZipBuffer.size(), 0);

    const QString archive = dir.file(QStringLiteral("Config/") + project + QStringLiteral("/projekt.zip"));
    // Info-ZIP gets the password as CP1252 bytes. The printed entry must be the CP1252 form of the
    // settings with CRLF line ends.
    const ToolResult printed = UnzipPrint(Cp1252Bytes(project), archive, project);
    EXPECT_EQ(printed.exitCode, 0) << printed.err.toStdString();
    EXPECT_EQ(printed.out, QByteArray("Server=ftp.example.org\r\nUser=J\xFCrgen\r\nOrdner=/htdocs/\x80uro\r\n"));

    // Folder and archive are open to their owner only.
    EXPECT_EQ(modeOf(folder(project)), 0700u);
    EXPECT_EQ(modeOf(archive), 0600u);
    EXPECT_EQ(filesIn(project), QStringList{QStringLiteral("projekt.zip")}); // first write: no backup
    EXPECT_TRUE(protocol.isEmpty());

    ASSERT_TRUE(archives.ReadSettingsArchive(project));
    // The read leaves the buffer at position 0, so readAll returns the whole entry.
    EXPECT_EQ(archives.ZipBuffer.pos(), 0);
    EXPECT_EQ(archives.ZipBufferData(), settingsBytes(list));
    EXPECT_EQ(SettingsFromText(cp1252::decode(archives.ZipBuffer.readAll())), list);
}

TEST_P(ProjectNames, ReadsAnArchiveMadeByInfoZip)
{
    const QString project = QString::fromUtf8(GetParam());
    const QByteArray text("Server=ftp.example.org\r\nPort=2121\r\n");
    QDir().mkpath(folder(project));
    dir.write(QStringLiteral("work/") + project, text);
    // The archive is named Projekt.zip in mixed case, and its entry is named after the project, so
    // the read must find the file without regard to case.
    const ToolResult made = ZipWithPassword(Cp1252Bytes(project), dir.file(QStringLiteral("work")),
                                            folder(project) + QStringLiteral("Projekt.zip"), project);
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();

    ASSERT_TRUE(archives.ReadSettingsArchive(project)) << archives.LastError().toStdString();
    EXPECT_EQ(archives.ZipBufferData(), text);
}

INSTANTIATE_TEST_SUITE_P(Projects, ProjectNames, ::testing::Values("Projekt1", "Müller Söhne"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // Test names in gtest allow only letters, digits and underscores, so
                             // the umlaut name gets a plain suffix.
                             return info.index == 0 ? std::string("Ascii") : std::string("Umlauts");
                         });

TEST_F(ProjectArchiveTest, SecondWriteKeepsThePreviousContentInTheBackup)
{
    const QString p = QStringLiteral("Site");
    ASSERT_TRUE(writeSettings(p, {QStringLiteral("Version=1")}));
    ASSERT_TRUE(writeSettings(p, {QStringLiteral("Version=2")}));
    // The second write moves the first archive to the .bkk name, and each file keeps its own
    // version.
    EXPECT_EQ(filesIn(p), (QStringList{QStringLiteral("projekt.zip"), QStringLiteral("projekt.zip.bkk")}));
    EXPECT_EQ(entryOf(folder(p) + QStringLiteral("projekt.zip.bkk"), p), QByteArray("Version=1\r\n"));
    EXPECT_EQ(entryOf(folder(p) + QStringLiteral("projekt.zip"), p), QByteArray("Version=2\r\n"));

    // The file list has its own pair.
    archives.ZipBuffer.write("list stream");
    // The file list goes to its own archive and backup, so reading the settings afterwards still
    // gives Version=2.
    ASSERT_TRUE(archives.WriteFileListArchive(p));
    ASSERT_TRUE(archives.ReadFileListArchive(p));
    EXPECT_EQ(archives.ZipBufferData(), QByteArray("list stream"));
    ASSERT_TRUE(archives.ReadSettingsArchive(p));
    EXPECT_EQ(archives.ZipBufferData(), QByteArray("Version=2\r\n"));
}

// File lists of every size: packed in one stream, packed in pieces on
// several threads, and content that does not pack. Each is read back by us
// and by Info-ZIP, and stays a level-9 deflated, encrypted entry.
TEST_F(ProjectArchiveTest, FileListsOfEverySizeAreReadBackByUsAndByInfoZip)
{
    const QString p = QStringLiteral("Müller Söhne");
    const QString path = folder(p) + QStringLiteral("dateien.zip");
    const struct {
        const char* name;
        QByteArray content;
        bool packs;
    } cases[] = {
        {"empty", QByteArray(), false},
        {"small", QByteArray("list stream"), true},
        {"above the thread threshold", ListLikeText(5 * kDeflatePieceSize + 17), true},
        {"incompressible", IncompressibleBytes(3 * kDeflatePieceSize + 99), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        archives.ZipBuffer.write(c.content);
        ASSERT_TRUE(archives.WriteFileListArchive(p)) << archives.LastError().toStdString();
        // Each write must empty the buffer, just as a settings write does.
        EXPECT_EQ(archives.ZipBuffer.size(), 0);
        ASSERT_TRUE(archives.ReadFileListArchive(p));
        EXPECT_EQ(archives.ZipBufferData(), c.content);
        // Clears the read-back content so the next case starts from an empty buffer.
        archives.ClearZipBuffer();

        // Info-ZIP must test and print the archive with the CP1252 password.
        const ToolResult tested = UnzipTest(Cp1252Bytes(p), path);
        EXPECT_EQ(tested.exitCode, 0) << tested.out.toStdString() << tested.err.toStdString();
        EXPECT_EQ(UnzipPrint(Cp1252Bytes(p), path, p).out, c.content);
        const ToolResult info = RunTool(QStringLiteral("zipinfo"), {QStringLiteral("-v"), path});
        EXPECT_TRUE(info.out.contains("file security status:                           encrypted"));
        // Empty and incompressible content are not checked for deflate; only content that packs
        // must be level-9 deflated.
        if (c.packs) {
            EXPECT_TRUE(info.out.contains("compression method:                             deflated"));
            EXPECT_TRUE(info.out.contains("compression sub-type (deflation):               maximum"));
        }
    }
    // No case may log a protocol line.
    EXPECT_TRUE(protocol.isEmpty()) << protocol.join('\n').toStdString();
}

TEST_F(ProjectArchiveTest, NamesAreFoundWithoutCaseAndOtherVariantsGo)
{
    const QString p = QStringLiteral("Site");
    ASSERT_TRUE(writeSettings(p, {QStringLiteral("Version=1")}));
    // Renames the archive to upper case and adds a stale backup in another spelling; the read must
    // still find PROJEKT.ZIP.
    ASSERT_TRUE(QFile::rename(folder(p) + QStringLiteral("projekt.zip"), folder(p) + QStringLiteral("PROJEKT.ZIP")));
    dir.write(QStringLiteral("Config/Site/Projekt.Zip.BKK"), "stale");
    ASSERT_TRUE(archives.ReadSettingsArchive(p));
    EXPECT_EQ(archives.ZipBufferData(), QByteArray("Version=1\r\n"));

    ASSERT_TRUE(writeSettings(p, {QStringLiteral("Version=2")}));
    // After the next write only the lower-case pair remains. The backup holds the renamed
    // archive's Version=1, not the stale file.
    EXPECT_EQ(filesIn(p), (QStringList{QStringLiteral("projekt.zip"), QStringLiteral("projekt.zip.bkk")}));
    EXPECT_EQ(entryOf(folder(p) + QStringLiteral("projekt.zip.bkk"), p), QByteArray("Version=1\r\n"));
}

TEST_F(ProjectArchiveTest, MissingArchiveReadsFalseQuietly)
{
    ASSERT_TRUE(archives.ZipBuffer.write("left over"));
    // With neither archive nor backup present, the read returns false. It also empties the buffer
    // that held leftovers, logs nothing and creates no folder.
    EXPECT_FALSE(archives.ReadSettingsArchive(QStringLiteral("Nobody")));
    EXPECT_EQ(archives.ZipBuffer.size(), 0);
    EXPECT_TRUE(protocol.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(folder(QStringLiteral("Nobody"))));
}

TEST_F(ProjectArchiveTest, DamagedArchiveIsReadFromItsBackup)
{
    const QString p = QStringLiteral("Site");
    ASSERT_TRUE(writeSettings(p, {QStringLiteral("Version=1")}));
    ASSERT_TRUE(writeSettings(p, {QStringLiteral("Version=2")}));

    struct Damage {
        const char* what;
        std::function<void(const QString&)> apply;
        const char* line;
    } damages[] = {
        {"truncated",
         [](const QString& path) {
             QFile f(path);
             f.open(QIODevice::ReadWrite);
             f.resize(f.size() / 2);
         },
         "Das Archiv"},
        {"garbage", [](const QString& path) {
             QFile f(path);
             f.open(QIODevice::WriteOnly);
             f.write(QByteArray(400, 'z'));
         },
         "keine ZIP-Datei"},
        {"missing", [](const QString& path) { QFile::remove(path); }, "fehlt"},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        const QString path = folder(p) + QStringLiteral("projekt.zip");
        // Each round rebuilds projekt.zip from the Version=1 backup before damaging it, so the
        // rounds do not depend on one another.
        QFile::remove(path);
        QFile::copy(folder(p) + QStringLiteral("projekt.zip.bkk"), path);
        d.apply(path);
        protocol.clear();
        // The read must fall back to the backup and log exactly one line. That line starts with
        // '!' and names both the backup and the reason.
        ASSERT_TRUE(archives.ReadSettingsArchive(p));
        EXPECT_EQ(archives.ZipBufferData(), QByteArray("Version=1\r\n"));
        EXPECT_EQ(archives.ZipBuffer.pos(), 0);
        ASSERT_EQ(protocol.size(), 1);
        EXPECT_TRUE(protocol[0].startsWith(QLatin1Char('!')));
        EXPECT_TRUE(protocol[0].contains(QStringLiteral("Sicherungskopie"))) << protocol[0].toStdString();
        EXPECT_TRUE(protocol[0].contains(QString::fromUtf8(d.line))) << protocol[0].toStdString();
    }
}

TEST_F(ProjectArchiveTest, WriteAfterAFallbackKeepsTheGoodBackup)
{
    const QString p = QStringLiteral("Site");
    ASSERT_TRUE(writeSettings(p, {QStringLiteral("Version=1")}));
    ASSERT_TRUE(writeSettings(p, {QStringLiteral("Version=2")}));
    // Garbage replaces the current Version=2 archive. After the fallback read, the next write must
    // not rotate the damaged file into the backup, so the backup keeps Version=1.
    dir.write(QStringLiteral("Config/Site/projekt.zip"), QByteArray(400, 'z'));
    ASSERT_TRUE(archives.ReadSettingsArchive(p));
    ASSERT_TRUE(writeSettings(p, {QStringLiteral("Version=3")}));
    EXPECT_EQ(filesIn(p), (QStringList{QStringLiteral("projekt.zip"), QStringLiteral("projekt.zip.bkk")}));
    EXPECT_EQ(entryOf(folder(p) + QStringLiteral("projekt.zip.bkk"), p), QByteArray("Version=1\r\n"));
    EXPECT_EQ(entryOf(folder(p) + QStringLiteral("projekt.zip"), p), QByteArray("Version=3\r\n"));
}

TEST_F(ProjectArchiveTest, BadChecksumSetsZipReadAborted)
{
    // A stored entry, so that a changed byte reaches the checksum and not the inflater.
    const QString p = QStringLiteral("Site");
    QDir().mkpath(folder(p));
    ZipComponent zc;
    zc.ZipName = folder(p) + QStringLiteral("projekt.zip");
    zc.Password = p;
    // Level 0 stores the entry. A flipped byte therefore passes inflate untouched and is caught
    // only by the CRC check.
    zc.PackLevel = 0;
    const QByteArray text(200, 'a');
    ASSERT_EQ(zc.ZipFromStream(text, p), 1);
    QByteArray bytes = dir.read(QStringLiteral("Config/Site/projekt.zip"));
    // Skips the 30-byte ZIP local file header, the entry name of p.size() bytes and the 12-byte
    // encryption header, then goes 100 bytes into the 200 stored bytes.
    bytes[30 + p.size() + 12 + 100] = char(bytes[30 + p.size() + 12 + 100] ^ 0x01); // inside the data
    dir.write(QStringLiteral("Config/Site/projekt.zip"), bytes);

    // The read fails with ZipReadAborted set, an empty buffer and one protocol line naming the
    // checksum error.
    EXPECT_FALSE(archives.ReadSettingsArchive(p));
    EXPECT_TRUE(archives.ZipReadAborted);
    EXPECT_EQ(archives.ZipBuffer.size(), 0);
    ASSERT_EQ(protocol.size(), 1);
    EXPECT_TRUE(protocol[0].contains(QStringLiteral("Prüfsummenfehler"))) << protocol[0].toStdString();
}

TEST_F(ProjectArchiveTest, EntryOfAnotherNameIsNotRead)
{
    // A project folder copied and renamed by hand: entry and password are the old name.
    archives.ZipBuffer.write("Version=1\r\n");
    ASSERT_TRUE(archives.WriteSettingsArchive(QStringLiteral("Old")));
    // Renaming the folder leaves the entry name and password as Old, so reading under New fails
    // with an error naming the missing entry.
    QDir().rename(folder(QStringLiteral("Old")), folder(QStringLiteral("New")));
    EXPECT_FALSE(archives.ReadSettingsArchive(QStringLiteral("New")));
    EXPECT_EQ(archives.ZipBuffer.size(), 0);
    ASSERT_EQ(protocol.size(), 1);
    EXPECT_TRUE(archives.LastError().contains(QStringLiteral("enthält keinen Eintrag \"New\"")));

    // Copying a project the way the project manager does.
    QDir().rename(folder(QStringLiteral("New")), folder(QStringLiteral("Old")));
    ASSERT_TRUE(archives.ReadSettingsArchive(QStringLiteral("Old")));
    // Reading under the old name and writing under Copy re-packs the text with Copy as entry name
    // and password, which entryOf then reads.
    ASSERT_TRUE(archives.WriteSettingsArchive(QStringLiteral("Copy")));
    EXPECT_EQ(entryOf(folder(QStringLiteral("Copy")) + QStringLiteral("projekt.zip"), QStringLiteral("Copy")),
              QByteArray("Version=1\r\n"));
}

TEST_F(ProjectArchiveTest, NamesThatCannotNameAnArchiveAreRefused)
{
    // The names are: empty, parent reference, both path separators, a drive colon, a control
    // character and a character outside CP1252. For each, the write fails, empties the buffer,
    // sets an error and logs one line, and the read fails too.
    for (const QString& name : {QString(), QStringLiteral(".."), QStringLiteral("a/b"), QStringLiteral("a\\b"),
                                QStringLiteral("c:"), QStringLiteral("tab\there"), QStringLiteral("Ωmega")}) {
        SCOPED_TRACE(name.toStdString());
        protocol.clear();
        archives.ZipBuffer.write("x=y\r\n");
        EXPECT_FALSE(archives.WriteSettingsArchive(name));
        EXPECT_EQ(archives.ZipBuffer.size(), 0);
        EXPECT_FALSE(archives.LastError().isEmpty());
        EXPECT_EQ(protocol.size(), 1);
        EXPECT_FALSE(archives.ReadSettingsArchive(name));
    }
    // This is checked after the loop, so it holds for the last name, Ωmega.
    EXPECT_TRUE(archives.LastError().contains(QStringLiteral("Windows-Zeichensatz"))) << archives.LastError().toStdString();
    // None of the refused names created anything under the config folder.
    EXPECT_EQ(QDir(GetConfigFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

TEST_F(ProjectArchiveTest, NoEventsAreHandledDuringArchiveWork)
{
    bool ran = false;
    // The queued call could only run if archive work processed events; it must stay pending until
    // processEvents.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [&] { ran = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(writeSettings(QStringLiteral("Site"), {QStringLiteral("a=b")}));
    ASSERT_TRUE(archives.ReadSettingsArchive(QStringLiteral("Site")));
    EXPECT_FALSE(ran);
    QCoreApplication::processEvents();
    EXPECT_TRUE(ran);
}

TEST_F(ProjectArchiveTest, OpenProjectReadsAndStoresThroughTheArchive)
{
    ArchiveSettingsStore store(archives);
    const QString p = QStringLiteral("Müller Söhne");
    // Reading before any write gives no value.
    EXPECT_FALSE(store.read(p).has_value());
    const QByteArray text("url=ftp.example.org\r\nroot=" + dir.path().toUtf8() + "\r\nconnUser=J\xFCrgen\r\n");
    ASSERT_TRUE(store.write(p, text));
    EXPECT_EQ(archives.ZipBuffer.size(), 0);
    ASSERT_EQ(store.read(p), std::optional<QByteArray>(text));
    // The store takes the text out of ZipBuffer at once, leaving it empty.
    EXPECT_EQ(archives.ZipBuffer.size(), 0); // taken out at once

    Project project(store);
    ASSERT_TRUE(project.ReadProjektFile(p));
    EXPECT_EQ(project.CurrentProject(), p);
    EXPECT_EQ(ReadSettingStr(project.ProjectSettings(), QStringLiteral("connUser"), {}), QStringLiteral("Jürgen"));
    // Storing again rotates the first write into the backup, which must hold the text exactly as
    // written.
    ASSERT_TRUE(project.StoreProjectSettings());
    EXPECT_EQ(entryOf(folder(p) + QStringLiteral("projekt.zip.bkk"), p), text);
    // The stored text holds the same lines (the project may order them its own way).
    QStringList stored = SettingsFromText(cp1252::decode(UnzipPrint(Cp1252Bytes(p), folder(p) + QStringLiteral("projekt.zip"), p).out));
    QStringList written = SettingsFromText(cp1252::decode(text));
    // Empty lines are dropped and both sides sorted, so only the set of lines is compared.
    stored.removeAll(QString());
    written.removeAll(QString());
    stored.sort();
    written.sort();
    EXPECT_EQ(stored, written);
}

// A write that cannot complete keeps the previous archive readable and says why.
class FailingWrite : public ProjectArchiveTest {
protected:
    void expectPreviousKept(const QString& p, const QString& reason)
    {
        // Content packed in one stream, and content packed in pieces on
        // several threads that does not fit.
        for (const QByteArray& content : {QByteArray(64 * 1024, 'n'), IncompressibleBytes(4 * kDeflatePieceSize)})
            expectPreviousKept(p, reason, content);
    }
    void expectPreviousKept(const QString& p, const QString& reason, const QByteArray& content)
    {
        protocol.clear();
        archives.ZipBuffer.write(content);
        // The write of new content must fail, empty the buffer, and give a reason that also says
        // the previous archive remains.
        EXPECT_FALSE(archives.WriteSettingsArchive(p));
        EXPECT_EQ(archives.ZipBuffer.size(), 0);
        EXPECT_TRUE(archives.LastError().contains(reason)) << archives.LastError().toStdString();
        EXPECT_TRUE(archives.LastError().contains(QStringLiteral("das bisherige Archiv bleibt erhalten")));
        ASSERT_FALSE(protocol.isEmpty());
        EXPECT_TRUE(protocol.last().startsWith(QStringLiteral("!Das Archiv"))) << protocol.last().toStdString();
        const QStringList files = filesIn(p);
        // No temporary archive may remain after the failed write.
        EXPECT_FALSE(files.contains(QStringLiteral("projekt.zip.tmp"))) << files.join(' ').toStdString();
        protocol.clear();
        // Reading right after the failure must give the Version=1 written before.
        ASSERT_TRUE(archives.ReadSettingsArchive(p));
        EXPECT_EQ(archives.ZipBufferData(), QByteArray("Version=1\r\n"));
        EXPECT_TRUE(protocol.isEmpty()); // read from the archive itself, not the backup
    }
};

TEST_F(FailingWrite, ReadOnlyFolder)
{
    const QString p = QStringLiteral("Site");
    // Root ignores permission bits, so a read-only tmpfs mount stands in for the folder; without
    // root, removing the folder's write permission is enough.
    if (::geteuid() == 0) {
        ScopedTmpfs fs(folder(p), QStringLiteral("1m"));
        if (!fs.mounted())
            GTEST_SKIP() << "running as root without the right to mount: a read-only folder cannot be made";
        ASSERT_TRUE(writeSettings(p, {QStringLiteral("Version=1")}));
        ASSERT_TRUE(fs.remountReadOnly());
        expectPreviousKept(p, QStringLiteral("schreibgeschützt"));
    } else {
        ASSERT_TRUE(writeSettings(p, {QStringLiteral("Version=1")}));
        QFile::setPermissions(folder(p), QFile::ReadOwner | QFile::ExeOwner);
        expectPreviousKept(p, QStringLiteral("keine Berechtigung"));
        // Restores write permission, which POSIX needs before files in the folder can be removed.
        QFile::setPermissions(folder(p), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}

TEST_F(FailingWrite, FullDisk)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a full tmpfs needs root to mount it";
    const QString p = QStringLiteral("Site");
    // A 256k tmpfs over the project folder, so it can be filled completely.
    ScopedTmpfs fs(folder(p), QStringLiteral("256k"));
    if (!fs.mounted())
        GTEST_SKIP() << "no right to mount a tmpfs here";
    ASSERT_TRUE(writeSettings(p, {QStringLiteral("Version=1")}));
    // Fill what is left.
    QFile filler(folder(p) + QStringLiteral("filler"));
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
    const QByteArray block(4096, 'f');
    // Stops at the first short write or failed flush, that is, once the tmpfs is full.
    while (filler.write(block) == block.size() && filler.flush()) {
    }
    filler.close();
    expectPreviousKept(p, QStringLiteral("kein Platz mehr auf dem Datenträger"));
}

} // namespace
