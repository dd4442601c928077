// The scan of the local root and the change check over a fixture tree:
// new, changed, deleted, excluded, hidden, linked, old, case-twin and
// unreadable files, then a second round after changes on disk.

#include "FileListTestKit.h"
#include "FullDisk.h"

#include "platform/GermanFormat.h"
#include "projects/FileCaption.h"
#include "projects/KeptFiles.h"

#include <QScopeGuard>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace {

// All stored entries use this instant as both scan and sent date, so disk files left at the
// helper's default date read as unchanged unless their size differs.
constexpr qint64 kDay = 1700000000;      // 14.11.2023-23:13:20 in Berlin
constexpr qint64 kLater = kDay + 86400;  // one day later
constexpr qint64 kFiveGiB = qint64(5) << 30;

// One expected row of the list. Rows are compared in order, so a table must list the entries
// exactly as the list holds them.
struct Expect {
    const char* caption;
    int state;
    bool sent; // SentDate not empty
};

// Reads every folder except the one named "locked", which fails as an
// unreadable folder does (the tests run as root, whom permissions do not stop).
FolderReader lockedReader(bool* lockedOpen)
{
    // The flag is captured by pointer, so the test can open the folder later by flipping
    // lockedOpen without installing a new reader.
    return [lockedOpen](const QString& folder, std::vector<FolderItem>& items, int& error,
                        const std::function<void()>& tick) {
        // The trailing slash in the match means any folder named "locked" at any depth is refused,
        // but not names such as "unlocked/" or "locked2/".
        if (folder.endsWith(QStringLiteral("/locked/")) && !*lockedOpen) {
            // A refused folder reports no items and EACCES and returns false, which is the failure
            // the scan must treat as "unreadable", not as "empty".
            items.clear();
            error = EACCES;
            return false;
        }
        // Every other folder, and "locked" once the flag is set, is read from disk as usual.
        return ReadLocalFolder(folder, items, error, tick);
    };
}

