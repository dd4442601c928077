/*
 * Routes message boxes and progress window calls to backends kept in two file-wide pointers, which
 * the Set functions swap and which default to none. With no message backend, a box is logged and
 * answered by DefaultBoxAnswer. With no progress backend, each progress call does nothing.
 * ScriptedAnswers installs itself as the message backend for its lifetime. HeadlessServices
 * records action states and runs its pauses on the message pump, ending early on its abort flag.
 */
#include "projects/UiServices.h"

#include "platform/MessagePump.h"
#include "projects/BoxText.h"

#include <QtDebug>

namespace {

// Not owned: whoever installs a backend keeps it alive while it is installed.
MessageBoxBackend* gMessageBoxes = nullptr;
ProgressBackend* gProgress = nullptr;

const char* kindWord(int kind)
{
    switch (kind) {
    case mkWarning: return "Warnung";
    case mkError: return "Fehler";
    case mkInformation: return "Information";
    case mkConfirmation: return "Bestätigung";
    default: return "";
    }
}

int headlessAnswer(const QString& message, int kind, int buttons, const QString& details)
{
    // Logs a line such as "[Fehler] text / details", with markup removed and the details part left
    // out when they are blank.
    qInfo().noquote() << QStringLiteral("[%1] %2%3")
                             .arg(QString::fromUtf8(kindWord(kind)), BoxTextUnmarked(message),
                                  details.trimmed().isEmpty() ? QString()
                                                              : QLatin1String(" / ") + BoxTextUnmarked(details));
    return DefaultBoxAnswer(buttons);
}

} // namespace

int DefaultBoxAnswer(int buttons)
{
    // The order of checks sets the answer. OK|Cancel answers OK, YesNo answers No, and
    // Retry|Ignore answers Cancel.
    if (buttons & mbtn::OK)
        return mres::OK;
    if (buttons & mbtn::No)
        return mres::No;
    return mres::Cancel;
}

MessageBoxBackend* SetMessageBoxBackend(MessageBoxBackend* backend)
{
    MessageBoxBackend* previous = gMessageBoxes;
    gMessageBoxes = backend;
    return previous;
}

MessageBoxBackend* CurrentMessageBoxBackend()
{
    return gMessageBoxes;
}

int TaskMessageDlg(const QString& message, int kind, int buttons, int seconds, const QString& details)
{
    // Keeps button bits 0 to 10 and the DefaultNo bit 16. Example: 0x10004 stays, 0x20004 becomes
    // 4.
    buttons &= 0x7FF | mbtn::DefaultNo; // other bits above 10 are ignored
    if (!gMessageBoxes)
        return headlessAnswer(message, kind, buttons, details);
    return gMessageBoxes->taskMessageDlg(message, kind, buttons, seconds, details);
}

void ShowInfoCountdown(const QString& message, const QString& details, int seconds)
{
    TaskMessageDlg(message, mkInformation, mbtn::OK, seconds, details);
}

void ShowErrorMessage(const QString& message, const QString& details)
{
    TaskMessageDlg(message, mkError, mbtn::OK, 0, details);
}

void ShowInfoMessage(const QString& message, const QString& details)
{
    // Same as ShowErrorMessage except that it passes 10 as the seconds value instead of 0.
    TaskMessageDlg(message, mkInformation, mbtn::OK, 10, details);
}

bool AskConfirmation(const QString& message, const QString& details)
{
    // Any answer other than Yes counts as refusal, including the headless No.
    return TaskMessageDlg(message, mkConfirmation, mbtn::YesNo, 0, details) == mres::Yes;
}

bool AskWarningQuestion(const QString& message, const QString& details)
{
    return TaskMessageDlg(message, mkWarning, mbtn::YesNo, 0, details) == mres::Yes;
}

// Installs itself during construction and keeps the replaced backend for the destructor.
ScriptedAnswers::ScriptedAnswers(std::vector<int> answers, int fallback)
    : answers_(std::move(answers))
    , fallback_(fallback)
    , previous_(SetMessageBoxBackend(this))
{
}

ScriptedAnswers::~ScriptedAnswers()
{
    // Restores the previous backend only while this object is still installed, so a backend
    // installed after it stays in place.
    if (CurrentMessageBoxBackend() == this)
        SetMessageBoxBackend(previous_);
}

