// The server file and folder commands of the two-pane client: deleting
// files, a new empty file, a new folder, deleting folders with their
// contents and the permissions of files and folders.
#include "mainwindow/ClientCommands.h"

#include "dialogs/EditDialog.h"
#include "dialogs/FennoxerAttribute.h"
#include "mainwindow/ClientCommandTools.h"
#include "mainwindow/MainWindow.h"
#include "platform/ControlChars.h"
#include "projects/BoxText.h"
#include "projects/FileList.h"
#include "projects/FileListSearch.h"
#include "projects/Folders.h"
#include "projects/UiServices.h"
#include "projects/UnixNames.h"
#include "transfer/Protocol.h"
#include "transfer/SftpConnection.h"
#include "transfer/TransferEngine.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QScopeGuard>
#include <QTemporaryFile>

using namespace clienttools;

namespace {

// One message shared by the file and folder permission commands.
const QString kAttributesFailed = QStringLiteral("Attribute konnten nicht geändert werden.");

} // namespace

QString UnixNameRulesText()
{
    // Drops the first character of the explanation, so the rules text can follow other text
    // directly.
    return UnsafeNamesExplanation().mid(1); // without its leading CR
}

QString CreateTempFileLike(const QString& wantedPath)
{
    // Creates an empty, owner-only file named "~db" plus random characters, in the folder of
    // wantedPath, with the same suffix as wantedPath. The folder is created first if needed.
    const QFileInfo wanted(wantedPath);
    QDir().mkpath(wanted.absolutePath());
    QTemporaryFile temp(wanted.absolutePath() + QStringLiteral("/~dbXXXXXX.tmp"));
    // Auto-removal is off, so the file outlives the QTemporaryFile object.
    temp.setAutoRemove(false);
    // An empty result means no file could be created.
    if (!temp.open())
        return {};
    const QString made = temp.fileName();
    temp.close();
    const QString suffix = wanted.suffix();
    // Removes the template's ".tmp" and adds the wanted suffix. For example,
    // ".../temp/~dbAb12Cd.tmp" for "index.html" becomes ".../temp/~dbAb12Cd.html". Without a
    // suffix the name simply ends after the random part.
    QString target = made.left(made.size() - 4);
    if (!suffix.isEmpty())
        target += QLatin1Char('.') + suffix;
    // "Hidden" here: the name begins with "~"; only the owner may read it.
    if (!QFile::rename(made, target)) {
        // If the rename fails, the temporary file is removed and wantedPath itself is returned.
        QFile::remove(made);
        return wantedPath;
    }
    QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return target;
}

QString ClientCommands::askName(const QString& title, const QString& content)
{
    // Returns the trimmed text the user entered. It returns an empty string when the dialog ends
    // with any result other than 1, or when the input is blank.
    TEditDialog dialog(&window_);
    dialog.SetTitle(title);
    dialog.SetContent(content);
    dialog.SetEditType(EditType::Edit);
    dialog.SetDetails(UnsafeNamesExplanation(), QStringLiteral("Mehr Information"),
                      QStringLiteral("Weniger Information"));
    if (dialog.Execute() != 1)
        return {};
    return dialog.EditValue().trimmed();
}

QString ClientCommands::askNewName(const QString& title, const QString& what, const QString& kind,
                                   const QString& fileExists)
{
    // The result is empty on cancel, on a blank name, or when the name clashes with an existing
    // folder or file. In each clash a message has already been shown. The caller chooses the
    // file-clash message.
    const QString name = askName(title, QStringLiteral("Geben Sie bitte den Namen für %1 auf dem Server ein.\r\r"
                                                       "Beachten Sie bitte die UNIX Regeln für %2-Namen.")
                                            .arg(what, kind));
    if (name.isEmpty())
        return {};
    // A name that ChildExists reports is treated as an existing folder.
    if (panes->ChildExists(name)) {
        ShowErrorMessage(QStringLiteral("Es gibt bereits einen Ordner mit diesem Namen!"));
        return {};
    }
    for (const ClientListItem& item : panes->serverItems())
        if (item.caption == name) { // case-sensitive, as the server compares
            ShowErrorMessage(fileExists);
            return {};
        }
    return name;
}