class ChangeCheck : public FileListFixture {
protected:
    // Builds a tree where each file hits one rule of the check; the stored list written at the end
    // is what the disk is compared against.
    void buildTree()
    {
        file(QStringLiteral("index.htm"), 100);
        // Stored with size 3, so only the size differs.
        file(QStringLiteral("changed_size.htm"), 10);
        // Same size as stored (4), but its date is one day later.
        file(QStringLiteral("changed_date.htm"), 4, kLater);
        // Stored as "Page.htm", so the disk name differs from the entry in case only.
        file(QStringLiteral("page.htm"), 6);
        file(QStringLiteral("always.htm"), 8);
        file(QStringLiteral("ignored.htm"), 9);
        file(QStringLiteral(".hidden"), 11);
        file(QStringLiteral("backup.bak"), 12);
        // Date 0 is the epoch, shown later in local time as "01.01.1970-01:00:00".
        file(QStringLiteral("old1970.htm"), 13, 0);
        // README.txt and Readme.txt differ in case only; the first one met in the case-blind scan
        // order is listed, the other is skipped with a protocol line.
        file(QStringLiteral("README.txt"), 14);
        file(QStringLiteral("Readme.txt"), 15);
        // A backslash inside a name would clash with the caption separator, so this file is
        // skipped and protocolled.
        file(QStringLiteral("a\\b.htm"), 16);
        // Lies under the folder excluded by the settings below; its stored entry disappears from
        // the list and is not counted as lost.
        file(QStringLiteral("excluded/x.htm"), 17);
        // Its folder is made unreadable below, so its stored entry must stay unchanged instead of
        // turning into a deletion.
        file(QStringLiteral("locked/kept.htm"), 5);
        file(QStringLiteral("sub/deep.htm"), 18);
        // A 250-character name; the scan skips it with a protocol line starting with its path.
        file(QStringLiteral("longdir/") + QString(250, QLatin1Char('n')), 19);
        // Written sparse, so 5 GiB of size takes almost no disk space.
        file(QStringLiteral("big.bin"), kFiveGiB); // sparse
        // "sub/up" points back to the root; the scan must not follow it, or it would loop or list
        // files twice.
        ASSERT_EQ(::symlink("..", QFile::encodeName(root + QStringLiteral("sub/up")).constData()), 0);
        {
            // A name whose bytes are no UTF-8 text.
            const QByteArray path = QFile::encodeName(root) + "bad\xff.htm";
            // Opened with the raw bytes, since such a name cannot pass through a QString.
            FILE* f = std::fopen(path.constData(), "w");
            ASSERT_NE(f, nullptr);
            std::fclose(f);
        }
        ::chmod(QFile::encodeName(root + QStringLiteral("locked")).constData(), 0);

        // The settings exclude one folder by full path and every "*.bak" name, so backup.bak is
        // never listed.
        const QString day = dateText(kDay);
        writeSettings({QStringLiteral("exclude=") + root + QStringLiteral("excluded/"),
                       QStringLiteral("ExcludeName=*.bak")});
        // makeEntry takes caption, state, size text, scan date and sent date. Only gone.htm has no
        // file on disk.
        writeStoredList({
            makeEntry(QStringLiteral("..\\index.htm"), 0, QStringLiteral("100"), day, day),
            makeEntry(QStringLiteral("..\\changed_size.htm"), 0, QStringLiteral("3"), day, day),
            makeEntry(QStringLiteral("..\\changed_date.htm"), 0, QStringLiteral("4"), day, day),
            makeEntry(QStringLiteral("..\\gone.htm"), 0, QStringLiteral("7"), day, day),
            makeEntry(QStringLiteral("..\\locked\\kept.htm"), 0, QStringLiteral("5"), day, day),
            makeEntry(QStringLiteral("..\\Page.htm"), 0, QStringLiteral("6"), day, day),
            makeEntry(QStringLiteral("..\\always.htm"), 4, QStringLiteral("8"), day, day),
            makeEntry(QStringLiteral("..\\ignored.htm"), 1, QStringLiteral("9"), day, day),
            makeEntry(QStringLiteral("..\\excluded\\x.htm"), 0, QStringLiteral("17"), day, day),
        });
    }
    // The reader must be installed before ReadComponentDateien, because that call runs the first
    // scan.
    void openAndCheck()
    {
        makeList();
        list->SetFolderReader(lockedReader(&lockedOpen));
        ASSERT_TRUE(list->ReadComponentDateien(QString::fromLatin1(kProject), true));
    }
    // Caption/state pairs are compared as whole vectors first, so a missing, extra or reordered
    // row fails with both lists shown; the per-row checks follow.
    void expectTable(const std::vector<Expect>& table)
    {
        std::vector<std::pair<QString, int>> got, want;
        for (const FileListEntry& e : list->Entries())
            got.emplace_back(e.Caption, e.State);
        for (const Expect& x : table)
            want.emplace_back(QString::fromUtf8(x.caption), x.state);
        EXPECT_EQ(got, want);
        for (const Expect& x : table) {
            const FileListEntry* e = entry(QString::fromUtf8(x.caption));
            // ASSERT stops the test on a missing caption, so the dereference below never sees
            // null.
            ASSERT_NE(e, nullptr) << x.caption;
            EXPECT_EQ(!e->SentDateText().isEmpty(), x.sent) << x.caption;
            // The shown status text must always match the state, which shows the recount rewrote
            // it.
            EXPECT_EQ(e->StatusText, FileStateText(x.state)) << x.caption;
        }
    }
    // The counters as the recount derives them from the entries.
    void expectCounters(qint64 total, qint64 toSend, qint64 bytesToSend, int toDelete, int lost)
    {
        EXPECT_EQ(list->TotalBytes, total);
        EXPECT_EQ(list->FilesToSend, toSend);
        EXPECT_EQ(list->BytesToSend, bytesToSend);
        EXPECT_EQ(list->FilesToDelete, toDelete);
        EXPECT_EQ(list->LostCount, lost);
    }

    // Read through the reader's pointer at each folder read; false during the first scan only.
    bool lockedOpen = false;
};

