/*
 * Checks the comma-text codec, case-free sorting, the project-name rule, the setting keys with
 * their defaults, and the lvattr and EAttr permission-row formats. Each test passes fixed inputs
 * through the projects functions and compares the result with literal expectations. Round trips
 * compose values and read them back to show that both directions agree. The tests share no state.
 */
#include "projects/CommaText.h"
#include "projects/ProjectName.h"
#include "projects/ProjectSettings.h"

#include <gtest/gtest.h>

namespace {
// Builds a QStringList from UTF-8 literals so that table rows can give expected lists inline. An
// empty initializer gives an empty list.
QStringList L(std::initializer_list<const char*> items)
{
    QStringList l;
    for (const char* s : items)
        l << QString::fromUtf8(s);
    return l;
}
} // namespace

TEST(CommaText, WritesAndReadsTheQuotedForm)
{
    // Each case is checked both ways, so these are exactly the texts that writing produces and
    // reading restores. An entry is quoted when it holds a blank, comma, quote or tab, or when it
    // is the only entry and empty, since an empty text already means an empty list. Inner quotes
    // are doubled, so say "hi" becomes "say ""hi""".
    struct Case {
        QStringList list;
        const char* text;
    } cases[] = {
        {L({"a", "b"}), "a,b"},
        {L({"/home/u/web/alt ordner/", "x"}), "\"/home/u/web/alt ordner/\",x"},
        {L({"say \"hi\"", "c,d"}), "\"say \"\"hi\"\"\",\"c,d\""},
        {L({"htm,html,604"}), "\"htm,html,604\""},
        {L({""}), "\"\""},
        {L({"a", "", "b"}), "a,,b"},
        {L({"tab\there"}), "\"tab\there\""},
        {L({}), ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ListToCommaText(c.list), QString::fromUtf8(c.text)) << c.text;
        EXPECT_EQ(CommaTextToList(QString::fromUtf8(c.text)), c.list) << c.text;
    }
    // Reading also splits at unquoted blanks; a final comma adds an empty entry.
    struct Read {
        const char* text;
        QStringList list;
    } reads[] = {
        {"a b,  c", L({"a", "b", "c"})},
        {"a,", L({"a", ""})},
        {"  \"x y\"  ,z", L({"x y", "z"})},
        {"\"open", L({"open"})},
        {"*.bak,*.tmp", L({"*.bak", "*.tmp"})},
    };
    for (const Read& r : reads)
        EXPECT_EQ(CommaTextToList(QString::fromUtf8(r.text)), r.list) << r.text;
}

TEST(CommaText, SortedListsDropDuplicatesWithoutCase)
{
    // Case is ignored, so "a" is dropped after "A" and the first spelling is kept. "B/" differs
    // from "b" by the slash and sorts after it.
    EXPECT_EQ(SortedUniqueNoCase(L({"b", "A", "a", "B/", "c"})), L({"A", "b", "B/", "c"}));
}

TEST(ProjectName, RefusesNamesThatCannotBeAFolderOrAnArchivePassword)
{
    // Only exact "." and ".." are refused among dot names, since "..." and ".hidden" pass below.
    // Separators, a drive colon, tab, newline and DEL each produce a problem text.
    for (const char* bad : {"", ".", "..", "a/b", "a\\b", "c:", "tab\there", "line\nbreak", "\x7f"})
        EXPECT_FALSE(ProjectNameProblem(QString::fromUtf8(bad)).isEmpty()) << bad;
    EXPECT_FALSE(IsValidProjectName(QStringLiteral("Projekt \u4E2D")));
    for (const char* good : {"Homepage", "Müller Söhne", "a.b", "...", "Preis 5 €", ".hidden"})
        EXPECT_TRUE(IsValidProjectName(QString::fromUtf8(good))) << good;
}

