// The scheduler on the main window: its panel, the command that opens the
// scheduler dialog and stores the marks, the suspend switch, and the seams
// through which the automatic run loads, checks, runs and saves projects.
#include "mainwindow/MainWindow.h"
#include "transfer/TransferEngine.h"

#include "dialogs/FennoxerPlaner.h"
#include "mainwindow/ProjectCombo.h"
#include "mainwindow/SingleInstance.h"
#include "mainwindow/StartBlock.h"
#include "platform/IniFile.h"
#include "platform/Registry.h"
#include "projects/BoxText.h"
#include "projects/GeneralTools.h"
#include "projects/ProjectList.h"
#include "projects/ProjectSettings.h"
#include "transfer/PlanerRun.h"
#include "transfer/Protocol.h"

#include <QAction>
#include <QApplication>
#include <QScopeGuard>
#include <QTimer>
#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Error lines one project's round passes into the error file; the rest
// stand in its protocol only (a site whose every file failed would
// otherwise add thousands of lines at each round).
constexpr int kPlanerErrorLines = 100;

} // namespace

void TForm1::buildPlanerPanel(QWidget* panel)
{
    auto* layout = qobject_cast<QVBoxLayout*>(panel->layout());
    PlanerLabel1 = new QLabel(QStringLiteral("Zeitplaner ist aktiv"));
    PlanerLabel1->setObjectName(QStringLiteral("PlanerLabel1"));
    layout->insertWidget(0, PlanerLabel1);
    auto* form = new QFormLayout;
    auto field = [&](QLabel*& label, const char* name, const char* caption) {
        label = new QLabel;
        label->setObjectName(QLatin1String(name));
        label->setTextFormat(Qt::PlainText); // project names as they are
        form->addRow(QString::fromUtf8(caption), label);
    };
    field(edLabel, "edLabel", "Nächster Start:");
    field(PlanerWartezeit, "PlanerWartezeit", "Zeit bis Start:");
    field(edVal, "edVal", "Intervall:");
    field(PlaneredSearch, "PlaneredSearch", "Information:");
    field(PlanerleAktion, "PlanerleAktion", "Aktuelle Aktion:");
    layout->insertLayout(1, form);
    PlanercbSound = new QCheckBox(QStringLiteral("Akustische Meldungen vorübergehend abschalten"));
    PlanercbSound->setObjectName(QStringLiteral("PlanercbSound"));
    layout->addWidget(PlanercbSound);
    auto* buttons = new QHBoxLayout;
    PlanerbtnSuspend = new QPushButton(QStringLiteral("Zeitplaner vorübergehend anhalten"));
    PlanerbtnSuspend->setObjectName(QStringLiteral("PlanerbtnSuspend"));
    PlanerbtnDoIt = new QPushButton(QStringLiteral("Jetzt ausführen"));
    PlanerbtnDoIt->setObjectName(QStringLiteral("PlanerbtnDoIt"));
    buttons->addWidget(PlanerbtnSuspend);
    buttons->addWidget(PlanerbtnDoIt);
    layout->addLayout(buttons);
    lvPlanerStatus = new QTreeWidget;
    lvPlanerStatus->setObjectName(QStringLiteral("lvPlanerStatus"));
    lvPlanerStatus->setColumnCount(2);
    lvPlanerStatus->setHeaderHidden(true);
    lvPlanerStatus->setRootIsDecorated(false);
    layout->addWidget(lvPlanerStatus);
}