TEST_F(ChangeCheck, FixtureTreeGivesStatesAndCountersThenFollowsAChange)
{
    buildTree();
    openAndCheck();

    // States as the tests use them: 0 unchanged, 1 ignored, 2 deleted locally, 3 to send, 4 always
    // sent.
    expectTable({
        {"..\\index.htm", 0, true},
        {"..\\changed_size.htm", 3, true},   // same date, other size
        {"..\\changed_date.htm", 3, true},   // same size, other date
        {"..\\gone.htm", 2, true},           // deleted locally
        {"..\\locked\\kept.htm", 0, true},   // unreadable folder: never lost
        {"..\\page.htm", 3, false},          // renamed on disk in case only
        {"..\\always.htm", 4, true},
        {"..\\ignored.htm", 1, true},
        // new files in scan order: the root sorted without case, then its folders
        {"..\\.hidden", 3, false},
        {"..\\big.bin", 3, false},
        {"..\\old1970.htm", 3, false},
        {"..\\README.txt", 3, false},        // wins over Readme.txt
        {"..\\sub\\deep.htm", 3, false},
    });
    // Bytes of the nine rows in state 3 or 4: 10+4+6+8+11+13+14+18 = 84, plus 5,368,709,120. The
    // total adds index.htm (100), ignored.htm (9) and kept.htm (5); gone.htm's 7 bytes are not
    // counted, and it is the one lost file.
    const qint64 sendBytes = 10 + 4 + 6 + 8 + 11 + kFiveGiB + 13 + 14 + 18;
    expectCounters(100 + sendBytes + 9 + 5, 9, sendBytes, 0, 1);

    // Sizes are shown with dots as thousands separators.
    EXPECT_EQ(entry(QStringLiteral("..\\big.bin"))->SizeText(), QStringLiteral("5.368.709.120"));
    EXPECT_EQ(entry(QStringLiteral("..\\old1970.htm"))->ScanDateText(), QStringLiteral("01.01.1970-01:00:00"));
    // The scan date of a changed entry comes from the disk, while its sent date stays the stored
    // one.
    EXPECT_EQ(entry(QStringLiteral("..\\changed_date.htm"))->ScanDateText(), dateText(kLater));
    EXPECT_EQ(entry(QStringLiteral("..\\changed_size.htm"))->SizeText(), QStringLiteral("10"));
    // An unchanged entry keeps its stored sent date.
    EXPECT_EQ(entry(QStringLiteral("..\\index.htm"))->SentDateText(), dateText(kDay));

    // What was skipped is said in the protocol.
    EXPECT_TRUE(protocolHas(QStringLiteral("!Die Datei \"") + root + QStringLiteral("Readme.txt\" wird übergangen")));
    EXPECT_TRUE(protocolHas(QStringLiteral("!Die Datei \"") + root + QStringLiteral("a\\b.htm\" wird übergangen")));
    EXPECT_TRUE(protocolHas(QStringLiteral("!Die Datei \"") + root + QStringLiteral("longdir/nnn")));
    EXPECT_TRUE(protocolHas(QStringLiteral("!Die Datei \"") + root + QStringLiteral("bad")));
    EXPECT_TRUE(protocolHas(QStringLiteral("!Der Ordner \"") + root + QStringLiteral("locked/\" kann nicht gelesen")));
    // Unreadable folders are reported relative to the root, with a trailing slash.
    EXPECT_EQ(list->LastScan().unreadableFolders, QStringList{QStringLiteral("locked/")});
    // root, locked, longdir, sub (excluded/ and the link sub/up are not entered)
    EXPECT_EQ(list->LastScan().folders, 4);
    // 13 files matches the 13 rows of the table above.
    EXPECT_TRUE(protocolHas(QStringLiteral("&4 Ordner nach neuen Dateien durchsucht und 13 Dateien in ")));
    EXPECT_TRUE(protocolHas(QStringLiteral("&Projekt Website geladen")));
    // A progress row is title and text joined by "|"; the count is right-aligned to six
    // characters.
    EXPECT_TRUE(progress.rows.contains(QStringLiteral("Suche neue Dateien|     4  Ordner nach neuen Dateien durchsucht")));
    // The check changed the list: saving is possible; the progress window is closed again.
    EXPECT_TRUE(services.ActionEnabled(QStringLiteral("ActionSave")));
    EXPECT_TRUE(services.ActionEnabled(QStringLiteral("ActionDateiListeAktualisieren")));
    EXPECT_FALSE(progress.open);
    EXPECT_EQ(services.busy, 0);

    // A run sends everything (what the upload run writes into each entry).
    std::vector<FileListEntry> sent = list->Entries();
    for (FileListEntry& e : sent)
        if (e.State == 3 || e.State == 5) {
            e.setSentDate(e.ScanDate);
            e.State = 0;
        }
    list->SetEntries(sent);

    // Changes on disk: one file deleted, one changed, one new; the locked
    // folder is readable again and its file is gone.
    ASSERT_TRUE(QFile::remove(root + QStringLiteral("index.htm")));
    // Rewritten with 20 bytes and a later date, so it becomes "to send" again.
    file(QStringLiteral("sub/deep.htm"), 20, kLater);
    file(QStringLiteral("sub/new2.htm"), 21);
    ASSERT_TRUE(QFile::remove(root + QStringLiteral("locked/kept.htm")));
    // Opens the folder for the reader and for the file system, so the second scan really reads
    // "locked/" and finds kept.htm gone.
    lockedOpen = true;
    ::chmod(QFile::encodeName(root + QStringLiteral("locked")).constData(), 0755);
    // Cleared so the check for folder warnings at the end sees the second round only.
    protocol.clear();
    list->ActionDateiListeAktualisierenExecute();

    // index.htm and kept.htm are now deleted locally; always.htm stays 4 after the run.
    expectTable({
        {"..\\index.htm", 2, true},
        {"..\\changed_size.htm", 0, true},
        {"..\\changed_date.htm", 0, true},
        {"..\\gone.htm", 2, true},
        {"..\\locked\\kept.htm", 2, true},
        {"..\\page.htm", 0, true},
        {"..\\always.htm", 4, true},
        {"..\\ignored.htm", 1, true},
        {"..\\.hidden", 0, true},
        {"..\\big.bin", 0, true},
        {"..\\old1970.htm", 0, true},
        {"..\\README.txt", 0, true},
        {"..\\sub\\deep.htm", 3, true},
        {"..\\sub\\new2.htm", 3, false},
    });
    // Disk bytes after the changes: index.htm and kept.htm are gone, deep.htm now has 20 bytes,
    // and new2.htm adds 21. Three to send: always.htm (8), deep.htm (20) and new2.htm (21), 49
    // bytes in all. Three are lost: index.htm, gone.htm and kept.htm.
    const qint64 found = 10 + 4 + 6 + 8 + 9 + 11 + kFiveGiB + 13 + 14 + 20 + 21;
    expectCounters(found, 3, 8 + 20 + 21, 0, 3);
    // With the folder readable, no folder warning may appear.
    EXPECT_FALSE(protocolHas(QStringLiteral("!Der Ordner")));
}

