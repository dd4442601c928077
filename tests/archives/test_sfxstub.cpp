// The self-extractor stub "sfx32pro.bin" as the build makes it, joined to
// real archives: unpacking beside itself or into a named folder, the
// password question, hostile names and links, existing files.
#include "ArchiveTestKit.h"
#include "CraftedZip.h"
#include "ProgramRun.h"
#include "TempDir.h"

#include "projects/SfxBuilder.h"
#include "projects/ZipServices.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>

namespace {

// Fixture for running the built stub joined to real archives: SetUp writes a four-file site,
// zipSite packs it, makeProgram joins stub, header and archive into a runnable program, and
// expectSiteIn compares an unpacked folder byte for byte with the site. site holds the sources,
// out the archives and programs, target the unpack folders.
class SfxStub : public ::testing::Test {
protected:
    void SetUp() override
    {
        // ASSERT in SetUp ends the test at once, so no case runs against a missing stub; the path
        // is printed to show where it was looked for.
        ASSERT_TRUE(QFileInfo::exists(BuiltSfxStub())) << BuiltSfxStub().toStdString();
        // 300000 random bytes barely compress, so the entry stays large once deflated; a fixed
        // seed gives the same content on every run.
        QByteArray big(300000, Qt::Uninitialized);
        QRandomGenerator gen(29);
        for (char& c : big)
            c = char(gen.bounded(256));
        // The names cover a plain file, a non-ASCII path two folders deep, an empty file and a
        // highly compressible one; the order here is the order zipSite packs them.
        files = {{QStringLiteral("index.html"), "<html>Start</html>\n"},
                 {QStringLiteral("bilder/grüße/foto.bin"), big},
                 {QStringLiteral("css/leer.css"), QByteArray()},
                 {QStringLiteral("css/site.css"), QByteArray(50000, 'a')}};
        for (const auto& [name, content] : files)
            site.write(name, content);
    }
    // The program of the given archive, as the file backup makes it.
    QString makeProgram(const QString& archive, const QString& name = QStringLiteral("sicherung.run"))
    {
        // Only Caption and DefaultPath are set; every other header field keeps its default.
        SfxHeader h;
        h.Caption = QStringLiteral("Wiederherstellen: Test");
        // DefaultPath ends in a slash.
        h.DefaultPath = site.path() + QLatin1Char('/');
        const QString program = out.file(name);
        QString error;
        // EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions returning
        // void, and this one returns the path.
        EXPECT_TRUE(MakeSfx(BuiltSfxStub(), archive, BuildSfxHeader(h), program, error)) << error.toStdString();
        // The owner's execute bit is added so RunProgram can start the file directly.
        QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner);
        return program;
    }
    QString zipSite(const QString& password = {})
    {
        ZipComponent zc;
        zc.ZipName = out.file(QStringLiteral("site.zip"));
        zc.Password = password;
        zc.RelativePaths = true;
        // With RelativePaths and the site folder as the base, each entry is named exactly as in
        // files, e.g. "css/site.css".
        zc.RelativePathList = {site.path()};
        for (const auto& [name, content] : files)
            zc.FilesList << site.file(name);
        EXPECT_EQ(zc.Zip(), int(files.size()));
        return zc.ZipName;
    }
    void expectSiteIn(const QString& folder)
    {
        // An ASSERT failure here returns only from this helper, so the calling test goes on to its
        // later checks.
        for (const auto& [name, content] : files) {
            QFile f(folder + QLatin1Char('/') + name);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
            // Comparing QByteArrays with == inside EXPECT_TRUE keeps the 300000-byte content out
            // of the failure message, which shows only the name.
            EXPECT_TRUE(f.readAll() == content) << name.toStdString();
        }
    }

    // Name and content pairs, relative to the site folder; expectSiteIn and zipSite both walk it.
    std::vector<std::pair<QString, QByteArray>> files;
    TestDir site;
    TestDir out;
    TestDir target;
};

} // namespace

