/*
 * Covers the general helpers: path and slash handling, repeated replacement, digit extraction,
 * plural texts, byte-size texts, file-time formatting and parsing, wildcard matching,
 * ';'-separated fields, temporary files, system texts and config folders. Most groups run a case
 * table in a loop and print the input on failure. The time test sets TZ to Europe/Berlin and
 * restores the old value afterwards, so results do not depend on the machine's zone. The folder
 * test points the program folder at a temporary directory and clears it at the end.
 */
#include "projects/GeneralTools.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <QTimeZone>
#include <cstdlib>
#include <ctime>

TEST(GeneralTools, PathRoutines)
{
    // Every routine here maps a QString to a QString, so one function-pointer table covers them
    // all. An empty input still gets its backslash, StripTrailingSlash removes one separator of
    // either kind, and ExtractFolderPart keeps the trailing separator and gives empty for a bare
    // name.
    struct Case {
        QString (*fn)(const QString&);
        const char* in;
        const char* out;
    } cases[] = {
        {AddTrailingBackslash, "C:\\web", "C:\\web\\"},
        {AddTrailingBackslash, "C:\\web\\", "C:\\web\\"},
        {AddTrailingBackslash, "", "\\"},
        {AddTrailingSlash, "/htdocs", "/htdocs/"},
        {AddTrailingSlash, "/htdocs/", "/htdocs/"},
        {StripTrailingSlash, "/a/", "/a"},
        {StripTrailingSlash, "a\\\\", "a\\"},
        {StripTrailingSlash, "a", "a"},
        {BackslashToSlash, "..\\a\\b.htm", "../a/b.htm"},
        {SlashToBackslash, "a/b/c", "a\\b\\c"},
        {ExtractFolderPart, "..\\a\\b.htm", "..\\a\\"},
        {ExtractFolderPart, "b.htm", ""},
        {QuoteIfBlank, "a b", "\"a b\""},
        {QuoteIfBlank, "ab", "ab"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.fn(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
    // Positions are 1-based, so "a/b/c" gives 4 for index 3, and 0 means no slash.
    EXPECT_EQ(LastSlashPos(QStringLiteral("a/b/c")), 4);
    EXPECT_EQ(LastSlashPos(QStringLiteral("abc")), 0);
    EXPECT_EQ(LastBackslashPos(QStringLiteral("..\\x")), 3);
    // Replacement repeats until the search text is gone, so five blanks collapse to one. When the
    // replacement contains the search text, the expected result is a single pass ("x" → "xx").
    EXPECT_EQ(ReplaceAllRepeated(QStringLiteral("  "), QStringLiteral(" "), QStringLiteral("a     b")), QStringLiteral("a b"));
    EXPECT_EQ(ReplaceAllRepeated(QStringLiteral(";"), QStringLiteral(","), QStringLiteral("a;b;;c")), QStringLiteral("a,b,,c"));
    EXPECT_EQ(ReplaceAllRepeated(QStringLiteral("x"), QStringLiteral("xx"), QStringLiteral("x")), QStringLiteral("xx"));
    QString digits = QStringLiteral("1.234.567 byte");
    // Digits are moved to the front in place and their count is returned; only those first 7
    // characters are checked.
    EXPECT_EQ(KeepDigits(digits), 7);
    EXPECT_EQ(digits.left(7), QStringLiteral("1234567"));
    // The dots are skipped, and the result is wider than 32 bits.
    EXPECT_EQ(DigitsToInt64(QStringLiteral("5.368.709.120")), 5368709120LL);
    // "[p]" or "[P]" disappears for a count of 1 and becomes "en" otherwise. Counts get a
    // thousands dot, and the text's leading blanks are kept.
    EXPECT_EQ(CountText(1, QStringLiteral("  Datei[p] senden")), QStringLiteral("1  Datei senden"));
    EXPECT_EQ(CountText(2, QStringLiteral("  Datei[P] senden")), QStringLiteral("2  Dateien senden"));
    EXPECT_EQ(CountText(1500, QStringLiteral(" Datei[p]")), QStringLiteral("1.500 Dateien"));
}

// Below 1024 the unit stands after two blanks, as stored texts have it.
TEST(GeneralTools, SizeTextsAtTheUnitBorders)
{
    // Kilobytes are rounded to whole numbers (1536 → 2) and stay in kb up to 1048575, which shows
    // as 1024. Mb and gb use two decimals, and gb is the largest unit, so 3 TiB is "3072,00 gb".
    struct Case {
        qint64 bytes;
        const char* text64;
    } cases[] = {
        {0, "0  byte"},
        {4, "4  byte"},
        {1023, "1023  byte"},
        {1024, "1 kb"},
        {1536, "2 kb"},
        {1048575, "1024 kb"},
        {1048576, "1,00 mb"},
        {1572864, "1,50 mb"},
        {1073741823, "1024,00 mb"},
        {1073741824, "1,00 gb"},
        {5LL * 1073741824 + 512, "5,00 gb"},
        {3LL * 1099511627776, "3072,00 gb"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SizeToText64(c.bytes), QString::fromUtf8(c.text64)) << c.bytes;
    // SizeToText writes "b" instead of "byte" below 1024.
    EXPECT_EQ(SizeToText(1023), QStringLiteral("1023  b"));
    EXPECT_EQ(SizeToText(1024), QStringLiteral("1 kb"));
    EXPECT_EQ(SizeToText(1572864), QStringLiteral("1,50 mb"));
}

TEST(GeneralTools, FileTimeToTextTakesEachInstantsOwnOffset)
{
    // Saved so the old TZ, or its absence, can be restored. tzset after each change makes the C
    // runtime read TZ again.
    const QByteArray oldTz = qgetenv("TZ");
    qputenv("TZ", "Europe/Berlin");
    tzset();
    // Each UTC instant gets the offset in force on its own date. Seconds are cut to an even
    // number: 13 → 12, 59 → 58, 1 → 0.
    struct Case {
        QDate date;
        QTime utc;
        const char* text;
    } cases[] = {
        {QDate(2024, 7, 15), QTime(10, 0, 13), "15.07.2024-12:00:12"}, // summer: UTC+2, seconds down to even
        {QDate(2024, 1, 15), QTime(10, 0, 13), "15.01.2024-11:00:12"}, // winter: UTC+1
        {QDate(1975, 6, 1), QTime(0, 0, 0), "01.06.1975-01:00:00"},    // before 1980: still a date
        {QDate(1970, 1, 1), QTime(0, 0, 1), "01.01.1970-01:00:00"},
        {QDate(2024, 12, 31), QTime(22, 59, 59), "31.12.2024-23:59:58"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileTimeToText(QDateTime(c.date, c.utc, Qt::UTC)), QString::fromUtf8(c.text)) << c.text;
    // An invalid QDateTime gives an empty text.
    EXPECT_EQ(FileTimeToText(QDateTime()), QString());
    // isNull separates "TZ was unset" from "TZ was set to empty".
    if (oldTz.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", oldTz);
    tzset();
}

TEST(GeneralTools, CompareDateTextsIsChronological)
{
    // Texts are dd.MM.yyyy-hh:mm:ss, so a plain string compare would put "31.12.2024" after
    // "01.01.2025"; the cases demand time order. Empty sorts before any date and equals empty.
    struct Case {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {
        {"31.12.2024-23:59:59", "01.01.2025-00:00:00", -1},
        {"01.02.2024-00:00:00", "31.01.2024-23:59:59", 1},
        {"05.03.2025-14:07:09", "05.03.2025-14:07:09", 0},
        {"05.03.2025-14:07:08", "05.03.2025-14:07:10", -1},
        {"", "01.01.1970-00:00:00", -1},
        {"", "", 0},
    };
    for (const Case& c : cases) {
        const int r = CompareDateTexts(QString::fromUtf8(c.a), QString::fromUtf8(c.b));
        // Only the sign of the result is specified, so it is reduced to -1, 0 or 1.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " / " << c.b;
    }
    EXPECT_EQ(TextToDateTime(QStringLiteral("05.03.2025-14:07:09")), QDateTime(QDate(2025, 3, 5), QTime(14, 7, 9)));
    // 31 February gives an invalid value rather than rolling over into March.
    EXPECT_FALSE(TextToDateTime(QStringLiteral("31.02.2025-14:07:09")).isValid());
}

TEST(GeneralTools, MatchWildcard)
{
    // '*' matches any run, including none and path separators, and '?' matches exactly one
    // character. Matching ignores case unless asked, also for non-ASCII letters.
    struct Case {
        const char* text;
        const char* pattern;
        bool caseSensitive;
        bool match;
    } cases[] = {
        {"Thumbs.db", "thumbs.*", false, true},
        {"Thumbs.db", "thumbs.*", true, false},
        {"index.htm", "*.htm", false, true},
        {"index.html", "*.htm", false, false},
        {"abb", "*?b", false, false}, // "?" after "*" is taken again from the resume point
        {"abb", "*b", false, true},
        {"abb", "a?b", false, true},
        {"", "*", false, true},
        {"", "?", false, false},
        {"a\\b\\c.txt", "a*.txt", false, true},
        {"abc", "abc", false, true},
        {"abcd", "abc", false, false},
        {"abc", "abcd", false, false},
        {"x.tmp.bak", "*.bak", false, true},
        {"mississippi", "*sip*", false, true},
        {"mississippi", "m*iss*ppi", false, true},
        {"abc", "*?", false, true},
        {"abc", "a**c", false, true},
        {"ÄBC.TXT", "äbc.*", false, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchWildcard(QString::fromUtf8(c.text), QString::fromUtf8(c.pattern), c.caseSensitive), c.match)
            << c.text << " ~ " << c.pattern;
}

TEST(GeneralTools, Fields)
{
    // The trailing ';' closes field 4, so index 5 and beyond are empty. GetFieldInt then returns
    // the default, as it does for "12a", while " -3" with a leading blank converts.
    const QString bounds = QStringLiteral("10;20;30;40;2;");
    struct Case {
        int index;
        const char* field;
        int asInt;
    } cases[] = {{0, "10", 10}, {3, "40", 40}, {4, "2", 2}, {5, "", -1}, {9, "", -1}};
    for (const Case& c : cases) {
        EXPECT_EQ(GetField(bounds, c.index), QString::fromUtf8(c.field)) << c.index;
        EXPECT_EQ(GetFieldInt(bounds, c.index, -1), c.asInt) << c.index;
    }
    EXPECT_EQ(GetField(QStringLiteral(";b"), 0), QString());
    EXPECT_EQ(GetFieldInt(QStringLiteral("x;12a"), 1, 5), 5);
    EXPECT_EQ(GetFieldInt(QStringLiteral(" -3"), 0, 5), -3);
    EXPECT_EQ(GetFieldDelim(QStringLiteral("a|b|c"), 2, QLatin1Char('|')), QStringLiteral("c"));
    // A field is cut to 1023 characters.
    EXPECT_EQ(GetField(QString(2000, QLatin1Char('x')), 0).size(), 1023);
}

TEST(GeneralTools, TempFilesAndSystemTexts)
{
    TestDir dir;
    // The temporary name lies in the target's own folder and starts with "~db", and the file
    // exists once the call returns; a missing folder gives an empty name.
    const QString name = MakeTempFileName(dir.file(QStringLiteral("target.txt")));
    ASSERT_FALSE(name.isEmpty());
    EXPECT_TRUE(QFileInfo(name).fileName().startsWith(QStringLiteral("~db")));
    EXPECT_EQ(QFileInfo(name).absolutePath(), QFileInfo(dir.path()).absoluteFilePath());
    EXPECT_TRUE(QFileInfo::exists(name));
    EXPECT_EQ(MakeTempFileName(dir.file(QStringLiteral("missing/target.txt"))), QString());

    // Only fixed fragments are checked, since the values depend on the machine.
    EXPECT_TRUE(GetMemoryText().contains(QStringLiteral(" MB frei von ")));
    EXPECT_TRUE(GetWindowsVersionText().contains(QStringLiteral(" Version ")));
    // The argument sets the number of dot-separated parts, and the four-part form ends in ".883".
    EXPECT_EQ(GetFileVersionText(4).count(QLatin1Char('.')), 3);
    EXPECT_TRUE(GetFileVersionText(4).endsWith(QStringLiteral(".883")));
    EXPECT_EQ(GetFileVersionText(1).count(QLatin1Char('.')), 0);
    // /proc and a missing path both report no persistent ACLs.
    EXPECT_FALSE(DriveHasPersistentAcls(QStringLiteral("/proc")));
    EXPECT_FALSE(DriveHasPersistentAcls(QStringLiteral("/no/such/folder")));
}

#include "projects/Folders.h"

TEST(Folders, ConfigFoldersAndEnsureFolderExists)
{
    TestDir dir;
    // Config folders are built from the program folder as "<folder>/Config/" plus an optional site
    // name, always with a trailing slash.
    SetProgramFolder(dir.path());
    EXPECT_EQ(GetConfigFolder(), dir.path() + QStringLiteral("/Config/"));
    EXPECT_EQ(GetConfigFolder(QStringLiteral("Meine Seite")), dir.path() + QStringLiteral("/Config/Meine Seite/"));
    EXPECT_TRUE(EnsureFolderExists(GetConfigFolder(QStringLiteral("Meine Seite"))));
    EXPECT_TRUE(QFileInfo(dir.file(QStringLiteral("Config/Meine Seite"))).isDir());
    // The created folder must not be readable by group or others.
    EXPECT_EQ(QFileInfo(dir.file(QStringLiteral("Config/Meine Seite"))).permissions() & (QFile::ReadOther | QFile::ReadGroup),
              QFile::Permissions());
    dir.write(QStringLiteral("afile"), "x");
    // A path under a regular file cannot be created, so the call returns false.
    EXPECT_FALSE(EnsureFolderExists(dir.file(QStringLiteral("afile/sub"))));
    EXPECT_TRUE(GetCommonDataFolder().endsWith(QStringLiteral("FTPFennoxer/")));
    // Clears the program folder so later tests do not see the temporary directory.
    SetProgramFolder(QString());
}
