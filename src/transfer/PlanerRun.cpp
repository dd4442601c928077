/*
 * Drives the scheduler's automatic run through the seams and MainServices. LoadPlanerSettings
 * copies [Planer] into the public state, and ActionDoAutorunExecute starts the run. On the
 * program's first run it waits the start delay, then runs one round, one round and ends the
 * program, or the interval loop. RunProjects does one round over the marked projects and sums the
 * errors in RunErrors and the counters in PlanerStatus. running_ counts the nested run and round,
 * and suspendPressed_ and RunNow come from the panel buttons during waits.
 */
#include "transfer/PlanerRun.h"

#include "platform/GermanFormat.h"
#include "platform/IniFile.h"
#include "projects/GeneralTools.h"
#include "projects/JkmTimer.h"
#include "projects/UiServices.h"

#include <QScopeGuard>
#include <algorithm>
#include <cmath>

const QString kPlanerSection = QStringLiteral("Planer");

PlanerRunSettings ReadPlanerRunSettings(const IniFile& ini, bool haveProjects)
{
    PlanerRunSettings s;
    // Without projects the mode stays -1, so LoadPlanerSettings leaves the scheduler off.
    if (!haveProjects)
        return s;
    s.mode = ini.readInteger(kPlanerSection, QStringLiteral("ComboBox1_ItemIndex"), -1);
    if (s.mode != -1) {
        // Seconds plus hours and minutes; for example 2 hours, 30 minutes and 15 seconds give 15 +
        // 7200 + 1800 = 9015.
        s.interval = ini.readInteger(kPlanerSection, QStringLiteral("UpDown3_Position"), 0) +
                     ini.readInteger(kPlanerSection, QStringLiteral("UpDown1_Position"), 1) * 3600 +
                     ini.readInteger(kPlanerSection, QStringLiteral("UpDown2_Position"), 0) * 60;
        s.firstRunPending = ini.readBool(kPlanerSection, QStringLiteral("cbFirst_Checked"), false);
        s.active = ini.readBool(kPlanerSection, QStringLiteral("CheckBox3_Checked"), false);
        s.alwaysSearch = ini.readBool(kPlanerSection, QStringLiteral("acCheckBox1_Checked"), true);
    }
    return s;
}

TPlanerRun::TPlanerRun(MainServices& services) : services_(services) {}

TPlanerRun::~TPlanerRun() = default;

void TPlanerRun::PlanerbtnSuspendClick()
{
    suspendPressed_ = true;
    services_.SetAbortRequested(true);
}

bool TPlanerRun::LoadPlanerSettings(const IniFile& ini, bool haveProjects)
{
    // Only Active and PlanerMode are reset; with mode -1 the other fields keep their earlier
    // values.
    Active = false;
    PlanerMode = -1;
    const PlanerRunSettings s = ReadPlanerRunSettings(ini, haveProjects);
    PlanerMode = s.mode;
    if (s.mode != -1) {
        PlanerInterval = s.interval;
        FirstRunPending = s.firstRunPending;
        Active = s.active;
        PlanerAlwaysSearch = s.alwaysSearch;
    }
    // A saved "active" without a mode still leaves the scheduler off.
    Active = Active && PlanerMode != -1;
    return Active;
}

bool TPlanerRun::abortRequested() const
{
    return seams.isAbortRequested ? seams.isAbortRequested() : services_.AbortRequested();
}

bool TPlanerRun::programEnding() const
{
    // Without this seam the program is never treated as ending.
    return seams.programEnding && seams.programEnding();
}

void TPlanerRun::text(const std::function<void(const QString&)>& target, const QString& value) const
{
    if (target)
        target(value);
}

QString TPlanerRun::NextStartText(const QDateTime& when)
{
    return when.toString(QStringLiteral("dd.MM.yyyy - hh:mm:ss"));
}

