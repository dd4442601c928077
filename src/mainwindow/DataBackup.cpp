// The menu "Datensicherung": the configuration backup "Restore.zip", its
// restore, and the file backup of the open project's file list.
#include "mainwindow/MainWindow.h"

#include "dialogs/FennoxerSichern.h"
#include "platform/Registry.h"
#include "projects/BoxText.h"
#include "projects/ConfigBackup.h"
#include "projects/FileCaption.h"
#include "projects/Folders.h"
#include "projects/GeneralTools.h"
#include "projects/SfxBuilder.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QMenu>
#include <QRadioButton>
#include <QTabWidget>
#include <QScopeGuard>

namespace {

// The line break of every box text in this file; the lists of refused and broken archive entries
// are joined with it as well.
const QString kCR = QStringLiteral("\r");

// Builds the note shown after a backup made from the menu: a fixed text with the placeholder
// "[Ordner]", which is then replaced by the program folder passed through BoxName.
QString backupWrittenText(const QString& programFolder)
{
    QString text = QStringLiteral("Im Programmordner des ftp-fennoxer") + kCR + kCR + QStringLiteral("[Ordner]") + kCR +
                   kCR + QStringLiteral("wurde die Datei <b>Restore.zip</b> erstellt.") + kCR + kCR +
                   QStringLiteral("In dieser Datei sind alle Informationen zu den Projekten und die Konfiguration des "
                                  "ftp-fennoxers gespeichert.") +
                   kCR + kCR + QStringLiteral("Kopieren Sie diese Datei an einen sicheren Ort!") + kCR + kCR +
                   QStringLiteral("Um den jetzt gesicherten Zustand wiederherzustellen kopieren Sie nach Systemwechsel "
                                  "oder Datenverlust die Datei Restore.zip in den Ordner des ftp-fennoxer") +
                   kCR + QStringLiteral("und starten hier in diesem Menü das Tool") + kCR +
                   QStringLiteral("<b>Wiederherstellen der Konfiguration u. aller Projekte</b>") + kCR + kCR;
    // The placeholder is matched without regard to case, so the folder takes its place even if the
    // tag's spelling differs in case.
    return text.replace(QStringLiteral("[Ordner]"), BoxName(programFolder), Qt::CaseInsensitive);
}

// Shown instead of the confirmation question when Restore.zip is not in the program folder; in
// that case nothing is restored and no setting changes.
const QString kRestoreMissing = QStringLiteral("Im Ordner der ftp-fennoxer\r\rfehlt die Sicherungsdatei Restore.zip !\r\r"
                                               "Kopieren Sie die Datei in den Programmordner des ftp-fennoxer\r\r"
                                               "und rufen diese Funktion erneut auf!");
// The one question before the restore; any answer but yes leaves the settings and projects as they
// are.
const QString kRestoreQuestion =
    QStringLiteral("<b>Alle aktuellen Einstellungen und alle Projekte werden überschrieben</b> und können nicht "
                   "wieder hergestellt werden.\r\rSoll die Wiederherstellung ausgeführt werden?");

} // namespace

// Creates the three actions of the backup menu by name; fillDataBackupMenu finds them by these
// names later, so it has to run after this.
void TForm1::buildDataBackupActions()
{
    // The menu passes true, so a written backup is followed by the beep and the note; other
    // callers can pass false to back up silently.
    QAction* backup = addAction(QStringLiteral("ActionBackupAcc"),
                                QStringLiteral("Speichern der Konfiguration und aller Projekte"), {},
                                [this] { ActionBackupAccExecute(true); });
    backup->setIconText(QStringLiteral("Speichern der Konfiguration"));
    addAction(QStringLiteral("ActionRestore"), QStringLiteral("Wiederherstellen der Konfiguration und aller Projekte"),
              {}, [this] {
                  if (!projectChangeRefused()) // the restore replaces every project
                      ActionRestoreExecute();
              });
    addAction(QStringLiteral("ActionSichern"), QStringLiteral("Zip-Archiv aller Dateien der Dateiliste erstellen ..."),
              {}, [this] { ActionSichernExecute(); });
    for (const char* name : {"ActionBackupAcc", "ActionRestore", "ActionSichern"})
        action(QLatin1String(name))->setEnabled(false); // the idle handler decides
}

// Puts the actions into the menu: the configuration backup and its restore, then a separator, then
// the zip of the file list.
void TForm1::fillDataBackupMenu()
{
    iDaten->addAction(action(QStringLiteral("ActionBackupAcc")));
    iDaten->addAction(action(QStringLiteral("ActionRestore")));
    iDaten->addSeparator();
    iDaten->addAction(action(QStringLiteral("ActionSichern")));
    iDaten->menuAction()->setVisible(true);
}

