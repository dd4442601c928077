#pragma once
// The scheduler's automatic run: its settings in [Planer], the start delay,
// the modes (run once and stay, run once and end, repeat at an interval)
// and the round over the marked projects (load, check, run the pending
// jobs, save the list and the protocol, count). The run reaches the window
// only through MainServices and the seams below, so that it can be driven
// without one; every wait keeps the window responsive.

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class IniFile;
class MainServices;

extern const QString kPlanerSection; // "Planer"

// Exit codes of the program that scripts and service managers see (the
// README lists every code).
constexpr int kExitRunHadErrors = 2;          // "run once and end": a project of the run had errors
constexpr int kExitSettingsUnusable = 3;      // the settings or the registry file cannot be read or written
constexpr int kExitLockUnusable = 3;          // the single-instance lock cannot be used: nothing ran
constexpr int kExitScheduledStartNotRun = 4;  // a scheduled start that the running instance could not take

// What the automatic run reads of [Planer] (the dialog reads more).
struct PlanerRunSettings {
    int mode = -1;        // -1 none, 0 once and stay, 1 once and end, 2 interval
    int interval = 3600;  // seconds
    bool firstRunPending = false;
    bool active = false;
    bool alwaysSearch = true;
};

// Reads [Planer] as the automatic run does ("UpDown1_Position" missing: 1
// hour). The settings stay at their defaults (mode -1) without projects.
PlanerRunSettings ReadPlanerRunSettings(const IniFile& ini, bool haveProjects);

// The three counters of the status view, summed over every round of the
// program run.
struct PlanerCounters {
    qint32 projectsRun = 0;
    qint32 errors = 0;
    qint32 files = 0;
};

// The window's side of the run. Empty seams are skipped.
struct PlanerSeams {
    std::function<QStringList()> projects;                // the marked projects, in list order
    std::function<void(const QString& name)> selectProject; // in the scheduler list and the selector
    std::function<bool(const QString& name)> loadProject; // project, settings and file list
    std::function<bool()> projectWantsCheck;              // the project setting "cbPruefen"
    std::function<void()> checkForChanges;                // the change check of the file list
    std::function<void()> recount;                        // the recount only
    std::function<qint64()> pendingJobs;                  // files to send + files to delete
    std::function<void()> runJobs;                        // the run command (deletions, then uploads)
    std::function<void()> clearConnectionAbort;           // lowers the abort flag a lost connection raised itself
    std::function<void(const QString& name)> reportSkipped; // a "!" line and the error file: the project did not run
    std::function<void(const QString& name)> reportCut;   // a "!" line: the program's end cut the project's run short
    std::function<void()> saveProject;                    // save the list, write protocol and journal
    std::function<void()> passErrors;                     // the project's "!" lines into the error file
    std::function<void()> resetRunCounters;               // FilesSent and ErrorCount to 0
    std::function<qint64()> filesSent;
    std::function<int()> errorCount;
    std::function<void(bool unattended)> setUnattended;   // host keys and certificates are refused without asking
    std::function<bool()> isAbortRequested;               // default: the services' abort flag
    std::function<bool()> programEnding;                  // a signal or the closed window ends the program
    std::function<bool()> windowShownNormal;              // visible and not minimized
    std::function<void(int exitCode)> endProgram;         // hide the window and end the program
    std::function<void()> suspend;                        // the end steps: check "Vorübergehend anhalten"
    std::function<void(const PlanerCounters&)> statusRefresh;
    // The panel's texts and elements.
    std::function<void(const QString&)> showAction;   // "Aktuelle Aktion:"
    std::function<void(const QString&)> showWait;     // "Zeit bis Start:"
    std::function<void(const QString&)> showInfo;     // "Information:"
    std::function<void(const QString&)> showInterval; // "Intervall:"
    std::function<void(const QString&)> showNextStart;// "Nächster Start:"
    std::function<void(const QString&)> setTrayHint;
    std::function<void(bool)> showDoIt;               // "Jetzt ausführen"
    std::function<void(bool)> showActiveLabel;        // "Zeitplaner ist aktiv"
    std::function<bool()> soundOff;                   // "Akustische Meldungen vorübergehend abschalten"
};

class TPlanerRun {
public:
    explicit TPlanerRun(MainServices& services);
    ~TPlanerRun();

    PlanerSeams seams;

    // State of the scheduler.
    bool Active = false;
    bool FirstRunPending = false;
    bool RunNow = false;
    int PlanerMode = -1;
    int PlanerInterval = 3600;
    bool PlanerAlwaysSearch = true;
    bool NoSound = false;
    bool MainWindowShown = false;
    // Created by the first automatic run of the program and kept.
    std::unique_ptr<PlanerCounters> PlanerStatus;
    // Errors of every round of this program run (a project that could not
    // be loaded counts as one): they decide the exit code of "run once and end".
    int RunErrors = 0;
    // True while an automatic run or a round is under way.
    bool Running() const { return running_ > 0; }
    // Start delays in milliseconds (window shown / hidden or minimized /
    // after the window was shown during the delay).
    int delayShownMs = 3000, delayHiddenMs = 5000, delayAfterShowMs = 8000;
    // The shortest wait between two rounds, in seconds.
    int minimumIntervalSeconds = 10;

    // Reads the settings; true when the scheduler is on and has a mode.
    bool LoadPlanerSettings(const IniFile& ini, bool haveProjects);
    // The automatic run; ends with the end steps in any case.
    void ActionDoAutorunExecute();
    // One round over the marked projects.
    void RunProjects();

    // Panel buttons.
    void PlanerbtnSuspendClick();
    void PlanercbSoundClick(bool checked) { NoSound = checked; }
    void PlanerbtnDoItClick() { RunNow = true; }

    // The next start as "dd.mm.yyyy - hh:nn:ss".
    static QString NextStartText(const QDateTime& when);
    // A time left as "hh:nn:ss".
    static QString TimeLeftText(qint64 seconds);

private:
    bool abortRequested() const;
    void text(const std::function<void(const QString&)>& target, const QString& value) const;
    bool startDelay();
    bool programEnding() const;
    // The projects from `first` on did not run; each says so and counts.
    void reportSkipped(const QStringList& projects, qsizetype first);
    void intervalLoop();

    MainServices& services_;
    int running_ = 0;
    bool suspendPressed_ = false; // the panel's suspend button during this round
};