TEST_F(SfxStub, UnpacksBesideItselfOrIntoTheNamedFolderAndInfoZipReadsIt)
{
    // unzip -t must accept the program as it is, stub and header in front of the archive, with
    // exit code 0.
    const QString program = makeProgram(zipSite());
    const ToolResult test = RunTool(QStringLiteral("unzip"), {QStringLiteral("-t"), program});
    EXPECT_EQ(test.exitCode, 0) << test.out.toStdString() << test.err.toStdString();

    // Run in an empty folder: the files come beside it.
    const QString alone = target.file(QStringLiteral("leer/sicherung.run"));
    QDir().mkpath(QFileInfo(alone).absolutePath());
    ASSERT_TRUE(QFile::copy(program, alone));
    // With no arguments the program unpacks into the folder it sits in, here the otherwise empty
    // "leer".
    const ProgramResult beside = RunProgram(alone, {});
    EXPECT_EQ(beside.exitCode, 0) << beside.err.toStdString();
    // The count in the message is 4, one for each entry of files.
    EXPECT_TRUE(beside.err.contains("4 Dateien entpackt")) << beside.err.toStdString();
    // The program itself stays in the folder, so it is part of the expected listing beside the
    // four unpacked names.
    QStringList expected{QStringLiteral("sicherung.run")};
    for (const auto& [name, content] : files)
        expected << name;
    // Sorted so the list can be compared as a whole with what FilesBelow returns.
    expected.sort();
    EXPECT_EQ(FilesBelow(target.file(QStringLiteral("leer"))), expected);
    expectSiteIn(target.file(QStringLiteral("leer")));

    // A named folder is made when missing.
    const QString named = target.file(QStringLiteral("neu/tiefer"));
    // The single argument names the target; "neu/tiefer" does not exist beforehand and is made
    // with both levels.
    const ProgramResult into = RunProgram(program, {named});
    EXPECT_EQ(into.exitCode, 0) << into.err.toStdString();
    expectSiteIn(named);

    // The bare stub has nothing to unpack.
    const ProgramResult bare = RunProgram(BuiltSfxStub(), {target.file(QStringLiteral("nichts"))});
    // The bare stub carries no archive, so it stops with exit code 2 and says so.
    EXPECT_EQ(bare.exitCode, 2);
    EXPECT_TRUE(bare.err.contains("keine Sicherung")) << bare.err.toStdString();
}

TEST_F(SfxStub, AsksForThePasswordOfAnEncryptedArchive)
{
    // The password contains a space and begins with a capital letter; the wrong answer below
    // differs only in that capital.
    const QString program = makeProgram(zipSite(QStringLiteral("Geheim 1")));
    // The third argument of RunProgram is fed to the program's standard input as the answer to the
    // question.
    const ProgramResult wrong = RunProgram(program, {target.file(QStringLiteral("falsch"))}, "geheim 1\n");
    EXPECT_EQ(wrong.exitCode, 2);
    // The question is written to standard error, where it is checked together with the refusal.
    EXPECT_TRUE(wrong.err.contains("Passwort:")) << wrong.err.toStdString();
    EXPECT_TRUE(wrong.err.contains("Falsches Passwort")) << wrong.err.toStdString();
    // A wrong password leaves nothing in the target folder.
    EXPECT_TRUE(FilesBelow(target.file(QStringLiteral("falsch"))).isEmpty());

    // No input at all: the question finds end of input and the run ends with exit code 2, as for a
    // wrong password.
    const ProgramResult none = RunProgram(program, {target.file(QStringLiteral("ohne"))});
    EXPECT_EQ(none.exitCode, 2);

    const ProgramResult right = RunProgram(program, {target.file(QStringLiteral("richtig"))}, "Geheim 1\n");
    EXPECT_EQ(right.exitCode, 0) << right.err.toStdString();
    expectSiteIn(target.file(QStringLiteral("richtig")));
}

