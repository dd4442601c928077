#include "mainwindow/StartBlock.h"

#include "mainwindow/EditorLink.h"
#include "mainwindow/EngineWiring.h"

#include "dialogs/ModalAnswers.h"
#include "mainwindow/EndSignals.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/ProjectManagerLink.h"
#include "mainwindow/SingleInstance.h"
#include "platform/IniFile.h"
#include "platform/Registry.h"
#include "platform/RegularFile.h"
#include "platform/SafeFile.h"
#include "platform/Shell.h"
#include "projects/BoxText.h"
#include "projects/ConfigBackup.h"
#include "projects/Folders.h"
#include "projects/GeneralTools.h"
#include "projects/ProjectArchives.h"
#include "projects/ProjectList.h"
#include "projects/UiServices.h"
#include "transfer/PlanerRun.h"
#include "transfer/Protocol.h"
#include "transfer/TrustStores.h"
#include "uikit/MessageBoxes.h"
#include "uikit/PaintPacer.h"
#include "uikit/ProgressWindow.h"
#include "uikit/QuestionsInView.h"
#include "uikit/ScreenFit.h"
#include "uikit/UiTools.h"

#include <QApplication>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTimer>

#include <openssl/rand.h>

#include <memory>
#include <thread>

namespace {

const QString kUpdater = QStringLiteral("SelfUpgr.exe");
const QString kTitle = QStringLiteral("ftp - fennoxer");

QStringList parameters(int argc, char** argv)
{
    QStringList params;
    for (int i = 1; i < argc; ++i)
        params << QString::fromLocal8Bit(argv[i]);
    return params;
}

// What a run killed while it wrote a file left: the temporary files of the
// settings, the registry, the stores and every project's files (protocol,
// journal, archives), and the archives written but never put in place;
// and the scratch folder of a restore that did not end. Only this instance
// writes there now (it holds the single-instance lock and has saved
// nothing yet), so a temporary file that no write holds locked is a
// leftover however young it is: the next start may follow the kill at
// once.
void removeStaleTemporaryFiles()
{
    RemoveUnlockedTemporaryFiles(ProgramFolder(), 2);
    ProjectArchives::RemoveUnplacedArchives(GetConfigFolder());
    RemoveRestoreLeftovers(ProgramFolder());
    RemoveUnlockedTemporaryFiles(QFileInfo(Registry::defaultFilePath()).absolutePath());
    RemoveUnlockedTemporaryFiles(GetCommonDataFolder(), 1);
}

// The window opens the project it had open last; a rename that is
// completed at the start takes that mark along.
void rememberRenamedProject(const QString& from, const QString& to)
{
    IniFile ini(TForm1::SettingsFileName());
    const QString section = QStringLiteral("Form1");
    const QString key = QStringLiteral("LastAccount");
    if (ini.load() && ini.readString(section, key).trimmed().compare(from, Qt::CaseInsensitive) == 0) {
        ini.writeString(section, key, to);
        ini.updateFile();
    }
}

// A project rename that a crash cut off is completed or undone before any
// project is read, so that the project opens under one of its names.
void settleInterruptedRename()
{
    const RenameRepair repair = SettleInterruptedRename(Registry::currentUser());
    if (!repair.found)
        return;
    if (!repair.error.isEmpty()) {
        const QString text = repair.from.isEmpty()
                                 ? QStringLiteral("! ") + repair.error
                                 : QStringLiteral("! Die unterbrochene Umbenennung des Projekts ") + repair.from +
                                       QStringLiteral(" in ") + repair.to +
                                       QStringLiteral(" kann nicht zu Ende gebracht werden: ") + repair.error;
        DebugOut(text);
        Protocol::AppendErrorFile(QDateTime::currentDateTime(), text);
        if (!StartedUnattended() && !TForm1::ScheduledStartArmed())
            ShowErrorMessage(BoxName(text.mid(2)));
        return;
    }
    if (!repair.notice.isEmpty()) {
        // One line of this start; the note that stays is named again at
        // the next one.
        DebugOut(repair.notice);
        Protocol::AppendErrorFile(QDateTime::currentDateTime(), repair.notice);
        return;
    }
    if (repair.completed)
        DebugOut(QStringLiteral("Unterbrochene Umbenennung des Projekts ") + repair.from + QStringLiteral(" in ") +
                 repair.to + QStringLiteral(" abgeschlossen"));
    else if (!repair.from.isEmpty())
        DebugOut(QStringLiteral("Unterbrochene Umbenennung des Projekts ") + repair.from + QStringLiteral(" in ") +
                 repair.to + QStringLiteral(" zurückgenommen"));
    if (repair.completed)
        rememberRenamedProject(repair.from, repair.to);
}

// The settings file and the registry file, read whole before anything
// else: false (said, exit code 3) when one of them is no regular file, is
// larger than the bound or cannot be read.
bool settingsFilesUsable()
{
    QString problem = OwnFileProblem(TForm1::SettingsFileName());
    if (problem.isEmpty())
        problem = Registry::currentUser().fileProblem();
    if (problem.isEmpty())
        return true;
    ReportUnusableSettings(problem);
    return false;
}

// The stores of known certificates and host keys, read when a project
// connects, and the error file, which is only appended to: one that cannot
// be used is named at the start (a scheduled start leaves it to the
// protocol of the project that needs it). The program goes on; such a
// file is neither read nor written.
void nameUnusableFiles()
{
    TrustStores stores(GetCommonDataFolder());
    QStringList problems{stores.certificates().fileProblem(), stores.hostKeys().fileProblem()};
    const QFileInfo errorFile(Protocol::ErrorFileName());
    if (errorFile.exists() && !errorFile.isFile())
        problems << OwnFileProblem(errorFile.filePath()) + QStringLiteral(" Fehler werden dort nicht eingetragen.");
    problems.removeAll(QString());
    if (problems.isEmpty())
        return;
    for (const QString& problem : problems)
        DebugOut(problem);
    if (!TForm1::ScheduledStartArmed())
        ShowErrorMessage(BoxName(problems.join(QLatin1Char('\r'))));
}

// A start that would run the scheduler while another instance runs: that
// instance runs the projects, or this start says that nothing ran.
int handOverScheduledStart(const QStringList& params)
{
    const qint32 answer = SingleInstance::SendScheduledStart(params);
    if (answer == handover::kScheduledTaken) {
        DebugOut(QStringLiteral("Geplanter Start an die laufende Instanz übergeben"));
        return 0;
    }
    const QString text = QStringLiteral("! Geplanter Start nicht ausgeführt: ")
                         + (answer == handover::kScheduledRefused
                                ? QStringLiteral("die laufende Instanz von FTP-Fennoxer kann ihn jetzt nicht ausführen (ihr Protokoll nennt den Grund)")
                                : QStringLiteral("die laufende Instanz von FTP-Fennoxer antwortet nicht"));
    DebugOut(text);
    Protocol::AppendErrorFile(QDateTime::currentDateTime(), text);
    return kExitScheduledStartNotRun;
}

// The lock that keeps a second instance from running the same program
// folder cannot be used: rather than run beside another instance, the
// start ends, with a "!" line in the error file and (a start by hand) a
// box, both saying why and what the user can do; a scheduled start waits
// for nobody.
int endWithUnusableLock(const QString& problem, const QString& remedy)
{
    const QString head =
        QStringLiteral("FTP-Fennoxer kann nicht sicherstellen, dass es nur einmal läuft, und wird beendet.");
    const QString line = head + QLatin1Char(' ') + problem + QLatin1Char(' ') + remedy;
    DebugOut(line);
    Protocol::AppendErrorFile(QDateTime::currentDateTime(), QStringLiteral("! ") + line);
    const QString box = head + QStringLiteral("\r\r") + BoxName(problem) + QStringLiteral("\r\r") + remedy;
    if (StartedUnattended()) {
        ShowErrorMessage(box); // to the error output
    } else if (!TForm1::ScheduledStartArmed()) {
        InstallQtGermanTexts();
        InstallMessageBoxes();
        ShowErrorMessage(box);
    }
    return kExitLockUnusable;
}

// Set-up that the program needs later, done beside the window's
// construction:
// - the image-format plugins: the first icon the window reads (the menu
//   bar's own, then the toolbar's) loads every plugin and its libraries;
//   when the window needs them before the load is done, it waits for it;
// - the crypto library's random generator, which the first file-list save
//   needs for its archive's encryption header: its first use reads the
//   library's configuration and seeds the generator, which would otherwise
//   happen inside that save.
class StartWarmUp {
public:
    StartWarmUp()
        : thread_([] {
              QImageReader::supportedImageFormats();
              unsigned char byte = 0;
              RAND_bytes(&byte, 1);
          })
    {
    }

private:
    std::jthread thread_;
};

// A signal ends the program from any state (a run, its "Beenden" wait, a
// question, a dialog): from now on no box or dialog waits for a user, as in
// an unattended run. Open boxes are answered with their default button,
// later ones at once the same way (their text goes to the error output);
// dialogs close with Cancel.
void endOnSignal(std::unique_ptr<ScriptedDialogs>& cancelDialogs)
{
    SetMessageBoxBackend(nullptr);
    if (!cancelDialogs)
        cancelDialogs = std::make_unique<ScriptedDialogs>();
    CloseOpenQuestions();
}

} // namespace

