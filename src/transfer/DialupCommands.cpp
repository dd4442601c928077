/*
 * Keeps one TRAS object for the open project's dial-up settings and drives dialling and hanging up
 * through it. LoadProject makes, keeps or drops that object; connectStep dials after an optional
 * pause while a dial window shows the states RASStateChanged reports. The shared flags tie the
 * calls together: connecting_ blocks refreshes, ticks and a second dial while a dial runs,
 * DialupEntry names the line that is up (empty for none), and modemOffEnabled_ marks a line whose
 * automatic hang-up is pending.
 */
#include "transfer/DialupCommands.h"

#include "projects/BoxText.h"
#include "projects/Project.h"
#include "projects/ProjectSettings.h"
#include "projects/UiServices.h"
#include "transfer/EstTimer.h"
#include "transfer/Protocol.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QThread>

#include <algorithm>
#include <cmath>

DialupCommands::DialupCommands(Project& project, Protocol& protocol, MainServices* services, PppSetup setup)
    : project_(project), protocol_(protocol), services_(services), setup_(std::move(setup))
{
    // The object and its entry match the project's settings from the start.
    LoadProject();
}

DialupCommands::~DialupCommands()
{
    // A line the program leaves up stays up.
    if (ras_)
        ras_->DetachConnection();
}

bool DialupCommands::Available() const
{
    return !setup_.programPath().isEmpty();
}

QStringList DialupCommands::SystemEntries() const
{
    // A separate probe lists the entries without touching the entry, credentials or line of ras_.
    TRAS probe(setup_);
    probe.EnumEntries();
    return probe.Entries();
}

bool DialupCommands::makeObject()
{
    auto ras = std::make_unique<TRAS>(setup_);
    // No object when the dial-up service is missing, the entries cannot be listed or there are
    // none.
    if (!ras->CheckRasAvailable() || ras->EnumEntries() != 0 || ras->Entries().isEmpty())
        return false;
    // Tied to the object itself as context, so the connection ends when ras_ is reset.
    QObject::connect(ras.get(), &TRAS::OnStateChanged, ras.get(), [this] { RASStateChanged(); });
    ras_ = std::move(ras);
    return true;
}

void DialupCommands::dropObject()
{
    if (!ras_)
        return;
    // A line whose automatic hang-up is pending is hung up with the object
    // that holds it; any other line stays up.
    ActionModemOffExecute();
    ras_->DetachConnection();
    ras_.reset();
}

void DialupCommands::LoadProject()
{
    // One object serves every project that dials up: a line it holds stays
    // held (and its automatic hang-up pending) from project to project.
    const DialupSettings& d = project_.Dialup();
    // Three cases: dial-up off drops the object, no object yet makes one, and an object whose
    // entries can no longer be listed is dropped.
    if (!d.use)
        dropObject();
    else if (!ras_)
        makeObject();
    else if (ras_->EnumEntries() != 0 || ras_->Entries().isEmpty())
        dropObject();
    if (ras_) {
        // matchEntry may give an empty name, and then connectStep dials nothing.
        ras_->EntryName = d.matchEntry(ras_->Entries());
        ras_->UserName = d.user;
        ras_->Password = d.password;
    }
    if (Ui)
        Ui->showDialupObject(ras_ != nullptr);
    if (!ras_) {
        DialupEntry.clear();
        return;
    }
    RefreshDialupEntry();
    RASStateChanged();
}

void DialupCommands::RefreshDialupEntry()
{
    if (!ras_)
        return;
    // During a dial DialupEntry already holds the dialled entry, which a listing of lines must not
    // overwrite.
    if (connecting_)
        return;
    ras_->EnumConnections();
    DialupEntry = ras_->NumConns > 0 ? ras_->CurConnName : QString();
}

void DialupCommands::Tick()
{
    // Polled; a dial in progress reports its own states.
    if (!ras_ || connecting_)
        return;
    RefreshDialupEntry();
    RASStateChanged();
}

bool DialupCommands::wait(int ms)
{
    if (services_)
        return services_->WaitWithMessages(ms);
    // Without services this always returns true, so only services_ can end a wait with a cancel.
    QCoreApplication::processEvents(QEventLoop::AllEvents, ms);
    QThread::msleep(quint32(ms));
    return true;
}

