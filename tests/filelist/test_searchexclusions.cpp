// Selecting entries by pattern, by date and by names unsafe on a UNIX
// server; removing the entries that the exclusions cover; storing the
// exclusions only when they changed.
#include "FileListTestKit.h"

#include "projects/FileListSearch.h"
#include "projects/UnixNames.h"
#include "projects/SettingsList.h"

namespace {

// Each entry has state 0 and size "1". A missing scan date comes out empty, because
// QStringList::value returns an empty string past the end of the list.
std::vector<FileListEntry> entriesOf(const QStringList& captions, const QStringList& scanDates = {})
{
    std::vector<FileListEntry> entries;
    for (qsizetype i = 0; i < captions.size(); ++i)
        entries.push_back(makeEntry(captions[i], 0, QStringLiteral("1"), scanDates.value(i), QString()));
    return entries;
}

// The rows must be valid indexes into entries; they are converted with no check.
QStringList captionsAt(const std::vector<FileListEntry>& entries, const std::vector<int>& rows)
{
    QStringList c;
    for (int r : rows)
        c << entries[size_t(r)].Caption;
    return c;
}

// The captions are near misses for the searches below: index.htm and index.html, img and imgs,
// .HTM in upper case, and a .htm followed by .bak.
const QStringList kSite{"..\\index.htm",      "..\\index.html",       "..\\indexes\\a.php", "..\\img\\logo.gif",
                        "..\\a\\IMG\\b.png",  "..\\imgs\\c.png",      "..\\a\\b.HTM",       "..\\a\\x.htm.bak"};

} // namespace

