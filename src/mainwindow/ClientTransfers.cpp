// The transfer commands of the two-pane client: upload and download of the
// selected files (with resume), the folder sync, viewing a server file and
// the raw listing of a server folder.
#include "mainwindow/ClientCommands.h"

#include "mainwindow/ClientCommandTools.h"
#include "dialogs/FennoxerEditor.h"
#include "mainwindow/MainWindow.h"
#include "platform/ControlChars.h"
#include "projects/FileList.h"
#include "projects/UiServices.h"
#include "transfer/FtpDirParser.h"
#include "transfer/Protocol.h"
#include "transfer/TransferEngine.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>

using namespace clienttools;

namespace {

// Message passed to needLocalFiles when no local row is selected. The upload action and the send
// button both use it, so both report the same way.
const QString kNothingToSend = QStringLiteral("keinen Dateien gesendet werden");
// The download counterpart, passed to needServerFiles by the download action and by the receive
// button.
const QString kNothingToReceive = QStringLiteral("keine Dateien empfangen werden");

} // namespace

// Keeps a reference to the window, so this object must not outlive it. Every engine, protocol and
// toolbar lookup goes through that reference.
ClientCommands::ClientCommands(TForm1& window) : window_(window) {}

// Returns the window's current engine pointer, which may be null. Each action checks it before
// touching the queue.
TransferEngine* ClientCommands::engine() const
{
    return window_.engine;
}

Protocol& ClientCommands::protocol() const
{
    return window_.protocol();
}

// A missing engine counts as an empty queue, so the guards below treat "no engine" and "nothing
// queued" alike.
bool ClientCommands::queueEmpty() const
{
    return !engine() || engine()->queue().SendList.empty();
}

void ClientCommands::clearQueue()
{
    if (engine())
        engine()->queue().SendList.clear();
}

bool ClientCommands::canContinue() const
{
    return engine() && engine()->queue().CanContinueTransfer();
}

// Only packs the kind and resume flag and hands them to the window, so the tasks must already be
// queued before this call.
void ClientCommands::run(RunKind kind, bool resume)
{
    RunRequest request;
    request.kind = kind;
    request.resume = resume;
    window_.RunClientRequest(request);
}

// Both paths are the folder with a trailing slash plus the row caption: caption "a.txt" with
// folders "/home/u" and "/pub" gives "/home/u/a.txt" and "/pub/a.txt". The size is parsed from the
// displayed size text. Needs a non-null engine.
void ClientCommands::queueUpload(const QString& localFolder, const QString& serverFolder, const ClientListItem& item)
{
    auto task = std::make_unique<TSendObj>();
    task->LocalFile = withSlash(localFolder) + item.caption;
    task->ServerFile = withSlash(serverFolder) + item.caption;
    task->Size = FileList::SizeTextToInt64(item.sizeText);
    engine()->queue().SendList.push_back(std::move(task));
}

// Builds the same task shape as queueUpload. Because the name here comes from the server, it
// returns false and logs when the name is refused, so callers can skip that row.
bool ClientCommands::queueDownload(const QString& localFolder, const QString& serverFolder,
                                   const ClientListItem& item)
{
    // A server name becomes a local path only when it is one plain name.
    if (!IsSafeListingName(item.caption)) {
        // Control characters are escaped so the server name cannot garble the protocol view.
        protocol().WriteProtokoll(QStringLiteral("! Ungültiger Name vom Server, nicht empfangen: ")
                                  + EscapeControlChars(item.caption));
        return false;
    }
    auto task = std::make_unique<TSendObj>();
    task->LocalFile = withSlash(localFolder) + item.caption;
    task->ServerFile = withSlash(serverFolder) + item.caption;
    task->Size = FileList::SizeTextToInt64(item.sizeText);
    engine()->queue().SendList.push_back(std::move(task));
    return true;
}