// With AutodelLost, b.htm, which has no file on disk, goes to state 6 and counts in FilesToDelete
// instead of LostCount.
TEST_F(ChangeCheck, LostFilesGoToServerDeletionWithAutodelLost)
{
    file(QStringLiteral("a.htm"), 1);
    const QString day = dateText(kDay);
    writeSettings({QStringLiteral("AutodelLost=true")});
    writeStoredList({makeEntry(QStringLiteral("..\\a.htm"), 0, QStringLiteral("1"), day, day),
                     makeEntry(QStringLiteral("..\\b.htm"), 0, QStringLiteral("2"), day, day)});
    ASSERT_TRUE(load(true));
    EXPECT_EQ(entry(QStringLiteral("..\\b.htm"))->State, 6);
    EXPECT_EQ(list->FilesToDelete, 1);
    EXPECT_EQ(list->LostCount, 0);
}

// With NoRootFile, the new a.htm directly in the root is left out, while sub/b.htm is listed as to
// send.
TEST_F(ChangeCheck, NoRootFileLeavesOutNewFilesDirectlyInTheRoot)
{
    file(QStringLiteral("a.htm"), 1);
    file(QStringLiteral("sub/b.htm"), 2);
    writeSettings({QStringLiteral("NoRootFile=true")});
    writeStoredList({});
    ASSERT_TRUE(load(true));
    ASSERT_EQ(list->Count(), 1);
    EXPECT_EQ(list->Entry(0).Caption, QStringLiteral("..\\sub\\b.htm"));
    EXPECT_EQ(list->Entry(0).State, 3);
}

// A missing root, an empty mount point, an excluded root or an aborted scan
// never turn entries into deletions.
enum class RootTrouble { Missing, Empty, Excluded, Aborted };

// Runs the test once for each RootTrouble value given to the instantiation below.
class TroubledRoot : public ChangeCheck, public ::testing::WithParamInterface<RootTrouble> {};