void ClientCommands::ActionDeleteFilesOnServerExecute()
{
    // Does nothing while the transfer queue still holds tasks, so deletions never mix with queued
    // transfers.
    if (!panes || !engine() || !queueEmpty())
        return;
    // Nothing to delete is said, not asked about.
    if (!needServerFiles(anySelected(panes->serverItems()), QStringLiteral("keine Dateien gelöscht werden"))
        || !needServerFolder(panes->serverFolderSelected()))
        return;
    if (!AskConfirmation(QStringLiteral("Sollen die Dateien auf dem Server wirklich gelöscht werden ?")))
        return;
    const auto enable = disableWhileRunning(window_, "ActionDeleteFilesOnServer");
    const QString folder = withSlash(panes->selectedServerPath());
    // A copy of the rows is taken, so the row indexes used in the loop stay tied to this copy
    // while deselectServer changes the selection.
    const std::vector<ClientListItem> items = panes->serverItems();
    for (int row = 0; row < int(items.size()); ++row) {
        if (!items[size_t(row)].selected)
            continue;
        // Each selected file becomes one queued task with its full server path and its size
        // converted from the size text. Its row is then deselected.
        auto task = std::make_unique<TSendObj>();
        task->ServerFile = folder + items[size_t(row)].caption;
        task->Size = FileList::SizeTextToInt64(items[size_t(row)].sizeText);
        engine()->queue().SendList.push_back(std::move(task));
        panes->deselectServer(row);
    }
    // The queued deletions run only when canContinue allows it. The server list is refreshed and
    // the queue is emptied in every case, so no task is left over for the next command.
    if (canContinue() && !queueEmpty())
        run(RunKind::ClientDelete, false);
    panes->focusServerList();
    panes->RefreshServerNode();
    clearQueue();
}

// Creates an empty file on the server by uploading a fresh empty local file under the chosen name.
// The name is also checked against the Unix name rules after the clash checks.
void ClientCommands::ActionClientCreateFileExecute()
{
    if (!panes || !engine() || !needServerFolder(panes->serverFolderSelected()))
        return;
    const auto enable = disableWhileRunning(window_, "ActionClientCreateFile");
    const QString name = askNewName(QStringLiteral("Neue Datei erstellen"),
                                    QStringLiteral("die neu zu erstellende Datei"), QStringLiteral("Datei"),
                                    QStringLiteral("Es gibt bereits eine Datei mit diesem Namen!"));
    if (name.isEmpty())
        return;
    if (IsBadUnixName(name)) {
        ShowErrorMessage(QStringLiteral("Der Dateiname enthält ungültige Zeichen!\r\r") + UnixNameRulesText());
        return;
    }
    // The temporary file is made in the program's "temp/" folder and keeps the suffix of the
    // chosen name. For example, "notes.txt" becomes "~db….txt".
    const QString local = CreateTempFileLike(ProgramFolder() + QStringLiteral("temp/") + name);
    const QString serverPath = withSlash(panes->selectedServerPath()) + name;
    // The local file is removed on every way out of this function, whether the upload succeeds or
    // fails.
    const auto removeLocal = qScopeGuard([&local] {
        if (!local.isEmpty())
            QFile::remove(local);
    });
    TransferQueue& queue = engine()->queue();
    // An empty local path counts as a failure, as does a failed send, and both show the error
    // message.
    if (!local.isEmpty() && queue.SendFileToServer(serverPath, local, false, 0, false))
        panes->RefreshServerNode();
    else
        ShowErrorMessage(QStringLiteral("Die Datei: ") + BoxName(serverPath)
                         + QStringLiteral("konnte nicht erstellt werden"));
}

void ClientCommands::ActionmkDirExecute()
{
    if (!panes || !engine() || !needServerFolder(panes->serverFolderSelected()))
        return;
    const auto enable = disableWhileRunning(window_, "ActionmkDir");
    const QString name = askNewName(QStringLiteral("Neuen Server Ordner erstellen"),
                                    QStringLiteral("den neu zu erstellenden Ordner"), QStringLiteral("Ordner"),
                                    QStringLiteral("Es gibt eine Datei mit diesem Namen!"));
    if (name.isEmpty())
        return;
    const QString folder = panes->selectedServerPath();
    // Backslashes become slashes, so a path such as "\\a\\b" is sent as "/a/b".
    QString path = withSlash(folder) + name;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // After the folder is created, the parent folder is read again so that the new subfolder
    // appears and is selected.
    if (engine()->queue().Operations.CreateDirOnServer(path))
        panes->AddNewServerSubfolders(folder);
}

