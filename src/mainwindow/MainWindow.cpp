#include "mainwindow/MainWindow.h"
#include "mainwindow/ClientCommands.h"
#include "mainwindow/DialupLink.h"
#include "mainwindow/EndSignals.h"

#include "transfer/TransferEngine.h"

#include "mainwindow/PowerNotice.h"
#include "mainwindow/StartBlock.h"
#include "uikit/SoundPlayer.h"
#include "platform/Shell.h"
#include "platform/Registry.h"
#include "projects/BuildInfo.h"
#include "projects/Folders.h"
#include "projects/GeneralTools.h"
#include "transfer/DialupCommands.h"
#include "transfer/EstTimer.h"
#include "transfer/PlanerRun.h"
#include "dialogs/FennoxerPlaner.h"
#include "transfer/Protocol.h"
#include "transfer/TrustStores.h"
#include "dialogs/InputDialogs.h"
#include "dialogs/PingThreads.h"
#include "uikit/ProgressWindow.h"
#include "uikit/VistaFont.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include "mainwindow/ProjectCombo.h"
#include "projects/BoxText.h"
#include <QScreen>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <QWindow>

#include <algorithm>

QPointer<TForm1> Form1;

namespace {

const QString kInstPathKey = QStringLiteral("Software\\ftp-fennoxer");

const QString kSettingsWriteError = QStringLiteral(
    "FTP-Fennoxer kann seine Konfigurations-Datei nicht aktualisieren! Stellen Sie sicher, dass die Dateien im "
    "Programmordner nicht schreibgeschützt sind.\r\rDas Programm benötig das Recht in seinem eigenen Ordner und "
    "seinen Unterordnern Dateien erstellen zu können.\r\rDies bedeutet nicht, dass das Programm nur als "
    "Administrator ausgeführt werden kann!\r\rVergeben Sie bitte die Rechte entsprechend oder wenden Sie sich an "
    "den Administrator!");

// Deletes the plain files directly in the folder; subfolders, hidden files
// and files that cannot be deleted stay.
void emptyTempFolder(const QString& folder)
{
    QDirIterator it(folder, QDir::Files | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        if (!it.fileName().startsWith(QLatin1Char('.')))
            QFile::remove(it.filePath());
    }
}

} // namespace

TForm1::TForm1(QStringList params, QWidget* parent)
    : QMainWindow(parent), params_(std::move(params)), trustStores_(std::make_unique<TrustStores>(GetCommonDataFolder()))
{
    setObjectName(QStringLiteral("Form1"));
    protocol_ = new Protocol(this, this);
    soundPlayer = new SoundPlayer(this);
    const SoundFiles sounds = DefaultSoundFiles();
    ErrorSoundFile = sounds.ErrorSoundFile;
    OkSoundFile = sounds.OkSoundFile;
    archives_.SetProtokollWriter([this](const QString& line) { protocol_->WriteProtokoll(line); });
    archives_.SetSaveFailureWriter([this](const QString& text) { protocol_->WriteSaveFailure(text); });
    protocol_->SetUnattended(StartedUnattended());
    buildActions();
    buildWidgets();
    JoinClientCommands(*this);
    linkServerTree();
    wirePlaner();
    setStartIcons();
    Form1 = this;
}

QIcon TForm1::standardIcon(QStyle::StandardPixmap kind)
{
    auto found = standardIcons_.find(int(kind));
    if (found == standardIcons_.end())
        found = standardIcons_.insert(int(kind), style()->standardIcon(kind));
    return found.value();
}

void TForm1::setStartIcons()
{
    // The icons the window shows at start, set once its widgets stand: the
    // first icon read loads the image-format plugins, which the start block
    // loads in the background meanwhile.
    action(QStringLiteral("ActionDateiListeSenden"))->setIcon(standardIcon(QStyle::SP_ArrowUp));
    action(QStringLiteral("ActionAktualisieren"))->setIcon(standardIcon(QStyle::SP_BrowserReload));
    const QIcon server = standardIcon(QStyle::SP_DriveNetIcon);
    ToolButton8->setIcon(server);
    action(QStringLiteral("ActionStarteClient"))->setIcon(server);
    TrayIcon1->setIcon(server);
}