TEST_F(SfxStub, RefusesNamesOutsideTheFolderControlCharactersAndLinks)
{
    TestDir outside;
    const QString archive = out.file(QStringLiteral("boese.zip"));
    // Python's zipfile writes the names as given; a link entry carries its
    // target as content and the link type in the external attributes.
    const QString script = QStringLiteral(
        "import zipfile,sys\n"
        "z=zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED)\n"
        "for n in ['../hinaus.txt', sys.argv[2]+'/absolut.txt', 'a\\x01b.txt', 'esc\\x1b[2J.txt',\n"
        "          'sub\\\\..\\\\..\\\\win.txt',\n"
        "          'ok/gut.txt', 'ordner/../../auch.txt', 'umweg/hinaus.txt']:\n"
        "    z.writestr(n, 'x')\n"
        "i=zipfile.ZipInfo('link')\n"
        "i.create_system=3\n"
        "i.external_attr=(0o120777<<16)\n"
        "z.writestr(i, sys.argv[2])\n"
        "z.close()\n");
    // In the C++ literal, "\\x01" reaches Python as \x01 and becomes a real control byte in the
    // name, while "\\\\" becomes a real backslash; the outside folder is passed as argv[2] for the
    // absolute name and the link target.
    ASSERT_EQ(RunTool(QStringLiteral("python3"), {QStringLiteral("-c"), script, archive, outside.path()}).exitCode, 0);
    const QString program = makeProgram(archive);
    // A folder link already in the target is not followed.
    QDir().mkpath(target.file(QStringLiteral("ziel")));
    // ziel/umweg is a link to the outside folder, so writing umweg/hinaus.txt through it would
    // land outside the target.
    ASSERT_TRUE(QFile::link(outside.path(), target.file(QStringLiteral("ziel/umweg"))));

    const ProgramResult r = RunProgram(program, {target.file(QStringLiteral("ziel"))});
    // Exit code 1: the run finishes and writes the accepted entry, but reports failures, unlike
    // code 2 which stops with nothing written.
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
    // Exactly seven refusal lines are expected for this archive.
    EXPECT_EQ(r.err.count("! Abgelehnt"), 7) << r.err.toStdString();
    // Refused names reach the terminal escaped, as the protocol shows them.
    EXPECT_TRUE(r.err.contains("a\\x01b.txt")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("esc\\x1b[2J.txt")) << r.err.toStdString();
    // The raw control bytes never appear in the output, only their escaped spelling.
    EXPECT_FALSE(r.err.contains('\x01'));
    EXPECT_FALSE(r.err.contains('\x1b'));
    EXPECT_TRUE(r.err.contains("umweg/hinaus.txt")) << r.err.toStdString();
    // Neither the absolute name, nor the link, nor the path through umweg put anything into the
    // outside folder.
    EXPECT_TRUE(FilesBelow(outside.path()).isEmpty());
    EXPECT_EQ(FilesBelow(target.path()), QStringList{QStringLiteral("ziel/ok/gut.txt")});
    // The existing link is still a link afterwards; it was neither replaced nor removed.
    EXPECT_TRUE(QFileInfo(target.file(QStringLiteral("ziel/umweg"))).isSymLink());
}

TEST_F(SfxStub, AsksBeforeReplacingAnExistingFile)
{
    const QString program = makeProgram(zipSite());
    struct Case {
        const char* answer;
        bool replaced;
    } cases[] = {{"n\n", false}, {"j\n", true}, {"", false}, {"x\na\n", true}, {"k\n", false}};
    for (const Case& c : cases) {
        // A new folder for each case, so one answer's result cannot carry over into the next.
        TestDir folder;
        folder.write(QStringLiteral("index.html"), "eigene Fassung");
        const ProgramResult r = RunProgram(program, {folder.path()}, c.answer);
        // Keeping the own version is no failure: every case ends with exit code 0.
        EXPECT_EQ(r.exitCode, 0) << c.answer << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("index.html\" ist schon vorhanden")) << r.err.toStdString();
        EXPECT_EQ(folder.read(QStringLiteral("index.html")),
                  c.replaced ? QByteArray("<html>Start</html>\n") : QByteArray("eigene Fassung"))
            << c.answer;
        // Files that did not exist before are written in every case, whatever the answer about
        // index.html.
        EXPECT_EQ(folder.read(QStringLiteral("css/site.css")), QByteArray(50000, 'a'));
    }
}

TEST_F(SfxStub, EntryLargerThanDeclaredStopsAtItsDeclaredSize)
{
    // Ten bytes declared, 64 MiB packed in: the stub refuses the entry and
    // writes no more than the ten bytes (a file-size limit of 1 MB would
    // end it otherwise).
    const crafted::Deflated liar = crafted::deflatedZeros(quint64(64) << 20);
    const QString archive = out.write(QStringLiteral("bombe.zip"), crafted::singleEntryZip("bombe.txt", liar, 10));
    const QString program = makeProgram(archive);
    // prlimit caps the size of any file the program writes at 1048576 bytes (1 MiB); writing past
    // it would end the run by signal instead of the expected exit code 1.
    const ProgramResult r = RunProgram(QStringLiteral("prlimit"),
                                       {QStringLiteral("--fsize=1048576"), program, target.file(QStringLiteral("ziel"))});
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("! bombe.txt: der Eintrag ist größer als angegeben")) << r.err.toStdString();
    // The partial file of the refused entry is removed, so the target holds nothing; on failure
    // the listing is printed.
    EXPECT_TRUE(FilesBelow(target.path()).isEmpty()) << FilesBelow(target.path()).join(u',').toStdString();
}