void DialupCommands::ActionModemConnectExecute()
{
    // The pause in seconds and whether the line hangs up automatically come from the project
    // settings.
    connectStep(ProjectSettingInt(project_.ProjectSettings(), "dpause"),
                ProjectSettingBool(project_.ProjectSettings(), "adis"));
}

void DialupCommands::TestDial(const QString& entry, const QString& user, const QString& password, int pause)
{
    // Cleared first so that every early return reports not ready.
    DialupReady = false;
    if (connecting_)
        return;
    if (!ras_ && !makeObject())
        return;
    // The test's entry and credentials apply only while this object holds no line of its own.
    if (ras_->RASConn == 0) {
        ras_->EntryName = ras_->Entries().contains(entry) ? entry : QString();
        ras_->UserName = user.trimmed();
        ras_->Password = password;
    }
    // The pause is limited to 0–30 seconds (45 becomes 30), and a test never hangs up
    // automatically.
    connectStep(std::clamp(pause, 0, 30), false);
    // The open project's entry and credentials again; the line stays up.
    const bool ready = DialupReady;
    LoadProject();
    DialupReady = ready;
}

void DialupCommands::connectStep(int pause, bool autoHangUp)
{
    // A connect while a dial is under way waits for nothing: not ready.
    DialupReady = false;
    if (connecting_)
        return;
    // Ready without dialling when a line is already up, or when there is no object or no entry to
    // dial.
    DialupReady = true;
    RefreshDialupEntry();
    if (!DialupEntry.isEmpty() || !ras_ || ras_->EntryName.isEmpty())
        return;
    DialupReady = false;

    // A missing user name or password is asked for; still empty, no dial.
    auto given = [this](QString& value, const QString& caption, const QString& prompt, bool masked) {
        if (value.isEmpty() && Ui)
            value = Ui->askText(caption, prompt, masked).trimmed();
        return !value.isEmpty();
    };
    if (!given(ras_->UserName, QStringLiteral("Benutzername für die Modemverbindung"),
               QStringLiteral("Bitte Benutzername angeben"), false)
        || !given(ras_->Password, QStringLiteral("Passwort für die Modemverbindung"),
                  QStringLiteral("Bitte Passwort angeben"), true))
        return;

    DialupCancel = false;
    connecting_ = true;
    if (EstTimer)
        EstTimer->SetEnabled(false);
    DialupEntry = ras_->EntryName;

    // The window gets DialupCancel by reference, so its cancel button ends the pause and the dial.
    std::unique_ptr<DialupView> window = Ui ? Ui->createDialWindow(DialupCancel) : nullptr;
    view_ = window.get();
    // Clears the window and connecting_ on every return, including the one for missing
    // credentials.
    const auto closeWindow = qScopeGuard([this, &window] {
        view_ = nullptr;
        window.reset();
        connecting_ = false;
    });
    if (view_) {
        view_->setEntry(ras_->EntryName);
        view_->clearLines();
        view_->setStatus(DialupEntry);
        view_->resetDialNow();
    }
    QElapsedTimer tick;
    tick.start();
    // With no pause the deadline stays 0 and the waiting loop is skipped.
    qint64 deadline = 0;
    if (pause > 0) {
        deadline = qint64(pause) * 1000;
        if (view_)
            view_->addLine(QStringLiteral("Warte ") + QString::number(pause) + QStringLiteral(" Sekunden"));
    }
    if (view_)
        view_->showWindow();
    while (tick.elapsed() < deadline) {
        if (!wait(50))
            DialupCancel = true; // the window's stop ends the dial like "Abbrechen"
        if (DialupCancel || (view_ && view_->dialNow()))
            break;
        // Whole seconds left, rounded: 2400 ms left shows 2.
        const int left = int(std::lround(double(deadline - tick.elapsed()) / 1000.0));
        if (view_)
            view_->setCountdown(std::max(left, 0));
    }

    if (!DialupCancel) {
        if (view_)
            view_->addLine(QStringLiteral("Starte Anwahl"));
        if (ras_->Connect() != 0) {
            protocol_.WriteProtokoll(QStringLiteral("# DFÜ : ") + ras_->StatusStr);
            DialupEntry.clear();
            if (EstTimer)
                EstTimer->SetEnabled(true);
            if (services_)
                services_->PlayErrorSound();
        } else {
            // The wait has a time-out: a line that never comes up ends here.
            QElapsedTimer dialled;
            dialled.start();
            // Checked every 50 ms while ConnectState stays below 600; with timeoutSeconds 60 the
            // dial fails as timed out after 60000 ms.
            while (ras_->ConnectState < 600 && !DialupCancel) {
                if (dialled.elapsed() >= qint64(setup_.timeoutSeconds) * 1000) {
                    ras_->Fail(raserror::TimedOut);
                    break;
                }
                if (!wait(50))
                    DialupCancel = true;
            }
        }
    }
    // Closed here, before the results are handled, so RASStateChanged below no longer writes lines
    // as dial states.
    window.reset();
    view_ = nullptr;
    connecting_ = false;

    if (DialupCancel) {
        DialupEntry.clear();
        ras_->HangUp();
        protocol_.WriteProtokoll(QStringLiteral("# DFÜ-Status : Anwahl abgebrochen durch Anwender"));
    }
    if (EstTimer)
        EstTimer->SetEnabled(true);
    // Only a connected dial that the user did not cancel arms the automatic hang-up, and only when
    // asked to.
    if (ras_->ConnectState == rasstate::Connected && !DialupCancel) {
        DialupReady = true;
        if (autoHangUp)
            setModemOffEnabled(true);
        RASStateChanged();
        return;
    }
    // A dial that did not connect leaves no pppd behind.
    if (ras_->RASConn != 0)
        ras_->HangUp();
    DialupEntry.clear();
    RASStateChanged();
}

