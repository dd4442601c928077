#include "transfer/FtpDirParser.h"
#include "transfer/SftpClient.h"

#include <gtest/gtest.h>

namespace {

// A fixed "today", so that times without a year fall into a known year.
const QDate kToday(2026, 6, 15);

struct Row {
    const char* line;
    bool folder;
    const char* name;
    const char* date;
    const char* size;
    const char* rights;
    bool isEntry;
    bool isLink;
    int dateColumn; // -1: not checked
    int nameColumn; // -1: not checked
};

// Real listing lines of vsftpd, OpenSSH's SFTP server, German servers and IIS.
const Row kRows[] = {
    // Unix, English months; a time means this year unless the day lies after today.
    {"drwxr-xr-x   2 owner group     4096 Jan 15 10:30 www", true, "www", "15.01.2026-10:30", "4.096", "rwx r-x r-x", true,
     false, 35, 49},
    {"-rw-r--r--    1 0        0            1234 Jun 15 23:59 today.txt", false, "today.txt", "15.06.2026-23:59",
     "1.234", "rw- r-- r--", true, false, -1, -1},
    {"-rw-r--r--    1 0        0               7 Dec 24 08:05 xmas.txt", false, "xmas.txt", "24.12.2025-08:05", "7",
     "rw- r-- r--", true, false, -1, -1},
    {"-rw-------    1 1000     1000   9876543210 Sep  1  2019 big.iso", false, "big.iso", "01.09.2019-00:00",
     "9.876.543.210", "rw- --- ---", true, false, -1, -1},
    // German months.
    {"-rw-r--r-- 1 u g 1234567 Dez 03 2019 a b.txt", false, "a b.txt", "03.12.2019-00:00", "1.234.567", "rw- r-- r--",
     true, false, -1, -1},
    {"-rw-r--r-- 1 user gruppe 512 Mär  3  2020 datei.txt", false, "datei.txt", "03.03.2020-00:00", "512",
     "rw- r-- r--", true, false, -1, -1},
    {"drwxr-x--- 3 user gruppe 4096 Mai 31 17:45 bilder", true, "bilder", "31.05.2026-17:45", "4.096", "rwx r-x ---",
     true, false, -1, -1},
    {"-rw-r--r-- 1 user gruppe 99 OKT 2 07:00 herbst.txt", false, "herbst.txt", "02.10.2025-07:00", "99",
     "rw- r-- r--", true, false, -1, -1},
    // Links: a folder only when the size is "0"; never a name with the target.
    {"lrwxrwxrwx 1 u g 0 Mar 1 09:00 link", true, "link", "01.03.2026-09:00", "0", "rwx rwx rwx", true, true, -1, -1},
    {"lrwxrwxrwx 1 u g 7 Mar 1 09:00 link", false, "link", "01.03.2026-09:00", "7", "rwx rwx rwx", true, true, -1, -1},
    {"lrwxrwxrwx    1 0        0              13 Apr 02 12:00 html -> /var/www/html", false, "html",
     "02.04.2026-12:00", "13", "rwx rwx rwx", true, true, -1, -1},
    // A name that holds an arrow: the arrow whose target has the link's size
    // (bytes) ends it; where none has, the first one.
    {"lrwxrwxrwx 1 u g 11 Apr 02 12:00 a -> b -> ../draussen", false, "a -> b", "02.04.2026-12:00", "11",
     "rwx rwx rwx", true, true, -1, -1},
    {"lrwxrwxrwx 1 u g 6 Apr 02 12:00 a -> b -> ü.htm", false, "a -> b", "02.04.2026-12:00", "6", "rwx rwx rwx",
     true, true, -1, -1},
    {"lrwxrwxrwx 1 u g 9 Apr 02 12:00 a -> b -> c", false, "a", "02.04.2026-12:00", "9", "rwx rwx rwx", true, true,
     -1, -1},
    // "." and "..": folders, but no entries.
    {"drwxr-xr-x 2 u g 4096 Jan 15 10:30 ..", true, "..", "15.01.2026-10:30", "4.096", "rwx r-x r-x", false, false, -1,
     -1},
    {"drwxr-xr-x 2 u g 4096 Jan 15 10:30 .", true, ".", "15.01.2026-10:30", "4.096", "rwx r-x r-x", false, false, -1,
     -1},
    // Names with blanks, month names, years and times.
    {"-rw-r--r-- 1 u g 100 Feb 3 2021 my  file.txt", false, "my  file.txt", "03.02.2021-00:00", "100", "rw- r-- r--",
     true, false, -1, -1},
    {"-rw-r--r-- 1 u g 100 Feb 3 2021  lead.txt", false, " lead.txt", "03.02.2021-00:00", "100", "rw- r-- r--", true,
     false, -1, -1},
    {"-rw-r--r-- 1 u g 100 Feb 3 2021 report Jan 2020.txt", false, "report Jan 2020.txt", "03.02.2021-00:00", "100",
     "rw- r-- r--", true, false, 20, 32},
    {"-rw-r--r-- 1 u g 10 Mar 4 11:00 Jan 15 10:30 x", false, "Jan 15 10:30 x", "04.03.2026-11:00", "10",
     "rw- r-- r--", true, false, -1, -1},
    {"-rw-r--r-- 1 u g 10 Mar 4 11:00 2024", false, "2024", "04.03.2026-11:00", "10", "rw- r-- r--", true, false, -1,
     -1},
    {"-rw-r--r-- 1 jan users 100 Feb 3 2021 x", false, "x", "03.02.2021-00:00", "100", "rw- r-- r--", true, false, 26,
     38},
    // Names that must never become paths.
    {"-rw-r--r-- 1 u g 5 Jan 15 10:30 a/b", false, "a/b", "15.01.2026-10:30", "5", "rw- r-- r--", false, false, -1, -1},
    {"-rw-r--r-- 1 u g 5 Jan 15 10:30 a\\b", false, "a\\b", "15.01.2026-10:30", "5", "rw- r-- r--", false, false, -1,
     -1},
    {"-rw-r--r-- 1 u g 5 Jan 15 10:30 a\rb", false, "a\rb", "15.01.2026-10:30", "5", "rw- r-- r--", false, false, -1,
     -1},
    // DOS form of Windows servers; the name begins in column 40.
    {"01-15-24  10:30AM       <DIR>          images", true, "images", "15.01.2024-10:30", "0", ".", true, false, -1,
     -1},
    {"01-15-24  10:30PM                 1234 file.txt", false, "file.txt", "15.01.2024-22:30", "1.234", ".", true,
     false, -1, -1},
    {"12-31-99  12:05AM              1048576 old file.zip", false, "old file.zip", "31.12.1999-00:05", "1.048.576",
     ".", true, false, -1, -1},
    {"06-01-26  12:00PM       <DIR>          ..", true, "..", "01.06.2026-12:00", "0", ".", false, false, -1, -1},
};

} // namespace

