#pragma once
// What the engine and the project code ask of the user interface, without
// depending on widgets: message boxes, the progress window and the main
// window's services. The window installs the real implementations at start;
// tests install their own (a scripted answer source), so that no test ever
// blocks on a window. Without an installed implementation the calls are
// answered headless (see each default).

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

// ---------------------------------------------------------------- message boxes
// A box text may hold the program's markup and names (projects/BoxText.h).

enum MessageKind : int { mkWarning = 0, mkError = 1, mkInformation = 2, mkConfirmation = 3, mkCustom = 4 };

// Button set bits, in this order.
namespace mbtn {
constexpr int Yes = 1 << 0, No = 1 << 1, OK = 1 << 2, Cancel = 1 << 3, Abort = 1 << 4, Retry = 1 << 5,
              Ignore = 1 << 6, All = 1 << 7, NoToAll = 1 << 8, YesToAll = 1 << 9, Help = 1 << 10;
constexpr int YesNo = Yes | No;
// Not a button: makes "Nein" the box's default button (Enter answers No),
// for questions where the first button must not be the easy answer.
constexpr int DefaultNo = 1 << 16;
} // namespace mbtn

// Result codes of a box.
namespace mres {
constexpr int OK = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7, All = 8, NoToAll = 9,
              YesToAll = 10;
} // namespace mres

class MessageBoxBackend {
public:
    virtual ~MessageBoxBackend() = default;
    // Shows one modal box and returns the code of the button that closed it.
    virtual int taskMessageDlg(const QString& message, int kind, int buttons, int seconds, const QString& details) = 0;
};

// Installs the backend (nullptr: headless). Returns the previous one.
MessageBoxBackend* SetMessageBoxBackend(MessageBoxBackend* backend);
MessageBoxBackend* CurrentMessageBoxBackend();

// Headless default: the message goes to the debug output; a box with OK
// answers OK, a Yes/No question answers No, otherwise Cancel.
int TaskMessageDlg(const QString& message, int kind, int buttons, int seconds, const QString& details);
// The answer of a box that nobody may wait on: OK, else No, else Cancel.
int DefaultBoxAnswer(int buttons);
void ShowInfoCountdown(const QString& message, const QString& details, int seconds);
void ShowErrorMessage(const QString& message, const QString& details = {});
void ShowInfoMessage(const QString& message, const QString& details = {});
bool AskConfirmation(const QString& message, const QString& details = {});
bool AskWarningQuestion(const QString& message, const QString& details = {});

// A scripted answer source for tests and unattended runs: answers boxes in
// order from a queue (then with the fallback) and records what was asked
// (the texts with their markup, the names in them without their marks).
class ScriptedAnswers : public MessageBoxBackend {
public:
    struct Asked {
        QString message;
        int kind;
        int buttons;
        int seconds;
        QString details;
    };
    explicit ScriptedAnswers(std::vector<int> answers = {}, int fallback = mres::No);
    ~ScriptedAnswers() override;
    void push(int answer) { answers_.push_back(answer); }
    int taskMessageDlg(const QString& message, int kind, int buttons, int seconds, const QString& details) override;
    const std::vector<Asked>& asked() const { return asked_; }

private:
    std::vector<int> answers_;
    size_t next_ = 0;
    int fallback_;
    std::vector<Asked> asked_;
    MessageBoxBackend* previous_;
};

// ---------------------------------------------------------------- progress window

class ProgressBackend {
public:
    virtual ~ProgressBackend() = default;
    virtual void OpenProgress() = 0;
    virtual void CloseProgress() = 0;
    virtual bool ProgressIsOpen() = 0;
    virtual bool ProgressAbortRequested() = 0;
    virtual void SetProgressCaption(const QString& text) = 0;
    virtual void AddProgressRow(const QString& task, const QString& action) = 0;
    virtual void SetProgressRowText(int column, const QString& text) = 0;
    virtual void StartProgressCountdown(int seconds) = 0;
    virtual void SetProgressButton(const QString& text) = 0;
    virtual void ShowProgressBar() = 0;
    virtual void SetProgressPosition(int percent) = 0;
    virtual void SetProgressTasks(const QString& text) = 0;
    virtual void SetProgressRemaining(const QString& text) = 0;
    virtual void SetProgressThroughput(const QString& text) = 0;
    virtual void SetProgressBarFormat(const QString& text) = 0;
    virtual void RaiseProgress() = 0;
};

