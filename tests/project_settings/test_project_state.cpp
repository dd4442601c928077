/*
 * Tests Project, which reads a project's settings text through a SettingsStore, derives its state
 * from it and writes exclusions back. The derived state covers the local root, ASCII extensions,
 * attributes, exclusions and dial-up. MemoryStore keeps texts in a map, counts reads so a test can
 * tell when the store is bypassed, and can fail writes on demand. Each test fills the store, calls
 * ReadProjektFile and checks the accessors. SetExclusions writes through the same store, and a
 * later ReadProjektFile reads that result back. Texts are CRLF lines in Windows-1252.
 */
#include "projects/PasswordScrambler.h"
#include "projects/Project.h"
#include "projects/UiServices.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <QMap>

namespace {

// Settings texts kept in memory, by project name.
class MemoryStore : public SettingsStore {
public:
    // Every call is counted, misses included. An unknown project gives nullopt, which Project
    // treats as a file it cannot read.
    std::optional<QByteArray> read(const QString& project) override
    {
        ++reads;
        if (!texts.contains(project))
            return std::nullopt;
        return texts.value(project);
    }
    // When failWrites is set, the stored text is left unchanged, so a failed write keeps the
    // previous text.
    bool write(const QString& project, const QByteArray& text) override
    {
        if (failWrites)
            return false;
        texts[project] = text;
        return true;
    }
    QMap<QString, QByteArray> texts;
    bool failWrites = false;
    int reads = 0;
};

// Ends every line with CRLF, the last line included.
QByteArray settingsText(std::initializer_list<const char*> lines)
{
    QByteArray out;
    for (const char* l : lines)
        out += QByteArray(l) + "\r\n";
    return out;
}

} // namespace

TEST(ProjectState, OpeningDerivesTheStateFromTheSettings)
{
    TestDir dir;
    const QString root = dir.path() + QStringLiteral("/web");
    dir.write(QStringLiteral("web/index.htm"));
    MemoryStore store;
    QString pw;
    // Only the encoded form goes into the text. Dialup().password must come back as the plain
    // word.
    ASSERT_TRUE(EncodeStoredPassword(QStringLiteral("geheim"), pw));
    store.texts[QStringLiteral("Müller Söhne")] =
        settingsText({"url=ftp.example.org", "zzUnbekannt=bleibt"})
        + ("root=" + root + "\r\n").toUtf8()
        + settingsText({"transAscii=PL;Cgi", "FAttr=705", "exclude=/a/,\"/b c/\",/A/", "ExcludeName=*.bak,*.tmp",
                        "EAttr=\" HTM,Html,604 \",x788,\"php,75\",\"cgi,pl,705\"", "NoRootFile=TRUE", "usedun=true",
                        "dun=Provider", "connUser=ich"})
        + ("connPW=" + pw + "\r\n").toLatin1();
    // Text of the archive is Windows-1252: the project name in it would be
    // encoded so, the test's plain ASCII lines are the same in both.
    HeadlessServices services;
    Project p(store, &services);
    ASSERT_TRUE(p.ReadProjektFile(QStringLiteral("Müller Söhne")));
    EXPECT_EQ(p.CurrentProject(), QStringLiteral("Müller Söhne"));
    // A slash is appended to the stored root, so the length is root.size() + 1.
    EXPECT_EQ(p.LocalRoot(), root + QLatin1Char('/'));
    EXPECT_EQ(p.LocalRootLength(), root.size() + 1);
    EXPECT_TRUE(p.LokalRootExists());
    // Semicolons become commas and case is lowered, with a trailing comma: "PL;Cgi" becomes
    // "pl,cgi,".
    EXPECT_EQ(p.AsciiExtensions(), QStringLiteral("pl,cgi,"));
    EXPECT_EQ(p.FolderAttr(), QStringLiteral("705"));
    ASSERT_TRUE(p.ExtensionAttrs().has_value());
    // Entries are trimmed and lowercased. "x788" and "php,75" are dropped because their permission
    // is not accepted.
    EXPECT_EQ(*p.ExtensionAttrs(), (QStringList{QStringLiteral("htm,html,604"), QStringLiteral("cgi,pl,705")}));
    // "/A/" is dropped as a duplicate of "/a/" because case is ignored, and the first spelling
    // stays.
    EXPECT_EQ(p.ExcludedFolders(), (QStringList{QStringLiteral("/a/"), QStringLiteral("/b c/")}));
    EXPECT_EQ(p.ExcludedNames(), (QStringList{QStringLiteral("*.bak"), QStringLiteral("*.tmp")}));
    EXPECT_TRUE(p.NoRootFile());
    EXPECT_TRUE(p.Dialup().use);
    EXPECT_EQ(p.Dialup().password, QStringLiteral("geheim"));
    EXPECT_EQ(p.Dialup().user, QStringLiteral("ich"));
    // The match ignores case and returns the spelling from the given list.
    EXPECT_EQ(p.Dialup().matchEntry({QStringLiteral("Anderer"), QStringLiteral("PROVIDER")}), QStringLiteral("PROVIDER"));
    EXPECT_TRUE(services.ActionEnabled(QStringLiteral("ActionStarteClient")));
    // The settings are kept whole (unknown keys too), sorted by line without case.
    EXPECT_EQ(p.ProjectSettings().size(), 13);
    EXPECT_TRUE(p.ProjectSettings().first().startsWith(QStringLiteral("connPW=")));
    EXPECT_EQ(p.ProjectSettings().last(), QStringLiteral("zzUnbekannt=bleibt"));
}