TEST(ProjectSettingsTable, EveryKeyHasOneDefaultForEveryReader)
{
    // An empty list shows each reader's default. Bool defaults differ per key: cbPruefen is true
    // while AutodelLost and usedun are false.
    const SettingsList empty;
    EXPECT_EQ(ProjectSettingStr(empty, "dun"), QStringLiteral("asfasf"));
    EXPECT_EQ(ProjectSettingStr(empty, "transAscii"), QString());
    EXPECT_EQ(ProjectSettingInt(empty, "timeout"), 60);
    EXPECT_EQ(ProjectSettingInt(empty, "usever"), 1);
    EXPECT_FALSE(ProjectSettingBool(empty, "AutodelLost"));
    EXPECT_FALSE(ProjectSettingBool(empty, "usedun"));
    EXPECT_TRUE(ProjectSettingBool(empty, "cbPruefen"));
    // Keys are found without case: the archive may spell proxyPw as proxyPW.
    const SettingsList spelled{QStringLiteral("proxyPW=ABCD"), QStringLiteral("PORT=2121")};
    // The key given by the caller and the key in the list may differ in case, as with port versus
    // PORT.
    EXPECT_EQ(ProjectSettingStr(spelled, "proxyPw"), QStringLiteral("ABCD"));
    EXPECT_EQ(ProjectSettingInt(spelled, "port"), 2121);

    // ReadProjectValues uses the same defaults. With lvattr absent, permissionRows gets the
    // default rows rather than staying empty.
    const ProjectValues v = ReadProjectValues(empty);
    EXPECT_EQ(v.port, 21);
    EXPECT_EQ(v.dpause, 3);
    EXPECT_TRUE(v.noop);
    EXPECT_EQ(v.proxyPO, QStringLiteral("21"));
    EXPECT_EQ(v.permissionRows, DefaultPermissionRows());
    SettingsList socks{QStringLiteral("usever=6")};
    // The proxyPO default depends on usever: 1080 with usever=6, 21 without it. An explicit
    // proxyPO=3128 overrides both.
    EXPECT_EQ(ReadProjectValues(socks).proxyPO, QStringLiteral("1080"));
    socks << QStringLiteral("proxyPO=3128");
    EXPECT_EQ(ReadProjectValues(socks).proxyPO, QStringLiteral("3128"));

    // The older ExcludeN wins when it names something, so that a list
    // composed from the values keeps the names in effect.
    const SettingsList older{QStringLiteral("ExcludeName=*.neu"), QStringLiteral("ExcludeN=*.alt")};
    EXPECT_EQ(ReadProjectValues(older).ExcludeName, QStringLiteral("*.alt"));
    // Composing writes ExcludeName from the value that was chosen, so *.alt stays in effect after
    // the round trip.
    EXPECT_EQ(ReadSettingStr(ComposeProjectSettings(ReadProjectValues(older)), QStringLiteral("ExcludeName"), {}),
              QStringLiteral("*.alt"));
    // An empty ExcludeN names nothing, so ExcludeName keeps *.neu.
    EXPECT_EQ(ReadProjectValues({QStringLiteral("ExcludeName=*.neu"), QStringLiteral("ExcludeN=")}).ExcludeName,
              QStringLiteral("*.neu"));

    // A new project differs from the empty-list defaults: transAscii gets a list, and AutodelLost
    // and usedun are on.
    const ProjectValues fresh = NewProjectValues();
    EXPECT_EQ(fresh.transAscii, QStringLiteral("pl;cgi;pm;dat"));
    EXPECT_TRUE(fresh.AutodelLost);
    EXPECT_TRUE(fresh.usedun);
    EXPECT_EQ(fresh.timeout, 60);
}