void TForm1::wirePlaner()
{
    planer_ = std::make_unique<TPlanerRun>(*this);
    PlanerSeams& s = planer_->seams;
    // Error lines that the open project's run wrote after its protocol was
    // saved (its session's last events) go into the error file under its
    // own name, before another project's name is written there.
    const auto passOpenProjectsErrors = [this] {
        if (!CurrentProject().isEmpty())
            protocol_->PassErrorsToErrorFile(QStringLiteral("Projekt ") + CurrentProject() + QStringLiteral(": "),
                                             kPlanerErrorLines);
    };
    s.projects = [this] {
        QStringList names;
        for (int i = 0; i < PlanerProjektListe->count(); ++i)
            names << PlanerProjektListe->item(i)->text();
        return names;
    };
    s.selectProject = [this, passOpenProjectsErrors](const QString& name) {
        passOpenProjectsErrors();
        const auto found = PlanerProjektListe->findItems(name, Qt::MatchExactly);
        if (!found.isEmpty())
            PlanerProjektListe->setCurrentItem(found.first());
        CBaccount->setCurrentIndex(CBaccount->indexOfProject(name));
    };
    s.loadProject = [this](const QString& name) {
        // The selected project; without a selection the load leaves none open.
        const QString selected = CBaccount->currentIndex() >= 0 ? CBaccount->currentText() : QString();
        const bool loaded = ReadComponentDateien(selected, false) && !CurrentProject().isEmpty();
        if (!loaded) {
            // No project folder holds this protocol: why the project was
            // skipped goes into the error file.
            const QString prefix = QStringLiteral("Projekt ") + name + QStringLiteral(": ");
            if (protocol_->PassErrorsToErrorFile(prefix) == 0)
                protocol_->AppendErrorFile(prefix + QStringLiteral("Das Projekt kann nicht geladen werden."));
        }
        return loaded;
    };
    s.projectWantsCheck = [this] { return ProjectSettingBool(project_.ProjectSettings(), "cbPruefen"); };
    s.checkForChanges = [this] { fileList_.ActionDateiListeAktualisierenExecute(); };
    s.recount = [this] { fileList_.CheckSendDelete(); };
    s.pendingJobs = [this] { return fileList_.FilesToSend + qint64(fileList_.FilesToDelete); };
    s.runJobs = [this] { RunTransfer(RunKind::Jobs, false); };
    s.clearConnectionAbort = [this] {
        if (engine)
            engine->connection().ClearLostConnectionAbort();
    };
    s.reportSkipped = [this, passOpenProjectsErrors](const QString& name) {
        passOpenProjectsErrors();
        protocol_->WriteProtokoll(QStringLiteral("!Projekt ") + name
                                  + QStringLiteral(" wurde nicht ausgeführt: die Runde des Zeitplaners wurde abgebrochen"));
        protocol_->PassErrorsToErrorFile(QStringLiteral("Projekt ") + name + QStringLiteral(": "), kPlanerErrorLines);
    };
    s.reportCut = [this](const QString& name) {
        protocol_->WriteProtokoll(QStringLiteral("!Projekt ") + name
                                  + QStringLiteral(" wurde nicht zu Ende ausgeführt: das Programm wurde während des Laufs beendet"));
    };
    s.programEnding = [this] { return appEnding_; };
    // Nobody watches these runs: every error of a project's round goes into
    // the error file too (before the protocol is written and emptied, and
    // once more for a protocol that could not be written), at most
    // kPlanerErrorLines of them per round.
    const auto passErrors = [this] {
        protocol_->PassErrorsToErrorFile(QStringLiteral("Projekt ") + CurrentProject() + QStringLiteral(": "),
                                         kPlanerErrorLines);
    };
    s.saveProject = [this, passErrors] {
        fileList_.ActionSaveExecute();
        passErrors();
        if (!protocol_->SaveProtokolls())
            passErrors();
    };
    s.passErrors = passErrors;
    s.resetRunCounters = [this] {
        fileList_.FilesSent = 0;
        protocol_->SetErrorCount(0);
        protocol_->ResetRunErrorCount();
    };
    s.filesSent = [this] { return fileList_.FilesSent; };
    s.errorCount = [this] { return protocol_->RunErrorCount(); };
    s.setUnattended = [this](bool on) {
        if (engine)
            engine->setUnattended(on);
        protocol_->SetUnattended(on || endedByScheduler_ || StartedUnattended());
    };
    s.isAbortRequested = [this] { return IsAbortRequested(); };
    s.windowShownNormal = [this] { return isVisible() && !isMinimized(); };
    s.endProgram = [this](int exitCode) {
        // The saves of the end are the round's last ones: nobody watches them either.
        endedByScheduler_ = true;
        protocol_->SetUnattended(true);
        ActionProgrammBeendenExecute(exitCode);
    };
    s.suspend = [this] {
        iNoTimePlaner->setChecked(true);
        iNoTimePlanerClick(nullptr);
    };
    s.statusRefresh = [this](const PlanerCounters& c) {
        if (!planerStatus_) {
            planerStatus_ = std::make_unique<tPlanerStatus>(lvPlanerStatus);
            PlanerStatus = planerStatus_.get();
            return; // the rows stay empty until the first round
        }
        planerStatus_->projectsRun = c.projectsRun;
        planerStatus_->errors = c.errors;
        planerStatus_->files = c.files;
        planerStatus_->Refresh();
    };
    s.showAction = [this](const QString& t) { PlanerleAktion->setText(t); };
    s.showWait = [this](const QString& t) { PlanerWartezeit->setText(t); };
    s.showInfo = [this](const QString& t) { PlaneredSearch->setText(t); };
    s.showInterval = [this](const QString& t) { edVal->setText(t); };
    s.showNextStart = [this](const QString& t) { edLabel->setText(t); };
    s.setTrayHint = [this](const QString& t) { TrayIcon1->setToolTip(PlainToolTip(t)); };
    s.showDoIt = [this](bool on) { PlanerbtnDoIt->setVisible(on); };
    s.showActiveLabel = [this](bool on) { PlanerLabel1->setVisible(on); };
    s.soundOff = [this] { return PlanercbSound->isChecked(); };

    connect(PlanerbtnSuspend, &QPushButton::clicked, this, [this] { planer_->PlanerbtnSuspendClick(); });
    connect(PlanerbtnDoIt, &QPushButton::clicked, this, [this] { planer_->PlanerbtnDoItClick(); });
    connect(PlanercbSound, &QCheckBox::clicked, this, [this](bool on) {
        planer_->PlanercbSoundClick(on);
        NoSound = on;
    });
    connect(iNoTimePlaner, &QAction::triggered, this, [this] {
        // The click has toggled the check mark already.
        iNoTimePlaner->setChecked(!iNoTimePlaner->isChecked());
        iNoTimePlanerClick(iNoTimePlaner);
    });
    QAction* open = addAction(QStringLiteral("ActionPlaner"), QStringLiteral("Zeitplaner verwalten..."), {},
                              [this] { ActionPlanerExecute(); }, QStringLiteral("Zeitplaner"));
    Zeitsteuerung1->insertAction(iNoTimePlaner, open);
}