TEST_P(TroubledRoot, MarksNothingForDeletion)
{
    file(QStringLiteral("a.htm"), 1);
    file(QStringLiteral("sub/b.htm"), 2);
    const QString day = dateText(kDay);
    writeSettings({QStringLiteral("AutodelLost=true")});
    // One unchanged entry and one to send with no sent date; after every kind of trouble both keep
    // their state, even with AutodelLost set.
    writeStoredList({makeEntry(QStringLiteral("..\\a.htm"), 0, QStringLiteral("1"), day, day),
                     makeEntry(QStringLiteral("..\\sub\\b.htm"), 3, QStringLiteral("2"), day, QString())});
    ASSERT_TRUE(load(false)); // the root exists when the project is opened
    switch (GetParam()) {
    case RootTrouble::Missing:
        ASSERT_TRUE(QDir(root).removeRecursively());
        break;
    case RootTrouble::Empty:
        ASSERT_TRUE(QDir(root).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(root));
        break;
    case RootTrouble::Excluded:
        // Excluding the root itself leaves nothing to scan.
        ASSERT_TRUE(project->SetExclusions({root}, {}, false));
        break;
    case RootTrouble::Aborted:
        // The Aborted case: the fake progress window sets this value before the check runs.
        progress.abortAfter = 0;
        break;
    }
    list->ActionDateiListeAktualisierenExecute();
    ASSERT_EQ(list->Count(), 2);
    EXPECT_EQ(list->Entry(0).State, 0);
    EXPECT_EQ(list->Entry(1).State, 3);
    EXPECT_EQ(list->FilesToDelete, 0);
    EXPECT_EQ(list->LostCount, 0);
    // FilesToSend 1 is sub\b.htm; TotalBytes 3 is the stored sizes 1 + 2, kept although nothing
    // was read from disk.
    EXPECT_EQ(list->FilesToSend, 1);
    EXPECT_EQ(list->TotalBytes, 3);
    // Every trouble must leave at least one "!" warning line; on failure the whole protocol is
    // printed.
    EXPECT_TRUE(protocolHas(QStringLiteral("!"))) << protocol.join(QLatin1Char('\n')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, TroubledRoot,
                         ::testing::Values(RootTrouble::Missing, RootTrouble::Empty, RootTrouble::Excluded,
                                           RootTrouble::Aborted));

TEST_F(ChangeCheck, ScanKeepsTheEventLoopRunning)
{
    // 60 folders of 20 one-byte files, 1200 in all.
    for (int f = 0; f < 60; ++f)
        for (int i = 0; i < 20; ++i)
            file(QStringLiteral("d%1/f%2.htm").arg(f).arg(i), 1);
    writeSettings();
    ASSERT_TRUE(load(false));
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    // A zero-interval timer fires each time the event loop runs, so the tick count shows how often
    // the check let events through.
    timer.start(0);
    list->ActionDateiListeAktualisierenExecute();
    EXPECT_EQ(list->Count(), 1200);
    // Events were handled between the folders, not only afterwards.
    EXPECT_GE(ticks, 60);
}

// The window hears of the check from its start to its end; a check, a
// refresh or a new list asked for meanwhile (a command handled during the
// check's pauses) does nothing, so the counters are counted once.
TEST_F(ChangeCheck, CommandsHandledDuringTheCheckDoNotStartAnother)
{
    // 200 one-byte files, so the counters read 200 only if they are counted once.
    for (int f = 0; f < 10; ++f)
        for (int i = 0; i < 20; ++i)
            file(QStringLiteral("d%1/f%2.htm").arg(f).arg(i), 1);
    writeSettings();
    ASSERT_TRUE(load(false));
    ASSERT_EQ(services.checks, 0);
    int calls = 0, refreshed = 0, checksSeen = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        // Records the most checks the services ever saw running during a tick; 1 proves no second
        // check was started.
        checksSeen = std::max(checksSeen, services.checks);
        // The commands are issued on the third tick only, by which time the check has surely
        // started.
        if (++calls != 3)
            return;
        list->ActionDateiListeAktualisierenExecute();
        refreshed += list->ActionAktualisierenExecute(true) ? 1 : 0;
        list->ActionNeueListeErstellenExecute();
    });
    timer.start(0);
    list->ActionDateiListeAktualisierenExecute();
    // Stopped at once, so no command runs after the check has ended.
    timer.stop();
    // More than three ticks proves the branch that issues the commands ran.
    ASSERT_GT(calls, 3);
    EXPECT_EQ(checksSeen, 1);
    // After the check, the services' check count has dropped back to zero.
    EXPECT_EQ(services.checks, 0);
    EXPECT_FALSE(list->CheckRunning());
    EXPECT_EQ(refreshed, 0);
    EXPECT_EQ(list->Count(), 200);
    EXPECT_EQ(list->FilesToSend, 200);
    EXPECT_EQ(list->TotalBytes, 200);
}