void ClientCommands::ActionClientUploadFileExecute(bool resume)
{
    if (!panes || !engine())
        return;
    // The guard re-enables the action when it leaves scope, which includes every early return
    // below.
    const auto enable = disableWhileRunning(window_, "ActionClientUploadFile");
    // Does nothing unless the local list has focus, and refuses to mix its tasks with ones still
    // queued by another command.
    if (!panes->localListFocused() || !queueEmpty())
        return;
    const std::vector<ClientListItem> items = panes->localItems();
    // What is missing is said, never a run over nothing.
    if (!needLocalFiles(anySelected(items), kNothingToSend) || !needServerFolder(panes->serverFolderSelected()))
        return;
    const QString localFolder = panes->selectedLocalFolder();
    const QString serverFolder = panes->selectedServerPath();
    for (int row = 0; row < int(items.size()); ++row) {
        if (!items[size_t(row)].selected)
            continue;
        queueUpload(localFolder, serverFolder, items[size_t(row)]);
        // Each queued row is deselected at once, so a later call does not queue it a second time.
        panes->deselectLocal(row);
    }
    if (canContinue() && !queueEmpty())
        run(RunKind::ClientUpload, resume);
    // The queue is cleared whether or not the run took place, so no task carries over into the
    // next command.
    clearQueue();
    panes->focusLocalList();
    // The server folder is reread so the uploaded files appear in it.
    panes->RefreshServerNode();
}

void ClientCommands::ActionClientDownloadExecute(bool resume)
{
    if (!panes || !engine())
        return;
    const auto enable = disableWhileRunning(window_, "ActionClientDownload");
    // Unlike the upload, there is no focus check here, only the check for tasks still queued.
    if (!queueEmpty())
        return;
    const std::vector<ClientListItem> items = panes->serverItems();
    if (!needServerFiles(anySelected(items), kNothingToReceive) || !needServerFolder(panes->serverFolderSelected()))
        return;
    const QString localFolder = panes->selectedLocalFolder();
    const QString serverFolder = panes->selectedServerPath();
    for (int row = 0; row < int(items.size()); ++row) {
        if (!items[size_t(row)].selected)
            continue;
        // The result is ignored: a refused name is logged and the other selected rows are still
        // downloaded.
        queueDownload(localFolder, serverFolder, items[size_t(row)]);
        panes->deselectServer(row);
    }
    if (canContinue() && !queueEmpty()) {
        // A local file of the same name is not lost: a resume goes on in
        // it, a whole download keeps it (in the trash, else in the program's
        // folder for replaced files).
        run(RunKind::ClientDownload, resume);
        panes->reloadLocalList();
    }
    clearQueue();
    panes->focusServerList();
}

// Moves focus to the local list first, because the upload action returns silently without it. The
// selection check here shows its message before the action runs.
void ClientCommands::BitBtnSendenClick()
{
    if (!panes)
        return;
    panes->focusLocalList();
    if (needLocalFiles(anySelected(panes->localItems()), kNothingToSend))
        ActionClientUploadFileExecute(false);
}

void ClientCommands::BitBtnEmpfangenClick()
{
    if (!panes)
        return;
    panes->focusServerList();
    if (needServerFiles(anySelected(panes->serverItems()), kNothingToReceive))
        ActionClientDownloadExecute(false);
}