// Installs the backend (nullptr: no progress window; every call does nothing
// and ProgressIsOpen/ProgressAbortRequested answer false).
ProgressBackend* SetProgressBackend(ProgressBackend* backend);
ProgressBackend* CurrentProgressBackend();

void OpenProgress();
void CloseProgress();
bool ProgressIsOpen();
bool ProgressAbortRequested();
void SetProgressCaption(const QString& text);
void AddProgressRow(const QString& task, const QString& action);
void SetProgressRowText(int column, const QString& text);
void StartProgressCountdown(int seconds);
void SetProgressButton(const QString& text);
void ShowProgressBar();
void SetProgressPosition(int percent);
void SetProgressTasks(const QString& text);
void SetProgressRemaining(const QString& text);
void SetProgressThroughput(const QString& text);
void SetProgressBarFormat(const QString& text);
void RaiseProgress();

// ---------------------------------------------------------------- main window services

// The window's commands that the project code and the engine switch off
// while they work and on again after.
enum class UiAction {
    ConnectToServer,         // "ActionConnectToServer"
    DateiListeSenden,        // "ActionDateiListeSenden", the run command
    ProjectSelector,         // "CBaccount", the project selector
    ClearLog,                // "ActionClearLog"
    ViewLog,                 // "ActionViewLog"
    CopyLog,                 // "ActionCopyLog"
    Save,                    // "ActionSave"
    DateiListeAktualisieren, // "ActionDateiListeAktualisieren"
    Aktualisieren,           // "ActionAktualisieren"
    NeueListeErstellen,      // "ActionNeueListeErstellen"
    StarteClient,            // "ActionStarteClient"
};
// The window's name of the command (the names in the comments above).
QString UiActionName(UiAction action);

// The services of the main window that the project code and the engine
// call. The main window implements them; tests use HeadlessServices.
class MainServices {
public:
    virtual ~MainServices() = default;
    virtual void BeginBusy() = 0;
    virtual void EndBusy() = 0;
    // A run locks the whole main window (its progress window and the
    // questions it asks stay usable) and unlocks it at its end.
    virtual void SetMainWindowEnabled(bool enabled) { (void)enabled; }
    // The change check of the file list runs between these calls: from its
    // start the window refuses the commands that open another project (they
    // wait or are refused), and once the check has run longer than a
    // moment the window locks itself as a run does.
    virtual void BeginCheck() {}
    virtual void EndCheck() {}
    virtual void SetActionEnabled(UiAction action, bool enabled) = 0;
    // A pause that keeps the window responsive; false when it ended on abort.
    virtual bool WaitWithMessages(int ms) = 0;
    // The same pause, ended early once `done` answers true (asked as events
    // come in); false when it ended on abort.
    virtual bool WaitWithMessagesUntil(int ms, const std::function<bool()>& done) = 0;
    virtual bool AbortRequested() const = 0;
    virtual void SetAbortRequested(bool abort) = 0;
    virtual int ViewMode() const = 0; // 0 file list, 1 two-pane client, 2 automatic run
    virtual void SetViewMode(int mode) = 0;
    virtual void PlayErrorSound() = 0;
    virtual void PlayOkSound() = 0;
};

// Services without a window: busy state and actions are recorded, waits
// handle events, sounds are counted.
class HeadlessServices : public MainServices {
public:
    void BeginBusy() override { ++busy; }
    void EndBusy() override { if (busy > 0) --busy; }
    void BeginCheck() override { ++checks; }
    void EndCheck() override { if (checks > 0) --checks; }
    void SetActionEnabled(UiAction action, bool enabled) override;
    bool WaitWithMessages(int ms) override;
    bool WaitWithMessagesUntil(int ms, const std::function<bool()>& done) override;
    bool AbortRequested() const override { return abort; }
    void SetAbortRequested(bool a) override { abort = a; }
    int ViewMode() const override { return viewMode; }
    void SetViewMode(int mode) override { viewMode = mode; }
    void PlayErrorSound() override { ++errorSounds; }
    void PlayOkSound() override { ++okSounds; }

    bool ActionEnabled(const QString& action) const { return !disabled.contains(action); }
    bool ActionEnabled(UiAction action) const { return ActionEnabled(UiActionName(action)); }

    int busy = 0;
    int checks = 0;
    bool abort = false;
    int viewMode = 0;
    int errorSounds = 0;
    int okSounds = 0;
    QStringList disabled;
};