TEST(FtpDirParser, TableOfListingLines)
{
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.line);
        TftpDirRec rec;
        rec.Line = QString::fromUtf8(row.line);
        EXPECT_EQ(ParseFtpDirLine(rec, kToday), row.folder);
        EXPECT_EQ(rec.Name, QString::fromUtf8(row.name));
        EXPECT_EQ(rec.Date, QString::fromUtf8(row.date));
        EXPECT_EQ(rec.Size, QString::fromUtf8(row.size));
        EXPECT_EQ(rec.Rights, QString::fromUtf8(row.rights));
        EXPECT_EQ(rec.IsEntry, row.isEntry);
        EXPECT_EQ(rec.IsLink, row.isLink);
        EXPECT_EQ(rec.Year, QStringLiteral("2026"));
        if (row.dateColumn >= 0) {
            EXPECT_EQ(rec.DateColumn, row.dateColumn);
        }
        if (row.nameColumn >= 0) {
            EXPECT_EQ(rec.NameColumn, row.nameColumn);
        }
    }
}

TEST(FtpDirParser, LinesThatAreNotReadGiveNoName)
{
    const char* lines[] = {
        "",
        "total 12",
        "crw-rw-rw- 1 root root 1, 3 Jan 15 10:30 null",
        "brw-rw---- 1 root disk 8, 0 Jan 15 10:30 sda",
        "prw-r--r-- 1 u g 0 Jan 15 10:30 fifo",
        "srwxr-xr-x 1 u g 0 Jan 15 10:30 socket",
        "d 4096 Jan 15 10:30 shortline",           // size field within the first 10 characters
        "drwxr-xr-x 2 owner group 4096 Jan 15",    // fewer than four words after the size
        "drwxr-xr-x 2 owner group 4096 Foo 15 10:30 nomonth",
    };
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        TftpDirRec rec;
        rec.Line = QString::fromUtf8(line);
        EXPECT_FALSE(ParseFtpDirLine(rec, kToday));
        EXPECT_TRUE(rec.Name.isEmpty());
        EXPECT_FALSE(rec.IsEntry);
    }
}

