/*
 * Exercises the two settings stores, IniFile and Registry, through their public calls. Each test
 * writes values, saves them to a file in its own temporary directory, and reads them back through
 * a second object on the same path, so the checks see what the file holds and not what the first
 * object keeps in memory. The IniFile tests cover lookup without regard to case, values the code
 * page cannot hold, and malformed lines. The Registry tests cover export as .reg text, imports
 * limited to one subtree, continuation lines, and bad imports that are refused whole. The last
 * test puts a device link, a FIFO or an oversized file at each store's path and checks that both
 * stores refuse it at once without touching it, and work again once a regular file is back.
 */
#include "platform/IniFile.h"
#include "platform/Registry.h"
#include "platform/RegularFile.h"

#include "HostileFiles.h"
#include "TempDir.h"

#include <QDateTime>
#include <QElapsedTimer>

#include <functional>

#include <gtest/gtest.h>

TEST(IniFile, KeysWithoutCaseValuesRawTruthTexts)
{
    TestDir dir;
    IniFile ini(dir.file(QStringLiteral("FTPFennoxer.ini")));
    ASSERT_TRUE(ini.load()); // missing file: empty
    ini.writeString(QStringLiteral("Form1"), QStringLiteral("Bounds"), QStringLiteral("10;20;300;400;0;"));
    // The value holds quotes, a backslash, a comma, a slash and an equals sign, and the read below
    // expects it back unchanged, so values are stored raw with no quoting or escaping.
    ini.writeString(QStringLiteral("Form1"), QStringLiteral("Path"), QStringLiteral("\"C:\\a, b\"/x=y"));
    // A boolean is stored as text: the raw string read below must be the word True.
    ini.writeBool(QStringLiteral("Planer"), QStringLiteral("Aktiv"), true);
    ini.writeInteger(QStringLiteral("Planer"), QStringLiteral("Intervall"), -15);
    // Nothing reaches disk before updateFile, so the second object below can only see what this
    // call wrote.
    ASSERT_TRUE(ini.updateFile());

    IniFile back(ini.fileName());
    ASSERT_TRUE(back.load());
    // Section and key are given in a different case than they were written in, and they still
    // match.
    EXPECT_EQ(back.readString(QStringLiteral("form1"), QStringLiteral("BOUNDS")), QStringLiteral("10;20;300;400;0;"));
    EXPECT_EQ(back.readString(QStringLiteral("Form1"), QStringLiteral("path")), QStringLiteral("\"C:\\a, b\"/x=y"));
    EXPECT_EQ(back.readString(QStringLiteral("Planer"), QStringLiteral("Aktiv")), QStringLiteral("True"));
    EXPECT_TRUE(back.readBool(QStringLiteral("Planer"), QStringLiteral("aktiv"), false));
    EXPECT_EQ(back.readInteger(QStringLiteral("Planer"), QStringLiteral("Intervall"), 0), -15);
    // A key that is missing yields the default passed in, here 7.
    EXPECT_EQ(back.readInteger(QStringLiteral("Planer"), QStringLiteral("missing"), 7), 7);
    // The section is asked for in capitals, but the lines come back in writing order with the keys
    // in the case they were written in.
    EXPECT_EQ(back.readSectionValues(QStringLiteral("PLANER")),
              (QStringList {QStringLiteral("Aktiv=True"), QStringLiteral("Intervall=-15")}));
    // The raw bytes show the file layout: a bracketed section line and CRLF line ends.
    EXPECT_TRUE(dir.read(QStringLiteral("FTPFennoxer.ini")).contains("[Form1]\r\nBounds=10;20;300;400;0;\r\n"));
}

