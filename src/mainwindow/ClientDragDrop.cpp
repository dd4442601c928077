// The drops of the two-pane client: local files or a whole local folder onto
// the server, server files or a whole server folder onto the local side,
// anything deletable onto the trash; and the project-related download of the
// "&Downloader" button.
#include "mainwindow/ClientCommands.h"

#include "mainwindow/ClientCommandTools.h"
#include "mainwindow/MainWindow.h"
#include "platform/ControlChars.h"
#include "projects/BoxText.h"
#include "projects/Project.h"
#include "projects/UiServices.h"
#include "transfer/EstTimer.h"
#include "transfer/Protocol.h"
#include "transfer/TransferEngine.h"

#include <QAction>
#include <QDir>

#include <map>

using namespace clienttools;

namespace {

// Strips a single trailing slash, except from "/" itself: "/a/b/" becomes "/a/b", and "/" stays
// "/".
QString withoutSlash(const QString& folder)
{
    return folder.size() > 1 && folder.endsWith(QLatin1Char('/')) ? folder.left(folder.size() - 1) : folder;
}

// True when `path` lies below `folder` (both cleaned), never above it.
bool liesBelow(const QString& path, const QString& folder)
{
    // Adding the slash makes "/p/ab" not count as lying below "/p/a", and cleaning resolves "..".
    // For example, "/p/../q/f" cleans to "/q/f" and is not below "/p". The folder itself is not
    // below itself either, and the comparison is case-sensitive.
    const QString base = withSlash(QDir::cleanPath(folder));
    return QDir::cleanPath(path).startsWith(base);
}

} // namespace

// The text shows the source and the target in bold, separates lines with "\r", and uses native
// separators with a trailing slash for the target. The middle phrase changes when subfolders are
// included.
QString BuildDownloadQuestion(const QString& sourceText, const QString& target, bool withSubfolders)
{
    return QStringLiteral("<b>") + BoxName(sourceText) + QStringLiteral("</b>\r\r")
           + (withSubfolders ? QStringLiteral("wird mit seinen Unterordnern nach") : QStringLiteral("wird nach"))
           + QStringLiteral("\r\r<b>") + BoxName(withSlash(QDir::toNativeSeparators(target)))
           + QStringLiteral("</b>\r\rgedownloadet.\r\rSoll das jetzt erledigt werden?");
}

// Each target accepts only the sources listed for it, and any other target accepts none. Drops
// onto the local list also need the download action to exist and be enabled. The conditions that
// depend on the panes are false when no panes are set.
bool ClientCommands::acceptsDrop(ClientPane target, ClientPane source) const
{
    switch (target) {
    case ClientPane::ServerList: return source == ClientPane::LocalList;
    case ClientPane::LocalList: {
        const QAction* download = window_.action(QStringLiteral("ActionClientDownload"));
        return source == ClientPane::ServerList && download && download->isEnabled();
    }
    case ClientPane::ServerTree: return source == ClientPane::LocalTree || source == ClientPane::LocalList;
    case ClientPane::LocalTree:
        return source == ClientPane::ServerList ||
               (source == ClientPane::ServerTree && panes && panes->selectedServerFolders().size() == 1);
    case ClientPane::Trash:
        return source == ClientPane::ServerList || source == ClientPane::LocalList ||
               (source == ClientPane::ServerTree && panes && !panes->serverRootSelected());
    default: return false;
    }
}

void ClientCommands::lvRemoteFilesDragDrop(ClientPane source)
{
    if (source == ClientPane::LocalList)
        ActionClientUploadFileExecute(false);
}

void ClientCommands::lvLokalFilesDragDrop(ClientPane source)
{
    if (source == ClientPane::ServerList)
        ActionClientDownloadExecute(false);
}