TEST_F(ChangeCheck, OneHourRuleKeepsUnchangedEntriesOnWindowsFileSystems)
{
    makeList();
    // The name index stands in for the scan result: a.htm on disk at 13:00 with 1000 bytes.
    TObjFindData& record = list->NameIndex.Add(QStringLiteral("..\\a.htm"));
    record = {DateStampFromText(QStringLiteral("01.07.2025-13:00:00")), QStringLiteral("..\\a.htm"), 1000};
    struct Case {
        bool tolerance;
        const char* size;
        const char* sent;
        int state;
        const char* sentAfter;
    } cases[] = {
        {true, "1.000", "01.07.2025-12:00:00", 0, "01.07.2025-13:00:00"},
        {true, "1.000", "01.07.2025-14:00:00", 0, "01.07.2025-13:00:00"},
        {false, "1.000", "01.07.2025-12:00:00", 3, "01.07.2025-12:00:00"},
        {true, "999", "01.07.2025-12:00:00", 3, "01.07.2025-12:00:00"},
        {true, "1.000", "01.07.2025-11:00:00", 3, "01.07.2025-11:00:00"},
        {true, "1.000", "", 3, ""},
        // Same date as when sent: unchanged unless the size differs as a number.
        {false, "1,000", "01.07.2025-13:00:00", 0, "01.07.2025-13:00:00"},
        {false, "999", "01.07.2025-13:00:00", 3, "01.07.2025-13:00:00"},
    };
    for (const Case& c : cases) {
        FileListEntry e = makeEntry(QStringLiteral("..\\a.htm"), 0, QString::fromLatin1(c.size),
                                    QString::fromLatin1(c.sent), QString::fromLatin1(c.sent));
        // CheckEntry reports the disk size through this out parameter; it is 1000 in every case.
        qint64 size = 0;
        EXPECT_TRUE(list->CheckEntry(e, size, c.tolerance));
        EXPECT_EQ(size, 1000);
        EXPECT_EQ(e.State, c.state) << c.sent << " " << c.tolerance;
        EXPECT_EQ(e.SentDateText(), QString::fromLatin1(c.sentAfter)) << c.sent;
    }
    // 23:30 to 00:30 is one hour even across a year boundary; equal dates, a malformed day or
    // digits without leading zeros never count as one hour apart.
    EXPECT_TRUE(FileList::IsOneHourApart(QStringLiteral("31.12.2024-23:30:00"), QStringLiteral("01.01.2025-00:30:00")));
    EXPECT_FALSE(FileList::IsOneHourApart(QStringLiteral("31.12.2024-23:30:00"), QStringLiteral("31.12.2024-23:30:00")));
    EXPECT_FALSE(FileList::IsOneHourApart(QStringLiteral("xx.12.2024-23:30:00"), QStringLiteral("01.01.2025-00:30:00")));
    EXPECT_FALSE(FileList::IsOneHourApart(QStringLiteral("1.1.2025-0:30:00"), QStringLiteral("01.01.2025-01:30:00")));
}

// The refresh command shows one information box when there is nothing to do, else asks first about
// the jobs and then about the lost files; each Yes calls the matching hook.
TEST_F(ChangeCheck, RefreshCommandAsksForTheJobsAndTheLostFiles)
{
    file(QStringLiteral("a.htm"), 1);
    file(QStringLiteral("b.htm"), 2);
    const QString a = dateText(kDay);
    writeSettings();
    writeStoredList({makeEntry(QStringLiteral("..\\a.htm"), 0, QStringLiteral("1"), a, a),
                     makeEntry(QStringLiteral("..\\b.htm"), 0, QStringLiteral("2"), a, a)});
    ASSERT_TRUE(load(false));
    int runs = 0, lostRuns = 0;
    list->RunJobs = [&] { ++runs; };
    list->DeleteLostFiles = [&] { ++lostRuns; };
    {
        // No answers are scripted, since the information box needs none; asked() records each
        // dialog shown while this object lives.
        ScriptedAnswers answers;
        list->ActionAktualisierenExecute(true);
        ASSERT_EQ(answers.asked().size(), 1u);
        EXPECT_EQ(answers.asked()[0].kind, mkInformation);
        EXPECT_EQ(answers.asked()[0].message, QStringLiteral("Es sind weder Dateien zu senden noch zu löschen"));
    }
    // a.htm now differs in size (to send) and b.htm is gone (lost), so both questions come up.
    file(QStringLiteral("a.htm"), 3);
    ASSERT_TRUE(QFile::remove(root + QStringLiteral("b.htm")));
    {
        ScriptedAnswers answers({mres::Yes, mres::Yes});
        list->ActionAktualisierenExecute(true);
        ASSERT_EQ(answers.asked().size(), 2u);
        EXPECT_EQ(answers.asked()[0].message,
                  QStringLiteral("Sollen jetzt folgende Aufgaben \r\r1  Datei senden\r\rerledigt werden ?\r"));
        EXPECT_TRUE(answers.asked()[1].message.startsWith(QStringLiteral("In der Dateiliste befinden sich")));
    }
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(lostRuns, 1);
    EXPECT_TRUE(services.ActionEnabled(QStringLiteral("ActionAktualisieren")));
    // The two-pane client view refuses the command.
    services.viewMode = 1;
    protocol.clear();
    list->ActionAktualisierenExecute(true);
    EXPECT_TRUE(protocol.isEmpty());
}