TEST(ProjectState, DerivedValuesFollowTheRules)
{
    TestDir dir;
    struct Case {
        const char* setting;
        QString ascii, folderAttr;
        std::optional<QStringList> extAttrs;
    } cases[] = {
        {"FAttr=75", QStringLiteral(","), QString(), std::nullopt},
        {"FAttr=0755", QStringLiteral(","), QString(), std::nullopt},
        {"FAttr=777", QStringLiteral(","), QStringLiteral("777"), std::nullopt},
        {"transAscii=pl;cgi;pm;dat", QStringLiteral("pl,cgi,pm,dat,"), QString(), std::nullopt},
        {"EAttr=\"htm,788\",\"x,75\"", QStringLiteral(","), QString(), std::nullopt},
        {"EAttr=\"a,b,600\"", QStringLiteral(","), QString(), QStringList{QStringLiteral("a,b,600")}},
    };
    // Each case gets a fresh store and Project. A missing transAscii still gives a lone ",". FAttr
    // keeps 777, 705 or 604, but drops 75, 0755 and 788. ExtensionAttrs becomes nullopt when no
    // entry is accepted.
    for (const Case& c : cases) {
        MemoryStore store;
        store.texts[QStringLiteral("p")] = settingsText({c.setting});
        Project p(store);
        ASSERT_TRUE(p.ReadProjektFile(QStringLiteral("p"))) << c.setting;
        EXPECT_EQ(p.AsciiExtensions(), c.ascii) << c.setting;
        EXPECT_EQ(p.FolderAttr(), c.folderAttr) << c.setting;
        EXPECT_EQ(p.ExtensionAttrs(), c.extAttrs) << c.setting;
        EXPECT_FALSE(p.LokalRootExists()) << c.setting;
        EXPECT_FALSE(p.Dialup().use) << c.setting; // usedun missing: no dial-up
    }
}

TEST(ProjectState, OlderExcludeNWinsWhenItHasEntries)
{
    MemoryStore store;
    // ExcludeN drops "*.ALT" as a duplicate of "*.alt" because case is ignored.
    store.texts[QStringLiteral("alt")] = settingsText({"ExcludeName=*.neu", "ExcludeN=*.alt,*.ALT,*.b"});
    store.texts[QStringLiteral("leer")] = settingsText({"ExcludeName=*.neu", "ExcludeN="});
    Project p(store);
    ASSERT_TRUE(p.ReadProjektFile(QStringLiteral("alt")));
    EXPECT_EQ(p.ExcludedNames(), (QStringList{QStringLiteral("*.alt"), QStringLiteral("*.b")}));
    // Reopening on the same Project replaces the names read before.
    ASSERT_TRUE(p.ReadProjektFile(QStringLiteral("leer")));
    EXPECT_EQ(p.ExcludedNames(), QStringList{QStringLiteral("*.neu")});
}

