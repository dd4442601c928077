// The ZIP component against Info-ZIP and Python's zipfile as independent
// writers and readers.

#include "ArchiveTestKit.h"
#include "CraftedZip.h"
#include "TempDir.h"

#include "projects/FileListStream.h"
#include "projects/Folders.h"
#include "projects/SfxBuilder.h"
#include "projects/ZipServices.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QMetaObject>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// CRLF-separated settings text used as the content of every single-entry archive in this file.
const QByteArray kSettingsText = QByteArrayLiteral("Server=ftp.example.org\r\nPort=21\r\nUser=anna\r\n");

// Parameterised on a name that serves as entry name and password at once, once plain ASCII and
// once with umlauts.
class ZipServices : public ::testing::TestWithParam<const char*> {
protected:
    QString name() const { return QString::fromUtf8(GetParam()); }
    TestDir dir;
};

TEST_P(ZipServices, InfoZipReadsTheSingleEntryWeWrite)
{
    ZipComponent zc;
    zc.ZipName = dir.file(QStringLiteral("projekt.zip"));
    zc.Password = name();
    // ZipFromStream packs the bytes as one entry under the given name and returns the number of
    // entries written, here 1.
    ASSERT_EQ(zc.ZipFromStream(kSettingsText, name()), 1) << zc.LastError.toStdString();

    // The password is handed to Info-ZIP as Windows-1252 bytes, the encoding the component uses
    // for passwords.
    const ToolResult printed = UnzipPrint(Cp1252Bytes(name()), zc.ZipName, name());
    EXPECT_EQ(printed.exitCode, 0) << printed.err.toStdString();
    EXPECT_EQ(printed.out, kSettingsText);

    const ToolResult info = RunTool(QStringLiteral("zipinfo"), {QStringLiteral("-v"), zc.ZipName});
    // zipinfo -v must report deflate at maximum level and the encryption flag for the entry.
    EXPECT_TRUE(info.out.contains("compression method:                             deflated"));
    EXPECT_TRUE(info.out.contains("compression sub-type (deflation):               maximum"));
    EXPECT_TRUE(info.out.contains("file security status:                           encrypted"));
    const ToolResult names = RunTool(QStringLiteral("zipinfo"), {QStringLiteral("-1"), zc.ZipName});
    // zipinfo -1 lists only names; the name must read back as the same text when decoded as UTF-8.
    EXPECT_EQ(QString::fromUtf8(names.out).trimmed(), name());

    // The UTF-8 bytes of the name are not the password.
    if (Cp1252Bytes(name()) != name().toUtf8()) {
        const ToolResult wrong = UnzipPrint(name().toUtf8(), zc.ZipName, name());
        EXPECT_NE(wrong.out, kSettingsText);
    }
}

TEST_P(ZipServices, ReadsWhatInfoZipWrites)
{
    dir.write(name(), kSettingsText);
    // Info-ZIP writes the archive with the Windows-1252 password, and the component must read it
    // with the same password given as text.
    const ToolResult made = ZipWithPassword(Cp1252Bytes(name()), dir.path(), QStringLiteral("made.zip"), name());
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();

    ZipComponent zc;
    zc.ZipName = dir.file(QStringLiteral("made.zip"));
    zc.Password = name();
    QByteArray out;
    EXPECT_EQ(zc.UnZipToStream(out, name()), 1) << zc.LastError.toStdString();
    EXPECT_EQ(out, kSettingsText);
}

INSTANTIATE_TEST_SUITE_P(Names, ZipServices, ::testing::Values("Projekt1", "Müller Söhne"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // gtest parameter names must be alphanumeric, so the two values get
                             // fixed labels instead of the names themselves.
                             return info.index == 0 ? std::string("Ascii") : std::string("Umlauts");
                         });

