// The automatic run without a window: settings, rounds, counters, errors,
// aborts and the interval wait.
#include "platform/IniFile.h"
#include "projects/UiServices.h"
#include "transfer/PlanerRun.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>

namespace {

IniFile planer(const QString& lines)
{
    IniFile ini;
    ini.setText(QStringLiteral("[Planer]\n") + lines);
    return ini;
}

TEST(PlanerSettingsTest, ReadingRules)
{
    struct Case {
        const char* lines;
        bool projects;
        int mode;
        int interval;
        bool active;
        bool alwaysSearch;
        bool first;
    };
    const Case cases[] = {
        // no mode: off whatever else is set
        {"CheckBox3_Checked=True\nUpDown1_Position=2\n", true, -1, 3600, false, true, false},
        // hours missing: one hour plus minutes and seconds
        {"ComboBox1_ItemIndex=2\nUpDown2_Position=3\nUpDown3_Position=4\nCheckBox3_Checked=1\n", true, 2, 3784, true,
         true, false},
        // everything given; "always search" off; keys in other case
        {"combobox1_itemindex=0\nUpDown1_Position=0\nUpDown2_Position=0\nUpDown3_Position=5\ncheckbox3_checked=TRUE\n"
         "acCheckBox1_Checked=False\ncbFirst_checked=True\n",
         true, 0, 5, true, false, true},
        // without marked projects nothing is read
        {"ComboBox1_ItemIndex=1\nCheckBox3_Checked=True\n", false, -1, 3600, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        const IniFile ini = planer(QString::fromLatin1(c.lines));
        HeadlessServices services;
        TPlanerRun run(services);
        const bool on = run.LoadPlanerSettings(ini, c.projects);
        EXPECT_EQ(run.PlanerMode, c.mode);
        EXPECT_EQ(on, c.active && c.mode != -1);
        EXPECT_EQ(run.Active, on);
        if (c.mode != -1) {
            EXPECT_EQ(run.PlanerInterval, c.interval);
            EXPECT_EQ(run.PlanerAlwaysSearch, c.alwaysSearch);
            EXPECT_EQ(run.FirstRunPending, c.first);
        }
    }
}

TEST(PlanerSettingsTest, Texts)
{
    EXPECT_EQ(TPlanerRun::NextStartText(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7))),
              QStringLiteral("04.03.2026 - 05:06:07"));
    EXPECT_EQ(TPlanerRun::TimeLeftText(3 * 3600 + 2 * 60 + 1), QStringLiteral("03:02:01"));
    EXPECT_EQ(TPlanerRun::TimeLeftText(25 * 3600), QStringLiteral("01:00:00"));
}

// A scripted set of projects: each has files pending, a number of files
// its run sends and a number of error lines it writes.
struct FakeProject {
    QString name;
    qint64 pending;
    int sends;
    int errors;
    bool wantsCheck = true;
};

// Headless services that note each pause the run makes.
class PauseNotingServices : public HeadlessServices {
public:
    bool WaitWithMessages(int ms) override
    {
        pauses << ms;
        return HeadlessServices::WaitWithMessages(ms);
    }
    QList<int> pauses;
};

class PlanerRunTest : public ::testing::Test {
protected:
    void wire(std::vector<FakeProject> list)
    {
        projects = std::move(list);
        run.delayShownMs = run.delayHiddenMs = 0;
        PlanerSeams& s = run.seams;
        s.projects = [this] {
            QStringList names;
            for (const FakeProject& p : projects)
                names << p.name;
            return names;
        };
        s.loadProject = [this](const QString& name) {
            log << QStringLiteral("load ") + name;
            current = nullptr;
            for (FakeProject& p : projects)
                if (p.name == name)
                    current = &p;
            return true;
        };
        s.projectWantsCheck = [this] { return current->wantsCheck; };
        s.checkForChanges = [this] { log << QStringLiteral("check ") + current->name; };
        s.recount = [this] { log << QStringLiteral("recount ") + current->name; };
        s.pendingJobs = [this] { return current->pending; };
        s.runJobs = [this] {
            log << QStringLiteral("run ") + current->name;
            sent = current->sends;
            errors = current->errors;
        };
        s.saveProject = [this] { log << QStringLiteral("save ") + current->name; };
        s.resetRunCounters = [this] { sent = errors = 0; };
        s.filesSent = [this] { return sent; };
        s.errorCount = [this] { return errors; };
        s.setUnattended = [this](bool on) { unattendedLog << on; };
        s.suspend = [this] { ++suspended; };
        s.endProgram = [this](int code) {
            ++ended;
            endCode = code;
        };
        s.statusRefresh = [this](const PlanerCounters& c) { lastCounters = c; };
    }