bool TForm1::ScheduledStartArmed()
{
    // As the window decides at its start: the pause mark stored at the last
    // end ("iNoTimePlaner_Checked", which every scheduled run leaves set) is
    // not read back, so every start begins with the scheduler not paused.
    IniFile ini(SettingsFileName());
    if (!ini.load())
        return false;
    Registry& registry = Registry::currentUser();
    bool marked = false;
    for (const QString& name : registry.valueNames(kProjectListKey))
        marked = marked || registry.readString(kProjectListKey, name).compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    const PlanerRunSettings s = ReadPlanerRunSettings(ini, marked);
    return s.active && s.mode != -1;
}

void TForm1::WMScheduledStart(const QStringList& /*params*/, qint32* answer)
{
    QString why;
    if (appEnding_)
        why = QStringLiteral("FTP-Fennoxer wird gerade beendet.");
    else if (IsClientView())
        why = QStringLiteral("die Client-Ansicht ist geöffnet.");
    else if (PlanerProjektListe->count() == 0)
        why = QStringLiteral("hier sind keine Projekte für den Zeitplaner markiert.");
    if (!why.isEmpty()) {
        const QString line = QStringLiteral("!Ein geplanter Start (zweiter Programmaufruf) wurde nicht ausgeführt: ") + why;
        protocol_->WriteProtokoll(line);
        DebugOut(line);
        *answer = handover::kScheduledRefused;
        return;
    }
    *answer = handover::kScheduledTaken;
    if (handedOverRunPending_)
        return; // one round serves both starts
    handedOverRunPending_ = true;
    protocol_->WriteProtokoll(QStringLiteral("+Ein geplanter Start (zweiter Programmaufruf) wird hier ausgeführt."));
    runHandedOverStart();
}