void ClientCommands::ActionrmDirExecute()
{
    if (!panes || !engine())
        return;
    const QStringList selected = panes->selectedServerFolders();
    if (!needServerFolder(!selected.isEmpty()))
        return;
    // Deletion asks through MsgSecure, not through AskConfirmation.
    if (!window_.MsgSecure(QStringLiteral("Sollen die Ordner auf dem Server wirklich gelöscht werden ?")))
        return;
    const auto enable = disableWhileRunning(window_, "ActionrmDir");
    QStringList paths;
    // Every folder path gets a trailing slash before being passed to CreateDirList with 1.
    // ShowAfterFolderDelete then updates the tree from these same paths.
    for (const QString& folder : selected)
        paths << withSlash(folder);
    for (const QString& path : paths)
        engine()->queue().CreateDirList(path, 1);
    panes->ShowAfterFolderDelete(paths);
}

bool ClientCommands::setPermissions(const QString& path, const QString& digits)
{
    Connection& c = engine()->connection();
    // Without a ready session, nothing is sent and the result is false.
    if (!c.SessionReady())
        return false;
    // SFTP has no SITE command whose reply the protocol would show.
    if (c.IsSftp)
        protocol().WriteProtokoll(QStringLiteral("$chmod ") + digits + QLatin1Char(' ') + path);
    QString refusal;
    if (engine()->queue().SetServerPermissions(path, digits, refusal))
        return true;
    // A refusal is logged for SFTP as "! " plus the trimmed reason, with control characters
    // escaped.
    if (c.IsSftp)
        protocol().WriteProtokoll(QStringLiteral("! ") + EscapeControlChars(refusal.trimmed()));
    return false;
}

void ClientCommands::ActionAttributeFileExecute()
{
    if (!panes || !engine())
        return;
    // Pointers into the local copy of the rows stay valid for the whole function, because the
    // vector is not changed after they are taken.
    const std::vector<ClientListItem> items = panes->serverItems();
    std::vector<const ClientListItem*> selected;
    for (const ClientListItem& item : items)
        if (item.selected)
            selected.push_back(&item);
    if (!needServerFiles(!selected.empty(), QStringLiteral("keine Attribute geändert werden"))
        || !needServerFolder(panes->serverFolderSelected()))
        return;
    const auto enable = disableWhileRunning(window_, "ActionAttributeFile");
    // If the first selected entry's rights text is ".", nothing is edited.
    if (selected.front()->rights == QLatin1String("."))
        return;
    TAttribute editor(&window_);
    editor.FolderMode = false;
    // The dialog is pre-filled with the rights of the first selected file only. The digits chosen
    // then apply to every selected file.
    editor.AttrString = selected.front()->rights;
    if (editor.Execute() != QDialog::Accepted)
        return;
    // Only the first three characters of the edited text are used, for example "644".
    const QString digits = editor.Edit1->text().left(3);
    const QString folder = withSlash(panes->selectedServerPath());
    bool anyDone = false;
    for (size_t i = 0; i < selected.size(); ++i) {
        if (setPermissions(folder + selected[i]->caption, digits)) {
            anyDone = true;
            continue;
        }
        // A failure on the last file is only reported. A failure on an earlier file asks whether
        // to go on, and answering no stops the loop.
        if (i + 1 == selected.size()) {
            ShowInfoCountdown(kAttributesFailed, {}, 0);
        } else if (!AskConfirmation(kAttributesFailed + QStringLiteral("\nWeiter machen ?"))) {
            break;
        }
    }
    // The server list is reread only if at least one change went through.
    if (anyDone)
        panes->RefreshServerNode();
}

void ClientCommands::ActionAttributeOrdnerExecute()
{
    if (!panes || !engine())
        return;
    const QStringList selected = panes->selectedServerFolders();
    if (!needServerFolder(!selected.isEmpty()))
        return;
    const auto enable = disableWhileRunning(window_, "ActionAttributeOrdner");
    // The rights shown in the dialog come from selectedServerFolderRights. A "." there means
    // nothing is edited.
    const QString rights = panes->selectedServerFolderRights();
    if (rights == QLatin1String("."))
        return;
    TAttribute editor(&window_);
    editor.FolderMode = true;
    editor.AttrString = rights;
    if (editor.Execute() != QDialog::Accepted)
        return;
    const QString digits = editor.Edit1->text().left(3);
    bool anyDone = false;
    // Each folder that fails is reported on its own, and the loop continues.
    for (const QString& folder : selected) {
        if (setPermissions(folder, digits))
            anyDone = true;
        else
            ShowInfoCountdown(kAttributesFailed, {}, 0);
    }
    // After any success, the tree is rebuilt from the session's current folder.
    if (anyDone)
        panes->ActionGetServerFirstDir();
}