    PauseNotingServices services;
    TPlanerRun run{services};
    std::vector<FakeProject> projects;
    FakeProject* current = nullptr;
    QStringList log;
    QList<bool> unattendedLog;
    qint64 sent = 0;
    int errors = 0;
    int suspended = 0;
    int ended = 0;
    int endCode = -1;
    PlanerCounters lastCounters;
};

TEST_F(PlanerRunTest, OnceAndEndRunsEveryProjectAndCountsErrors)
{
    wire({{QStringLiteral("down"), 3, 0, 2}, {QStringLiteral("idle"), 0, 0, 0, false}, {QStringLiteral("web"), 4, 4, 0}});
    run.PlanerMode = 1;
    run.PlanerAlwaysSearch = false;
    run.ActionDoAutorunExecute();

    EXPECT_EQ(log, (QStringList{QStringLiteral("load down"), QStringLiteral("check down"), QStringLiteral("run down"),
                                QStringLiteral("save down"), QStringLiteral("load idle"), QStringLiteral("recount idle"),
                                QStringLiteral("load web"), QStringLiteral("check web"), QStringLiteral("run web"),
                                QStringLiteral("save web")}));
    EXPECT_EQ(lastCounters.projectsRun, 3);
    EXPECT_EQ(lastCounters.errors, 2);
    EXPECT_EQ(lastCounters.files, 4);
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(endCode, kExitRunHadErrors); // "down" had errors: scripts see it
    EXPECT_EQ(suspended, 1);                             // the run always ends suspended
    EXPECT_EQ(unattendedLog, (QList<bool>{true, false})); // questions refused only during the run
    EXPECT_EQ(services.viewMode, 0);
    EXPECT_FALSE(run.NoSound);
}

TEST_F(PlanerRunTest, OnceAndEndExitCodeIsZeroOnlyWithoutErrors)
{
    struct Case {
        std::vector<FakeProject> projects;
        bool loadFails;
        int code;
    } cases[] = {
        {{{QStringLiteral("web"), 4, 4, 0}}, false, 0},
        {{{QStringLiteral("web"), 4, 4, 0}, {QStringLiteral("zertifikat"), 2, 0, 1}}, false, kExitRunHadErrors},
        {{{QStringLiteral("weg"), 4, 0, 0}}, true, kExitRunHadErrors},
    };
    for (const Case& c : cases) {
        wire(c.projects);
        if (c.loadFails)
            run.seams.loadProject = [](const QString&) { return false; };
        run.RunErrors = 0;
        ended = 0;
        run.PlanerMode = 1;
        run.ActionDoAutorunExecute();
        EXPECT_EQ(ended, 1);
        EXPECT_EQ(endCode, c.code) << c.projects.back().name.toStdString();
    }
}

// The round pauses 200 ms between two projects, not after the last: a "run
// once and end" ends when its last project is done.
TEST_F(PlanerRunTest, PauseBetweenProjectsOnly)
{
    for (int count : {1, 3}) {
        std::vector<FakeProject> list;
        for (int i = 0; i < count; ++i)
            list.push_back({QStringLiteral("p%1").arg(i), 1, 1, 0});
        wire(list);
        services.pauses.clear();
        run.PlanerMode = 1;
        run.ActionDoAutorunExecute();
        EXPECT_EQ(services.pauses.count(200), count - 1) << count;
    }
}

TEST_F(PlanerRunTest, CountersAddUpOverRunsAndTheDelayIsOnlyTheFirst)
{
    wire({{QStringLiteral("a"), 1, 2, 1}});
    run.PlanerMode = 0;
    run.delayShownMs = run.delayHiddenMs = 600;
    QElapsedTimer t;
    t.start();
    run.ActionDoAutorunExecute();
    EXPECT_GE(t.elapsed(), 550);
    // Later runs start at once: no pause of the start delay (waits of the
    // round itself are counted, not the time, which a busy machine stretches).
    services.pauses.clear();
    run.ActionDoAutorunExecute();
    int paused = 0;
    for (const int ms : services.pauses)
        paused += ms;
    EXPECT_LT(paused, 550) << paused;
    EXPECT_EQ(lastCounters.projectsRun, 2);
    EXPECT_EQ(lastCounters.errors, 2);
    EXPECT_EQ(lastCounters.files, 4);
    EXPECT_EQ(ended, 0);
}