// The round of a handed-over start runs from the event loop as soon as the
// window is free: no command, no scheduler round and no dialog under way.
void TForm1::runHandedOverStart()
{
    if (appEnding_) {
        handedOverRunPending_ = false;
        return;
    }
    if (!freeForHandedOverRound()) {
        QTimer::singleShot(500, this, [this] { runHandedOverStart(); });
        return;
    }
    QTimer::singleShot(0, this, [this] {
        if (!freeForHandedOverRound()) { // a command began in between
            runHandedOverStart();
            return;
        }
        handedOverRunPending_ = false;
        planer_->seams.setUnattended(true);
        const auto attended = qScopeGuard([this] { planer_->seams.setUnattended(false); });
        planer_->RunProjects();
    });
}

bool TForm1::freeForHandedOverRound() const
{
    return !planer_->Running() && !busy_ && !CheckRunning() && !changeGuard_ && !QApplication::activeModalWidget();
}

bool TForm1::LoadPlanerSettings()
{
    planer_->Active = false;
    planer_->PlanerMode = -1;
    const QString named = GetCommandLineProject();
    if (!named.isEmpty()) {
        const int index = CBaccount->indexOfProject(named);
        if (index >= 0)
            CBaccount->setCurrentIndex(index);
    }
    return planer_->LoadPlanerSettings(ini_, PlanerProjektListe->count() > 0);
}

void TForm1::ActionDoAutorunExecute()
{
    // The run's own sound switch follows the panel's box for its duration.
    struct Sound {
        TForm1* w;
        ~Sound() { w->NoSound = false; }
    } sound{this};
    NoSound = PlanercbSound->isChecked();
    planer_->ActionDoAutorunExecute();
}

void TForm1::ActionPlanerExecute()
{
    planer_->PlanerMode = -1;
    TfrmPlaner dialog(ini_, this);
    dialog.helpRouter = [](const QString&) { return OpenHelpFile(); };
    for (int i = 0; i < CBaccount->count(); ++i) {
        const QString name = CBaccount->itemText(i);
        dialog.AddProject(name, !PlanerProjektListe->findItems(name, Qt::MatchExactly).isEmpty());
    }
    if (dialog.ShowModal() != QDialog::Accepted)
        return;
    ClearPlanerMarks();
    PlanerProjektListe->clear();
    for (const QString& name : dialog.CheckedProjects()) {
        Registry::currentUser().writeString(kProjectListKey, name, QStringLiteral("true"));
        PlanerProjektListe->addItem(name);
    }
}

void TForm1::ClearPlanerMarks()
{
    Registry& registry = Registry::currentUser();
    if (!registry.keyExists(kProjectListKey))
        return;
    for (const QString& name : registry.valueNames(kProjectListKey))
        registry.writeString(kProjectListKey, name, QStringLiteral("false"));
}

void TForm1::iNoTimePlanerClick(QAction* sender)
{
    if (IsClientView())
        return;
    if (sender)
        iNoTimePlaner->setChecked(!iNoTimePlaner->isChecked());
    if (!LoadPlanerSettings())
        iNoTimePlaner->setChecked(false);
    if (iNoTimePlaner->isChecked()) {
        planer_->Active = false;
        AutorunPending = false;
    } else if (LoadPlanerSettings()) {
        AutorunPending = true;
    }
}