void ClientCommands::tbTrashDragDrop(ClientPane source)
{
    // The server-tree case checks the root selection again, because this command does not go
    // through `acceptsDrop`.
    if (!panes)
        return;
    switch (source) {
    case ClientPane::ServerList: ActionDeleteFilesOnServerExecute(); break;
    case ClientPane::LocalList:
        // The local list takes focus before the window's local delete runs.
        panes->focusLocalList();
        window_.ActionDeleteLokalExecute();
        break;
    case ClientPane::ServerTree:
        if (!panes->serverRootSelected())
            ActionrmDirExecute();
        break;
    default: break;
    }
}

void ClientCommands::tvServerDragDrop(ClientPane source, const QString& targetPath)
{
    if (!panes || !engine())
        return;
    // Dropped beside the folders with none selected: no folder to send to.
    if (targetPath.isEmpty() && !needServerFolder(panes->serverFolderSelected()))
        return;
    TransferQueue& queue = engine()->queue();
    TmsEstTimer* est = engine()->connection().EstTimer;
    // The estimate counter and any open progress bar are reset before the queue is built.
    if (est)
        est->ResetCounter();
    if (ProgressIsOpen()) {
        SetProgressPosition(0);
        ShowProgressBar();
    }
    // The target is the folder under the drop point, or the selected server folder when the drop
    // missed every folder. In both cases it ends with a slash.
    const QString target = withSlash(targetPath.isEmpty() ? panes->selectedServerPath() : targetPath);
    if (source == ClientPane::LocalTree) {
        const QString folder = withoutSlash(panes->selectedLocalFolder());
        // `base` is the parent of the dropped folder, so the folder's own name stays in every
        // server path. For example, with folder "/home/u/site" the base is "/home/u/", the file
        // "/home/u/site/img/a.png" becomes "site/img/a.png", and with target "/www/" its
        // ServerFile is "/www/site/img/a.png" and its ServerDir is "/www/site/img".
        const QString base = folder.left(folder.lastIndexOf(QLatin1Char('/')) + 1);
        // The queue is cleared before filling, so only this folder's files are sent, and cleared
        // again after the upload.
        clearQueue();
        queue.queueLocalFolder(folder);
        qint64 size = 0;
        for (const auto& task : queue.SendList) {
            QString relative = task->LocalFile;
            if (relative.startsWith(base, Qt::CaseInsensitive))
                relative = relative.mid(base.size());
            task->ServerFile = target + relative;
            const int slash = int(task->ServerFile.lastIndexOf(QLatin1Char('/')));
            // A file directly under the root has its last slash at index 0, so its folder becomes
            // "/".
            task->ServerDir = slash > 0 ? task->ServerFile.left(slash) : QStringLiteral("/");
            size += task->Size;
        }
        if (!queue.SendList.empty()) {
            TTransDialog dialog;
            InitTransDialog(dialog, 1, int(queue.SendList.size()));
            // The dialog shows the estimator's total when one exists, and otherwise the size added
            // up from the tasks.
            dialog.Size = est ? est->Total : size;
            dialog.Target = queue.SendList.front()->ServerDir;
            // The server folders are created only after the transfer is confirmed, and a failure
            // while creating them stops the upload.
            if (ConfirmTransfer(dialog) && CreateServerFolders())
                run(RunKind::ClientUpload, false);
        }
        clearQueue();
    } else if (source == ClientPane::LocalList && queueEmpty()) {
        const QString localFolder = panes->selectedLocalFolder();
        const std::vector<ClientListItem> items = panes->localItems();
        // Rows are walked from last to first. Each selected row is deselected and then queued from
        // the local folder to the target.
        for (int row = int(items.size()) - 1; row >= 0; --row) {
            if (!items[size_t(row)].selected)
                continue;
            panes->deselectLocal(row);
            queueUpload(localFolder, target, items[size_t(row)]);
        }
        if (canContinue())
            run(RunKind::ClientUpload, false);
        clearQueue();
    }
    queue.ClearStatusBar();
    // An empty path means the drop missed every folder. In that case the root gains its new
    // subfolders and the selected node is refreshed.
    panes->AddNewServerSubfolders(targetPath);
    panes->RefreshServerNode(targetPath);
}