TForm1::~TForm1()
{
    FormDestroy();
    // A window still shown is hidden while its members live: the base
    // destructor's close would otherwise lay out the views on the file list
    // and the other members after they are gone.
    hide();
    SetProgressBackend(nullptr);
}

void TForm1::SetEngine(TransferEngine* transferEngine)
{
    engine = transferEngine;
    SetActionEnabled(QStringLiteral("ActionDateiListeSenden"), engine != nullptr);
}

void TForm1::RunTransfer(RunKind kind, bool attended)
{
    RunRequest request;
    request.kind = kind;
    request.attended = attended;
    runEngine(request);
}

bool TForm1::UploadSingleFile(const QString& localFile, const QString& serverPath)
{
    RunRequest request;
    request.kind = RunKind::SingleUpload;
    request.localFile = localFile;
    request.serverPath = serverPath;
    return runEngine(request).fileSent;
}

RunResult TForm1::runEngine(const RunRequest& request)
{
    RunResult result;
    if (!engine)
        return result;
    // The transfer-mode menu of the window decides the run's type choice.
    Connection& c = engine->connection();
    c.itb11Checked = itb11 && itb11->isChecked();
    c.itb12Checked = itb12 && itb12->isChecked();
    c.itb13Checked = !c.itb11Checked && !c.itb12Checked;
    const auto finished = connect(engine, &TransferEngine::runFinished, this, [&result](const RunResult& r) { result = r; });
    engine->run(request);
    disconnect(finished);
    // What an attended run changed in the list (files sent, deleted,
    // downloaded) is on disk at once, not only when the program ends; the
    // scheduler saves after its own runs.
    if (request.attended)
        saveChangedFileList();
    return result;
}

QString TForm1::SettingsFileName()
{
    return ProgramFolder() + QLatin1String(EXE_FILENAME) + QStringLiteral(".ini");
}

bool TForm1::FormCreate()
{
    DebugOut(QStringLiteral("FormCreate"));
    viewMode_ = -1;
    SetViewMode(0);
    msEstTimer1 = new TmsEstTimer(this);
    msEstTimer1->OnDisplayEstTime = [this](TmsEstTimer*, const QString& s, const QString&) {
        msEstTimer1DisplayEstTime(s);
    };
    if (!LoadWindowSettings())
        return false;
    GetSoundFiles();
    iDesktopLink->setChecked(shell::shortcutExists(shell::ShortcutPlace::Desktop, QStringLiteral("ftp-fennoxer")));
    iStartmenuLink->setChecked(shell::shortcutExists(shell::ShortcutPlace::StartMenu, QStringLiteral("ftp-fennoxer")));
    setWindowTitle(QStringLiteral("FTP-Fennoxer %1 BETA Build %2")
                       .arg(GetFileVersionText(3), QLatin1String(BUILD_NUMBER)));
    PlanerProjektListe->clear();
    protocol_->ActionClearLogExecute();
    prepareFolders();
    moveOldHostKeys();
    installHelp();
    AutorunPending = false;
    ClearStatusBar();
    if (itb11->isChecked())
        protocol_->WriteProtokoll(QStringLiteral("_! ACHTUNG ! Sie haben den Transfermodus ASCII gewählt"));
    FillProjectList();
    // The menu item that opens the program folder names it in its hint.
    if (auto* prgPath = findChild<QAction*>(QStringLiteral("iPrgPath"))) {
        const QString folder = ProgramFolder();
        const QString hint = folder.contains(QLatin1Char(' ')) ? QLatin1Char('"') + folder + QLatin1Char('"') : folder;
        prgPath->setStatusTip(hint);
        prgPath->setToolTip(PlainToolTip(hint));
    }
    ProcessMessages();
    created_ = true;
    if (CBaccount->count() == 0 && projectManager)
        ActionProjektVerwaltungExecute(true);
    // Idle handling: the first pass runs once the loop runs.
    idleTimer_->start();
    msEstTimer1->SetEnabled(true);
    return true;
}

