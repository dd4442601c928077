// The exclusion commands ("Ausschluss verwalten...", "Prüfe Ausschluss")
// and the search commands of the Organisieren menu: selecting entries by a
// pattern, marking them by date, and the check for names a UNIX server may
// refuse.

#include "mainwindow/MainWindow.h"

#include "dialogs/ExclusionEditor.h"
#include "dialogs/InputDialogs.h"
#include "dialogs/ModalAnswers.h"
#include "projects/CommaText.h"
#include "projects/FileListSearch.h"

#include <QAction>
#include <QCheckBox>
#include <QMenu>
#include <QScopeGuard>
#include <QTreeView>

namespace {

// Switches the action off while its command runs, on again after (also
// when the command fails).
auto disabledWhileRunning(QAction* self)
{
    // A null action is accepted and simply skipped; the guard enables the action again when it
    // goes out of scope, whatever its state was before.
    if (self)
        self->setEnabled(false);
    // Callers bind the guard to a named local, so it lasts until the command returns, including
    // early returns and a cancelled dialog.
    return qScopeGuard([self] {
        if (self)
            self->setEnabled(true);
    });
}

} // namespace

void TForm1::buildExclusionAndSearchActions()
{
    addAction(QStringLiteral("ActionAusschlussVerwalten"), QStringLiteral("Ausschluss verwalten..."), {},
              [this] { ActionAusschlussVerwaltenExecute(); },
              QStringLiteral("Hier werden die Ausschlusslisten erstellt und verwaltet"));
    addAction(QStringLiteral("ActionRemoveExcludedFiles"), QStringLiteral("Prüfe Ausschluss"), {},
              [this] { ActionRemoveExcludedFilesExecute(); });
    addAction(QStringLiteral("ActionDateinamePruefen"), QStringLiteral("Schreibweise der Datei und Ordnernamen prüfen (UNIX)"),
              {}, [this] { ActionDateinamePruefenExecute(); });
}

// Looks up ActionDateinamePruefen by name, so buildExclusionAndSearchActions has to run first; the
// two mark items are plain menu entries and get object names so they can be found.
void TForm1::addSearchItems(QMenu* menu)
{
    menu->addAction(action(QStringLiteral("ActionDateinamePruefen")));
    menu->addSeparator();
    menu->addAction(QStringLiteral("Markiere alle Dateien die vor oder nach einem Datum geändert wurden..."), this,
                    [this] { iMarkTageClick(); })
        ->setObjectName(QStringLiteral("iMarkTage"));
    menu->addAction(QStringLiteral("Markiere alle Dateien mit Name (Ordner oder Erweiterung) ..."), this,
                    [this] { SearchAndSelect(); })
        ->setObjectName(QStringLiteral("iSearchAndSelect"));
    menu->addSeparator();
}

// ---------------------------------------------------------------- exclusions

void TForm1::ActionAusschlussVerwaltenExecute()
{
    if (CurrentProject().isEmpty())
        return;
    // The guard lasts to the end of the method, so the action stays disabled through the follow-up
    // removal, the refresh and the tree rebuild, not only while the editor is open.
    const auto enable = disabledWhileRunning(action(QStringLiteral("ActionAusschlussVerwalten")));
    bool changed = false;
    {
        TAusschluss editor(this, &ini_);
        editor.HomepageFolder = project_.LocalRoot();
        const bool oldNoRootFile = project_.NoRootFile();
        editor.Root1->setChecked(oldNoRootFile);
        editor.FolderList = project_.ExcludedFolders();
        editor.SetNames(project_.ExcludedNames());
        for (const QString& name : project_.ExcludedNames())
            editor.CheckName(name);
        if (ExecModal(editor) != QDialog::Accepted)
            return;
        const QStringList folders = SortedUniqueNoCase(editor.FolderList);
        const QStringList names = editor.Names();
        const bool noRootFile = editor.Root1->isChecked();
        // Nothing is written and nothing checked when the exclusions stay.
        changed = project_.ExclusionsDiffer(folders, names, noRootFile) && project_.SetExclusions(folders, names, noRootFile);
    }
    if (!changed)
        return;
    // New exclusions first remove the entries they now exclude, then the list is either refreshed
    // or only recounted, and the folder tree is rebuilt last.
    ActionRemoveExcludedFilesExecute();
    if (project_.LokalRootExists())
        fileList_.ActionDateiListeAktualisierenExecute();
    else
        fileList_.CheckSendDelete(); // no check without the root: the counters follow the removal all the same
    RebuildFolderTree();
}

void TForm1::ActionRemoveExcludedFilesExecute()
{
    const auto enable = disabledWhileRunning(action(QStringLiteral("ActionRemoveExcludedFiles")));
    ClearEntrySelection();
    fileList_.RemoveExcludedFiles();
}

// ---------------------------------------------------------------- searching

void TForm1::SearchAndSelect()
{
    // With an empty list there is nothing to search, so no question is asked.
    if (fileList_.Count() == 0)
        return;
    QString pattern;
    const int kind = AskSearchPattern(pattern);
    // A negative kind means the question was cancelled; the selection is kept as it was.
    if (kind < 0)
        return;
    ClearEntrySelection();
    const std::vector<int> rows = EntriesMatching(fileList_.Entries(), SearchCaptionPattern(kind, pattern));
    SelectEntries(rows);
    if (rows.empty())
        ShowInfoMessage(QStringLiteral("Keine Treffer"));
    else
        DateienShowSelected();
}

void TForm1::iMarkTageClick()
{
    // Needs at least two entries, unlike the name search, which needs only one.
    if (fileList_.Count() < 2)
        return;
    QDate day = QDate::currentDate();
    // The question opens on today's date; the day it returns and the kind choose which
    // modification dates EntriesChangedAround matches.
    const int kind = AskMarkDate(day);
    if (kind < 0)
        return;
    ClearEntrySelection();
    const std::vector<int> rows = EntriesChangedAround(fileList_.Entries(), day, kind);
    SelectEntries(rows);
    if (rows.empty())
        ShowInfoCountdown(QStringLiteral("Keine Treffer"), QString(), 0);
    else
        DateienShowSelected();
}

void TForm1::ActionDateinamePruefenExecute()
{
    const auto enable = disabledWhileRunning(action(QStringLiteral("ActionDateinamePruefen")));
    ClearEntrySelection();
    const std::vector<int> rows = EntriesWithUnsafeNames(fileList_.Entries());
    SelectEntries(rows);
    Dateien->setFocus();
    if (rows.empty()) {
        ShowInfoCountdown(QStringLiteral("Keine Fehler gefunden."), QString(), 0);
        return;
    }
    DateienShowSelected();
    // The count is put into the text: three matches give "Die 3 markierten Dateien …", followed by
    // the explanation of unsafe names.
    ShowInfoCountdown(QStringLiteral("Die ") + QString::number(rows.size())
                          + QStringLiteral(" markierten Dateien in der Dateiliste sollten überprüft werden.\r")
                          + UnsafeNamesExplanation(),
                      QString(), 0);
}