int ScriptedAnswers::taskMessageDlg(const QString& message, int kind, int buttons, int seconds, const QString& details)
{
    asked_.push_back(Asked{BoxTextUnmarked(message), kind, buttons, seconds, BoxTextUnmarked(details)});
    // Example: answers {Yes} with fallback No give Yes for the first box and No for every later
    // one.
    if (next_ < answers_.size())
        return answers_[next_++];
    return fallback_;
}

ProgressBackend* SetProgressBackend(ProgressBackend* backend)
{
    ProgressBackend* previous = gProgress;
    gProgress = backend;
    return previous;
}

ProgressBackend* CurrentProgressBackend()
{
    return gProgress;
}

// Each wrapper forwards to the installed backend. Without one, setters do nothing and queries
// answer false.
void OpenProgress() { if (gProgress) gProgress->OpenProgress(); }
void CloseProgress() { if (gProgress) gProgress->CloseProgress(); }
bool ProgressIsOpen() { return gProgress && gProgress->ProgressIsOpen(); }
bool ProgressAbortRequested() { return gProgress && gProgress->ProgressAbortRequested(); }
void SetProgressCaption(const QString& text) { if (gProgress) gProgress->SetProgressCaption(text); }
void AddProgressRow(const QString& task, const QString& action) { if (gProgress) gProgress->AddProgressRow(task, action); }
void SetProgressRowText(int column, const QString& text) { if (gProgress) gProgress->SetProgressRowText(column, text); }
void StartProgressCountdown(int seconds) { if (gProgress) gProgress->StartProgressCountdown(seconds); }
void SetProgressButton(const QString& text) { if (gProgress) gProgress->SetProgressButton(text); }
void ShowProgressBar() { if (gProgress) gProgress->ShowProgressBar(); }
void SetProgressPosition(int percent) { if (gProgress) gProgress->SetProgressPosition(percent); }
void SetProgressTasks(const QString& text) { if (gProgress) gProgress->SetProgressTasks(text); }
void SetProgressRemaining(const QString& text) { if (gProgress) gProgress->SetProgressRemaining(text); }
void SetProgressThroughput(const QString& text) { if (gProgress) gProgress->SetProgressThroughput(text); }
void SetProgressBarFormat(const QString& text) { if (gProgress) gProgress->SetProgressBarFormat(text); }
void RaiseProgress() { if (gProgress) gProgress->RaiseProgress(); }

QString UiActionName(UiAction action)
{
    switch (action) {
    case UiAction::ConnectToServer: return QStringLiteral("ActionConnectToServer");
    case UiAction::DateiListeSenden: return QStringLiteral("ActionDateiListeSenden");
    case UiAction::ProjectSelector: return QStringLiteral("CBaccount");
    case UiAction::ClearLog: return QStringLiteral("ActionClearLog");
    case UiAction::ViewLog: return QStringLiteral("ActionViewLog");
    case UiAction::CopyLog: return QStringLiteral("ActionCopyLog");
    case UiAction::Save: return QStringLiteral("ActionSave");
    case UiAction::DateiListeAktualisieren: return QStringLiteral("ActionDateiListeAktualisieren");
    case UiAction::Aktualisieren: return QStringLiteral("ActionAktualisieren");
    case UiAction::NeueListeErstellen: return QStringLiteral("ActionNeueListeErstellen");
    case UiAction::StarteClient: return QStringLiteral("ActionStarteClient");
    }
    // Reached only for a value outside the enumerators, giving an empty name.
    return QString();
}

void HeadlessServices::SetActionEnabled(UiAction action, bool enabled)
{
    const QString name = UiActionName(action);
    // Removing before adding keeps at most one entry per name, so repeated calls change nothing
    // more.
    disabled.removeAll(name);
    if (!enabled)
        disabled << name;
}

bool HeadlessServices::WaitWithMessages(int ms)
{
    // The pause ends early once `abort` is set, for example by a handler that runs during the
    // pause.
    return pump::pause(ms, [this] { return abort; });
}

bool HeadlessServices::WaitWithMessagesUntil(int ms, const std::function<bool()>& done)
{
    const bool whole = pump::pause(ms, [this, &done] { return abort || done(); });
    // What the ending event posted is handled before the caller goes on,
    // as at the end of a whole pause.
    pump::processPending();
    // An early end by `done` with no abort still counts as success; only an end on abort gives
    // false.
    return whole || !abort;
}