bool ClientCommands::CreateServerFolders()
{
    TransferQueue& queue = engine()->queue();
    Connection& c = engine()->connection();
    // The scope guard puts back this server folder and the earlier mute state on every return,
    // including the failure return.
    const QString remembered = c.ServerCurrentDir;
    Protocol& log = protocol();
    const bool wasMuted = log.ProtokollMuted();
    log.SetProtokollMuted(true);
    const auto end = qScopeGuard([&] {
        queue.Operations.ChangeDirOnServer(remembered, false);
        log.SetProtokollMuted(wasMuted);
    });
    // Every beginning of every task's folder, parents before children.
    std::map<QString, QString> folders;
    for (const auto& task : queue.SendList) {
        const QString dir = withSlash(task->ServerDir);
        for (int slash = int(dir.indexOf(QLatin1Char('/'))); slash >= 0;
             slash = int(dir.indexOf(QLatin1Char('/'), slash + 1))) {
            const QString prefix = dir.left(slash + 1);
            // The lowercase key merges folders whose names differ only in case, and `emplace`
            // keeps the first spelling seen. Because the map is sorted, every prefix comes before
            // the longer paths that start with it. For example, "/www/site/img" gives "/",
            // "/www/", "/www/site/" and "/www/site/img/".
            folders.emplace(prefix.toLower(), prefix);
        }
    }
    for (const auto& [key, folder] : folders) {
        // A folder counts as existing when changing into it succeeds, and only then is creating it
        // skipped. If both changing and creating fail, the line is written with the protocol
        // briefly unmuted.
        if (!queue.Operations.ChangeDirOnServer(folder, false) && !queue.Operations.CreateDirOnServer(folder)) {
            log.SetProtokollMuted(false);
            log.WriteProtokoll(queue.FolderNotMadeLine(folder));
            log.SetProtokollMuted(true);
            return false;
        }
        // Once the transfer may not continue, the method returns true without creating the
        // remaining folders.
        if (!queue.CanContinueTransfer())
            return true;
    }
    return true;
}

// Fills the send list from the server tree below `serverFolder`. Each task's local path is
// `localBase` followed by the server path from character `cut` on. For example, with "/www/site",
// a cut of 5 and the base "C:/dl/", "/www/site/img/a.png" becomes "C:/dl/site/img/a.png".
void ClientCommands::queueServerTree(const QString& serverFolder, int cut, const QString& localBase)
{
    TransferQueue& queue = engine()->queue();
    queue.CreateDirList(withSlash(serverFolder), 2);
    for (auto it = queue.SendList.begin(); it != queue.SendList.end();) {
        TSendObj& task = **it;
        task.ServerFile = task.ServerDir;
        task.LocalFile = localBase + task.ServerDir.mid(cut);
        // The walk keeps only plain names; a path that would still leave the
        // target folder is refused, never written.
        if (!liesBelow(task.LocalFile, localBase)) {
            protocol().WriteProtokoll(QStringLiteral("! Ungültiger Name vom Server, nicht empfangen: ") +
                                      EscapeControlChars(task.ServerFile));
            it = queue.SendList.erase(it);
            continue;
        }
        // ServerDir is cleared only after it has been copied into ServerFile and used for the
        // local path.
        task.ServerDir.clear();
        ++it;
    }
}

