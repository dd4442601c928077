#include "platform/IniFile.h"
#include "platform/Registry.h"

#include "TempDir.h"

#include <gtest/gtest.h>

TEST(IniFile, KeysWithoutCaseValuesRawTruthTexts)
{
    TestDir dir;
    IniFile ini(dir.file(QStringLiteral("FTPFennoxer.ini")));
    ASSERT_TRUE(ini.load()); // missing file: empty
    ini.writeString(QStringLiteral("Form1"), QStringLiteral("Bounds"), QStringLiteral("10;20;300;400;0;"));
    ini.writeString(QStringLiteral("Form1"), QStringLiteral("Path"), QStringLiteral("\"C:\\a, b\"/x=y"));
    ini.writeBool(QStringLiteral("Planer"), QStringLiteral("Aktiv"), true);
    ini.writeInteger(QStringLiteral("Planer"), QStringLiteral("Intervall"), -15);
    ASSERT_TRUE(ini.updateFile());

    IniFile back(ini.fileName());
    ASSERT_TRUE(back.load());
    EXPECT_EQ(back.readString(QStringLiteral("form1"), QStringLiteral("BOUNDS")), QStringLiteral("10;20;300;400;0;"));
    EXPECT_EQ(back.readString(QStringLiteral("Form1"), QStringLiteral("path")), QStringLiteral("\"C:\\a, b\"/x=y"));
    EXPECT_EQ(back.readString(QStringLiteral("Planer"), QStringLiteral("Aktiv")), QStringLiteral("True"));
    EXPECT_TRUE(back.readBool(QStringLiteral("Planer"), QStringLiteral("aktiv"), false));
    EXPECT_EQ(back.readInteger(QStringLiteral("Planer"), QStringLiteral("Intervall"), 0), -15);
    EXPECT_EQ(back.readInteger(QStringLiteral("Planer"), QStringLiteral("missing"), 7), 7);
    EXPECT_EQ(back.readSectionValues(QStringLiteral("PLANER")),
              (QStringList {QStringLiteral("Aktiv=True"), QStringLiteral("Intervall=-15")}));
    EXPECT_TRUE(dir.read(QStringLiteral("FTPFennoxer.ini")).contains("[Form1]\r\nBounds=10;20;300;400;0;\r\n"));
}

TEST(IniFile, RefusesTextsTheCodePageCannotHold)
{
    TestDir dir;
    IniFile ini(dir.file(QStringLiteral("a.ini")));
    EXPECT_TRUE(ini.writeString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("Größe")));
    EXPECT_FALSE(ini.writeString(QStringLiteral("S"), QStringLiteral("K2"), QStringLiteral("Ж")));
    EXPECT_FALSE(ini.valueExists(QStringLiteral("S"), QStringLiteral("K2")));
    EXPECT_FALSE(ini.errorString().isEmpty());
}

TEST(IniFile, UnwritableFileIsReportedAndReadableLinesSurviveMalformedOnes)
{
    TestDir dir;
    IniFile ini(dir.file(QStringLiteral("no/such/folder/a.ini")));
    ini.writeString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("v"));
    EXPECT_FALSE(ini.updateFile());
    EXPECT_FALSE(ini.errorString().isEmpty());

    IniFile parsed;
    parsed.setText(QStringLiteral("orphan=1\r\n[A]\r\nno equals sign\r\n=novalue\r\nk = v \r\n[B\r\nx=y"));
    EXPECT_EQ(parsed.readString(QStringLiteral("A"), QStringLiteral("k")), QStringLiteral(" v"));
    EXPECT_EQ(parsed.readString(QString(), QStringLiteral("orphan")), QStringLiteral("1"));
    EXPECT_EQ(parsed.readString(QStringLiteral("A"), QStringLiteral("x")), QStringLiteral("y"));
}