TEST(IniFile, RefusesTextsTheCodePageCannotHold)
{
    TestDir dir;
    IniFile ini(dir.file(QStringLiteral("a.ini")));
    EXPECT_TRUE(ini.writeString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("Größe")));
    // Cyrillic Ж has no byte in the file's code page, so writeString returns false, stores no key
    // and leaves a message in errorString.
    EXPECT_FALSE(ini.writeString(QStringLiteral("S"), QStringLiteral("K2"), QStringLiteral("Ж")));
    EXPECT_FALSE(ini.valueExists(QStringLiteral("S"), QStringLiteral("K2")));
    EXPECT_FALSE(ini.errorString().isEmpty());
}

TEST(IniFile, UnwritableFileIsReportedAndReadableLinesSurviveMalformedOnes)
{
    TestDir dir;
    // The folder does not exist, so the write in memory works but saving has to fail.
    IniFile ini(dir.file(QStringLiteral("no/such/folder/a.ini")));
    ini.writeString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("v"));
    EXPECT_FALSE(ini.updateFile());
    EXPECT_FALSE(ini.errorString().isEmpty());

    IniFile parsed;
    // setText parses text without any file. A line before any section goes to the unnamed section,
    // and lines without '=' or with an empty key are skipped.
    parsed.setText(QStringLiteral("orphan=1\r\n[A]\r\nno equals sign\r\n=novalue\r\nk = v \r\n[B\r\nx=y"));
    // The line "k = v " gives key k and the value " v": the space after '=' is kept and the
    // trailing space is dropped.
    EXPECT_EQ(parsed.readString(QStringLiteral("A"), QStringLiteral("k")), QStringLiteral(" v"));
    EXPECT_EQ(parsed.readString(QString(), QStringLiteral("orphan")), QStringLiteral("1"));
    // "[B" has no closing bracket, so it does not start a section, and x=y still counts under A.
    EXPECT_EQ(parsed.readString(QStringLiteral("A"), QStringLiteral("x")), QStringLiteral("y"));
}

TEST(Registry, ValuesKeysWithoutCaseAndExportReadBackByImport)
{
    TestDir dir;
    // The folder cfg does not exist yet, so the first write has to create it along with the file.
    Registry reg(dir.file(QStringLiteral("cfg/registry.reg")));
    const QString projects = QStringLiteral("Software\\Nuvik\\Fennoxer\\Projekte");
    ASSERT_TRUE(reg.writeString(projects, QStringLiteral("Meine Seite"), QStringLiteral("true")));
    // A name with quotes and a value with a backslash test the escaping in the export below.
    ASSERT_TRUE(reg.writeString(projects, QStringLiteral("Zweite \"Seite\""), QStringLiteral("C:\\pfad")));
    ASSERT_TRUE(reg.writeString(QStringLiteral("Software\\ftp-fennoxer"), QStringLiteral("InstPath"), QStringLiteral("/opt/x")));
    // Both the key path and the value name match without regard to case.
    EXPECT_EQ(reg.readString(QStringLiteral("software\\NUVIK\\fennoxer\\projekte"), QStringLiteral("meine seite")),
              QStringLiteral("true"));
    EXPECT_EQ(reg.valueNames(projects), (QStringList {QStringLiteral("Meine Seite"), QStringLiteral("Zweite \"Seite\"")}));
    // subKeys lists only direct children, so Software\Nuvik yields exactly one name.
    EXPECT_EQ(reg.subKeys(QStringLiteral("Software\\Nuvik")), QStringList {QStringLiteral("Fennoxer")});

    // A second view of the same file sees the change (another process).
    Registry other(reg.filePath());
    EXPECT_EQ(other.readString(projects, QStringLiteral("Zweite \"Seite\"")), QStringLiteral("C:\\pfad"));

    const QString exported = dir.file(QStringLiteral("fennoxer.reg"));
    // Export takes the path with its root prefix and writes only that subtree, so InstPath under
    // another key stays out.
    ASSERT_TRUE(reg.exportKey(QStringLiteral("HKEY_CURRENT_USER\\Software\\Nuvik\\Fennoxer"), exported));
    const QByteArray text = dir.read(QStringLiteral("fennoxer.reg"));
    EXPECT_TRUE(text.startsWith("Windows Registry Editor Version 5.00\r\n"));
    EXPECT_TRUE(text.contains("[HKEY_CURRENT_USER\\Software\\Nuvik\\Fennoxer\\Projekte]\r\n\"Meine Seite\"=\"true\"\r\n"));
    // In the export, quotes and backslashes inside names and values each get a backslash in front.
    EXPECT_TRUE(text.contains("\"Zweite \\\"Seite\\\"\"=\"C:\\\\pfad\"")) << text.constData();
    EXPECT_FALSE(text.contains("InstPath"));

    // Importing into a store at a separate path shows that the export is complete by itself.
    Registry fresh(dir.file(QStringLiteral("other/registry.reg")));
    ASSERT_TRUE(fresh.importFile(exported));
    EXPECT_EQ(fresh.readString(projects, QStringLiteral("Meine Seite")), QStringLiteral("true"));
    EXPECT_EQ(fresh.readString(projects, QStringLiteral("Zweite \"Seite\"")), QStringLiteral("C:\\pfad"));

    // deleteValue matches the name without regard to case, so one of the two values is left.
    ASSERT_TRUE(reg.deleteValue(projects, QStringLiteral("MEINE SEITE")));
    EXPECT_EQ(reg.valueNames(projects).size(), 1);
    // deleteKey removes the whole subtree but leaves the sibling under Software.
    ASSERT_TRUE(reg.deleteKey(QStringLiteral("Software\\Nuvik")));
    EXPECT_FALSE(reg.keyExists(projects));
    EXPECT_TRUE(reg.keyExists(QStringLiteral("Software\\ftp-fennoxer")));
}