void ClientCommands::ShellTree2DragDrop(ClientPane source, const QString& localTarget)
{
    if (!panes || !engine())
        return;
    if (source == ClientPane::ServerTree && panes->selectedServerFolders().size() == 1 && queueEmpty()) {
        const QString sourceText = panes->selectedServerPath();
        // The cut keeps the selected folder's own name in every local path: for "/www/site" the
        // cut is 5, so "site/..." lands under the target.
        const int cut = int(sourceText.lastIndexOf(QLatin1Char('/'))) + 1;
        const bool yes = AskConfirmation(
            BuildDownloadQuestion(sourceText, localTarget, panes->selectedFolderHasChildren()),
            QStringLiteral("Quell- und Ziel-Ordner haben Sie durch markieren der Ordner vorgegeben. Brechen Sie den "
                           "Vorgang ab, falls diese Angaben nicht stimmen und markieren die gewünschten Ordner korrekt. "
                           "Sie können auch per <b>Drag&Drop</b> einen Ordner downloaden!"));
        if (!yes)
            return;
        queueServerTree(sourceText, cut, withSlash(localTarget));
        if (!queueEmpty())
            run(RunKind::ClientDownload, false);
        clearQueue();
        // The local tree is refreshed and moved to the target folder after the run, whether or not
        // anything was queued.
        panes->selectLocalFolder(localTarget);
        panes->reloadLocalList();
    } else if (source == ClientPane::ServerList && queueEmpty()) {
        const QString serverFolder = panes->selectedServerPath();
        const std::vector<ClientListItem> items = panes->serverItems();
        // As with uploads, selected rows are walked from last to first, and each is deselected
        // before it is queued for download into the drop folder.
        for (int row = int(items.size()) - 1; row >= 0; --row) {
            if (!items[size_t(row)].selected)
                continue;
            panes->deselectServer(row);
            queueDownload(localTarget, serverFolder, items[size_t(row)]);
        }
        if (!queueEmpty())
            run(RunKind::ClientDownload, false);
        clearQueue();
        panes->selectLocalFolder(localTarget);
        panes->reloadLocalList();
    }
}

void ClientCommands::btnDownloaderClick()
{
    projectDownload();
}

void ClientCommands::projectDownload()
{
    if (!panes || !engine())
        return;
    // The download takes one server folder: without it there is nothing to
    // ask about ("\" is no folder), with several no one folder to take.
    const QStringList folders = panes->selectedServerFolders();
    // `needServerFolder` is given whether any folder is selected, and a second selected folder
    // only brings up the one-folder notice.
    if (!needServerFolder(!folders.isEmpty()))
        return;
    if (folders.size() > 1) {
        ShowInfoCountdown(kOneFolderOnly, {}, 0);
        return;
    }
    const QString sourceText = panes->selectedServerPath();
    const QString root = panes->serverRootCaption();
    // When the root is "/", the whole server path is kept. Otherwise the root's caption is cut
    // off, so with the root "/www", "/www/site" maps to the project's local root followed by
    // "/site".
    const int cut = root == QLatin1String("/") ? 0 : int(root.size());
    const QString localRoot = withoutSlash(window_.project().LocalRoot());
    if (localRoot.isEmpty())
        return;
    const QString localTarget = localRoot + sourceText.mid(cut);
    const bool yes = AskConfirmation(
        QStringLiteral("<b>Projektbezogener Download</b>\r\r") +
            BuildDownloadQuestion(sourceText, localTarget, panes->selectedFolderHasChildren()),
        QStringLiteral("Sie haben den Ordner auf dem Server zum downloaden ausgewählt. Der Ziel-Ordner auf Ihrem "
                       "Computer wurde von Programm projektbezogen bestimmt.\r\rPer <b>Drag&Drop</b> haben Sie die "
                       "Option jeden beliebigen Ordner auf dem lokalen Computer in jedem gewünschte Ordner abzulegen."));
    // The confirmation waits for the user, so the selection and the empty queue are checked again
    // before anything is queued.
    if (!yes || panes->selectedServerFolders().size() != 1 || !queueEmpty())
        return;
    // Nothing of the server's tree may land outside the project's folder.
    if (!liesBelow(localTarget + QStringLiteral("/x"), localRoot)) {
        protocol().WriteProtokoll(QStringLiteral("! Der Ordner liegt nicht unter dem lokalen Projekt-Ordner: ") +
                                  EscapeControlChars(localTarget));
        return;
    }
    queueServerTree(sourceText, cut, localRoot);
    if (!queueEmpty())
        run(RunKind::ClientDownload, false);
    clearQueue();
    panes->selectLocalFolder(localTarget);
    panes->reloadLocalList();
}