TEST(ProjectState, ARootThatVanishedLeavesNoLocalRoot)
{
    TestDir dir;
    const QString root = dir.path() + QStringLiteral("/weg/");
    MemoryStore store;
    // The stored root already ends with "/", so no second slash is added once the folder exists.
    store.texts[QStringLiteral("p")] = ("root=" + root + "\r\n").toUtf8();
    Project p(store);
    ASSERT_TRUE(p.ReadProjektFile(QStringLiteral("p")));
    EXPECT_TRUE(p.LocalRoot().isEmpty());
    EXPECT_FALSE(p.LokalRootExists());
    // Creates the root folder, so that the next read takes the root.
    dir.write(QStringLiteral("weg/a"));
    ASSERT_TRUE(p.ReadProjektFile(QStringLiteral("p")));
    EXPECT_EQ(p.LocalRoot(), root);
}

TEST(ProjectState, FailedOpeningsLeaveNoProjectOpenAndSayWhy)
{
    MemoryStore store;
    store.texts[QStringLiteral("gut")] = settingsText({"FAttr=705"});
    store.texts[QStringLiteral("../raus")] = settingsText({"FAttr=705"});
    HeadlessServices services;
    Project p(store, &services);
    ScriptedAnswers answers;
    struct Case {
        const char* name;
        bool boxShown;
    } cases[] = {{"fehlt", true}, {"../raus", true}, {"", false}};
    for (const Case& c : cases) {
        // Each round first opens "gut" so that a failed opening has state to clear.
        ASSERT_TRUE(p.ReadProjektFile(QStringLiteral("gut")));
        // Counting before and after shows exactly one box per failure where one is expected. An
        // empty name shows none.
        const size_t before = answers.asked().size();
        EXPECT_FALSE(p.ReadProjektFile(QString::fromUtf8(c.name))) << c.name;
        EXPECT_TRUE(p.CurrentProject().isEmpty()) << c.name;
        EXPECT_TRUE(p.FolderAttr().isEmpty()) << c.name;
        EXPECT_TRUE(p.ProjectSettings().isEmpty()) << c.name;
        EXPECT_FALSE(services.ActionEnabled(QStringLiteral("ActionStarteClient"))) << c.name;
        EXPECT_FALSE(p.StoreProjectSettings()) << c.name;
        ASSERT_EQ(answers.asked().size(), before + (c.boxShown ? 1 : 0)) << c.name;
        if (c.boxShown) {
            EXPECT_EQ(answers.asked().back().message,
                      QStringLiteral("Die Projektdatei ") + QString::fromUtf8(c.name)
                          + QStringLiteral(" konnte nicht gelesen werden"));
            EXPECT_EQ(answers.asked().back().kind, mkError);
        }
    }
    // A name that could leave the Config folder is never handed to the store.
    const int reads = store.reads;
    // The return value is not checked here. Only the store's read count and the box's details
    // matter.
    p.ReadProjektFile(QStringLiteral("a/b"));
    EXPECT_EQ(store.reads, reads);
    EXPECT_FALSE(answers.asked().back().details.isEmpty());
}