TEST_F(PlanerRunTest, LostConnectionEndsItsProjectAndACancelEndsTheRound)
{
    // The first project's run raises the abort flag: as the connection does
    // when a command meets a closed connection, or as the panel's suspend
    // button does. Only the suspend keeps the others from running, and each
    // of them says so.
    const struct Case {
        const char* what;
        bool suspend;
        QStringList ran;
        QStringList skipped;
        int code;
    } cases[] = {
        {"lost connection", false, {QStringLiteral("run a"), QStringLiteral("run b"), QStringLiteral("run c")}, {}, 0},
        {"suspend", true, {QStringLiteral("run a")}, {QStringLiteral("b"), QStringLiteral("c")}, kExitRunHadErrors},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh scheduler (and abort flag) per case, with the fixture's seams.
        wire({{QStringLiteral("a"), 1, 0, 0}, {QStringLiteral("b"), 1, 1, 0}, {QStringLiteral("c"), 1, 1, 0}});
        HeadlessServices services;
        TPlanerRun round{services};
        round.seams = run.seams;
        round.delayShownMs = round.delayHiddenMs = 0;
        round.PlanerMode = 1;
        bool connectionAbort = false;
        QStringList ran, skipped;
        round.seams.runJobs = [&] {
            ran << QStringLiteral("run ") + current->name;
            if (current->name != QLatin1String("a"))
                return;
            if (c.suspend) {
                round.PlanerbtnSuspendClick();
            } else {
                connectionAbort = true;
                services.SetAbortRequested(true);
            }
        };
        round.seams.clearConnectionAbort = [&] {
            if (std::exchange(connectionAbort, false))
                services.SetAbortRequested(false);
        };
        round.seams.reportSkipped = [&](const QString& name) { skipped << name; };
        round.ActionDoAutorunExecute();
        EXPECT_EQ(ran, c.ran);
        EXPECT_EQ(skipped, c.skipped);
        EXPECT_EQ(ended, 1);
        EXPECT_EQ(endCode, c.code);
        ended = 0;
    }
}

TEST_F(PlanerRunTest, AbortDuringTheDelayRunsNothing)
{
    wire({{QStringLiteral("a"), 1, 1, 0}});
    run.PlanerMode = 1;
    run.delayHiddenMs = 5000;
    QTimer::singleShot(300, [this] { run.PlanerbtnSuspendClick(); });
    run.ActionDoAutorunExecute();
    EXPECT_TRUE(log.isEmpty());
    EXPECT_EQ(run.PlanerMode, 0);
    EXPECT_EQ(ended, 0);
    EXPECT_EQ(suspended, 1);
}

// The program's end (a signal, the closed window) cuts "run once and end"
// short: the project under way and every later one are named and count, and
// the exit code says so; during the start delay every project is named.
TEST_F(PlanerRunTest, ProgramEndNamesTheProjectsNotFinishedAndExitsTwo)
{
    const struct Case {
        const char* when;
        QStringList ran, cut, skipped;
    } cases[] = {
        {"start delay", {}, {}, {QStringLiteral("a"), QStringLiteral("b")}},
        {"first project's run", {QStringLiteral("run a")}, {QStringLiteral("a")}, {QStringLiteral("b")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.when);
        wire({{QStringLiteral("a"), 1, 0, 0}, {QStringLiteral("b"), 1, 1, 0}});
        HeadlessServices services;
        TPlanerRun round{services};
        round.seams = run.seams;
        round.delayShownMs = round.delayHiddenMs = 0;
        round.PlanerMode = 1;
        bool ending = false;
        const auto end = [&] {
            ending = true;
            services.SetAbortRequested(true);
        };
        round.seams.programEnding = [&] { return ending; };
        if (c.ran.isEmpty())
            end();
        QStringList ran, cut, skipped;
        round.seams.runJobs = [&] {
            ran << QStringLiteral("run ") + current->name;
            end();
        };
        round.seams.reportCut = [&](const QString& name) {
            cut << name;
            ++errors; // its "!" line counts as the project's error
        };
        round.seams.reportSkipped = [&](const QString& name) { skipped << name; };
        round.ActionDoAutorunExecute();
        EXPECT_EQ(ran, c.ran);
        EXPECT_EQ(cut, c.cut);
        EXPECT_EQ(skipped, c.skipped);
        EXPECT_EQ(ended, 1);
        EXPECT_EQ(endCode, kExitRunHadErrors);
        ended = 0;
    }
}

TEST_F(PlanerRunTest, IntervalRunsFirstRoundAndRunNowStartsTheNext)
{
    wire({{QStringLiteral("a"), 1, 1, 0}});
    run.PlanerMode = 2;
    run.PlanerInterval = 5; // waits at least 10 seconds
    run.FirstRunPending = true;
    int rounds = 0;
    run.seams.runJobs = [&] {
        ++rounds;
        if (rounds == 1)
            QTimer::singleShot(1000, [this] { run.PlanerbtnDoItClick(); });
        else
            run.PlanerbtnSuspendClick();
    };
    QElapsedTimer t;
    t.start();
    run.ActionDoAutorunExecute();
    EXPECT_EQ(rounds, 2);
    EXPECT_LT(t.elapsed(), 9000); // "Jetzt ausführen" cut the 10-second wait short
    EXPECT_EQ(suspended, 1);
}

} // namespace