TEST_F(ChangeCheck, NewListMarksEverythingSentAndSaves)
{
    file(QStringLiteral("a.htm"), 1);
    file(QStringLiteral("s/b.htm"), 2);
    writeSettings();
    // alt.htm has no file on disk, so the new list drops it.
    writeStoredList({makeEntry(QStringLiteral("..\\alt.htm"), 0, QStringLiteral("1"), {}, {})});
    ASSERT_TRUE(load(false));
    // The first Yes confirms building the new list; the second answers the message that it was
    // built.
    ScriptedAnswers answers({mres::Yes, mres::Yes});
    list->ActionNeueListeErstellenExecute();
    ASSERT_EQ(answers.asked().size(), 2u);
    EXPECT_TRUE(answers.asked()[0].message.startsWith(QStringLiteral("Um eine <b>neue</b> Dateiliste")));
    EXPECT_TRUE(answers.asked()[1].message.startsWith(QStringLiteral("Die neue Dateiliste wurde erstellt.")));
    ASSERT_EQ(list->Count(), 2);
    for (const FileListEntry& e : list->Entries()) {
        EXPECT_EQ(e.State, 0);
        EXPECT_EQ(e.SentDate, e.ScanDate);
    }
    EXPECT_EQ(list->FilesToSend, 0);
    // The stored list equals the entries in memory, so the new list was saved.
    EXPECT_EQ(readStoredList(), list->Entries());
    EXPECT_TRUE(services.ActionEnabled(QStringLiteral("ActionNeueListeErstellen")));
}

TEST(FileCaptions, ConvertAndRefuse)
{
    // "/" becomes "\" and the caption gets the "..\" prefix; spaces stay.
    EXPECT_EQ(CaptionFromRelativePath(QStringLiteral("a/b c/d.htm")), QStringLiteral("..\\a\\b c\\d.htm"));
    EXPECT_EQ(LocalPathFromCaption(QStringLiteral("/srv/web/"), QStringLiteral("..\\a\\d.htm")),
              QStringLiteral("/srv/web/a/d.htm"));
    // The folder comes back with "/" and a trailing slash; a file in the root gives an empty
    // folder.
    EXPECT_EQ(RelativeFolderOfCaption(QStringLiteral("..\\a\\b\\c.htm")), QStringLiteral("a/b/"));
    EXPECT_EQ(RelativeFolderOfCaption(QStringLiteral("..\\c.htm")), QString());
    // Each of these is refused: climbing above the root, an empty part, a bare "..\", a missing
    // prefix, a "/" inside, a "." part, or a drive path.
    for (const char* bad : {"..\\..\\etc\\passwd", "..\\a\\..\\..\\x", "..\\a\\\\b", "..\\", "a.htm", "..\\a/../../x",
                            "..\\.\\a", "C:\\web\\a.htm"})
        EXPECT_FALSE(RelativePathFromCaption(QString::fromLatin1(bad))) << bad;
    // 7 is the length of "C:\web\", the part cut off before the "..\" prefix is added.
    EXPECT_EQ(CaptionFromFullPath(QStringLiteral("C:\\web\\a\\b.htm"), 7), QStringLiteral("..\\a\\b.htm"));
}

} // namespace

// The program's own temporary names in the site (a download being put in
// place, one that a crash cut off, a move across file systems, a file being
// written) never go into the list; those a crash left go to the trash when
// the project opens, with a status line. Names of the user that only look
// alike ("notes.fup-part", a folder ".fup-old-abc123") are listed and stay.
TEST_F(ChangeCheck, OwnTemporaryNamesAreNeitherListedNorKept)
{
    // XDG_DATA_HOME is redirected so the trash lands under the test folder; the scope guard
    // restores the old value on every exit.
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path() + QStringLiteral("/data")));
    const auto restore = qScopeGuard([&] { qputenv("XDG_DATA_HOME", dataHome); });
    file(QStringLiteral("index.htm"), 10);
    const QStringList ownNames{OwnTemporaryName(QStringLiteral(".fup-new-")),
                               QStringLiteral("sub/") + OwnTemporaryName(QStringLiteral(".fup-move-"))};
    for (const QString& name : ownNames)
        file(name, 5);
    // A folder set aside in the program's own form, holding a hard link to index.htm, so removing
    // it must not touch index.htm.
    const QString aside = OwnTemporaryName(QStringLiteral(".fup-old-"));
    ASSERT_TRUE(QDir().mkpath(root + aside));
    ASSERT_EQ(::link(QFile::encodeName(root + QStringLiteral("index.htm")).constData(),
                     QFile::encodeName(root + aside + QStringLiteral("/index.htm")).constData()),
              0);
    // Names that only resemble the program's own: another length, a missing dot, a foreign
    // character, or the marker in another place.
    const QStringList userNames{QStringLiteral(".fup-new-68hw9"), QStringLiteral("fup-new-68hw94"),
                                QStringLiteral(".fup-new-68hw94"), QStringLiteral(".fup-new-68hw9!"),
                                QStringLiteral("x.fup-part.txt"), QStringLiteral(".fup-part"),
                                QStringLiteral("notes.fup-part"), QStringLiteral("sub/index.htm.fup-part"),
                                QStringLiteral(".fup-old-abc123/notiz.txt")};
    for (const QString& name : userNames)
        file(name, 6);
    writeSettings();
    makeList();
    ASSERT_TRUE(list->ReadComponentDateien(QString::fromLatin1(kProject), true));

    for (const QString& name : ownNames)
        EXPECT_FALSE(QFileInfo::exists(root + name)) << name.toStdString();
    EXPECT_FALSE(QFileInfo::exists(root + aside));
    for (const QString& name : userNames)
        EXPECT_TRUE(QFileInfo::exists(root + name)) << name.toStdString();
    // Only plain files are counted, and the program's two stray files are what land in the trash.
    EXPECT_EQ(QDir(dir.path() + QStringLiteral("/data/Trash/files")).entryList(QDir::Files | QDir::Hidden).size(),
              ownNames.size());
    EXPECT_TRUE(protocolHas(QStringLiteral("+Temporäre Dateien eines abgebrochenen Vorgangs entfernt: \"")));
    // A download under way when the list is checked again.
    file(OwnTemporaryName(QStringLiteral(".fup-new-")), 7);
    file(QStringLiteral(".index.htm.Qw3Er4.fxtmp"), 7);
    const QString another = OwnTemporaryName(QStringLiteral(".fup-old-"));
    ASSERT_TRUE(QDir().mkpath(root + another));
    file(another + QStringLiteral("/index.htm"), 10);
    list->ActionDateiListeAktualisierenExecute();

    QStringList captions;
    for (const FileListEntry& e : list->Entries())
        captions << e.Caption;
    QStringList expected{QStringLiteral("..\\index.htm")};
    for (const QString& name : userNames)
        expected << CaptionFromRelativePath(name);
    // Both sides are sorted without case, because only the set of captions is checked here.
    std::sort(expected.begin(), expected.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    captions.sort(Qt::CaseInsensitive);
    EXPECT_EQ(captions, expected);
}