TEST(ProjectSettingsTable, ComposedSettingsHoldTheKeysInTheManagersOrder)
{
    ProjectValues v = NewProjectValues();
    v.root = QStringLiteral(" /srv/web/ ");
    v.url = QStringLiteral("ftp.example.org");
    v.dun = QStringLiteral(" Modem ");
    v.FAttr = QStringLiteral("705");
    v.BandLimit = 2;
    v.exclude = QStringLiteral("\"/srv/web/alt ordner/\"");
    v.permissionRows = {{true, QStringLiteral("htm,html"), QStringLiteral("604")},
                        {false, QStringLiteral("cgi"), QStringLiteral("705")},
                        {true, QStringLiteral(" "), QStringLiteral("777")}};
    // Root is trimmed, but dun keeps its blanks. The third row, whose extension is blank, appears
    // in neither lvattr nor EAttr. The unchecked cgi row stays in lvattr but not in EAttr, which
    // holds only checked rows as quoted "ext,perm" entries.
    const SettingsList list = ComposeProjectSettings(v);
    const SettingsList expected = {
        "root=/srv/web/", "url=ftp.example.org", "transAscii=pl;cgi;pm;dat", "proxyPO=21", "dun= Modem ",
        "timeout=60", "dpause=3", "port=21", "usever=1", "SSLType=0", "PortStart=0", "PortEnd=0", "BandLimit=3",
        "adis=false", "AutodelLost=true", "usedun=true", "noop=true", "PlainData=false", "HostFileSize=false",
        "lista=false", "cbPruefen=true", "passiv=false", "cbNoTemp=false", "DeleteBefore=false", "cbFattr=false",
        "FAttr=705", "exclude=\"/srv/web/alt ordner/\"", "NoRootFile=false",
        "lvattr=\"True\",\"htm,html\",\"604\"|\"False\",\"cgi\",\"705\"|", "EAttr=\"htm,html,604\""};
    EXPECT_EQ(list, expected);

    // Reading the composed list gives the values back.
    const ProjectValues back = ReadProjectValues(list);
    EXPECT_EQ(back.root, QStringLiteral("/srv/web/"));
    EXPECT_EQ(back.BandLimit, 3);
    // Only the two rows written to lvattr come back.
    EXPECT_EQ(back.permissionRows.size(), 2u);
    EXPECT_TRUE(back.permissionRows[0].checked);
    EXPECT_FALSE(back.permissionRows[1].checked);
}

TEST(PermissionRows, ParsedByTheRowRule)
{
    struct Case {
        const char* lvattr;
        std::vector<PermissionRow> rows;
    } cases[] = {
        {"", DefaultPermissionRows()},
        {"\"TRUE\",\"php\",\"705\"|\"false\",\"txt\",\"644\"|",
         {{true, QStringLiteral("php"), QStringLiteral("705")}, {false, QStringLiteral("txt"), QStringLiteral("644")}}},
        // A row with an empty cell is skipped.
        {"\"True\",\"\",\"705\"|\"True\",\"gif\",\"644\"|", {{true, QStringLiteral("gif"), QStringLiteral("644")}}},
        // A "|" before position 12 stops the parsing there.
        {"\"True\",\"a\"|\"True\",\"gif\",\"644\"|", {}},
        // Fewer than 15 characters left end the rows.
        {"\"1\",\"a\",\"6\"|", {}},
        {"\"True\",\"a\",\"6\"|", {{true, QStringLiteral("a"), QStringLiteral("6")}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParsePermissionRows(QString::fromUtf8(c.lvattr)), c.rows) << c.lvattr;

    const std::vector<PermissionRow> rows = {{true, QStringLiteral("htm,html"), QStringLiteral("604")},
                                             {true, QStringLiteral("x"), QString()},
                                             {false, QStringLiteral("pl"), QStringLiteral("705")},
                                             {true, QStringLiteral("cgi"), QStringLiteral("755")}};
    // EAttr takes only checked rows with both cells filled, so the row with an empty permission
    // and the unchecked pl row are left out.
    EXPECT_EQ(ComposePermissionEntries(rows), QStringLiteral("\"htm,html,604\",\"cgi,755\""));
    // lvattr keeps the unchecked row but drops the row with an empty cell, so three of the four
    // rows parse back.
    EXPECT_EQ(ParsePermissionRows(ComposePermissionRows(rows)).size(), 3u);
}