TEST(FtpDirParser, ReusedRecordKeepsFieldsALineDoesNotSet)
{
    TftpDirRec rec;
    rec.Line = QStringLiteral("-rw-r--r-- 1 u g 1234 Jan 15 10:30 first.txt");
    ASSERT_FALSE(ParseFtpDirLine(rec, kToday));
    // A DOS line with an unreadable date keeps the date of the line before.
    rec.Line = QStringLiteral("13-45-24  10:30AM                  512 second.txt");
    EXPECT_FALSE(ParseFtpDirLine(rec, kToday));
    EXPECT_EQ(rec.Name, QStringLiteral("second.txt"));
    EXPECT_EQ(rec.Size, QStringLiteral("512"));
    EXPECT_EQ(rec.Date, QStringLiteral("15.01.2026-10:30"));
    EXPECT_EQ(rec.Rights, QStringLiteral("."));
    // A line that is not read clears only name and entry flag.
    rec.Line = QStringLiteral("total 8");
    EXPECT_FALSE(ParseFtpDirLine(rec, kToday));
    EXPECT_TRUE(rec.Name.isEmpty());
    EXPECT_FALSE(rec.IsEntry);
    EXPECT_EQ(rec.Size, QStringLiteral("512"));
}

TEST(FtpDirParser, TimesWithoutYearFollowToday)
{
    TftpDirRec rec;
    rec.Line = QStringLiteral("drwxr-xr-x 2 u g 4096 Jan 15 10:30 www");
    ParseFtpDirLine(rec, QDate(2026, 1, 15));
    EXPECT_EQ(rec.Date, QStringLiteral("15.01.2026-10:30"));
    ParseFtpDirLine(rec, QDate(2026, 1, 14));
    EXPECT_EQ(rec.Date, QStringLiteral("15.01.2025-10:30"));
    EXPECT_EQ(rec.Year, QStringLiteral("2026"));
    EXPECT_EQ(rec.Month, QStringLiteral("01."));
}

TEST(FtpDirParser, MonthNamesAndColumns)
{
    const struct {
        const char* name;
        const char* number;
    } months[] = {{"Jan", "01."}, {"january", "01."}, {"MAR", "03."}, {"Mär", "03."}, {"may", "05."},
                  {"Mai", "05."}, {"oct", "10."}, {"OKT", "10."}, {"Dec", "12."}, {"dez", "12."},
                  {"xyz", "13."}, {"Ja", "13."}, {"", "13."}};
    for (const auto& m : months)
        EXPECT_EQ(MonthToNumberText(QString::fromUtf8(m.name)), QString::fromUtf8(m.number)) << m.name;

    // Months are tried in table order: "jan" wins over an earlier "feb".
    EXPECT_EQ(FindMonthColumn(QStringLiteral("a Feb x Jan y")), 7);
    EXPECT_EQ(FindMonthColumn(QStringLiteral("x Okt y")), 1);
    EXPECT_EQ(FindMonthColumn(QStringLiteral("x Janus y")), 0);
    EXPECT_EQ(FindMonthColumn(QString()), 0);
}

TEST(FtpDirParser, FieldsByIndex)
{
    TftpDirRec rec;
    for (int i = 0; i <= 6; ++i)
        SetFtpDirField(rec, i, QString::number(i * 11));
    EXPECT_EQ(rec.Line, QStringLiteral("0"));
    EXPECT_EQ(rec.Name, QStringLiteral("11"));
    EXPECT_EQ(rec.Date, QStringLiteral("22"));
    EXPECT_EQ(rec.Size, QStringLiteral("33"));
    EXPECT_EQ(rec.Rights, QStringLiteral("44"));
    EXPECT_EQ(rec.Year, QStringLiteral("55"));
    EXPECT_EQ(rec.Month, QStringLiteral("66"));
    for (int i = 0; i <= 6; ++i)
        EXPECT_EQ(GetFtpDirField(rec, i), QString::number(i * 11));
    EXPECT_TRUE(GetFtpDirField(rec, 7).isEmpty());
}

TEST(FtpDirParser, SafeListingNames)
{
    EXPECT_TRUE(IsSafeListingName(QStringLiteral("a b.txt")));
    EXPECT_TRUE(IsSafeListingName(QStringLiteral("...")));
    const QString bad[] = {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("a/b"),
                           QStringLiteral("a\\b"), QStringLiteral("a\nb"), QStringLiteral("a\rb"),
                           QString(QStringLiteral("a")) + QChar(0) + QStringLiteral("b")};
    for (const QString& name : bad)
        EXPECT_FALSE(IsSafeListingName(name)) << name.toStdString();
}

