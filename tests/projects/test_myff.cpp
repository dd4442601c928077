// The local file finder: masks, order of the walk, hidden entries, links,
// dates, sizes and the stop flag, on small trees in a temporary folder.

#include "projects/MyFF.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <utime.h>

namespace {

class Tree {
public:
    // A failed temporary folder is only recorded here, because gtest's fatal assertions cannot be
    // used in a constructor; later writes then fail on their own.
    Tree() { EXPECT_TRUE(dir_.isValid()); }
    // An empty rel gives the folder itself with no trailing slash; any other rel is joined with
    // one slash, so "m/2.txt" becomes "<tmp>/m/2.txt".
    QString path(const QString& rel = {}) const { return rel.isEmpty() ? dir_.path() : dir_.path() + QLatin1Char('/') + rel; }
    // Writes a one-byte file. A non-zero mtime sets both access and modification time to that many
    // seconds since the epoch; zero keeps the time of the write.
    void file(const QString& rel, qint64 mtime = 0)
    {
        const QString p = path(rel);
        // Creating the parent first lets callers name "m/tief/3.txt" without making "m" and
        // "m/tief" beforehand.
        QDir().mkpath(QFileInfo(p).absolutePath());
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
        f.close();
        if (mtime) {
            // utime takes an 8-bit path, so the name goes through QFile's file-name encoding.
            const QByteArray p8 = QFile::encodeName(p);
            utimbuf t{time_t(mtime), time_t(mtime)};
            ::utime(p8.constData(), &t);
        }
    }
    void folder(const QString& rel) const { QDir().mkpath(path(rel)); }
    // Makes a symbolic link at rel pointing to target. The target need not exist, which the
    // dangling-link case relies on.
    void link(const QString& target, const QString& rel) const { ASSERT_TRUE(QFile::link(target, path(rel))); }

private:
    QTemporaryDir dir_;
};

// Runs the finder and gives the reported files relative to the start folder.
QStringList walk(TMyFF& ff, const QString& start)
{
    QStringList found;
    // Trailing slashes are chopped so that base.size() + 1 skips exactly the base and one
    // separator: start "/tmp/x/" gives base "/tmp/x", and Pfad "/tmp/x/m/" with Name "2.txt" gives
    // "m/2.txt".
    QString base = start;
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    // Replaces any OnAddFile handler set before. Each reported folder path must end in a slash,
    // which the mid below depends on.
    ff.OnAddFile = [&](TMyFF&, const QString& Pfad, const TSearchRec& rec) {
        EXPECT_TRUE(Pfad.endsWith(QLatin1Char('/')));
        found << (Pfad + rec.Name).mid(base.size() + 1);
    };
    // The list is read as soon as FindFiles returns, so the walk is expected to have finished by
    // then.
    ff.FindFiles(start);
    return found;
}

} // namespace

TEST(MyFF, MaskListsAndTheNamesTheyAccept)
{
    struct Case {
        const char* text;
        QStringList masks;
        QStringList accepted;
        QStringList refused;
    };
    // The expected lists show the parsing. A bare word gains a star at both ends, "a*b" gains only
    // a trailing one, while "*.htm" and "index*" stay as they are. A lone "*" empties the list, an
    // empty item becomes "**", commas also separate, and the result comes back sorted.
    const Case cases[] = {
        {"htm;php", {"*htm*", "*php*"}, {"index.htm", "a.php", "HTML.txt", "phpinfo"}, {"bild.png", "h.t.m"}},
        {"*.htm", {"*.htm"}, {"index.htm", "INDEX.HTM", ".htm"}, {"index.html", "htm"}},
        {"index*", {"index*"}, {"index.htm", "index"}, {"myindex"}},
        {"a*b", {"a*b*"}, {"ab", "axxb", "abc", "a-b.txt"}, {"ba", "xab"}},
        {"*", {}, {"anything", "x.y"}, {}},
        {"htm;;php", {"*htm*", "*php*", "**"}, {"anything", "x.y"}, {}},
        {"-x", {"*-x*"}, {"a-x.txt", "-X"}, {"ax", "x-"}},
        {"*.htm,*.css", {"*.css", "*.htm"}, {"a.css", "b.htm"}, {"c.js"}},
        {"htm;*", {}, {"bild.png"}, {}},
    };
    for (const Case& c : cases) {
        TMyFF ff;
        ff.setIncludeMasks(QString::fromUtf8(c.text));
        QStringList expected = c.masks;
        expected.sort();
        EXPECT_EQ(ff.IncludeMasks(), expected) << c.text;
        for (const QString& name : c.accepted) {
            // An empty mask list stands for accepting every name, so hit starts true in that case.
            bool hit = ff.IncludeMasks().isEmpty();
            for (const QString& m : ff.IncludeMasks())
                hit = hit || TMyFF::MatchFileMask(name.toLower(), m);
            EXPECT_TRUE(hit) << c.text << " should accept " << name.toStdString();
        }
        for (const QString& name : c.refused) {
            bool hit = false;
            for (const QString& m : ff.IncludeMasks())
                hit = hit || TMyFF::MatchFileMask(name.toLower(), m);
            EXPECT_FALSE(hit) << c.text << " should refuse " << name.toStdString();
        }
    }
}