TEST(ZipComponent, ReadFailuresComeBackWithAReason)
{
    TestDir dir;
    ZipComponent writer;
    writer.ZipName = dir.file(QStringLiteral("a.zip"));
    writer.Password = QStringLiteral("alpha");
    ASSERT_EQ(writer.ZipFromStream(kSettingsText, QStringLiteral("alpha")), 1);
    // 300 bytes of 'x' contain no ZIP signature at all.
    dir.write(QStringLiteral("junk.zip"), QByteArray(300, 'x'));

    struct Case {
        QString archive, password, entry, reason;
    } cases[] = {
        {QStringLiteral("a.zip"), QStringLiteral("beta"), QStringLiteral("alpha"), QStringLiteral("falsches Passwort")},
        {QStringLiteral("a.zip"), QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("enthält keinen Eintrag \"beta\"")},
        {QStringLiteral("none.zip"), QStringLiteral("alpha"), QStringLiteral("alpha"), QStringLiteral("nicht gefunden")},
        {QStringLiteral("junk.zip"), QStringLiteral("alpha"), QStringLiteral("alpha"), QStringLiteral("keine ZIP-Datei")},
    };
    // Each failure returns 0, empties the output buffer even though it held text before, and puts
    // its reason into LastError.
    for (const Case& c : cases) {
        ZipComponent zc;
        zc.ZipName = dir.file(c.archive);
        zc.Password = c.password;
        QByteArray out("left over");
        EXPECT_EQ(zc.UnZipToStream(out, c.entry), 0) << c.archive.toStdString();
        EXPECT_TRUE(out.isEmpty());
        EXPECT_TRUE(zc.LastError.contains(c.reason)) << zc.LastError.toStdString();
    }
    // A wrong password passes the one check byte of the encryption once in
    // 256 tries and then fails in the unpacking: it is still named.
    for (int i = 0; i < 2000; ++i) {
        ZipComponent wrong;
        wrong.ZipName = writer.ZipName;
        wrong.Password = QStringLiteral("falsch%1").arg(i);
        QByteArray out;
        ASSERT_EQ(wrong.UnZipToStream(out, QStringLiteral("alpha")), 0) << i;
        ASSERT_TRUE(wrong.LastError.contains(QStringLiteral("falsches Passwort"))) << wrong.LastError.toStdString();
    }
    // The entry is found without case.
    ZipComponent zc;
    zc.ZipName = writer.ZipName;
    zc.Password = QStringLiteral("alpha");
    QByteArray out;
    // "ALPHA" finds the entry stored as "alpha".
    EXPECT_EQ(zc.UnZipToStream(out, QStringLiteral("ALPHA")), 1);
}