TEST(ProjectState, ExclusionsAreStoredWithTheSettingsAndReadBack)
{
    MemoryStore store;
    store.texts[QStringLiteral("p")] = settingsText({"url=host", "Zusatz=1", "ExcludeN=*.alt", "NoRootFile=false"});
    Project p(store);
    ASSERT_TRUE(p.ReadProjektFile(QStringLiteral("p")));
    // Folders are sorted, "/w/a/" before "/w/b b/", and the whole settings text is written through
    // the store.
    ASSERT_TRUE(p.SetExclusions({QStringLiteral("/w/b b/"), QStringLiteral("/w/a/")}, {QStringLiteral("*.tmp")}, true));
    EXPECT_EQ(p.ExcludedFolders(), (QStringList{QStringLiteral("/w/a/"), QStringLiteral("/w/b b/")}));
    EXPECT_TRUE(p.NoRootFile());
    const QByteArray stored = store.texts[QStringLiteral("p")];
    // The folder with a blank is quoted as comma text.
    EXPECT_TRUE(stored.contains("exclude=/w/a/,\"/w/b b/\"\r\n"));
    EXPECT_TRUE(stored.contains("ExcludeName=*.tmp\r\n"));
    EXPECT_TRUE(stored.contains("Zusatz=1\r\n")); // unknown keys stay
    EXPECT_FALSE(stored.contains("ExcludeN="));   // the older key no longer overrides the new names
    EXPECT_TRUE(stored.endsWith("\r\n"));

    ASSERT_TRUE(p.ReadProjektFile(QStringLiteral("p")));
    EXPECT_EQ(p.ExcludedNames(), QStringList{QStringLiteral("*.tmp")});
    EXPECT_TRUE(p.NoRootFile());

    // Emptied lists remove their keys.
    ASSERT_TRUE(p.SetExclusions({}, {}, false));
    EXPECT_FALSE(store.texts[QStringLiteral("p")].contains("exclude="));
    store.failWrites = true;
    // The write fails, so the refused values are not taken. Folders, names and NoRootFile stay as
    // the previous call left them, and no exclude line appears.
    EXPECT_FALSE(p.SetExclusions({QStringLiteral("/x/")}, {QStringLiteral("*.y")}, true));
    EXPECT_TRUE(p.ExcludedFolders().isEmpty());
    EXPECT_TRUE(p.ExcludedNames().isEmpty());
    EXPECT_FALSE(p.NoRootFile());
    EXPECT_EQ(FindSettingLine(p.ProjectSettings(), QStringLiteral("exclude")), -1);
}

TEST(ProjectState, SettingsTextIsWindows1252BothWays)
{
    MemoryStore store;
    store.texts[QStringLiteral("p")] = QByteArray("dir=/gr\xF6\xDF" "e\r\n");
    Project p(store);
    ASSERT_TRUE(p.ReadProjektFile(QStringLiteral("p")));
    // The bytes are decoded as Windows-1252, giving "/größe".
    EXPECT_EQ(ReadSettingStr(p.ProjectSettings(), QStringLiteral("dir"), {}), QStringLiteral("/größe"));
    ASSERT_TRUE(p.SetExclusions({QStringLiteral("/ä/")}, {}, false));
    // "ä" is written back as its single Windows-1252 byte.
    EXPECT_TRUE(store.texts[QStringLiteral("p")].contains("exclude=/\xE4/\r\n"));
    // A text the code page cannot hold is refused with a message, never stored as "?".
    ScriptedAnswers answers;
    const QByteArray before = store.texts[QStringLiteral("p")];
    EXPECT_FALSE(p.SetExclusions({QStringLiteral("/\u4E2D/")}, {}, false));
    EXPECT_EQ(store.texts[QStringLiteral("p")], before);
    EXPECT_EQ(p.ExcludedFolders(), QStringList{QStringLiteral("/ä/")});
    ASSERT_EQ(answers.asked().size(), 1u);
    EXPECT_EQ(answers.asked()[0].kind, mkError);
}

TEST(ProjectState, AStoreMadeOfTwoFunctionsWorksAlike)
{
    QByteArray kept = settingsText({"FAttr=604"});
    // kept is captured by reference, so the writer's text is what the reader returns next.
    SettingsStoreFunctions store([&](const QString& project) -> std::optional<QByteArray> {
        if (project != QLatin1String("f"))
            return std::nullopt;
        return kept;
    },
                                 [&](const QString&, const QByteArray& text) {
                                     kept = text;
                                     return true;
                                 });
    Project p(store);
    ASSERT_TRUE(p.ReadProjektFile(QStringLiteral("f")));
    EXPECT_EQ(p.FolderAttr(), QStringLiteral("604"));
    ASSERT_TRUE(p.SetExclusions({}, {QStringLiteral("*.x")}, false));
    // The existing FAttr line stays first, and ExcludeName and NoRootFile follow. There is no
    // exclude line because the folder list is empty.
    EXPECT_EQ(kept, QByteArray("FAttr=604\r\nExcludeName=*.x\r\nNoRootFile=false\r\n"));
}