void ShowMainWindowAtStart(TForm1& window)
{
    if (!window.iMinimiertStarten->isChecked())
        window.show();
    else if (window.iMinToTray->isChecked())
        window.TrayIcon1->show();
    else
        window.showMinimized();
}

void ActivateForSecondStart(TForm1& window)
{
    // Minimised, or hidden in the tray: restored; else brought to the top.
    if (window.isMinimized() || !window.isVisible()) {
        window.ApplicationEvents1Restore();
        return;
    }
    window.raise();
    window.activateWindow();
}

void ReportUnusableSettings(const QString& problem)
{
    const QString text = QStringLiteral("FTP-Fennoxer kann seine Einstellungen nicht lesen und wird beendet. ") + problem;
    DebugOut(text);
    Protocol::AppendErrorFile(QDateTime::currentDateTime(), QStringLiteral("! ") + text);
    ShowErrorMessage(BoxName(text));
}

bool StartedUnattended()
{
    return qEnvironmentVariableIntValue("FENNOXER_UNATTENDED") == 1;
}

int FennoxerMain(int argc, char** argv)
{
    QApplication app(argc, argv);
    const StartWarmUp warmUp; // ends before the application
    PaintPacer pacer;
    pacer.installOnApplication();
    // Every window opens inside the screen.
    ScreenFit::installOnApplication();
    const QStringList params = parameters(argc, argv);

    // The end signals are acted on from the first event loop on, also the
    // loop of a box or a dialog that the start opens before the window is
    // made or while it is made (the first start's wizard and project
    // manager): it is closed, and the start goes on answering as an
    // unattended run does until the first idle pass ends the program. They
    // are taken before the instance answers a second start: from then on
    // the program counts as running, and a session that ends it must find
    // the handler that saves the list and the protocol.
    std::unique_ptr<ScriptedDialogs> cancelDialogs;
    std::unique_ptr<TForm1> window;
    bool signalled = false;
    bool loopEnded = false;
    InstallEndSignals([&] {
        signalled = true;
        endOnSignal(cancelDialogs);
        if (window && !loopEnded)
            window->EndBySignal();
    });

    SingleInstance guard;
    // A restart after a restore: the ending instance still holds the guard
    // for a moment.
    const SingleInstance::Guard state = guard.Create(shell::startedByRestart() ? 15000 : 0);
    if (state == SingleInstance::Guard::Failed) {
        DebugOut(QStringLiteral("Fehler bei Mutex Erstellung"));
        return endWithUnusableLock(guard.Problem(), guard.Remedy());
    } else {
        DebugOut(QStringLiteral("Mutex erzeugt/vorhanden"));
        if (state == SingleInstance::Guard::Exists) {
            DebugOut(QStringLiteral("Mutex existiert"));
            if (TForm1::ScheduledStartArmed())
                return handOverScheduledStart(params);
            bool found = false;
            SingleInstance::SendParamsToInstance(params, &found);
            DebugOut(found ? QStringLiteral("bestehende Instanz wird aktiviert")
                           : QStringLiteral("Handle nicht gefunden!"));
            return 0;
        }
    }

    // The updater goes first; its path is one argument, no shell between.
    const QString updater = ProgramFolder() + kUpdater;
    if (QFileInfo::exists(updater)) {
        QProcess::startDetached(updater, {QCoreApplication::applicationFilePath()}, ProgramFolder());
        return 1;
    }

    QApplication::setApplicationName(kTitle);
    QApplication::setQuitOnLastWindowClosed(false);
    InstallQtGermanTexts();
    removeStaleTemporaryFiles();

    // After a signal the boxes and dialogs answer themselves already.
    if (!signalled) {
        if (StartedUnattended())
            cancelDialogs = std::make_unique<ScriptedDialogs>();
        else
            InstallMessageBoxes();
    }
    if (!settingsFilesUsable())
        return kExitSettingsUnusable;
    nameUnusableFiles();
    settleInterruptedRename();

    window = std::make_unique<TForm1>(params);
    if (signalled)
        window->EndBySignal();
    LinkProjectManager(*window);
    LinkEditorAndViewers(*window);
    InstallProgressWindow(window.get());
    if (!window->FormCreate())
        return kExitSettingsUnusable;
    AttachTransferEngine(*window);

    if (state == SingleInstance::Guard::Created) {
        QObject::connect(&guard, &SingleInstance::activateRequested, window.get(),
                         [w = window.get()] { ActivateForSecondStart(*w); });
        QObject::connect(&guard, &SingleInstance::copyDataReceived, window.get(), &TForm1::WMCopyData);
        QObject::connect(&guard, &SingleInstance::showFromTrayReceived, window.get(), &TForm1::WMShowFromTray);
        QObject::connect(&guard, &SingleInstance::scheduledStartRequested, window.get(), &TForm1::WMScheduledStart);
        guard.Listen();
    }

    ShowMainWindowAtStart(*window);
    // The first idle pass (the project, the scheduler's start) runs as soon
    // as the loop runs, not one idle interval later.
    QTimer::singleShot(0, window.get(), &TForm1::ApplicationEvents1Idle);

    const int code = RunMainLoop();
    loopEnded = true;
    if (state != SingleInstance::Guard::Failed) {
        DebugOut(QStringLiteral("Mutex wird freigegeben"));
        guard.Release();
    }
    window.reset(); // the teardown saves the list, the protocol and the settings
    return code;
}