TEST(Registry, ImportLimitedToOneSubtreeAndRefusesOtherFiles)
{
    TestDir dir;
    // The file uses the older REGEDIT4 header and LF line ends, and it names three keys, only the
    // first of which lies in the allowed subtree.
    const QString file = dir.write(QStringLiteral("in.reg"),
                                   "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Nuvik\\Fennoxer]\n\"a\"=\"1\"\n"
                                   "[HKEY_CURRENT_USER\\Software\\Evil]\n\"b\"=\"2\"\n"
                                   "[HKEY_LOCAL_MACHINE\\Software\\X]\n\"c\"=\"3\"\n");
    Registry reg(dir.file(QStringLiteral("registry.reg")));
    // With a subtree given, keys outside it, whether under the same root or another root, are
    // dropped and the import still succeeds.
    ASSERT_TRUE(reg.importFile(file, QStringLiteral("Software\\Nuvik\\Fennoxer")));
    EXPECT_EQ(reg.readString(QStringLiteral("Software\\Nuvik\\Fennoxer"), QStringLiteral("a")), QStringLiteral("1"));
    EXPECT_FALSE(reg.keyExists(QStringLiteral("Software\\Evil")));
    EXPECT_FALSE(reg.keyExists(QStringLiteral("Software\\X")));

    const QString junk = dir.write(QStringLiteral("junk.reg"), "not a registry file\n");
    // A file without a known header fails, and so does a file that is missing; the value from the
    // earlier import stays readable.
    EXPECT_FALSE(reg.importFile(junk));
    EXPECT_FALSE(reg.importFile(dir.file(QStringLiteral("missing.reg"))));
    EXPECT_EQ(reg.readString(QStringLiteral("Software\\Nuvik\\Fennoxer"), QStringLiteral("a")), QStringLiteral("1"));
}