// Writes Restore.zip between BeginBusy and EndBusy and returns whether it was written; a failure
// always shows the error box, but the success note appears only with fromMenu.
bool TForm1::ActionBackupAccExecute(bool fromMenu)
{
    QString error;
    BeginBusy();
    // The archive takes the program folder, a password derived from ini_ and the current user's
    // registry; on failure, error holds the reason shown in the box.
    const bool written = WriteConfigBackup(ProgramFolder(), ConfigBackupPassword(ini_), Registry::currentUser(), error);
    EndBusy();
    if (!written) {
        ShowErrorMessage(QStringLiteral("Die Datei <b>Restore.zip</b> konnte nicht erstellt werden.\rDie bisherige "
                                        "Sicherung bleibt unverändert."),
                         BoxName(error));
        return false;
    }
    if (fromMenu) {
        QApplication::beep();
        ShowInfoCountdown(backupWrittenText(ProgramFolder()), {}, 0);
    }
    return true;
}

void TForm1::ActionRestoreExecute()
{
    // The file list is saved before the archive check, so it is written even when the restore then
    // stops for a missing archive or a refused question.
    fileList_.ActionSaveExecute();
    if (!QFileInfo::exists(ProgramFolder() + kRestoreArchiveName)) {
        ShowInfoCountdown(kRestoreMissing, {}, 0);
        return;
    }
    if (!AskConfirmation(kRestoreQuestion))
        return;
    BeginBusy();
    const RestoreResult result = RestoreConfigBackup(ProgramFolder(), ConfigBackupPassword(ini_), Registry::currentUser());
    EndBusy();
    // Nothing may write over what was restored.
    if (result.registryImported || !result.restored.isEmpty())
        action(QStringLiteral("ActionSave"))->setEnabled(false);
    // An incomplete restore never restarts the program; if part of it was already imported,
    // ActionSave stays disabled all the same, so nothing writes over the restored state.
    if (!result.complete) {
        ShowErrorMessage(QStringLiteral("Die Wiederherstellung aus <b>Restore.zip</b> ist fehlgeschlagen; "
                                        "das Programm wird nicht neu gestartet."),
                         BoxName(result.error));
        return;
    }
    // Refused and broken entries only inform the user: the restore still counts as complete, and
    // the restart below follows both boxes.
    if (!result.refused.isEmpty())
        ShowErrorMessage(QStringLiteral("Einträge von <b>Restore.zip</b>, die außerhalb des Programmordners liegen "
                                        "würden, wurden nicht wiederhergestellt:"),
                         BoxName(result.refused.join(kCR)));
    if (!result.broken.isEmpty())
        ShowErrorMessage(QStringLiteral("Diese Archive aus <b>Restore.zip</b> lassen sich mit dem Namen ihres Projekts "
                                        "nicht öffnen und wurden nicht wiederhergestellt; die bisherigen bleiben "
                                        "erhalten:")
                             + kCR + kCR + BoxName(result.broken.join(kCR)),
                         {});
    // Reached only after a complete restore, so the restored configuration and projects are loaded
    // fresh.
    RestartProgram(true);
}

// Builds the list of files for the zip dialog: every file-list caption that LocalPathFromCaption
// turns into a local path under the project root; captions without a path are left out.
void TForm1::ActionSichernExecute()
{
    EnsureFolderExists(ProgramFolder() + QStringLiteral("Sicherung"));
    const QString root = project_.LocalRoot();
    QStringList files;
    for (int i = 0; i < fileList_.Count(); ++i)
        if (const auto path = LocalPathFromCaption(root, fileList_.Entry(i).Caption))
            files << *path;
    TfrmSichern dialog(this);
    dialog.PageControl1->setTabText(0, QStringLiteral("Sichern aller Homepage-Dateien des Projekts : ") + CurrentProject());
    dialog.RootFolder = root;
    dialog.ProjectName = CurrentProject();
    dialog.zipba.FilesList = files;
    // The self-extracting option is offered only when the SFX stub exists.
    dialog.rbExe->setEnabled(QFileInfo::exists(SfxStubPath()));
    dialog.PageControl1->setCurrentIndex(0);
    // The page handler is called directly, so the dialog is set up for page 0 whether or not
    // setting the index changed the page.
    dialog.PageControl1Change();
    dialog.ShowModal();
}