QString TPlanerRun::TimeLeftText(qint64 seconds)
{
    // The time-of-day part, as the pattern shows it.
    seconds = ((seconds % 86400) + 86400) % 86400;
    // The hours wrap within one day; for example 90061 s gives 3661 s, "01:01:01", and -5 s gives
    // 86395 s, "23:59:55".
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

void TPlanerRun::ActionDoAutorunExecute()
{
    if (seams.showActiveLabel)
        seams.showActiveLabel(false);
    if (seams.showDoIt)
        seams.showDoIt(false);
    RunNow = false;
    text(seams.showInfo, PlanerAlwaysSearch ? QStringLiteral("Es wird immer nach neuen Dateien gesucht")
                                            : QStringLiteral("Suche nach neuen Dateien vom Projekt abhängig!"));
    text(seams.showAction, QStringLiteral("warten ..."));
    NoSound = seams.soundOff && seams.soundOff();
    if (PlanerMode == 0)
        text(seams.showInterval, QStringLiteral("Einmalig ausführen, Fennoxer bleibt aktiv"));
    else if (PlanerMode == 1)
        text(seams.showInterval, QStringLiteral("Einmalig ausführen, Fennoxer wird beendet"));
    // View mode 2 lasts for the run; the end steps set it back to 0.
    services_.SetViewMode(2);
    services_.WaitWithMessages(0);

    // The end steps, also after a failure.
    struct End {
        TPlanerRun* run;
        // The destructor runs on every exit, the early return included. It undoes the ++running_
        // below and switches sound, unattended mode and the view mode back.
        ~End()
        {
            --run->running_;
            if (run->seams.suspend)
                run->seams.suspend();
            run->NoSound = false;
            if (run->seams.setUnattended)
                run->seams.setUnattended(false);
            run->services_.SetViewMode(0);
        }
    } end{this};
    ++running_;

    // PlanerStatus is kept once created, so only the first automatic run of the program waits the
    // start delay.
    if (!PlanerStatus) {
        PlanerStatus = std::make_unique<PlanerCounters>();
        if (seams.statusRefresh)
            seams.statusRefresh(*PlanerStatus);
        if (!startDelay()) {
            // The program ends before "run once and end" ran anything:
            // every project says so, and the exit code tells that the run
            // did not happen.
            if (PlanerMode == 1 && programEnding()) {
                reportSkipped(seams.projects ? seams.projects() : QStringList(), 0);
                if (seams.endProgram)
                    seams.endProgram(kExitRunHadErrors);
            }
            // With mode 0 a later call runs once and stays, instead of ending the program or
            // looping.
            PlanerMode = 0;
            return;
        }
    }
    // "Jetzt ausführen" only shows in interval mode, where RunNow cuts the wait short.
    if (seams.showDoIt)
        seams.showDoIt(PlanerMode == 2);
    if (seams.showActiveLabel)
        seams.showActiveLabel(true);
    if (seams.setUnattended)
        seams.setUnattended(true);

    switch (PlanerMode) {
    case 0:
        RunProjects();
        break;
    case 1:
        RunProjects();
        if (seams.endProgram)
            seams.endProgram(RunErrors > 0 ? kExitRunHadErrors : 0);
        break;
    case 2:
        text(seams.showInterval, DurationToText(quint64(PlanerInterval)));
        intervalLoop();
        break;
    default:
        break;
    }
}

bool TPlanerRun::startDelay()
{
    TjkmTimer& clock = jkmTimer();
    clock.Restart();
    const bool hiddenAtStart = !(seams.windowShownNormal && seams.windowShownNormal());
    // The deadline counts from the timer's restart: 5000 ms when the window is hidden or
    // minimized, 3000 ms when it is shown.
    double deadline = clock.ElapsedMs() + (hiddenAtStart ? delayHiddenMs : delayShownMs);
    MainWindowShown = false;
    bool watchShow = hiddenAtStart;
    DebugOut(QStringLiteral("Zeitplaner: Startverzögerung %1 ms").arg(qint64(deadline - clock.ElapsedMs())));
    while (clock.ElapsedMs() < deadline && !abortRequested()) {
        const double left = (deadline - clock.ElapsedMs()) / 1000.0;
        // The seconds are rounded up, so 4.2 s left shows as "5 Sekunden".
        text(seams.showWait, QStringLiteral("Startverzögerung ") + german::thousands(qint64(std::ceil(left))) +
                                 QStringLiteral(" Sekunden"));
        services_.WaitWithMessages(0);
        // 200 ms steps; the last one only up to the deadline, so that the
        // delay does not run past it.
        services_.WaitWithMessages(int(std::clamp(deadline - clock.ElapsedMs(), 1.0, 200.0)));
        // MainWindowShown is set from outside during the waits. The first showing of a window that
        // started hidden resets the deadline to 8000 ms from then, once.
        if (watchShow && MainWindowShown) {
            MainWindowShown = false;
            deadline = clock.ElapsedMs() + delayAfterShowMs;
            watchShow = false;
        }
    }
    // The delay counts as passed unless an abort ended it.
    return !abortRequested();
}

void TPlanerRun::intervalLoop()
{
    while (!abortRequested()) {
        RunNow = false;
        // The first-run flag starts one round at once, on the first pass only.
        if (FirstRunPending) {
            FirstRunPending = false;
            RunProjects();
        }
        if (abortRequested())
            break;
        // The wait is at least minimumIntervalSeconds, so an interval of 0 still waits 10 s by
        // default.
        QDateTime next = QDateTime::currentDateTime().addSecs(qMax(PlanerInterval, minimumIntervalSeconds));
        text(seams.showNextStart, NextStartText(next));
        text(seams.setTrayHint, QStringLiteral("Nächster Autostart : ") + NextStartText(next));
        services_.WaitWithMessages(0);
        bool showThisPass = true;
        while (!abortRequested() && QDateTime::currentDateTime() < next) {
            if (showThisPass)
                text(seams.showWait, TimeLeftText(QDateTime::currentDateTime().secsTo(next)));
            // The wait text is refreshed on every second 500 ms pass, about once a second.
            showThisPass = !showThisPass;
            services_.WaitWithMessages(500);
            // The "Jetzt ausführen" button sets RunNow, which ends this wait at its next check.
            if (RunNow)
                next = QDateTime::currentDateTime();
        }
        if (abortRequested())
            break;
        RunProjects();
    }
}

void TPlanerRun::RunProjects()
{
    const QStringList projects = seams.projects ? seams.projects() : QStringList();
    // The round counts itself too, because RunProjects can be called outside an automatic run.
    ++running_;
    const auto done = qScopeGuard([this] { --running_; });
    // Only a suspend pressed during this round keeps the connection's abort flag raised.
    suspendPressed_ = false;
    qsizetype index = 0;
    for (; index < projects.size(); ++index) {
        const QString& name = projects[index];
        if (seams.resetRunCounters)
            seams.resetRunCounters();
        if (PlanerStatus)
            ++PlanerStatus->projectsRun;
        if (seams.selectProject)
            seams.selectProject(name);
        const QString running = QStringLiteral("Projekt ") + name + QStringLiteral(" wird gerade ausgeführt");
        text(seams.setTrayHint, running);
        text(seams.showWait, running);
        text(seams.showAction, QStringLiteral("Lese Projekt"));
        bool loaded = true;
        if (seams.loadProject)
            loaded = seams.loadProject(name);
        if (loaded) {
            // PlanerAlwaysSearch forces the change check; otherwise the project's own setting
            // decides, and without it only a recount runs.
            const bool check = PlanerAlwaysSearch || (seams.projectWantsCheck && seams.projectWantsCheck());
            if (check) {
                text(seams.showAction, QStringLiteral("Prüfe Projekt"));
                if (seams.checkForChanges)
                    seams.checkForChanges();
            } else if (seams.recount) {
                seams.recount();
            }
        }
        // An abort here leaves index on this project, so reportSkipped counts it as not run; with
        // 3 projects and an abort while loading the second, two are reported.
        if (abortRequested())
            break;
        text(seams.showAction, QString());
        if (loaded && seams.pendingJobs && seams.pendingJobs() > 0) {
            if (seams.runJobs)
                seams.runJobs();
            // A project whose connection was lost ends alone: the abort
            // that the connection raised itself is no cancel of the round.
            if (!suspendPressed_ && seams.clearConnectionAbort)
                seams.clearConnectionAbort();
            // A signal or the closed window cancelled the run: its line goes
            // into the project's protocol before that is saved, and counts.
            if (programEnding() && seams.reportCut)
                seams.reportCut(name);
            text(seams.showAction, QStringLiteral("Speichere Projekt"));
            if (seams.saveProject)
                seams.saveProject();
        }
        // What made the project fail stands in the error file too, also
        // when there was nothing to send (a load or scan error).
        if (seams.passErrors)
            seams.passErrors();
        const int errors = seams.errorCount ? seams.errorCount() : 0;
        // A project that failed to load adds one error on top of those it counted.
        RunErrors += errors + (loaded ? 0 : 1);
        if (PlanerStatus) {
            PlanerStatus->files += qint32(seams.filesSent ? seams.filesSent() : 0);
            PlanerStatus->errors += errors;
            if (seams.statusRefresh)
                seams.statusRefresh(*PlanerStatus);
        }
        // A pause between two projects, keeping the window responsive;
        // none after the last one, which would only delay the end of the
        // round (and of a "run once and end").
        if (index + 1 < projects.size())
            services_.WaitWithMessages(200);
        if (abortRequested()) {
            // This project did run, so index moves past it; with 3 projects and an abort during
            // the second, only the third is reported skipped.
            ++index;
            break;
        }
    }
    // The projects an abort kept from running say so; each counts.
    reportSkipped(projects, index);
    text(seams.showAction, QStringLiteral("warten ..."));
}

void TPlanerRun::reportSkipped(const QStringList& projects, qsizetype first)
{
    // Each skipped project adds one error even without the reportSkipped seam, which matters for
    // the exit code of "run once and end".
    for (qsizetype index = first; index < projects.size(); ++index) {
        if (seams.reportSkipped)
            seams.reportSkipped(projects[index]);
        ++RunErrors;
    }
}