// Compares the two folders by name, ignoring case, in two passes. Each pass queues what the other
// side lacks, asks for confirmation with the count and total size, then runs.
void ClientCommands::ActionClientSyncFilesExecute()
{
    if (!panes || !engine() || !queueEmpty())
        return;
    const auto enable = disableWhileRunning(window_, "ActionClientSyncFiles");
    // Without a server folder there is nothing to compare with.
    if (!needServerFolder(panes->serverFolderSelected()))
        return;
    // On every way out, including the early exits of later steps, the status bar and the queue are
    // cleared.
    const auto end = qScopeGuard([this] {
        engine()->queue().ClearStatusBar();
        clearQueue();
    });
    const QString localFolder = panes->selectedLocalFolder();
    const QString serverFolder = panes->selectedServerPath();
    // Captions are lowercased, so "Readme.TXT" and "readme.txt" count as the same file and neither
    // is transferred.
    const auto namesOf = [](const std::vector<ClientListItem>& items) {
        QSet<QString> names;
        for (const ClientListItem& item : items)
            names.insert(item.caption.toLower());
        return names;
    };

    // First pass: local files the server folder lacks.
    int sent = 0;
    qint64 size = 0;
    {
        const QSet<QString> onServer = namesOf(panes->serverItems());
        for (const ClientListItem& item : panes->localItems()) {
            if (onServer.contains(item.caption.toLower()))
                continue;
            queueUpload(localFolder, serverFolder, item);
            // Reads the size back from the task just pushed, so the total is the sum of the parsed
            // size texts.
            size += engine()->queue().SendList.back()->Size;
            ++sent;
        }
    }
    if (sent > 0) {
        TTransDialog dialog;
        InitTransDialog(dialog, 1, sent);
        dialog.Size = size;
        if (ConfirmTransfer(dialog))
            run(RunKind::ClientUpload, false);
    }
    panes->RefreshServerNode();
    // Cleared before the second pass, so upload tasks, whether run or declined, never join the
    // downloads.
    clearQueue();

    // Second pass: server files the local folder lacks.
    int received = 0;
    size = 0;
    {
        const QSet<QString> local = namesOf(panes->localItems());
        for (const ClientListItem& item : panes->serverItems()) {
            // Short-circuit order means queueDownload is only called for names missing locally. A
            // refused name is neither sized nor counted.
            if (local.contains(item.caption.toLower()) || !queueDownload(localFolder, serverFolder, item))
                continue;
            size += engine()->queue().SendList.back()->Size;
            ++received;
        }
    }
    if (received > 0) {
        TTransDialog dialog;
        InitTransDialog(dialog, 0, received);
        dialog.Size = size;
        if (ConfirmTransfer(dialog)) {
            run(RunKind::ClientDownload, false);
            panes->reloadLocalList();
        }
    }
    // Shown only when neither pass found anything. A declined dialog still counts as found, so no
    // message appears then.
    if (sent == 0 && received == 0)
        ShowInfoCountdown(QStringLiteral("Es sind weder Dateien zu senden noch zu empfangen."), {}, 0);
}