// A file name gets "*\" in front. A folder name is wrapped in "*\…\*". An extension loses any
// leading "*" and ".", so "*htm", ".htm" and "htm" all become "*.htm".
TEST(SearchPattern, CaptionPatternsOfTheThreeKinds)
{
    const struct {
        int kind;
        const char* pattern;
        const char* expected;
    } cases[] = {
        {SearchFileName, "index*", "*\\index*"},   {SearchFolderName, "img", "*\\img\\*"},
        {SearchExtension, "htm", "*.htm"},         {SearchExtension, ".htm", "*.htm"},
        {SearchExtension, "*.htm", "*.htm"},       {SearchExtension, "*htm", "*.htm"},
        {SearchExtension, "h", "*.h"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SearchCaptionPattern(c.kind, QString::fromUtf8(c.pattern)), QString::fromUtf8(c.expected))
            << c.kind << " " << c.pattern;
}

// The pattern must match the whole caption and ignores case. That is why "*.htm" finds b.HTM but
// not x.htm.bak, and why "*\img\*" misses imgs, which has no backslash right after "img".
TEST(SearchPattern, SelectsTheEntriesWhoseCaptionMatchesWhole)
{
    const std::vector<FileListEntry> site = entriesOf(kSite);
    const struct {
        int kind;
        const char* pattern;
        QStringList expected;
    } cases[] = {
        // htm finds index.htm and b.HTM, not index.html nor x.htm.bak
        {SearchExtension, "htm", {"..\\index.htm", "..\\a\\b.HTM"}},
        // the "*" runs over "\": index* finds the entries below "indexes" too
        {SearchFileName, "index*", {"..\\index.htm", "..\\index.html", "..\\indexes\\a.php"}},
        // folders named img or IMG at any depth, not imgs
        {SearchFolderName, "img", {"..\\img\\logo.gif", "..\\a\\IMG\\b.png"}},
        {SearchFileName, "?.png", {"..\\a\\IMG\\b.png", "..\\imgs\\c.png"}},
        {SearchFileName, "nichts", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(captionsAt(site, EntriesMatching(site, SearchCaptionPattern(c.kind, QString::fromUtf8(c.pattern)))),
                  c.expected)
            << c.pattern;
}

// The day counts on both sides: "..\tag" at 00:00:00 and "..\spaet" at 23:59:59 are in both
// results, "..\alt" only before and "..\neu" only since.
TEST(MarkDate, SinceAndBeforeTheDayBothIncludeTheDay)
{
    const std::vector<FileListEntry> entries =
        entriesOf({"..\\alt", "..\\tag", "..\\neu", "..\\ohne", "..\\spaet"},
                  {"31.12.2025-23:59:59", "15.03.2026-00:00:00", "16.03.2026-08:00:00", "", "15.03.2026-23:59:59"});
    const QDate day(2026, 3, 15);
    EXPECT_EQ(captionsAt(entries, EntriesChangedAround(entries, day, ChangedSince)),
              (QStringList{"..\\tag", "..\\neu", "..\\spaet"}));
    // An entry without a scan date is never "since" and always "before".
    EXPECT_EQ(captionsAt(entries, EntriesChangedAround(entries, day, ChangedBefore)),
              (QStringList{"..\\alt", "..\\tag", "..\\ohne", "..\\spaet"}));
}

// Only letters, digits, "_", "-" and "." pass both checks. The empty text is a bad name but not a
// bad path, and "sub/dir/" fails only as a name because it contains slashes.
TEST(NameCheck, UnsafeNamesAndPaths)
{
    const struct {
        const char* text;
        bool badName;
        bool badPath;
    } cases[] = {
        {"", true, false},           {"a_b-c.HTM", false, false}, {"meine Datei.htm", true, true},
        {"ä.htm", true, true},       {"sub/dir/", true, false},   {"a+b", true, true},
        {"x\\y", true, true},        {"Z09.z", false, false},     {"ß", true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsBadUnixName(QString::fromUtf8(c.text)), c.badName) << c.text;
        EXPECT_EQ(IsBadUnixPath(QString::fromUtf8(c.text)), c.badPath) << c.text;
    }
}

TEST(NameCheck, SelectsEntriesWithUnsafeFolderOrName)
{
    // Drops the leading "..\" and the file name, turns backslashes into slashes and keeps a
    // trailing one. A file in the root folder gives an empty folder.
    EXPECT_EQ(ServerFolderOfCaption(QStringLiteral("..\\a.htm")), QString());
    EXPECT_EQ(ServerFolderOfCaption(QStringLiteral("..\\sub\\dir\\a.htm")), QStringLiteral("sub/dir/"));
    const std::vector<FileListEntry> entries = entriesOf(
        {"..\\Mein Ordner\\a.htm", "..\\ä.htm", "..\\sub-dir\\a_b.c.htm", "..\\ok\\Über\\b.htm", "..\\x#.htm"});
    // Both the folder part and the file name are checked: a space, umlauts and "#" are caught,
    // while "sub-dir\a_b.c.htm" passes.
    EXPECT_EQ(captionsAt(entries, EntriesWithUnsafeNames(entries)),
              (QStringList{"..\\Mein Ordner\\a.htm", "..\\ä.htm", "..\\ok\\Über\\b.htm", "..\\x#.htm"}));
    EXPECT_TRUE(UnsafeNamesExplanation().startsWith(QStringLiteral("\rUnter UNIX sind folgende Zeichen erlaubt :\r\r")));
    EXPECT_TRUE(UnsafeNamesExplanation().endsWith(QStringLiteral("ä ö ü Ä Ö Ü ß</b>")));
}

// ---------------------------------------------------------------- exclusions

class Exclusions : public FileListFixture {};

TEST_F(Exclusions, RemovesWhatTheExclusionsCover)
{
    // "..\img2\c.gif" and "..\Img\d.gif" test that a folder exclusion needs the whole folder name
    // with the same case; "..\sub\index.htm" tests that only root files count as root files.
    const QStringList captions{"..\\index.htm", "..\\img\\a.gif", "..\\img\\sub\\b.gif", "..\\img2\\c.gif",
                               "..\\sub\\index.htm", "..\\a\\x.BAK", "..\\Img\\d.gif"};
    const struct {
        const char* name;
        QStringList folders;
        QStringList names;
        bool noRootFile;
        QStringList removed;
    } cases[] = {
        // whole folder names only; the prefix is compared with case
        {"folder", {"img/"}, {}, false, {"..\\img\\a.gif", "..\\img\\sub\\b.gif"}},
        {"root files", {}, {}, true, {"..\\index.htm"}},
        {"pattern without case", {}, {"*.bak"}, false, {"..\\a\\x.BAK"}},
        {"nothing", {}, {}, false, {}},
    };
    writeSettings();
    for (const auto& c : cases) {
        // Each case loads again and resets the exclusions afterwards, so one case's exclusions
        // cannot remove entries in the next.
        ASSERT_TRUE(load(false));
        list->SetEntries(entriesOf(captions));
        QStringList folders;
        for (const QString& f : c.folders)
            folders << root + f;
        ASSERT_TRUE(project->SetExclusions(folders, c.names, c.noRootFile));
        list->RemoveExcludedFiles();
        QStringList expected = captions;
        for (const QString& r : c.removed)
            expected.removeOne(r);
        QStringList kept;
        for (const FileListEntry& e : list->Entries())
            kept << e.Caption;
        EXPECT_EQ(kept, expected) << c.name;
        ASSERT_TRUE(project->SetExclusions({}, {}, false));
    }
}

TEST_F(Exclusions, StoredOnlyWhenTheyChangeAndTheOlderNamesKeyGoes)
{
    // ExcludeN is the older key for name patterns; the folder is stored under exclude= with the
    // full root path.
    writeSettings({QStringLiteral("ExcludeN=*.alt"), QStringLiteral("exclude=") + root + QStringLiteral("img/")});
    ASSERT_TRUE(load(false));
    const QString archive = ProjectArchives::FindWithoutCase(GetConfigFolder(QString::fromLatin1(kProject)),
                                                             ProjectArchives::kSettingsArchive);
    ASSERT_FALSE(archive.isEmpty());
    const auto settingsBytes = [&] { return *store.read(QString::fromLatin1(kProject)); };
    const QByteArray before = settingsBytes();

    // The same exclusions again (other order, other duplicates): nothing differs, nothing is written.
    const QStringList same{root + QStringLiteral("img/"), root + QStringLiteral("IMG/")};
    EXPECT_FALSE(project->ExclusionsDiffer(same, {QStringLiteral("*.alt")}, false));
    // The archive is deleted before the call. If it is still absent afterwards, SetExclusions
    // wrote nothing, even though it reported success.
    ASSERT_TRUE(QFile(archive).remove());
    EXPECT_TRUE(project->SetExclusions(same, {QStringLiteral("*.alt")}, false));
    EXPECT_FALSE(QFileInfo::exists(archive)) << "rewritten without a change";
    // Puts the original settings back, since the archive was deleted above.
    ASSERT_TRUE(store.write(QString::fromLatin1(kProject), before));

    // A real change is stored; the older key ExcludeN leaves with it.
    EXPECT_TRUE(project->ExclusionsDiffer(same, {QStringLiteral("*.alt"), QStringLiteral("*.tmp")}, false));
    // The names are passed as "*.tmp", "*.alt" but stored as "*.alt,*.tmp" with CR LF endings, and
    // the older ExcludeN key is dropped in the same write.
    ASSERT_TRUE(project->SetExclusions(same, {QStringLiteral("*.tmp"), QStringLiteral("*.alt")}, false));
    const QByteArray after = settingsBytes();
    EXPECT_TRUE(after.contains("ExcludeName=*.alt,*.tmp\r\n")) << after.constData();
    EXPECT_FALSE(after.contains("ExcludeN="));
    EXPECT_TRUE(after.contains("NoRootFile=false\r\n"));

    // Removing the last name removes the key "ExcludeName"; NoRootFile is always written.
    ASSERT_TRUE(project->SetExclusions(same, {}, true));
    EXPECT_FALSE(settingsBytes().contains("ExcludeName"));
    EXPECT_TRUE(settingsBytes().contains("NoRootFile=true\r\n"));
}