TEST(MyFF, MatchFileMaskTable)
{
    struct Case {
        const char* name;
        const char* mask;
        bool match;
    };
    // "?" takes exactly one character and "*" any run, including an empty one. The whole name must
    // be used up, so "abcbdx" fails "a*bd". A later match must still be found, so "aaab" fits
    // "*ab".
    const Case cases[] = {
        {"", "", true},        {"", "*", true},           {"a", "", false},        {"abc", "a?c", true},
        {"ac", "a?c", false},  {"abcbd", "a*bd", true},   {"abcbdx", "a*bd", false}, {"aaab", "*ab", true},
        {"mississippi", "m*iss*pi", true}, {"x.htm.bak", "*.htm", false}, {"a*b", "a*b", true}, {"abc", "*?*", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TMyFF::MatchFileMask(QString::fromUtf8(c.name), QString::fromUtf8(c.mask)), c.match)
            << c.name << " / " << c.mask;
}

TEST(MyFF, WalksBreadthFirstInAStableOrder)
{
    Tree t;
    for (const char* f : {"b.txt", "A.txt", "z/1.txt", "m/2.txt", "m/tief/3.txt", "a/4.txt", "c.TXT"})
        t.file(QString::fromUtf8(f));
    QStringList folders;
    TMyFF ff;
    ff.RecurseDirs = true;
    ff.OnAddPath = [&](TMyFF&, const QString&, const TSearchRec& rec) { folders << rec.Name; };
    const QStringList files = walk(ff, t.path() + QStringLiteral("/"));
    // The start folder's files come first, sorted without regard to case (A, b, c). Then come the
    // files of each first-level folder in folder order (a, m, z), and only then the second level
    // (m/tief).
    EXPECT_EQ(files, (QStringList{"A.txt", "b.txt", "c.TXT", "a/4.txt", "m/2.txt", "z/1.txt", "m/tief/3.txt"}));
    EXPECT_EQ(ff.AllFiles(), 7u);
    EXPECT_EQ(ff.FilesFound(), 7u);
    // ".", ".." and the folder itself in every scanned folder.
    EXPECT_EQ(folders.count(QStringLiteral(".")), 5);
    EXPECT_TRUE(folders.contains(QStringLiteral("tief")));
    // Without sub-folders only the start folder's files.
    TMyFF flat;
    EXPECT_EQ(walk(flat, t.path()), (QStringList{"A.txt", "b.txt", "c.TXT"}));
    // With a mask and an exclusion.
    TMyFF masked;
    masked.RecurseDirs = true;
    masked.setIncludeMasks(QStringLiteral("*.txt"));
    masked.setExcludeMasks(QStringLiteral("2.txt;a*"));
    // "a*" leaves out A.txt, not the files of the folder "a".
    EXPECT_EQ(walk(masked, t.path()), (QStringList{"b.txt", "c.TXT", "a/4.txt", "z/1.txt", "m/tief/3.txt"}));
    // Excluded files are still counted as seen, so AllFiles stays 7 while FilesFound drops to 5.
    EXPECT_EQ(masked.AllFiles(), 7u);
    EXPECT_EQ(masked.FilesFound(), 5u);
}

TEST(MyFF, HiddenEntriesOnlyWithDoHidden)
{
    Tree t;
    for (const char* f : {"sichtbar.txt", ".versteckt", ".ordner/innen.txt", "o/.auch"})
        t.file(QString::fromUtf8(f));
    TMyFF ff;
    ff.RecurseDirs = true;
    // Without DoHidden, dot-named files are skipped, and so is everything inside a dot-named
    // folder. "o/.auch" is left out even though "o" is visible.
    EXPECT_EQ(walk(ff, t.path()), QStringList{"sichtbar.txt"});
    TMyFF all;
    all.RecurseDirs = true;
    all.DoHidden = true;
    EXPECT_EQ(walk(all, t.path()), (QStringList{".versteckt", "sichtbar.txt", ".ordner/innen.txt", "o/.auch"}));
}

TEST(MyFF, LinksEndAndStayInside)
{
    Tree outside;
    outside.file(QStringLiteral("geheim.txt"));
    Tree t;
    t.file(QStringLiteral("a/datei.txt"));
    t.link(t.path(), QStringLiteral("a/schleife"));                    // a loop back to the start
    t.link(outside.path(), QStringLiteral("raus"));                    // a folder outside
    t.link(outside.path(QStringLiteral("geheim.txt")), QStringLiteral("geheim.txt")); // a file outside
    t.link(t.path(QStringLiteral("a/datei.txt")), QStringLiteral("innen.txt"));       // a file inside
    t.link(t.path(QStringLiteral("fehlt")), QStringLiteral("kaputt.txt"));            // dangling
    TMyFF ff;
    ff.RecurseDirs = true;
    QStringList folders;
    ff.OnAddPath = [&](TMyFF&, const QString&, const TSearchRec& rec) {
        if (rec.Attr() & TSearchRec::faSymLink)
            folders << rec.Name;
    };
    // Of the links, only the one to a file inside the tree is reported. Links to folders are not
    // entered, so neither "a/schleife" nor "raus" repeats files from the start folder or the
    // outside folder.
    EXPECT_EQ(walk(ff, t.path()), (QStringList{"innen.txt", "a/datei.txt"}));
    // Folder links still reach OnAddPath with the faSymLink bit, in walk order: "raus" from the
    // start folder, then "schleife" from "a".
    EXPECT_EQ(folders, (QStringList{"raus", "schleife"}));
}

TEST(MyFF, MissingStartFolderReportsNothing)
{
    Tree t;
    t.file(QStringLiteral("datei.txt"));
    // The three starts are a folder that does not exist, a plain file and an empty path.
    for (const QString& start : {t.path(QStringLiteral("fehlt")), t.path(QStringLiteral("datei.txt")), QString()}) {
        TMyFF ff;
        ff.RecurseDirs = true;
        int paths = 0;
        ff.OnAddPath = [&](TMyFF&, const QString&, const TSearchRec&) { ++paths; };
        EXPECT_TRUE(walk(ff, start).isEmpty()) << start.toStdString();
        EXPECT_EQ(paths, 0);
        EXPECT_EQ(ff.AllFiles(), 0u);
    }
}

TEST(MyFF, FindBreakStopsAfterTheCurrentEntry)
{
    Tree t;
    for (const char* f : {"1.txt", "2.txt", "3.txt", "sub/4.txt"})
        t.file(QString::fromUtf8(f));
    TMyFF ff;
    ff.RecurseDirs = true;
    int folders = 0;
    ff.OnAddPath = [&](TMyFF&, const QString&, const TSearchRec&) { ++folders; };
    QStringList found;
    ff.OnAddFileonly = [&](TMyFF& sender, const TSearchRec& rec) {
        found << rec.Name;
        // FindBreak set inside the handler ends the walk after the current entry, so "3.txt" and
        // the folder "sub" are never reached.
        sender.FindBreak = rec.Name == QLatin1String("2.txt");
    };
    ff.FindFiles(t.path());
    EXPECT_EQ(found, (QStringList{"1.txt", "2.txt"}));
    EXPECT_EQ(folders, 2); // "." and ".." of the start folder; "sub" sorts after the files
}

TEST(MyFF, DateBoundsAreClampedAndTestedInLocalTime)
{
    Tree t;
    // Ten days after the epoch, well before the default lower bound of 1980.
    const qint64 y1970 = 3600 * 24 * 10;
    const qint64 y2105 = QDateTime(QDate(2105, 6, 1), QTime(12, 0)).toSecsSinceEpoch();
    const qint64 midnight2024 = QDateTime(QDate(2024, 1, 1), QTime(0, 0)).toSecsSinceEpoch();
    t.file(QStringLiteral("alt.txt"), y1970);
    t.file(QStringLiteral("zukunft.txt"), y2105);
    t.file(QStringLiteral("knapp_davor.txt"), midnight2024 - 1);
    t.file(QStringLiteral("mitternacht.txt"), midnight2024);
    TMyFF ff;
    EXPECT_EQ(ff.MinDate(), QDateTime(QDate(1980, 1, 1), QTime(0, 0)));
    EXPECT_EQ(ff.MaxDate(), QDateTime(QDate(2099, 12, 31), QTime(0, 0)));
    // With both bounds at their defaults, all four files are reported, including the 1970 and 2105
    // ones, so the default bounds filter nothing.
    EXPECT_EQ(walk(ff, t.path()).size(), 4);
    TMyFF from2024;
    from2024.setMinDate(QDateTime(QDate(2024, 1, 1), QTime(0, 0, 1))); // DOS form: even seconds
    // 00:00:01 is rounded down to the even second 00:00:00.
    EXPECT_EQ(from2024.MinDate(), QDateTime(QDate(2024, 1, 1), QTime(0, 0)));
    // The file of 2105 lies past the upper bound, which the date test now applies.
    EXPECT_EQ(walk(from2024, t.path()), QStringList{"mitternacht.txt"});
}

TEST(MyFF, SizeBoundsUseTheWholeSize)
{
    Tree t;
    t.file(QStringLiteral("klein.txt"));
    QFile big(t.path(QStringLiteral("gross.bin")));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    ASSERT_TRUE(big.resize((qint64(1) << 32) + 1)); // sparse; its low 32 bits read 1
    big.close();
    TMyFF ff;
    ff.MinSize = 1;
    ff.MaxSize = 10;
    // "gross.bin" is 4 GiB plus one byte. It is refused, so the full 64-bit size is compared; its
    // low 32 bits alone would read 1 and pass.
    EXPECT_EQ(walk(ff, t.path()), QStringList{"klein.txt"});
    TMyFF swapped; // the bounds are put in order first
    swapped.MinSize = 2;
    swapped.MaxSize = 0;
    // The bounds 2 and 0 become 0 to 2, so the one-byte file passes and the large one still fails.
    EXPECT_EQ(walk(swapped, t.path()), QStringList{"klein.txt"});
}