TEST(ZipComponent, EntriesTooLargeForMemoryAreRefusedAsDamaged)
{
    // A 3 GiB entry packed into 3 MB, and one that says it holds 10 bytes
    // but unpacks to 64 MiB.
    TestDir dir;
    // 3 << 30 is 3 GiB, which still fits the 32-bit size field; 64 << 20 is 64 MiB.
    const crafted::Deflated bomb = crafted::deflatedZeros(quint64(3) << 30);
    const crafted::Deflated liar = crafted::deflatedZeros(quint64(64) << 20);
    const struct Case {
        const char* what;
        QByteArray zip;
    } cases[] = {
        {"bomb", crafted::singleEntryZip("web", bomb, quint32(bomb.size))},
        {"declared 10 bytes", crafted::singleEntryZip("web", liar, 10)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZipComponent zc;
        zc.ZipName = dir.write(QStringLiteral("dateien.zip"), c.zip);
        zc.Password = QStringLiteral("web");
        QByteArray out("left over");
        // Both are refused before being read into memory and reported as damage, not as a memory
        // failure.
        EXPECT_EQ(zc.UnZipToStream(out, QStringLiteral("web")), 0);
        EXPECT_TRUE(out.isEmpty());
        EXPECT_TRUE(zc.LastError.contains(QStringLiteral("das Archiv ist beschädigt"))) << zc.LastError.toStdString();
    }

    // The limit holds a file list of a million entries whose captions have
    // the full 255 characters, none of them ASCII.
    FileListEntry e;
    // "..\" plus 253 euro signs makes a long caption with mostly non-ASCII characters.
    e.Caption = QStringLiteral("..\\") + QString(253, QChar(0x20AC));
    e.StatusText = QStringLiteral("Geändert");
    // A size beyond 32 bits, so the size field is written at full width.
    e.setSize(Q_INT64_C(123456789012));
    const DateStamp stamp = DateStampOf(2024, 12, 31, 23, 59, 58);
    e.setScanDate(stamp);
    e.setSentDate(stamp);
    e.setTransferTime(stamp);
    const std::vector<FileListEntry> thousand(1000, e);
    // A thousand such entries times a thousand stand for a million; their stream size must stay
    // below the memory limit for stream entries.
    EXPECT_LT(WriteFileListStream(thousand).size() * 1000, ZipComponent::kMaxStreamEntrySize);
}

// Extraction to disk is bounded as the reading into memory is: an entry
// that declares more than the limit is not written at all, one that holds
// more (or less) than it declares fails with no more than its declared
// size written, and nothing of a failed entry stays.
TEST(ZipComponent, ExtractionWritesNoMoreThanAnEntryDeclares)
{
    TestDir dir;
    const crafted::Deflated bomb = crafted::deflatedZeros(quint64(3) << 30);
    const crafted::Deflated small = crafted::deflatedZeros(quint64(16) << 20);
    const struct Case {
        const char* what;
        QByteArray zip;
        const char* reason;
    } cases[] = {
        {"declares 3 GiB", crafted::singleEntryZip("a/web.zip", bomb, quint32(bomb.size)), "(größer als 1024 MB)"},
        {"declares 1 MiB, holds 3 GiB", crafted::singleEntryZip("a/web.zip", bomb, 1u << 20), "das Archiv ist beschädigt"},
        {"declares 32 MiB, holds 16", crafted::singleEntryZip("a/web.zip", small, 32u << 20), "das Archiv ist beschädigt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString target = dir.file(QStringLiteral("ziel"));
        // Each case starts with no target folder at all.
        QDir(target).removeRecursively();
        ZipComponent zc;
        zc.ZipName = dir.write(QStringLiteral("bombe.zip"), c.zip);
        zc.DestDir = target;
        zc.RecreateDirs = true;
        zc.DoAll = true;
        qint64 written = 0;
        // At each progress report the largest file under the target is measured, so written is the
        // most that was seen on disk while unpacking.
        zc.OnFilePercentDone = [&](const QString&, int) {
            for (const QString& f : FilesBelow(target))
                written = qMax(written, QFileInfo(target + QLatin1Char('/') + f).size());
        };
        EXPECT_EQ(zc.UnZip(), 0);
        EXPECT_EQ(zc.Failed, QStringList{QStringLiteral("a/web.zip")});
        EXPECT_TRUE(zc.LastError.contains(QString::fromUtf8(c.reason))) << zc.LastError.toStdString();
        // 32 MiB is the largest size any case declares, so no case may have written more than
        // that.
        EXPECT_LE(written, qint64(32) << 20);
        // The partial file of a failed entry is removed, and with it the folders that were made
        // for it.
        EXPECT_EQ(FilesBelow(target), QStringList());
    }
}

TEST(ZipComponent, BadChecksumIsReported)
{
    TestDir dir;
    ZipComponent writer;
    writer.ZipName = dir.file(QStringLiteral("stored.zip"));
    // No password is set either, so the settings text lies in the archive in plain bytes and
    // indexOf can find it.
    writer.PackLevel = 0; // stored, so that a changed byte reaches the checksum
    ASSERT_EQ(writer.ZipFromStream(kSettingsText, QStringLiteral("p")), 1);
    QByteArray bytes = dir.read(QStringLiteral("stored.zip"));
    const qsizetype at = bytes.indexOf("ftp.example");
    // The text is found, and not at offset 0, where the local header starts.
    ASSERT_GT(at, 0);
    // One byte changed from 'f' to 'F': the data still unpacks but its CRC no longer matches.
    bytes[at] = 'F';
    dir.write(QStringLiteral("stored.zip"), bytes);

    ZipComponent zc;
    zc.ZipName = writer.ZipName;
    QStringList bad;
    // OnBadCRC is called once, with the entry name.
    zc.OnBadCRC = [&](const QString& n) { bad << n; };
    QByteArray out;
    EXPECT_EQ(zc.UnZipToStream(out, QStringLiteral("p")), 0);
    EXPECT_EQ(bad, QStringList{QStringLiteral("p")});
    EXPECT_TRUE(zc.LastError.contains(QStringLiteral("Prüfsummenfehler"))) << zc.LastError.toStdString();
}

TEST(ZipComponent, PasswordOutsideTheCodePageIsRefused)
{
    TestDir dir;
    ZipComponent zc;
    zc.ZipName = dir.file(QStringLiteral("a.zip"));
    // The capital omega has no Windows-1252 byte, so the password cannot be encoded for the
    // archive.
    zc.Password = QStringLiteral("Ωmega");
    EXPECT_EQ(zc.ZipFromStream(kSettingsText, QStringLiteral("x")), 0);
    EXPECT_TRUE(zc.LastError.contains(QStringLiteral("Windows-Zeichensatz")));
    EXPECT_FALSE(zc.LastError.contains(QStringLiteral("Ωmega"))); // a password is never shown
    // The refusal comes before any archive file is made.
    EXPECT_FALSE(QFileInfo::exists(zc.ZipName));
}

// Files of a small site, the way the configuration backup and the file
// backup pack them.
class ZipFromFiles : public ::testing::Test {
protected:
    // Two .zip files in separate subfolders, a .bkk file beside one of them that *.zip does not
    // match, and a .reg file at the top level.
    void SetUp() override
    {
        dir.write(QStringLiteral("prog/Config/A/projekt.zip"), QByteArray(2000, 'a'));
        dir.write(QStringLiteral("prog/Config/B/dateien.zip"), QByteArray(3000, 'b'));
        dir.write(QStringLiteral("prog/Config/B/dateien.zip.bkk"), "old");
        dir.write(QStringLiteral("prog/fennoxer.reg"), "Windows Registry Editor Version 5.00\r\n");
        // prog ends in a slash, so file names can be appended directly and the relative base cuts
        // cleanly.
        prog = dir.file(QStringLiteral("prog")) + QLatin1Char('/');
    }
    TestDir dir;
    QString prog;
};

TEST_F(ZipFromFiles, RelativePathsRecursionAndStoredZips)
{
    ZipComponent zc;
    zc.ZipName = prog + QStringLiteral("Restore.zip");
    zc.Password = QStringLiteral("bravokiwixz");
    zc.RelativePaths = true;
    zc.RelativePathList = {prog};
    zc.Recurse = true;
    zc.NoCompressList = {QStringLiteral("*.zip")};
    zc.FilesList = {prog + QStringLiteral("Config/*.zip"), prog + QStringLiteral("fennoxer.reg")};
    QList<int> totals;
    QStringList files;
    zc.OnTotalPercentDone = [&](int p) { totals << p; };
    zc.OnFilePercentDone = [&](const QString& n, int p) {
        // Only reports at 100 percent are collected, giving each finished entry's name once.
        if (p == 100)
            files << n;
    };
    EXPECT_EQ(zc.Zip(), 3) << zc.LastError.toStdString();
    EXPECT_EQ(totals.last(), 100);
    // The overall progress never goes backwards and ends at 100.
    EXPECT_TRUE(std::is_sorted(totals.begin(), totals.end()));
    files.sort();
    EXPECT_EQ(files, (QStringList{QStringLiteral("Config/A/projekt.zip"), QStringLiteral("Config/B/dateien.zip"),
                                  QStringLiteral("fennoxer.reg")}));

    const ToolResult info = RunTool(QStringLiteral("zipinfo"), {zc.ZipName});
    EXPECT_EQ(info.exitCode, 0);
    const QStringList lines = QString::fromUtf8(info.out).split(QLatin1Char('\n'));
    int stored = 0, deflated = 0;
    for (const QString& l : lines) {
        // In zipinfo's short listing, "stor" marks a stored entry and "defX" deflate at maximum
        // level.
        if (l.contains(QStringLiteral(" stor ")) && l.endsWith(QStringLiteral(".zip")))
            ++stored;
        if (l.contains(QStringLiteral(" defX ")) && l.endsWith(QStringLiteral("fennoxer.reg")))
            ++deflated;
    }
    // The .zip files match NoCompressList and are stored; the .reg file is deflated.
    EXPECT_EQ(stored, 2) << info.out.toStdString();
    EXPECT_EQ(deflated, 1) << info.out.toStdString();
    const ToolResult one = UnzipPrint("bravokiwixz", zc.ZipName, QStringLiteral("Config/B/dateien.zip"));
    EXPECT_EQ(one.out, QByteArray(3000, 'b'));
}

TEST_F(ZipFromFiles, FullPathsAndCancel)
{
    ZipComponent zc;
    zc.ZipName = dir.file(QStringLiteral("backup.zip"));
    // StorePaths keeps the full path of each file as the entry name.
    zc.StorePaths = true;
    zc.FilesList = {prog + QStringLiteral("fennoxer.reg"), prog + QStringLiteral("Config/A/projekt.zip"),
                    prog + QStringLiteral("missing.html")};
    // missing.html does not exist and is skipped, so two of the three files are packed.
    EXPECT_EQ(zc.Zip(), 2);
    ZipComponent lister;
    lister.ZipName = zc.ZipName;
    ASSERT_EQ(lister.ReadZip(), 2);
    QString expected = prog + QStringLiteral("fennoxer.reg");
    // The entry name is the full path without its leading slash.
    expected.remove(0, 1);
    // Entries keep the order of FilesList, so the .reg file comes first.
    EXPECT_EQ(lister.Entries.first(), expected);

    ZipComponent cancelled;
    cancelled.ZipName = dir.file(QStringLiteral("cancelled.zip"));
    cancelled.FilesList = zc.FilesList;
    // Cancelling from the first progress report stops the run; no partial archive file remains.
    cancelled.OnFilePercentDone = [&](const QString&, int) { cancelled.CancelTheOperation(); };
    EXPECT_EQ(cancelled.Zip(), 0);
    EXPECT_TRUE(cancelled.Cancelled());
    EXPECT_FALSE(QFileInfo::exists(cancelled.ZipName));

    // A stream written as one entry: a cancel from the progress event
    // leaves an existing archive as it was.
    ZipComponent single;
    single.ZipName = zc.ZipName;
    single.OnFilePercentDone = [&](const QString&, int) { single.CancelTheOperation(); };
    EXPECT_EQ(single.ZipFromStream(QByteArray(5000, 'x'), QStringLiteral("neu")), 0);
    EXPECT_TRUE(single.Cancelled());
    EXPECT_FALSE(single.LastError.isEmpty());
    // The existing two-entry archive still reads as before after the cancelled write into it.
    ASSERT_EQ(lister.ReadZip(), 2);
}

TEST_F(ZipFromFiles, EventsAreHandledOnlyWhenAsked)
{
    for (const bool process : {false, true}) {
        bool ran = false;
        // A queued call waits in the event queue and runs only when someone processes events.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [&] { ran = true; }, Qt::QueuedConnection);
        ZipComponent zc;
        zc.ZipName = dir.file(process ? QStringLiteral("with.zip") : QStringLiteral("without.zip"));
        zc.FilesList = {prog + QStringLiteral("fennoxer.reg")};
        zc.DoProcessMessages = process;
        EXPECT_EQ(zc.Zip(), 1);
        // Only with DoProcessMessages does Zip process events while packing, which runs the queued
        // call.
        EXPECT_EQ(ran, process);
        // After the run the queue is processed by hand, so the call has run in both cases before
        // the next loop.
        QCoreApplication::processEvents();
        EXPECT_TRUE(ran);
    }
}

TEST(ZipComponent, ExtractionRefusesNamesOutsideTheTarget)
{
    TestDir dir;
    const QString archive = dir.file(QStringLiteral("evil.zip"));
    const QString script = QStringLiteral(
        "import zipfile,sys\n"
        "z=zipfile.ZipFile(sys.argv[1],'w')\n"
        "for n in ['site/index.html','a.txt','../up.txt','/abs.txt','site/../../up2.txt','..\\\\win.txt','C:/drive.txt']:\n"
        "    z.writestr(n,'data of '+n)\n"
        "z.close()\n");
    const ToolResult made = RunTool(QStringLiteral("python3"), {QStringLiteral("-c"), script, archive});
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();

    const QString dest = dir.file(QStringLiteral("out/target"));
    ZipComponent zc;
    zc.ZipName = archive;
    zc.DestDir = dest;
    zc.DoAll = true;
    zc.RecreateDirs = true;
    // Only the two names inside the target are written; the other five are listed in Refused and
    // described in LastError.
    EXPECT_EQ(zc.UnZip(), 2);
    EXPECT_EQ(dir.read(QStringLiteral("out/target/site/index.html")), QByteArray("data of site/index.html"));
    EXPECT_EQ(dir.read(QStringLiteral("out/target/a.txt")), QByteArray("data of a.txt"));
    EXPECT_EQ(zc.Refused.size(), 5);
    EXPECT_TRUE(zc.LastError.contains(QStringLiteral("außerhalb des Zielordners")));
    // None of the refused names was written above the target or at the levels its ".." steps would
    // reach.
    for (const QString& outside : {QStringLiteral("out/up.txt"), QStringLiteral("up.txt"), QStringLiteral("up2.txt"),
                                   QStringLiteral("out/up2.txt"), QStringLiteral("out/win.txt")})
        EXPECT_FALSE(QFileInfo::exists(dir.file(outside))) << outside.toStdString();
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/abs.txt")));

    struct Name {
        const char* name;
        bool safe;
    } names[] = {{"a/b.txt", true}, {"a/../b.txt", false}, {"../b", false}, {"/etc/passwd", false},
                 {"\\\\server\\x", false}, {"c:x", false}, {"", false}, {"..", false}, {"a..b", true}};
    for (const Name& n : names)
        EXPECT_EQ(IsSafeEntryName(QString::fromUtf8(n.name)), n.safe) << n.name;
}

TEST_F(ZipFromFiles, ExtractsMatchingEntriesWithAttributes)
{
    const QString reg = prog + QStringLiteral("fennoxer.reg");
    // 1500000000 seconds since the epoch, a fixed time to find again after unpacking.
    const QDateTime old = QDateTime::fromSecsSinceEpoch(1'500'000'000);
    {
        QFile f(reg);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.setFileTime(old, QFileDevice::FileModificationTime);
    }
    ZipComponent writer;
    writer.ZipName = dir.file(QStringLiteral("Restore.zip"));
    writer.Password = QStringLiteral("bravokiwixz");
    writer.RelativePaths = true;
    writer.RelativePathList = {prog};
    writer.Recurse = true;
    // The *.zip pattern with Recurse matches the two archives in Config and excludes the .bkk
    // file.
    writer.FilesList = {prog + QStringLiteral("*.zip"), reg};
    ASSERT_EQ(writer.Zip(), 3);

    ZipComponent reader;
    reader.ZipName = writer.ZipName;
    reader.Password = writer.Password;
    reader.DestDir = dir.file(QStringLiteral("restored"));
    // The reader's FilesList picks entries by pattern, matched against the names in the archive.
    reader.FilesList = {QStringLiteral("*.zip"), QStringLiteral("fennoxer.reg")};
    reader.RecreateDirs = true;
    reader.RetainAttributes = true;
    // The file is already there and is overwritten by the unpacking without a question.
    dir.write(QStringLiteral("restored/Config/A/projekt.zip"), "to be overwritten");
    int lastTotal = -1;
    reader.OnTotalPercentDone = [&](int p) { lastTotal = p; };
    EXPECT_EQ(reader.UnZip(), 3) << reader.LastError.toStdString();
    EXPECT_EQ(lastTotal, 100);
    EXPECT_EQ(dir.read(QStringLiteral("restored/Config/A/projekt.zip")), QByteArray(2000, 'a'));
    // RetainAttributes restores the stored modification time.
    EXPECT_EQ(QFileInfo(dir.file(QStringLiteral("restored/fennoxer.reg"))).lastModified(), old);

    // The same reader is reused with a new pattern and target; Config/B holds only dateien.zip in
    // the archive, so one entry is unpacked.
    reader.FilesList = {QStringLiteral("Config/B/*")};
    reader.DestDir = dir.file(QStringLiteral("only"));
    EXPECT_EQ(reader.UnZip(), 1);
    EXPECT_TRUE(QFileInfo::exists(dir.file(QStringLiteral("only/Config/B/dateien.zip"))));
}

TEST_F(ZipFromFiles, SelfExtractorIsAValidZipBehindStubAndHeader)
{
    ZipComponent zc;
    zc.ZipName = dir.file(QStringLiteral("site.zip"));
    zc.StorePaths = true;
    zc.FilesList = {prog + QStringLiteral("fennoxer.reg"), prog + QStringLiteral("Config/B/dateien.zip")};
    ASSERT_EQ(zc.Zip(), 2);
    // A fake stub of 5002 bytes, enough to test that the archive behind it moves and still reads.
    const QByteArray stub = QByteArray("MZ") + QByteArray(5000, '\x90');
    // SfxStubPath looks for kSfxStubName in the program folder; the folder is reset afterwards so
    // the other tests are not affected.
    SetProgramFolder(dir.path());
    const QString stubPath = dir.write(kSfxStubName, stub);
    EXPECT_EQ(SfxStubPath(), stubPath);
    SetProgramFolder({});

    SfxHeader h;
    h.Caption = QStringLiteral("Wiederherstellen: Müller Söhne");
    h.DefaultPath = QStringLiteral("/srv/www/");
    h.OverwriteMode = SfxHeader::AskUser;
    h.Options = SfxHeader::UserCanDisableCommandLine | SfxHeader::UserCanChooseFiles | SfxHeader::UserCanChangeOverwrite;
    const QByteArray block = BuildSfxHeader(h);
    const QString exe = dir.file(QStringLiteral("site.exe"));
    QString error;
    ASSERT_TRUE(MakeSfx(stubPath, zc.ZipName, block, exe, error)) << error.toStdString();

    const QByteArray bytes = dir.read(QStringLiteral("site.exe"));
    EXPECT_TRUE(bytes.startsWith(stub));
    SfxHeader back;
    qsizetype length = 0;
    // The header starts right after the stub bytes, and its parsed length must equal the block
    // that was written.
    ASSERT_TRUE(ParseSfxHeader(bytes, stub.size(), back, &length));
    EXPECT_EQ(length, block.size());
    EXPECT_EQ(back.Caption, h.Caption);
    EXPECT_EQ(back.DefaultPath, h.DefaultPath);
    // CommandLine was not set, so it comes back empty.
    EXPECT_TRUE(back.CommandLine.isEmpty());
    EXPECT_EQ(back.Options, h.Options);
    EXPECT_EQ(back.OverwriteMode, SfxHeader::AskUser);

    // Info-ZIP tests it without complaining about the bytes in front.
    const ToolResult test = RunTool(QStringLiteral("unzip"), {QStringLiteral("-t"), exe});
    EXPECT_EQ(test.exitCode, 0) << test.out.toStdString() << test.err.toStdString();
    ZipComponent reader;
    reader.ZipName = exe;
    reader.DoAll = true;
    reader.DestDir = dir.file(QStringLiteral("x"));
    // The component reads the program like a plain archive and unpacks both entries.
    EXPECT_EQ(reader.UnZip(), 2) << reader.LastError.toStdString();

    // An archive with ZIP64 end records (Info-ZIP's -fz) has its 64-bit offsets moved too.
    const ToolResult z64 = RunTool(QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("-fz"),
                                   dir.file(QStringLiteral("z64.zip")), QStringLiteral("fennoxer.reg")}, prog);
    ASSERT_EQ(z64.exitCode, 0) << z64.err.toStdString();
    // "PK\x06\x06" shows that the archive really holds a ZIP64 end record.
    ASSERT_TRUE(dir.read(QStringLiteral("z64.zip")).contains("PK\x06\x06"));
    const QString exe64 = dir.file(QStringLiteral("z64.exe"));
    ASSERT_TRUE(MakeSfx(stubPath, dir.file(QStringLiteral("z64.zip")), block, exe64, error)) << error.toStdString();
    const ToolResult test64 = RunTool(QStringLiteral("unzip"), {QStringLiteral("-t"), exe64});
    EXPECT_EQ(test64.exitCode, 0) << test64.out.toStdString() << test64.err.toStdString();
    ZipComponent reader64;
    reader64.ZipName = exe64;
    QByteArray reg;
    EXPECT_EQ(reader64.UnZipToStream(reg, QStringLiteral("fennoxer.reg")), 1) << reader64.LastError.toStdString();
    EXPECT_EQ(reg, dir.read(QStringLiteral("prog/fennoxer.reg")));

    // A broken archive makes no program.
    const QString junk = dir.write(QStringLiteral("junk.zip"), QByteArray(100, 'j'));
    // 100 bytes of 'j' are no archive, so MakeSfx fails, gives its reason and writes no program.
    EXPECT_FALSE(MakeSfx(stubPath, junk, block, dir.file(QStringLiteral("junk.exe")), error));
    EXPECT_TRUE(error.contains(QStringLiteral("kein gültiges ZIP-Archiv")));
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("junk.exe"))));
}

} // namespace