// The size a listing gives is taken as a byte count only where it is one:
// a download shorter than it fails, so a rounded or odd size must not count.
TEST(FtpDirParser, ListedByteCounts)
{
    const struct {
        const char* text;
        qint64 count;
    } cases[] = {
        {"5000000", 5000000},   {"5.000.000", 5000000}, {" 123 ", 123},   {"0", 0},
        {"9223372036854775807", 9223372036854775807LL}, {"99999999999999999999", -1},
        {"4.9K", -1},           {"1.2", -1},            {"12.3456", -1},  {"1,234", -1},
        {"<DIR>", -1},          {"", -1},               {"-1", -1},       {".000", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ListedByteCount(QLatin1String(c.text)), c.count) << c.text;
}

// The facts of an entry a listing shows as a folder: a link a server lists
// as a folder gives a file's permissions or a link's type; a real folder's
// facts, in any order and case, are a folder's; no type tells nothing.
TEST(FtpDirParser, FolderFactsTellLinksListedAsFolders)
{
    const struct {
        const char* line;
        FolderFacts facts;
    } cases[] = {
        // proftpd, "ShowSymlinks off": the link and a real folder.
        {"modify=20261214141706;perm=adfrw;size=10;type=dir;unique=FE00U10A406;UNIX.mode=0777; /site/lnk_dir",
         FolderFacts::Link},
        {"modify=20261214141706;perm=flcdmpe;type=dir;unique=FE00U10A405;UNIX.mode=0755; /site/echt", FolderFacts::Folder},
        {"perm=flcdmpe;type=cdir; /site", FolderFacts::Folder},
        {"Type=PDir;Perm=el; ..", FolderFacts::Folder},
        // pyftpdlib's own letters, a folder with blanks in its name.
        {"modify=20261214141730;perm=eldfmMTcp;size=4096;type=dir; /site/stern * frage ?", FolderFacts::Folder},
        // pure-ftpd and proftpd with links shown: a link's own type.
        {"type=OS.unix=slink:;size=10;modify=20261214141730;UNIX.mode=0777; /site/lnk_dir", FolderFacts::Link},
        {"modify=20261214141706;perm=adfrw;size=10;type=OS.unix=symlink; /site/lnk_dir", FolderFacts::Link},
        {"type=file;size=3; /site/x", FolderFacts::Link},
        {"type=dir;perm=r; /site/x", FolderFacts::Link},
        {"type=dir;perm=w; /site/x", FolderFacts::Link},
        // No perm fact: only the type tells.
        {"type=dir;sizd=4096;UNIX.mode=0755; /site/a[1]", FolderFacts::Folder},
        // No type: nothing tells.
        {"perm=adfrw;size=10; /site/x", FolderFacts::Unknown},
        {"/site/x", FolderFacts::Unknown},
        {"", FolderFacts::Unknown},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReadFolderFacts(QString::fromUtf8(c.line)), c.facts) << c.line;
}

// Lines composed for SFTP servers that send no "ls -l" line read back as
// the entry they describe.
TEST(FtpDirParser, ComposedSftpLinesReadBack)
{
    const QDateTime now(QDate(2026, 6, 15), QTime(12, 0));
    const struct {
        const char* name;
        quint32 mode;
        qint64 size;
        QDateTime modified;
        bool folder;
        const char* date;
        const char* sizeText;
        const char* rights;
    } cases[] = {
        {"index.html", 0100644, 1234, QDateTime(QDate(2026, 6, 1), QTime(9, 5)), false, "01.06.2026-09:05", "1.234",
         "rw- r-- r--"},
        {"old file.txt", 0100600, 7, QDateTime(QDate(2019, 12, 3), QTime(8, 0)), false, "03.12.2019-00:00", "7",
         "rw- --- ---"},
        {"bilder", 040755, 4096, QDateTime(QDate(2026, 1, 15), QTime(10, 30)), true, "15.01.2026-10:30", "4.096",
         "rwx r-x r-x"},
        {"Jan 15 10:30 x", 0100644, 5000000000LL, QDateTime(QDate(2026, 3, 4), QTime(11, 0)), false,
         "04.03.2026-11:00", "5.000.000.000", "rw- r-- r--"},
        {"link", 0120777, 0, QDateTime(QDate(2026, 3, 1), QTime(9, 0)), true, "01.03.2026-09:00", "0", "rwx rwx rwx"},
        {"tool", 0104755, 10, QDateTime(QDate(2026, 3, 1), QTime(9, 0)), false, "01.03.2026-09:00", "10",
         "rws r-x r-x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TftpDirRec rec;
        rec.Line = ComposeLongListingLine(QString::fromUtf8(c.name), c.mode, c.size, QStringLiteral("1000"),
                                          QStringLiteral("www data"), c.modified, now);
        SCOPED_TRACE(rec.Line.toStdString());
        EXPECT_EQ(ParseFtpDirLine(rec, now.date()), c.folder);
        EXPECT_EQ(rec.Name, QString::fromUtf8(c.name));
        EXPECT_EQ(rec.Date, QString::fromUtf8(c.date));
        EXPECT_EQ(rec.Size, QString::fromUtf8(c.sizeText));
        EXPECT_EQ(rec.Rights, QString::fromUtf8(c.rights));
    }
}