void TForm1::prepareFolders()
{
    const QString temp = ProgramFolder() + QStringLiteral("temp");
    emptyTempFolder(temp);
    EnsureFolderExists(temp);
    EnsureFolderExists(GetConfigFolder());
}

// Host keys that earlier versions kept in the program's configuration
// folder go into the program's store, before the project manager or a run
// can use it.
void TForm1::moveOldHostKeys()
{
    QString error;
    if (trustStores_->moveOldHostKeys(GetConfigFolder() + QStringLiteral("known_hosts"), &error))
        return;
    // Said on screen and in the error file: no project holds the protocol yet.
    const QString text = QStringLiteral("Bekannte SSH-Schlüssel konnten nicht übernommen werden: ") + error;
    protocol_->WriteProtokoll(QStringLiteral("! ") + text);
    protocol_->AppendErrorFile(text);
}

void TForm1::installHelp()
{
    // With the help file in the program folder, F1 without Ctrl or Shift
    // opens it from every window of the program; without it, F1 reaches the
    // help item only in the main window.
    if (HelpFileExists())
        HilfezumProgramm1->setShortcutContext(Qt::ApplicationShortcut);
}

bool TForm1::LoadWindowSettings()
{
    ApplyVistaFont(this);
    ini_ = IniFile(SettingsFileName());
    // A file that cannot be read (also one that is no regular file or is
    // too large) ends the start and stays as it is.
    if (!ini_.load()) {
        ReportUnusableSettings(ini_.errorString());
        return false;
    }
    settings_.Read(ini_);
    // The write probe: the unchanged file written back at once.
    if (!ini_.updateFile()) {
        reportSettingsWriteFailure();
        return false;
    }
    applySettingsToMenu();
    applyBounds();
    return true;
}

void TForm1::showSettingsWriteError()
{
    ShowErrorMessage(kSettingsWriteError, BoxName(ini_.errorString()));
    DebugOut(QStringLiteral("MemIni Error"));
}

void TForm1::reportSettingsWriteFailure()
{
    const QString line = QStringLiteral("! ") + ini_.errorString();
    DebugOut(QStringLiteral("Settings file not written: ") + ini_.errorString());
    protocol_->AppendErrorFile(line);
    // A scheduled run waits for nobody; a start for a test or a script
    // shows the box on the error output.
    const bool scheduled = endedByScheduler_ || (!appEnding_ && ScheduledStartArmed());
    if (!StartedUnattended() && scheduled)
        Protocol::WriteErrorOutput(line);
    else
        showSettingsWriteError();
}

void TForm1::saveAtEnd()
{
    protocol_->TakeSaveFailures(); // said where they happened
    // What cannot be saved now is lost with the program.
    protocol_->SetEnding(true);
    const QString prefix = QStringLiteral("Projekt ") + CurrentProject() + QStringLiteral(": ");
    const bool unattended = protocol_->Unattended();
    saveChangedFileList();
    // A run without a user: its errors stand in the error file too, as a
    // scheduler's round passes them.
    if (unattended && !CurrentProject().isEmpty())
        protocol_->PassErrorsToErrorFile(prefix);
    // A protocol that cannot be written is lost with the program: its
    // errors go into the error file.
    if (!protocol_->SaveProtokolls() && !CurrentProject().isEmpty())
        protocol_->PassErrorsToErrorFile(prefix);
    const QStringList failed = protocol_->TakeSaveFailures();
    if (!failed.isEmpty() && !unattended)
        ShowErrorMessage(BoxName(failed.join(QStringLiteral("\r\r"))));
    takeSettingsFromWindow();
    settings_.Write(ini_);
    if (!ini_.updateFileIfChanged())
        reportSettingsWriteFailure();
}