// A site that is the top of a file system of its own holds the desktop's
// trash ".Trash-<uid>" at its top. Nothing of it is listed or sent, and
// entries of it that a list stored earlier are taken out of the list: not
// sent, and not deleted on the server as lost (even with "AutodelLost").
// A user's folder of that name deeper in the site is an ordinary folder.
TEST_F(ChangeCheck, TheTrashAtTheTopOfAFileSystemIsNeitherListedNorDeletedOnTheServer)
{
    // Mounts an 8 MiB tmpfs on the site folder, so the root becomes the top of a file system;
    // without the mount the test is skipped.
    FullDisk stick(8 << 20, root);
    if (!stick.mounted())
        GTEST_SKIP() << "no tmpfs could be mounted on the site folder (CI runs as root)";
    file(QStringLiteral("index.htm"), 10);
    file(QStringLiteral(".Trash-0/files/config.php"), 11);
    file(QStringLiteral(".Trash-0/info/config.php.trashinfo"), 12);
    // ".Trash/0" at the top is left out too; the ".Trash-0" under "unter/" is an ordinary folder
    // and is listed.
    file(QStringLiteral(".Trash/0/files/alt.php"), 13);
    file(QStringLiteral("unter/.Trash-0/seite.htm"), 14);
    const QString day = dateText(kDay);
    writeSettings({QStringLiteral("AutodelLost=true")});
    // The three stored ".Trash-0" entries are taken out of the list; geloescht.php has no file on
    // disk, so without this rule AutodelLost would mark it for deletion on the server.
    writeStoredList({
        makeEntry(QStringLiteral("..\\index.htm"), 0, QStringLiteral("10"), day, day),
        makeEntry(QStringLiteral("..\\.Trash-0\\files\\config.php"), 3, QStringLiteral("11"), day, QString()),
        makeEntry(QStringLiteral("..\\.Trash-0\\info\\config.php.trashinfo"), 0, QStringLiteral("12"), day, day),
        makeEntry(QStringLiteral("..\\.Trash-0\\files\\geloescht.php"), 0, QStringLiteral("9"), day, day),
    });
    makeList();
    ASSERT_TRUE(list->ReadComponentDateien(QString::fromLatin1(kProject), true));

    QStringList captions;
    for (const FileListEntry& e : list->Entries()) {
        captions << e.Caption;
        EXPECT_NE(e.State, int(FileState::DeleteOnServer)) << e.Caption.toStdString();
    }
    captions.sort(Qt::CaseInsensitive);
    EXPECT_EQ(captions, (QStringList{QStringLiteral("..\\index.htm"), QStringLiteral("..\\unter\\.Trash-0\\seite.htm")}));
    EXPECT_TRUE(protocolHas(QStringLiteral("!3 Einträge aus dem Papierkorb eines Datenträgers wurden aus der Dateiliste "
                                           "genommen; sie werden weder gesendet noch auf dem Server gelöscht")));
    EXPECT_EQ(list->FilesToDelete, 0);
}