TEST(Registry, OnlyHexValuesGoOnInTheNextLine)
{
    // A stored value that ends in "\" (an old import wrote it raw) must not
    // swallow the key behind it; a hex value broken over lines is one value.
    TestDir dir;
    // The stored file holds a raw default value ending in backslashes, a hex value continued on
    // the next line, a quoted value that is one escaped backslash, and a key after all of them.
    const QString file = dir.write(QStringLiteral("registry.reg"),
                                   "Windows Registry Editor Version 5.00\r\n\r\n"
                                   "[HKEY_CURRENT_USER\\Software\\Nuvik\\Fennoxer]\r\n@=x\\\\\r\n"
                                   "[HKEY_CURRENT_USER\\Software\\Nuvik\\Fennoxer\\Projekte]\r\n\"web\"=\"true\"\r\n"
                                   "\"bin\"=hex:01,02,\\\r\n  03,04\r\n\"after\"=\"\\\\\"\r\n"
                                   "[HKEY_CURRENT_USER\\Software\\Zwei]\r\n\"a\"=\"b\"\r\n");
    Registry reg(file);
    const QString projects = QStringLiteral("Software\\Nuvik\\Fennoxer\\Projekte");
    EXPECT_EQ(reg.readString(projects, QStringLiteral("web")), QStringLiteral("true"));
    // The indented hex line joins bin and does not start a new value, so there are exactly three
    // names.
    EXPECT_EQ(reg.valueNames(projects), (QStringList{QStringLiteral("web"), QStringLiteral("bin"), QStringLiteral("after")}));
    EXPECT_EQ(reg.readString(projects, QStringLiteral("after")), QStringLiteral("\\"));
    EXPECT_EQ(reg.readString(QStringLiteral("Software\\Zwei"), QStringLiteral("a")), QStringLiteral("b"));
    // An empty path exports everything, and the continued hex value comes out joined on one line.
    const QString text = reg.exportText(QString());
    EXPECT_TRUE(text.contains(QStringLiteral("\"bin\"=hex:01,02,03,04\r\n"))) << text.toStdString();

    // What the program writes reads back as written, backslashes at the end included.
    for (const QString& value : {QStringLiteral("C:\\pfad\\"), QStringLiteral("\\\\"), QStringLiteral("a\\\r\nb\\")}) {
        ASSERT_TRUE(reg.writeString(projects, QStringLiteral("v"), value));
        // A fresh reader after each write checks the new value and also that the value and key
        // stored after it still parse.
        Registry other(file);
        EXPECT_EQ(other.readString(projects, QStringLiteral("v")), value);
        EXPECT_EQ(other.readString(projects, QStringLiteral("web")), QStringLiteral("true"));
        EXPECT_TRUE(other.keyExists(QStringLiteral("Software\\Zwei")));
        const QString exported = dir.file(QStringLiteral("export.reg"));
        ASSERT_TRUE(reg.exportKey(QStringLiteral("Software\\Nuvik\\Fennoxer\\Projekte"), exported));
        // Exporting and then importing into a separate store must keep the value and the whole
        // list of value names.
        Registry fresh(dir.file(QStringLiteral("fresh/registry.reg")));
        ASSERT_TRUE(fresh.importFile(exported)) << fresh.lastError().toStdString();
        EXPECT_EQ(fresh.readString(projects, QStringLiteral("v")), value);
        EXPECT_EQ(fresh.valueNames(projects), reg.valueNames(projects));
    }
}