void TForm1::applySettingsToMenu()
{
    iHint->setChecked(settings_.ShowHint);
    Folgen1->setChecked(settings_.Folgen1);
    itb11->setChecked(settings_.Itb11);
    itb12->setChecked(settings_.Itb12 && !settings_.Itb11);
    itb13->setChecked(!itb11->isChecked() && !itb12->isChecked());
    iMinToTray->setChecked(settings_.MinToTray);
    iMinimiertStarten->setChecked(settings_.Minimize);
    iDontReadProjekt->setChecked(settings_.DontReadProjekt);
    iNoTimePlaner->setChecked(false);
    // The scheduler panel's sound box shows the stored state (sounds still
    // start switched on until it is clicked).
    if (auto* box = findChild<QCheckBox*>(QStringLiteral("PlanercbSound")))
        box->setChecked(settings_.PlanerNoSound);
    PaneRatio = settings_.ClientWinRatio;
    RememberedProject = settings_.LastAccount;
    fileList_.FileListGrouping = settings_.GroupMode >= -1 && settings_.GroupMode <= 2 ? settings_.GroupMode : -1;
    fitToScreen();
    if (QAction* follow = action(QStringLiteral("ActionFollowMe")))
        follow->setEnabled(Folgen1->isChecked());
}

void TForm1::applyBounds()
{
    if (settings_.Bounds.isEmpty())
        return;
    const WindowBounds b = ParseBounds(settings_.Bounds);
    if (b.state == 2) {
        setWindowState(windowState() | Qt::WindowMaximized);
        return;
    }
    const QRect current = geometry();
    setGeometry(b.left.value_or(current.left()), b.top.value_or(current.top()), b.width.value_or(current.width()),
                b.height.value_or(current.height()));
}

void TForm1::takeSettingsFromWindow()
{
    const QRect g = normalGeometry().isValid() ? normalGeometry() : geometry();
    const int state = isMaximized() ? 2 : (isMinimized() ? 1 : 0);
    settings_.Bounds = FormatBounds(g.left(), g.top(), g.width(), g.height(), state);
    settings_.ShowHint = iHint->isChecked();
    settings_.Folgen1 = Folgen1->isChecked();
    settings_.Itb11 = itb11->isChecked();
    settings_.Itb12 = itb12->isChecked();
    settings_.Minimize = iMinimiertStarten->isChecked();
    settings_.MinToTray = iMinToTray->isChecked();
    settings_.NoTimePlaner = iNoTimePlaner->isChecked();
    settings_.DontReadProjekt = iDontReadProjekt->isChecked();
    settings_.ClientWinRatio = PaneRatio;
    settings_.LastAccount = CurrentProject();
    settings_.GroupMode = fileList_.FileListGrouping;
    if (auto* box = findChild<QCheckBox*>(QStringLiteral("PlanercbSound")))
        settings_.PlanerNoSound = box->isChecked();
    // MinHeight and MinWidth stay as read: the screen of this run may
    // have lowered the window's minimum.
    settings_.Panel2Width = Panel2->width();
}

void TForm1::FormDestroy()
{
    if (!created_ || destroyed_)
        return;
    destroyed_ = true;
    DebugOut(QStringLiteral("FormDestroy"));
    idleTimer_->stop();
    if (engine)
        engine->cancel();
    // A line whose automatic hang-up is still pending (a two-pane client
    // session that dialled) is hung up; any other line stays up.
    if (DialupCommands* dialup = WindowDialupCommands(*this))
        dialup->ProgramEnd();
    saveAtEnd();
    Registry::currentUser().writeString(kInstPathKey, QStringLiteral("InstPath"), StripTrailingSlash(ProgramFolder()));
    if (msEstTimer1)
        msEstTimer1->SetEnabled(false);
    ClearRememberedAnswers();
    StopAllPingThreads(); // the DNS tool's echo threads end here
}

// ---------------------------------------------------------------- window events

void TForm1::closeEvent(QCloseEvent* event)
{
    // Closing the main window ends the program.
    event->accept();
    hide();
    appEnding_ = true;
    EndMainLoop();
}

void TForm1::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!mainWindowShown_ && windowHandle())
        connect(windowHandle(), &QWindow::screenChanged, this, [this] { fitToScreen(); });
    fitToScreen();
    layoutProtocolPanel();
    mainWindowShown_ = true;
    planer_->MainWindowShown = true;
    if (ProgressIsOpen())
        RaiseProgress();
}

void TForm1::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    layoutProtocolPanel();
    StatusBarResize();
    hdAutoResize();
}