// Fetches the first selected server file into a private temporary folder, opens it in the viewer
// chosen from its name, then deletes the copy.
void ClientCommands::ActionViewInternExecute()
{
    if (!panes || !engine())
        return;
    const auto enable = disableWhileRunning(window_, "ActionViewIntern");
    QStringList selected;
    for (const ClientListItem& item : panes->serverItems())
        if (item.selected)
            selected << item.caption;
    QString serverPath, localPath;
    window_.SetupGetViewfile(selected, panes->selectedServerPath(), serverPath, localPath);
    // The local path from SetupGetViewfile only decides whether to go on; it is replaced below by
    // a path inside the temporary folder.
    if (localPath.isEmpty() || !needServerFolder(panes->serverFolderSelected()))
        return;
    const QString caption = selected.first();
    // Files with no viewer are never fetched.
    if (TForm1::GetViewer(caption) == ViewerNone)
        return;
    // The copy goes to a folder of its own that only this user can read, and
    // the server's name must be one plain name there.
    if (!IsSafeListingName(caption)) {
        protocol().WriteProtokoll(QStringLiteral("! Ungültiger Name vom Server, nicht empfangen: ")
                                  + EscapeControlChars(caption));
        return;
    }
    // QTemporaryDir replaces the X characters with random ones and, by default, removes the folder
    // and its contents when it goes out of scope.
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/fennoxer-view-XXXXXX"));
    if (!folder.isValid())
        return;
    localPath = folder.filePath(caption);
    TransferQueue& queue = engine()->queue();
    if (!queue.Operations.RetrFileFromServer(serverPath, localPath)) {
        // Nothing opens; the failure stands in the protocol with its cause
        // (a cancel is no error).
        if (!queue.IsAbortRequested())
            protocol().WriteProtokoll(QStringLiteral("!Die Datei ") + EscapeControlChars(serverPath)
                                      + QStringLiteral(" wurde nicht empfangen (") + queue.FailureReason()
                                      + QStringLiteral(")"));
        return;
    }
    engine()->queue().ClearStatusBar();
    // Even after a reported success, nothing opens unless a regular file is actually there.
    if (!QFileInfo(localPath).isFile())
        return;
    switch (TForm1::GetViewer(caption)) {
    case ViewerPicture: window_.ViewGrafik(localPath); break;
    case ViewerTextEditor: {
        // The three toolbar check states are saved before the editor and restored after it, since
        // the editor may change them.
        const bool ascii = window_.itb11 && window_.itb11->isChecked();
        const bool binary = window_.itb12 && window_.itb12->isChecked();
        const bool automatic = window_.itb13 && window_.itb13->isChecked();
        // The editor may save the file back to the server: the server list
        // then reads the folder afresh, so that it shows the new size.
        bool saved = false;
        // The lambda holds saved by reference, so it must be disconnected before saved leaves
        // scope. Any single upload that finishes while the editor is open sets the flag.
        const QMetaObject::Connection watch = QObject::connect(
            engine(), &TransferEngine::runFinished, &window_,
            [&saved](const RunResult& result) { saved = saved || result.kind == RunKind::SingleUpload; });
        if (window_.ShowInternal)
            window_.ShowInternal(serverPath, localPath);
        QObject::disconnect(watch);
        if (saved)
            panes->RefreshServerNode();
        // Restores the states only when all three toolbar items exist.
        if (window_.itb11 && window_.itb12 && window_.itb13) {
            window_.itb11->setChecked(ascii);
            window_.itb12->setChecked(binary);
            window_.itb13->setChecked(automatic);
        }
        break;
    }
    default: break;
    }
    // Removes the copy now; the folder itself goes when the temporary-folder object is destroyed.
    QFile::remove(localPath);
}

// Reads the raw listing of the selected server folder and shows it read-only in the text editor.
void ClientCommands::ActionShowAsciiDirExecute()
{
    if (!panes || !engine() || !window_.textEditor)
        return;
    const auto enable = disableWhileRunning(window_, "ActionShowAsciiDir");
    if (!needServerFolder(panes->serverFolderSelected()))
        return;
    const QString path = panes->selectedServerPath();
    QStringList lines;
    TransferQueue& queue = engine()->queue();
    const bool read = queue.Operations.ReadServerDir(path, lines);
    TSslFtpClient* client = engine()->connection().MainClient();
    // Over SFTP the read result alone decides. Over FTP the listing also counts as received only
    // when the main client's display stream holds data.
    const bool received = engine()->connection().IsSftp || (client && !client->DisplayFileStream().isEmpty());
    if (!read || !received)
        return;
    EditorInput input;
    input.statusText = QStringLiteral(" Verzeichnis : ") + path;
    input.readOnly = true;
    // The text is a header naming the path, a line of 82 underscores, then the raw lines joined
    // with CRLF.
    input.text = QStringLiteral("Sie sehen unter der Linie das Inhaltsverzeichnis, wie es der Server für den "
                                "Ordner\r\n\"") +
                 path + QStringLiteral("\"   gesendet hat.\r\n") + QString(82, QLatin1Char('_')) +
                 QStringLiteral("\r\n") + lines.join(QStringLiteral("\r\n"));
    window_.textEditor(&window_, input);
}

// Opens only the first selected local file; with nothing selected it shows the information message
// instead.
void ClientCommands::iViewIClick()
{
    if (!panes)
        return;
    for (const ClientListItem& item : panes->localItems())
        if (item.selected) {
            window_.ViewLocalFile(panes->selectedLocalFolder(), item.caption);
            return;
        }
    ShowInfoCountdown(kOneFileOnly, {}, 0);
}