TEST_F(SfxStub, CraftedZip64OffsetsAreRefusedNotFollowed)
{
    // A stored entry large enough that the end records lie far from the
    // start, then ZIP64 end records whose offsets are crafted.
    QByteArray data(200000, Qt::Uninitialized);
    QRandomGenerator gen(7);
    for (char& c : data)
        c = char(gen.bounded(256));
    // zlib's crc32 over the whole random buffer gives the checksum the entry must carry to pass
    // unzip -t.
    const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size())));
    // Per the comment above, the entry is stored, so the 200000 random bytes lie in the archive as
    // they are and push the end records far from its start.
    const QByteArray plain = crafted::singleEntryZip("a.bin", {data, crc, quint64(data.size())}, quint32(data.size()), 0);
    // A classic end record without comment is 22 bytes, so this cuts exactly that record off the
    // tail.
    const QByteArray body = plain.left(plain.size() - 22); // without the end record
    // Offset 16 inside the classic end record holds the start of the central directory, which the
    // true case reuses.
    const quint32 cdStart = crafted::readLe32(plain, plain.size() - 22 + 16);
    // Appends to body a ZIP64 end record, a ZIP64 locator and a classic end record, with recordAt
    // as the locator's pointer to the record (0 means its true position) and cdOffset as the
    // directory start written into the record.
    const auto zip64 = [&](quint64 recordAt, quint64 cdOffset) {
        QByteArray z = body;
        const quint64 record = quint64(z.size());
        crafted::put32(z, 0x06064b50);
        // Size of the rest of the ZIP64 record: 44 bytes follow this field, from the two version
        // fields up to the directory offset.
        crafted::put64(z, 44);
        crafted::put16(z, 45);
        crafted::put16(z, 45);
        crafted::put32(z, 0);
        crafted::put32(z, 0);
        // One entry on this disk and one in total, as in the single-entry archive.
        crafted::put64(z, 1);
        crafted::put64(z, 1);
        // Directory size is everything between its start and the end of body, since body ends
        // right after the directory.
        crafted::put64(z, quint64(body.size()) - cdStart);
        crafted::put64(z, cdOffset);
        // Locator: disk of the record, its offset, then one disk in total.
        crafted::put32(z, 0x07064b50);
        crafted::put32(z, 0);
        crafted::put64(z, recordAt == 0 ? record : recordAt);
        crafted::put32(z, 1);
        crafted::put32(z, 0x06054b50);
        crafted::put16(z, 0);
        crafted::put16(z, 0);
        // All-ones counts, size and offset in the classic end record send a reader to the ZIP64
        // values instead.
        crafted::put16(z, 0xFFFF);
        crafted::put16(z, 0xFFFF);
        crafted::put32(z, 0xFFFFFFFF);
        crafted::put32(z, 0xFFFFFFFF);
        crafted::put16(z, 0);
        return z;
    };
    const struct Case {
        const char* what;
        QByteArray zip;
        bool ok;
    } cases[] = {
        {"true offsets", zip64(0, cdStart), true},
        {"directory offset near 2^64", zip64(0, ~quint64(0) - 15), false},
        {"directory before the tail", zip64(0, 100), false},
        {"record offset near 2^64", zip64(~quint64(0) - 15, cdStart), false},
        {"record before the tail", zip64(1, cdStart), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString archive = out.write(QStringLiteral("z64.zip"), c.zip);
        const QString program = out.file(QStringLiteral("z64.run"));
        // The program from the previous case is removed first, so the existence check after a
        // refusal sees only this run's result.
        QFile::remove(program);
        QString error;
        // MakeSfx must check the offsets itself: true offsets succeed, every crafted one fails.
        EXPECT_EQ(MakeSfx(BuiltSfxStub(), archive, BuildSfxHeader(SfxHeader{}), program, error), c.ok) << error.toStdString();
        if (c.ok) {
            const ToolResult test = RunTool(QStringLiteral("unzip"), {QStringLiteral("-t"), program});
            EXPECT_EQ(test.exitCode, 0) << test.out.toStdString() << test.err.toStdString();
        } else {
            EXPECT_TRUE(error.contains(QStringLiteral("kein gültiges ZIP-Archiv"))) << error.toStdString();
            // A refused archive leaves no program file behind.
            EXPECT_FALSE(QFileInfo::exists(program));
        }
    }
}
