// The local-file commands of the two-pane client: deleting the selected
// local files and the file search on the local folder.
#include "mainwindow/MainWindow.h"
#include "mainwindow/ClientCommandTools.h"

#include "dialogs/FindFilesDialog.h"
#include "projects/LocalFiles.h"

#include <QAbstractItemView>
#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QScopeGuard>

#include <algorithm>

// Registers the local delete, which has no shortcut, and the local search on F3.
void TForm1::buildLocalFileActions()
{
    addAction(QStringLiteral("ActionDeleteLokal"), QStringLiteral("Dateien löschen"), {},
              [this] { ActionDeleteLokalExecute(); }, QStringLiteral("Markierte Dateien nur lokal löschen"));
    addAction(QStringLiteral("ActionSuchenLokal"), QStringLiteral("Suchen"), QKeySequence(Qt::Key_F3),
              [this] { ActionSuchenLokalExecute(); }, QStringLiteral("Suchen mit dem Windows Tool"));
}

// Tries each folder in turn and takes the first that exists as a directory: the client's local
// folder, then the project's local root, then the system temp folder. For example, a LokalFolder
// that was removed on disk falls through to the project root.
QString TForm1::ClientLocalFolder() const
{
    if (!LokalFolder.isEmpty() && QFileInfo(LokalFolder).isDir())
        return LokalFolder;
    const QString root = project_.LocalRoot();
    if (!root.isEmpty() && QFileInfo(root).isDir())
        return root;
    return QDir::tempPath();
}

void TForm1::ActionDeleteLokalExecute()
{
    // Runs only while the local list has focus, so the command never deletes local files when
    // another pane is active.
    if (!lvLokalFiles || !lvLokalFiles->hasFocus() || !lvLokalFiles->selectionModel())
        return;
    if (!clienttools::needLocalFiles(lvLokalFiles->selectionModel()->hasSelection(),
                                     QStringLiteral("keine Dateien gelöscht werden")))
        return;
    if (!AskConfirmation(QStringLiteral("Sollen die lokalen Dateien gelöscht werden ?")))
        return;
    // action() must find this command. It stays disabled while the loop runs, and the guard
    // re-enables it on every return from here on.
    QAction* self = action(QStringLiteral("ActionDeleteLokal"));
    self->setEnabled(false);
    const auto enable = qScopeGuard([self] { self->setEnabled(true); });

    QString folder = ClientLocalFolder();
    // Folder and name are joined by plain concatenation: "C:/data" plus "a.txt" gives
    // "C:/data/a.txt".
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    QModelIndexList rows = lvLokalFiles->selectionModel()->selectedRows(0);
    // Rows are handled from the bottom up, because removing a row moves the rows below it. With
    // rows 2 and 5 selected, removing row 2 first would leave index 5 pointing at the entry that
    // used to be row 6.
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() > b.row(); });
    QAbstractItemModel* model = lvLokalFiles->model();
    LocalDeleteResult result;
    for (const QModelIndex& index : rows) {
        const QString caption = index.data().toString();
        const QString path = folder + caption;
        // A name is one entry of the folder: nothing outside it is touched.
        if (caption.isEmpty() || caption.contains(QLatin1Char('/')) || caption == QLatin1String(".") ||
            caption == QLatin1String("..")) {
            result.failed.push_back({path, QStringLiteral("ungültiger Name")});
            continue;
        }
        QString reason;
        // A deleted file loses its row at once. A failure keeps its row and records the reason.
        if (DeleteLocalFile(path, &reason)) {
            result.deleted << path;
            model->removeRow(index.row(), index.parent());
        } else {
            result.failed.push_back({path, reason});
        }
    }
    // All failures appear together in one message after the loop.
    if (!result.ok())
        ShowErrorMessage(LocalDeleteFailureText(result));
    // The list is reloaded from disk even after failures.
    if (QAction* reload = action(QStringLiteral("ActionLokalReload")))
        reload->trigger();
}

void TForm1::ActionSuchenLokalExecute()
{
    QAction* self = action(QStringLiteral("ActionSuchenLokal"));
    // Disabled while the dialog is open, so a second F3 cannot open another one; the dialog starts
    // in the same folder the delete uses.
    self->setEnabled(false);
    const auto enable = qScopeGuard([self] { self->setEnabled(true); });
    TFindFilesDialog dialog(this);
    dialog.Directory = ClientLocalFolder();
    dialog.Execute();
}