void DialupCommands::setModemOffEnabled(bool enabled)
{
    modemOffEnabled_ = enabled;
    if (Ui)
        Ui->modemOffEnabled(enabled);
}

void DialupCommands::ActionModemOffExecute()
{
    // A single hang-up: the flag is cleared before the line is hung up.
    if (!modemOffEnabled_)
        return;
    setModemOffEnabled(false);
    if (!ras_)
        return;
    ras_->HangUp();
    DialupEntry.clear();
    protocol_.WriteProtokoll(QStringLiteral("# DFÜ-Status : Verbindung beendet durch ftp-Fennoxer"));
    RASStateChanged();
}

void DialupCommands::ActionModemOffButtonExecute()
{
    if (!ras_ || connecting_)
        return;
    RefreshDialupEntry();
    // No line is up after the refresh: only the shown state is updated.
    if (ras_->NumConns == 0) {
        RASStateChanged();
        return;
    }
    if (!AskConfirmation(QStringLiteral("Verbindung ") + BoxName(DialupEntry) + QStringLiteral("\n")
                         + QStringLiteral("Soll die Modem-Verbindung getrennt werden ?")))
        return;
    // Pending events run before and after the server session ends, ahead of the hang-up.
    wait(0);
    if (Ui)
        Ui->endServerSession();
    wait(1);
    // The line this object dialled, else the first line that is up (taken
    // over from the list, whoever brought it up).
    quint32 result = 0;
    // When this object holds no line, a line from the list is taken over first; a nonzero status
    // skips HangUp and is logged as an error.
    if (ras_->RASConn == 0)
        result = ras_->GetConnectStatus(0);
    if (result == 0)
        result = ras_->HangUp();
    // The pending automatic hang-up ends whether or not the hang-up worked.
    setModemOffEnabled(false);
    if (result == 0) {
        DialupEntry.clear();
        protocol_.WriteProtokoll(QStringLiteral("# DFÜ-Status : Verbindung beendet durch Anwender"));
    } else {
        protocol_.WriteProtokoll(QStringLiteral("# DFÜ : ") + ras_->StatusStr);
        if (services_)
            services_->PlayErrorSound();
    }
    if (services_)
        services_->SetViewMode(0);
    RASStateChanged();
}

void DialupCommands::ProgramEnd()
{
    // Dropping the object hangs up only a line whose automatic hang-up is pending.
    dropObject();
}

void DialupCommands::RASStateChanged()
{
    if (!ras_)
        return;
    if (Ui)
        Ui->showLineState(!DialupEntry.isEmpty());
    // The states of a dial (the dial window is up meanwhile).
    if (connecting_) {
        // While a dial runs, each state goes to the protocol and to the dial window.
        protocol_.WriteProtokoll(QStringLiteral("# DFÜ : ") + ras_->StatusStr);
        if (view_)
            view_->addLine(ras_->StatusStr);
    }
}