TEST(Registry, ValuesKeysWithoutCaseAndExportReadBackByImport)
{
    TestDir dir;
    Registry reg(dir.file(QStringLiteral("cfg/registry.reg")));
    const QString projects = QStringLiteral("Software\\Nuvik\\Fennoxer\\Projekte");
    ASSERT_TRUE(reg.writeString(projects, QStringLiteral("Meine Seite"), QStringLiteral("true")));
    ASSERT_TRUE(reg.writeString(projects, QStringLiteral("Zweite \"Seite\""), QStringLiteral("C:\\pfad")));
    ASSERT_TRUE(reg.writeString(QStringLiteral("Software\\ftp-fennoxer"), QStringLiteral("InstPath"), QStringLiteral("/opt/x")));
    EXPECT_EQ(reg.readString(QStringLiteral("software\\NUVIK\\fennoxer\\projekte"), QStringLiteral("meine seite")),
              QStringLiteral("true"));
    EXPECT_EQ(reg.valueNames(projects), (QStringList {QStringLiteral("Meine Seite"), QStringLiteral("Zweite \"Seite\"")}));
    EXPECT_EQ(reg.subKeys(QStringLiteral("Software\\Nuvik")), QStringList {QStringLiteral("Fennoxer")});

    // A second view of the same file sees the change (another process).
    Registry other(reg.filePath());
    EXPECT_EQ(other.readString(projects, QStringLiteral("Zweite \"Seite\"")), QStringLiteral("C:\\pfad"));

    const QString exported = dir.file(QStringLiteral("fennoxer.reg"));
    ASSERT_TRUE(reg.exportKey(QStringLiteral("HKEY_CURRENT_USER\\Software\\Nuvik\\Fennoxer"), exported));
    const QByteArray text = dir.read(QStringLiteral("fennoxer.reg"));
    EXPECT_TRUE(text.startsWith("Windows Registry Editor Version 5.00\r\n"));
    EXPECT_TRUE(text.contains("[HKEY_CURRENT_USER\\Software\\Nuvik\\Fennoxer\\Projekte]\r\n\"Meine Seite\"=\"true\"\r\n"));
    EXPECT_TRUE(text.contains("\"Zweite \\\"Seite\\\"\"=\"C:\\\\pfad\"")) << text.constData();
    EXPECT_FALSE(text.contains("InstPath"));

    Registry fresh(dir.file(QStringLiteral("other/registry.reg")));
    ASSERT_TRUE(fresh.importFile(exported));
    EXPECT_EQ(fresh.readString(projects, QStringLiteral("Meine Seite")), QStringLiteral("true"));
    EXPECT_EQ(fresh.readString(projects, QStringLiteral("Zweite \"Seite\"")), QStringLiteral("C:\\pfad"));

    ASSERT_TRUE(reg.deleteValue(projects, QStringLiteral("MEINE SEITE")));
    EXPECT_EQ(reg.valueNames(projects).size(), 1);
    ASSERT_TRUE(reg.deleteKey(QStringLiteral("Software\\Nuvik")));
    EXPECT_FALSE(reg.keyExists(projects));
    EXPECT_TRUE(reg.keyExists(QStringLiteral("Software\\ftp-fennoxer")));
}

TEST(Registry, ImportLimitedToOneSubtreeAndRefusesOtherFiles)
{
    TestDir dir;
    const QString file = dir.write(QStringLiteral("in.reg"),
                                   "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Nuvik\\Fennoxer]\n\"a\"=\"1\"\n"
                                   "[HKEY_CURRENT_USER\\Software\\Evil]\n\"b\"=\"2\"\n"
                                   "[HKEY_LOCAL_MACHINE\\Software\\X]\n\"c\"=\"3\"\n");
    Registry reg(dir.file(QStringLiteral("registry.reg")));
    ASSERT_TRUE(reg.importFile(file, QStringLiteral("Software\\Nuvik\\Fennoxer")));
    EXPECT_EQ(reg.readString(QStringLiteral("Software\\Nuvik\\Fennoxer"), QStringLiteral("a")), QStringLiteral("1"));
    EXPECT_FALSE(reg.keyExists(QStringLiteral("Software\\Evil")));
    EXPECT_FALSE(reg.keyExists(QStringLiteral("Software\\X")));

    const QString junk = dir.write(QStringLiteral("junk.reg"), "not a registry file\n");
    EXPECT_FALSE(reg.importFile(junk));
    EXPECT_FALSE(reg.importFile(dir.file(QStringLiteral("missing.reg"))));
    EXPECT_EQ(reg.readString(QStringLiteral("Software\\Nuvik\\Fennoxer"), QStringLiteral("a")), QStringLiteral("1"));
}