TEST(Registry, ImportRefusesRawValuesAndKeyPathsOutOfBoundsAndChangesNothing)
{
    TestDir dir;
    Registry reg(dir.file(QStringLiteral("registry.reg")));
    const QString projects = QStringLiteral("Software\\Nuvik\\Fennoxer\\Projekte");
    ASSERT_TRUE(reg.writeString(projects, QStringLiteral("web"), QStringLiteral("true")));
    // The file's bytes before the imports; every refused import must leave them exactly as they
    // are.
    const QByteArray before = dir.read(QStringLiteral("registry.reg"));
    // Each case body is appended to this head, which opens a key header inside the allowed
    // subtree, so the body either closes the header or makes the key path longer.
    const QByteArray head = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Nuvik\\Fennoxer";
    // The cases are raw unquoted values, junk after a quoted text, bad hex, a short dword, a name
    // without a value, empty path steps, too many steps, one overlong step name and an overlong
    // path.
    const struct Case {
        const char* what;
        QByteArray body;
    } cases[] = {
        {"raw value ending in a backslash", "]\r\n@=x\\\\\r\n[HKEY_CURRENT_USER\\Software\\Nuvik\\Fennoxer\\Projekte]\r\n"},
        {"raw text", "\\Projekte]\r\n\"web\"=false\r\n"},
        {"text with something behind", "\\Projekte]\r\n\"web\"=\"a\"b\r\n"},
        {"bad hex", "\\Projekte]\r\n\"web\"=hex:0g\r\n"},
        {"short dword", "\\Projekte]\r\n\"web\"=dword:123\r\n"},
        {"line without value", "\\Projekte]\r\n\"web\"\r\n"},
        {"empty steps", "\\\\\\\\Projekte]\r\n\"web\"=\"false\"\r\n"},
        {"20,000 empty steps", "\\a" + QByteArray(20000, '\\') + "b]\r\n@=\"x\"\r\n"},
        {"too deep", QByteArray("\\a").repeated(Registry::kMaxKeyDepth) + "]\r\n@=\"x\"\r\n"},
        {"long name", "\\" + QByteArray(Registry::kMaxKeyNameLength + 1, 'n') + "]\r\n@=\"x\"\r\n"},
        {"long path", QByteArray("\\" + QByteArray(200, 'n')).repeated(6) + "]\r\n@=\"x\"\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = dir.write(QStringLiteral("in.reg"), head + c.body);
        // Import is all or nothing: the message names the bad line, the file is unchanged and the
        // earlier value still reads.
        EXPECT_FALSE(reg.importFile(file, QStringLiteral("Software\\Nuvik\\Fennoxer")));
        EXPECT_TRUE(reg.lastError().startsWith(QStringLiteral("Zeile "))) << reg.lastError().toStdString();
        EXPECT_EQ(dir.read(QStringLiteral("registry.reg")), before);
        EXPECT_EQ(reg.readString(projects, QStringLiteral("web")), QStringLiteral("true"));
    }
    // A stored file with such a key keeps every other key readable.
    const QString stored = dir.write(QStringLiteral("stored/registry.reg"),
                                     head + "\\a" + QByteArray(100000, '\\') + "b]\r\n@=\"x\"\r\n"
                                     "[HKEY_CURRENT_USER\\Software\\Nuvik\\Fennoxer\\Projekte]\r\n\"web\"=\"true\"\r\n");
    // Reading a stored file does not give up on a bad key the way import does: with 100,000
    // backslashes in one header, the other key still reads and is the only child listed.
    Registry other(stored);
    EXPECT_EQ(other.readString(projects, QStringLiteral("web")), QStringLiteral("true"));
    EXPECT_EQ(other.subKeys(QStringLiteral("Software\\Nuvik\\Fennoxer")), QStringList{QStringLiteral("Projekte")});
}

TEST(Registry, ManyKeysReadAndImportInOnePass)
{
    // 100,000 keys: a look-up per key through all others would take minutes.
    TestDir dir;
    QByteArray text = "Windows Registry Editor Version 5.00\r\n\r\n";
    for (int i = 0; i < 100000; ++i)
        text += "[HKEY_CURRENT_USER\\Software\\Nuvik\\Fennoxer\\K" + QByteArray::number(i) + "]\r\n@=\"" +
                QByteArray::number(i) + "\"\r\n";
    const QString file = dir.write(QStringLiteral("in.reg"), text);
    Registry reg(dir.file(QStringLiteral("registry.reg")));
    ASSERT_TRUE(reg.importFile(file));
    // Look-up without regard to case also holds among many keys: k99999 finds K99999.
    EXPECT_EQ(reg.readString(QStringLiteral("Software\\Nuvik\\Fennoxer\\k99999"), QString()), QStringLiteral("99999"));
    // A fresh object rereads the file, so this shows that all 100,000 keys were saved.
    Registry again(reg.filePath());
    EXPECT_EQ(again.subKeys(QStringLiteral("Software\\Nuvik\\Fennoxer")).size(), 100000);
}

// The settings file and the registry file as a link to /dev/zero, a FIFO
// and a file over the bound: each is refused at once with its reason, and
// no later write goes over it.
TEST(OwnFiles, SettingsAndRegistryThatAreNoRegularFilesAreNeitherReadNorWrittenOver)
{
    // Each kind builds one special file at a path, together with the German phrase the stores must
    // put in their messages for that kind of file.
    const struct Kind {
        const char* what;
        std::function<bool(const QString&)> make;
        const char* says;
    } kinds[] = {
        {"link to /dev/zero", MakeZeroLink, "ein Gerät"},
        {"FIFO", MakeFifo, "eine benannte Pipe"},
        {"over the bound", [](const QString& path) { return MakeSparseFile(path, kOwnFileLimit + 1); },
         "größer als 8 MB"},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.what);
        TestDir dir;
        const QString iniPath = dir.file(QStringLiteral("FTPFennoxer.ini"));
        const QString regPath = dir.file(QStringLiteral("registry.reg"));
        ASSERT_TRUE(kind.make(iniPath));
        ASSERT_TRUE(kind.make(regPath));
        // The state of each path is recorded here and compared at the end, so any write over the
        // special file would show.
        const QString iniBefore = FileStanding(iniPath);
        const QString regBefore = FileStanding(regPath);
        // A fired watchdog, or more than 5000 ms gone by, would mean a store blocked on the path.
        FifoWatchdog watchdog({iniPath, regPath});
        QElapsedTimer t;
        t.start();

        IniFile ini(iniPath);
        EXPECT_FALSE(ini.load());
        // The message must name both the path and the kind of file.
        EXPECT_TRUE(ini.errorString().contains(iniPath)) << ini.errorString().toStdString();
        EXPECT_TRUE(ini.errorString().contains(QString::fromUtf8(kind.says))) << ini.errorString().toStdString();
        ini.writeString(QStringLiteral("Form1"), QStringLiteral("LastAccount"), QStringLiteral("web"));
        EXPECT_FALSE(ini.updateFile());
        // Neither save call may write over the refused file.
        EXPECT_FALSE(ini.updateFileIfChanged());

        Registry reg(regPath);
        // Registry reports the problem through fileProblem right after construction, reads
        // nothing, and refuses writes with the path in lastError.
        EXPECT_TRUE(reg.fileProblem().contains(QString::fromUtf8(kind.says))) << reg.fileProblem().toStdString();
        EXPECT_TRUE(reg.valueNames(QStringLiteral("Software\\Nuvik\\Fennoxer\\Projekte")).isEmpty());
        EXPECT_FALSE(reg.writeString(QStringLiteral("Software\\ftp-fennoxer"), QStringLiteral("InstPath"), QStringLiteral("/opt")));
        EXPECT_TRUE(reg.lastError().contains(regPath)) << reg.lastError().toStdString();

        EXPECT_FALSE(watchdog.fired());
        EXPECT_LT(t.elapsed(), 5000);
        EXPECT_EQ(FileStanding(iniPath), iniBefore);
        EXPECT_EQ(FileStanding(regPath), regBefore);

        // Once a regular file stands there again, both work as before.
        ASSERT_TRUE(QFile::remove(iniPath) && QFile::remove(regPath));
        // The same objects are reused: fileProblem is empty after the removal, so the check runs
        // again on later calls and is not made once in the constructor.
        EXPECT_TRUE(ini.load());
        ini.writeString(QStringLiteral("Form1"), QStringLiteral("LastAccount"), QStringLiteral("web"));
        EXPECT_TRUE(ini.updateFile());
        EXPECT_TRUE(reg.fileProblem().isEmpty());
        EXPECT_TRUE(reg.writeString(QStringLiteral("Software\\ftp-fennoxer"), QStringLiteral("InstPath"), QStringLiteral("/opt")));
    }
}
