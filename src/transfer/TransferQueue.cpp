/*
 * Builds the queue of file tasks (SendList) from the file list and carries out the deletion runs,
 * and it hands uploads and downloads to UploadNext and DownloadNext.
 * ActionDateieListeSendenExecute is the entry point. It builds the queue for a sender, connects,
 * builds the queue again with the session's server paths and runs it, then tidies up through one
 * scope guard. A tally of tasks queued, done, failed and skipped is kept across the run, so the
 * closing protocol lines can say what was sent, what failed and what was left. Abort checks
 * combine the services' flag, the progress window and application shutdown.
 */
#include "transfer/TransferQueue.h"

#include "platform/ControlChars.h"
#include "platform/Cp1252.h"
#include "platform/GermanFormat.h"
#include "projects/BoxText.h"
#include "projects/FileCaption.h"
#include "projects/FileList.h"
#include "projects/GeneralTools.h"
#include "projects/Project.h"
#include "projects/ProjectSettings.h"
#include "projects/UiServices.h"
#include "transfer/Connection.h"
#include "transfer/EstTimer.h"
#include "transfer/Protocol.h"
#include "transfer/SftpConnection.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QScopeGuard>

#include <algorithm>
#include <thread>

TransferQueue::TransferQueue(Connection& connection, Project& project, Protocol& protocol, FileList& files,
                             MainServices* services)
    : Operations(connection, project, protocol), connection_(connection), project_(project), protocol_(protocol),
      files_(files), services_(services)
{
    // An SFTP transfer ends within its block when the user aborts.
    SftpConnection& sftp = connection_.Sftp();
    // The SFTP connection steps report through the engine's writer.
    sftp.logProgress = [this](const QString& message, const QString& detail) { logProgress(message, detail); };
    // The earlier progress callback is captured and still called, so this one only adds the abort
    // check; a requested abort cancels the SFTP client inside its block loop.
    sftp.MainClientProgress = [this, previous = sftp.MainClientProgress](qint64 count, qint64 block) {
        if (previous)
            previous(count, block);
        if (IsAbortRequested())
            connection_.Sftp().ScSFTPClient.cancel();
    };
}

bool TransferQueue::clientView() const
{
    // Without services there is no client view.
    return services_ && services_->ViewMode() == 1;
}

// ------------------------------------------------------------------ captions and paths

QString TransferQueue::UnixFullName(const QString& caption)
{
    // Drops the caption's first three characters and turns backslashes into slashes:
    // "ABCsub\page.html" becomes "sub/page.html".
    return caption.mid(3).replace(QLatin1Char('\\'), QLatin1Char('/'));
}

QString TransferQueue::UnixPath(const QString& caption)
{
    // The same example gives "sub/", the folder with its trailing slash; a caption without a
    // backslash gives "", because lastIndexOf's -1 plus 1 keeps nothing.
    const QString rest = caption.mid(3);
    const int cut = int(rest.lastIndexOf(QLatin1Char('\\')));
    return rest.left(cut + 1).replace(QLatin1Char('\\'), QLatin1Char('/'));
}

QString TransferQueue::UnixName(const QString& caption)
{
    // Unlike the two above, this keeps the first three characters when the caption has no
    // backslash.
    return caption.mid(caption.lastIndexOf(QLatin1Char('\\')) + 1);
}

QString TransferQueue::GetServerRootPrefix() const
{
    // With dir "www" and no ready session the result is "/www/"; "/www" also gives "/www/", and ""
    // with no session gives "/". A relative or empty dir on a ready session whose ServerRoot is
    // absolute returns ServerRoot with a trailing slash instead.
    const QString dir = ProjectSettingStr(project_.ProjectSettings(), "dir");
    // A relative folder lies below the account's start folder, and an
    // empty one is the start folder: the one the server named at the
    // connect, over FTP (its PWD) as over SFTP.
    if (!dir.startsWith(QLatin1Char('/')) && connection_.SessionReady()
        && connection_.ServerRoot.startsWith(QLatin1Char('/')))
        return AddTrailingSlash(connection_.ServerRoot);
    if (dir.isEmpty())
        return QStringLiteral("/");
    // An absolute folder is the path itself: the root and a path joined
    // with one "/" between them, never two.
    return AddTrailingSlash(dir.startsWith(QLatin1Char('/')) ? dir : QLatin1Char('/') + dir);
}

// ------------------------------------------------------------------ the builder

QString TransferQueue::localPath(const QString& caption) const
{
    // A caption that leads out of the local root keeps its plain form; the
    // runs refuse it (IsInsideLocalRoot).
    if (const auto path = LocalPathFromCaption(project_.LocalRoot(), caption))
        return *path;
    // The fallback simply joins the root and the slash form of the caption.
    return project_.LocalRoot() + UnixFullName(caption);
}

bool TransferQueue::IsInsideLocalRoot(const QString& localFile) const
{
    const QString& root = project_.LocalRoot();
    // Inside means that a non-empty root is a prefix and that the rest turns into a caption which
    // turns back into a valid relative path.
    return !root.isEmpty() && localFile.startsWith(root)
           && RelativePathFromCaption(CaptionFromRelativePath(localFile.mid(root.size()))).has_value();
}

void TransferQueue::addUpload(int index, bool sizeFromDisk)
{
    const FileListEntry& e = files_.Entry(index);
    auto task = std::make_unique<TSendObj>();
    task->LocalFile = localPath(e.Caption);
    task->ServerDir = UnixPath(e.Caption);
    // The files of one folder follow each other: they share its text.
    if (!SendList.empty() && SendList.back()->ServerDir == task->ServerDir)
        task->ServerDir = SendList.back()->ServerDir;
    // FTP server paths stay relative; only SFTP paths get the absolute root prefix.
    task->ServerFile = UnixFullName(e.Caption);
    if (connection_.IsSftp)
        task->ServerFile = GetServerRootPrefix() + task->ServerFile;
    // A size from disk is looked up once the queue is complete.
    task->Size = sizeFromDisk ? kSizeFromDisk : e.Size;
    SendList.push_back(std::move(task));
}

// Size from disk: one look-up of each file; a long queue shares the
// look-ups among a few threads (each task is touched by one thread only).
void TransferQueue::lookUpSizes()
{
    const size_t count = SendList.size();
    auto lookUp = [this](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            TSendObj& task = *SendList[i];
            if (task.Size != kSizeFromDisk)
                continue;
            // size() first: its one stat also answers exists().
            const QFileInfo info(task.LocalFile);
            const qint64 size = info.size();
            // A missing file gets the size -1.
            task.Size = info.exists() ? size : -1;
        }
    };
    constexpr size_t kPerThread = 500;
    // The thread count is at most 4, at most the hardware threads (a reported 0 counts as 1), and
    // one per started 500 tasks. Example: 1200 tasks on 8 cores give min(4, 8, 3) = 3 threads with
    // shares of 400, so the helpers take [400,800) and [800,1200) and this thread takes [0,400).
    // An empty queue gives 0 and runs inline over nothing.
    const size_t threads = std::min<size_t>({4, std::max(1u, std::thread::hardware_concurrency()),
                                             (count + kPerThread - 1) / kPerThread});
    if (threads <= 1) {
        lookUp(0, count);
        return;
    }
    std::vector<std::thread> helpers;
    const size_t share = (count + threads - 1) / threads;
    for (size_t t = 1; t < threads; ++t)
        helpers.emplace_back(lookUp, std::min(count, t * share), std::min(count, (t + 1) * share));
    lookUp(0, std::min(count, share));
    for (std::thread& h : helpers)
        h.join();
}

void TransferQueue::addDownload(int index)
{
    const FileListEntry& e = files_.Entry(index);
    auto task = std::make_unique<TSendObj>();
    task->LocalFile = localPath(e.Caption);
    // Downloads always use an absolute server path, for FTP too, and take their size from the
    // list.
    task->ServerFile = GetServerRootPrefix() + UnixFullName(e.Caption);
    task->Size = e.Size;
    SendList.push_back(std::move(task));
}

bool TransferQueue::BuildTransferQueue(int mode)
{
    SendList.clear();
    const int count = files_.Count();
    // Without an IsSelected callback nothing counts as selected, so lastSelected stays -1 and the
    // selection modes queue nothing.
    auto selected = [this](int i) { return IsSelected && IsSelected(i); };
    int lastSelected = -1;
    for (int i = 0; i < count; ++i)
        if (selected(i))
            lastSelected = i;
    auto state = [this](int i) { return files_.Entry(i).state(); };

    // Modes as the callers use them: 0 entries to send, 1 marked uploads, 2 server deletions, 3
    // marked deletions, 4 locally deleted files, 5 marked downloads, 6 and 7 the stack up and
    // down; any other value queues nothing.
    switch (mode) {
    case 0:
        for (int i = 0; i < count; ++i)
            if (state(i) == FileState::ToSend || state(i) == FileState::AlwaysSend || state(i) == FileState::SendError)
                addUpload(i, true);
        break;
    case 1:
        for (int i = 0; i <= lastSelected; ++i)
            if (selected(i) && state(i) != FileState::Ignored && state(i) != FileState::DeletedLocally
                && state(i) != FileState::DeleteOnServer)
                addUpload(i, true);
        break;
    case 2:
        // Modes 2 and 4 walk the list from its end, so their tasks come in reverse list order, and
        // they take the list's size instead of looking at the disk.
        for (int i = count - 1; i >= 0; --i)
            if (state(i) == FileState::DeleteOnServer)
                addUpload(i, false);
        break;
    case 3:
        for (int i = 0; i <= lastSelected; ++i)
            if (selected(i))
                addUpload(i, false);
        break;
    case 4:
        for (int i = count - 1; i >= 0; --i)
            if (state(i) == FileState::DeletedLocally)
                addUpload(i, false);
        break;
    case 5:
        for (int i = 0; i <= lastSelected; ++i)
            if (selected(i))
                addDownload(i);
        break;
    case 6:
        for (int i = 0; i < count; ++i)
            if (files_.Entry(i).onStack())
                addUpload(i, true);
        break;
    case 7:
        for (int i = 0; i < count; ++i)
            if (files_.Entry(i).onStack())
                addDownload(i);
        break;
    default:
        break;
    }
    // Sizes are looked up once the queue is complete, for each task still marked kSizeFromDisk.
    lookUpSizes();
    return !SendList.empty();
}

// ------------------------------------------------------------------ checks

bool TransferQueue::IsAbortRequested() const
{
    // A progress-window abort is copied into the services' flag, so code that only asks services_
    // sees it from now on.
    if (services_ && !services_->AbortRequested() && ProgressAbortRequested())
        services_->SetAbortRequested(true);
    const bool abort = (services_ && services_->AbortRequested()) || ProgressAbortRequested();
    // Application shutdown also counts as an abort.
    return abort || QCoreApplication::closingDown();
}

bool TransferQueue::CanContinueTransfer() const
{
    if (IsAbortRequested() || !connection_.SessionReady())
        return false;
    // A ready session is not enough: the client for the session's protocol must still be
    // connected.
    if (connection_.IsSftp)
        return connection_.Sftp().Connected();
    return connection_.MainClient()->Connected();
}

bool TransferQueue::AskStopAfterFailure(const QString& text)
{
    // True means stop, because the user declined to go on.
    return !AskConfirmation(BoxName(text) + QLatin1Char('\n') + QStringLiteral(" trotzdem weiter machen ?"));
}

void TransferQueue::BeginTransferRun(const QString& caption)
{
    connection_.BeginTransferRun(caption);
}

void TransferQueue::EndTransferRun()
{
    connection_.EndTransferRun();
}

void TransferQueue::ClearStatusBar()
{
    // Clearing TransferRunning also lets the engine's isRunning turn false.
    TransferRunning = false;
    if (connection_.EstTimer)
        connection_.EstTimer->ResetCounter();
    files_.ClearStatusBar();
    if (StatusBarCleared)
        StatusBarCleared();
}

// ------------------------------------------------------------------ the command

bool TransferQueue::ConnectAndStart()
{
    connection_.ActionConnectToServerExecute();
    const bool ready = CanContinueTransfer();
    // The run and its progress bar start only on a usable session.
    if (ready) {
        BeginTransferRun();
        ShowProgressBar();
    }
    return ready;
}

void TransferQueue::ActionDateieListeSendenExecute(TransferSender sender)
{
    // In the client view the command does nothing.
    if (clientView())
        return;
    const UiAction action = UiAction::DateiListeSenden;
    // The command and the project selector stay disabled for the whole run; the guard enables them
    // again.
    if (services_) {
        services_->SetActionEnabled(action, false);
        services_->SetActionEnabled(UiAction::ProjectSelector, false);
    }
    BytesDone = 0;
    files_.BytesDone = 0;
    SendList.clear();
    tally_ = {};
    // The guard runs on every exit, the early returns and an exception included. It writes the
    // unfinished-run line, ends the run, aborts the client and writes the closing line for
    // publishing runs, and then it enables the actions again.
    const auto end = qScopeGuard([&] {
        reportUnfinishedRun();
        EndTransferRun();
        SendList.clear();
        BytesDone = 0;
        files_.BytesDone = 0;
        ClearStatusBar();
        connection_.ClientAbortAsync();
        if (ActionModemOff)
            ActionModemOff();
        // The publishing runs end with what they sent and what failed, after
        // the session's own last lines; the commands that only delete or
        // fetch the marked files have no such line.
        if (sender == TransferSender::None || sender == TransferSender::ISendMark
            || sender == TransferSender::iStapelSend)
            writeRunEndLine();
        files_.CheckSendDelete();
        if (services_) {
            services_->SetActionEnabled(UiAction::ProjectSelector, true);
            services_->SetActionEnabled(action, true);
        }
    });
    const QString none = QStringLiteral("Es gibt keine entsprechenden Dateien in der Dateiliste");
    // A first build decides whether there is anything to do, so an empty selection never connects;
    // tellEmpty shows a box in that case instead.
    auto marker = [&](int mode, QueueKind kind, const std::function<void()>& run, bool tellEmpty) {
        if (BuildTransferQueue(mode)) {
            // The server paths depend on the session (SFTP paths are
            // absolute, a relative SFTP folder is the one the server
            // resolved): the queue is built again once connected.
            if (ConnectAndStart() && BuildTransferQueue(mode))
                run();
            else
                skipQueue(kind);
        } else if (tellEmpty) {
            ShowInfoCountdown(none, QString(), 0); // stays until OK
        }
    };
    // A job's queue runs while the session lasts; else its tasks are left.
    auto job = [&](int mode, QueueKind kind, const std::function<void()>& run) {
        // A job does not connect itself: it relies on the session that ConnectAndStart opened and
        // counts its queue as left when that session is gone.
        if (!BuildTransferQueue(mode))
            return;
        if (CanContinueTransfer())
            run();
        else
            skipQueue(kind);
    };
    try {
        switch (sender) {
        // The senders use modes 1, 6, 4, 3, 5 and 7; only iDeleteBroken and IdownloadMark tell the
        // user about an empty queue.
        case TransferSender::ISendMark: marker(1, QueueKind::Upload, [this] { UploadNext(); }, false); return;
        case TransferSender::iStapelSend: marker(6, QueueKind::Upload, [this] { UploadNext(); }, false); return;
        case TransferSender::iDeleteBroken:
            marker(4, QueueKind::Delete, [this] { DeleteNextFileOnServer(); }, true);
            return;
        case TransferSender::iDeleteMark: marker(3, QueueKind::Delete, [this] { DeleteNextDirect(); }, false); return;
        case TransferSender::IdownloadMark:
            marker(5, QueueKind::Download, [this] { if (DownloadNext) DownloadNext(false); }, true);
            return;
        case TransferSender::iStapelGet:
            marker(7, QueueKind::Download, [this] { if (DownloadNext) DownloadNext(false); }, false);
            return;
        case TransferSender::None: break;
        }
        // With nothing to send or delete, the jobs return before connecting.
        if (files_.FilesToSend <= 0 && files_.FilesToDelete <= 0)
            return;
        ConnectAndStart();
        // Deletions run before uploads, and each job builds its queue after the connect, so SFTP
        // paths carry the session's root; if the session is lost during the deletions, the upload
        // queue counts as left.
        job(2, QueueKind::Delete, [this] { DeleteNextFileOnServer(); });
        job(0, QueueKind::Upload, [this] { UploadNext(); });
    } catch (const std::exception& e) {
        // An exception ends the run with a protocol line, and the guard tidies up as on any other
        // exit.
        protocol_.WriteProtokoll(QStringLiteral("! Fehler:") + QString::fromUtf8(e.what()));
    }
}

// ------------------------------------------------------------------ delete runs

int TransferQueue::findEntry(const QString& localFile) const
{
    const int rootLength = project_.LocalRootLength();
    // Gives -1 when there is no root or when the file lies outside it.
    if (rootLength <= 0 || !localFile.startsWith(project_.LocalRoot()))
        return -1;
    return files_.FindEntry(CaptionFromRelativePath(localFile.mid(rootLength)));
}

void TransferQueue::DeleteClientFiles()
{
    // The server paths are copied first because the deletion run clears SendList when it ends.
    QStringList files;
    for (const auto& task : SendList)
        files << task->ServerFile;
    const size_t reached = DeleteNextFileOnServer();
    // reached counts the tasks tried, refused names included, so only files never tried are
    // reported: 5 tasks and a session lost before the 4th give reached = 3 and two names.
    ReportFilesNotReached(files.mid(qsizetype(reached)), QStringLiteral("nicht gelöscht"));
}

size_t TransferQueue::DeleteNextFileOnServer()
{
    BytesDone = 0;
    // On every exit the queue and the status bar are cleared and, with services, a sound is
    // played.
    const auto end = qScopeGuard([this] { endRun(); });
    tally_.toDelete += int(SendList.size());
    size_t reached = 0;
    for (const auto& task : SendList) {
        if (!CanContinueTransfer())
            break;
        ++reached;
        // A name the session cannot send is counted as failed and skipped without asking the
        // server.
        if (refuseUncarriedName(task->ServerFile, QStringLiteral("Nicht gelöscht"))) {
            ++tally_.deleteFailed;
            continue;
        }
        AddProgressRow(QStringLiteral("Löschen"), task->LocalFile);
        connection_.MainClient()->HostFileName = task->ServerFile;
        const bool deleted = Operations.DeleteOnServer(false);
        ++(deleted ? tally_.deleted : tally_.deleteFailed);
        // In the list view a deleted file leaves the file list, and its size counts as done.
        if (deleted && !clientView()) {
            BytesDone += task->Size;
            const int index = findEntry(task->LocalFile);
            if (index >= 0) {
                files_.RemoveEntry(index);
                files_.UpdateStatusMemo();
            }
        }
    }
    // A loop left early marks the run as stopped, so reportUnfinishedRun counts the files it did
    // not reach.
    tally_.stopped = tally_.stopped || reached < SendList.size();
    return reached;
}

void TransferQueue::DeleteNextDirect()
{
    BytesDone = 0;
    const auto end = qScopeGuard([this] { endRun(); });
    tally_.toDelete += int(SendList.size());
    size_t reached = 0;
    for (const auto& task : SendList) {
        if (!CanContinueTransfer())
            break;
        ++reached;
        AddProgressRow(QStringLiteral("Löschen"), task->LocalFile);
        connection_.MainClient()->HostFileName = task->ServerFile;
        // Unlike DeleteNextFileOnServer, this makes no name check and leaves the file list
        // unchanged.
        ++(Operations.DeleteOnServer(false) ? tally_.deleted : tally_.deleteFailed);
    }
    tally_.stopped = tally_.stopped || reached < SendList.size();
}

void TransferQueue::skipQueue(QueueKind kind)
{
    // Downloads are never tallied, so a skipped download queue leaves no unfinished-run line.
    if (SendList.empty() || kind == QueueKind::Download)
        return;
    (kind == QueueKind::Upload ? tally_.toSend : tally_.toDelete) += int(SendList.size());
    tally_.stopped = true;
}

namespace {

QString fileCount(int n)
{
    // One file takes the singular; larger counts get German thousands separators.
    return n == 1 ? QStringLiteral("1 Datei") : german::thousands(n) + QStringLiteral(" Dateien");
}

} // namespace

void TransferQueue::ReportFilesNotReached(const QStringList& left, const QString& done)
{
    // Nothing is written when every file was reached or when the user cancelled the run.
    if (left.isEmpty() || connection_.UserCancelled())
        return;
    // At most kMaxNamedFiles names are listed; the rest is given as a count after "und".
    QStringList named = left.mid(0, kMaxNamedFiles);
    if (left.size() > kMaxNamedFiles)
        named << QStringLiteral("und ") + german::thousands(left.size() - kMaxNamedFiles) + QStringLiteral(" weitere");
    // The whole line is escaped, names included, so control characters in file names cannot break
    // the protocol line.
    protocol_.WriteProtokoll(EscapeControlChars(QStringLiteral("!Der Lauf endet vorzeitig, ") + connection_.SessionLossText()
                                                + QStringLiteral(": ") + fileCount(int(left.size())) + QLatin1Char(' ')
                                                + done + QStringLiteral(": ") + named.join(QStringLiteral(", "))));
    if (services_)
        services_->PlayErrorSound();
}

void TransferQueue::reportUnfinishedRun()
{
    // The files the run reached have their own lines: sent, deleted or failed.
    const int unsent = tally_.toSend - tally_.sent - tally_.sendFailed;
    // Example: 10 queued, 6 sent and 1 failed leave 3 unsent.
    const int undeleted = tally_.toDelete - tally_.deleted - tally_.deleteFailed;
    if (!tally_.stopped || unsent + undeleted <= 0 || connection_.UserCancelled())
        return;
    QStringList left;
    if (unsent > 0)
        left << fileCount(unsent) + QStringLiteral(" nicht gesendet");
    if (undeleted > 0)
        left << fileCount(undeleted) + QStringLiteral(" nicht gelöscht");
    protocol_.WriteProtokoll(QStringLiteral("!Der Lauf endet vorzeitig, ") + connection_.SessionLossText()
                             + QStringLiteral(": ") + left.join(QStringLiteral(", ")));
    if (services_)
        services_->PlayErrorSound();
}

void TransferQueue::writeRunEndLine()
{
    // A failed deletion is counted only where there is one, so that a run
    // without any keeps the line as it always was.
    if (tally_.sent + tally_.sendFailed + tally_.deleteFailed == 0)
        return;
    // Successful deletions are not counted in the line; failed ones appear only when there is at
    // least one.
    QString line =
        QStringLiteral("+Übertragung beendet: %1 gesendet, %2 fehlgeschlagen").arg(tally_.sent).arg(tally_.sendFailed);
    if (tally_.deleteFailed > 0)
        line += QStringLiteral(", %1 nicht gelöscht").arg(tally_.deleteFailed);
    protocol_.WriteProtokoll(line);
}

QString TransferQueue::FailureReason() const
{
    return Operations.FailureReason();
}

QString TransferQueue::FolderNotMadeLine(const QString& folder) const
{
    // The reason is the operations' last failure.
    return QStringLiteral("!Ordner ") + EscapeControlChars(folder) + QStringLiteral(" konnte nicht erstellt werden: ")
           + FailureReason();
}

bool TransferQueue::refuseUncarriedName(const QString& serverFile, const QString& what)
{
    // Returns true when the name was refused and a protocol line was written.
    if (connection_.CanCarryName(serverFile))
        return false;
    protocol_.WriteProtokoll(QStringLiteral("! ") + what + QStringLiteral(", der Server bietet kein UTF-8 an: ")
                             + EscapeControlChars(cp1252::unencodableMessage(QStringLiteral("Der Name"), serverFile)));
    return true;
}

void TransferQueue::endRun(bool failed)
{
    if (services_) {
        if (failed)
            services_->PlayErrorSound();
        else
            services_->PlayOkSound();
    }
    SendList.clear();
    ClearStatusBar();
}

// ------------------------------------------------------------------ the local finder

void TransferQueue::AddLokalFileToTranslist(TMyFF& Sender, const QString& Pfad, const TSearchRec& found)
{
    auto task = std::make_unique<TSendObj>();
    task->LocalFile = Pfad + found.Name;
    // Each found file also adds its size to the estimate timer's total.
    task->Size = found.Size();
    if (connection_.EstTimer)
        connection_.EstTimer->Total += task->Size;
    SendList.push_back(std::move(task));
    // Events are handled after each file so the window stays responsive and an abort can be seen;
    // FindBreak then stops the search.
    QCoreApplication::processEvents();
    Sender.FindBreak = IsAbortRequested();
}

int TransferQueue::queueLocalFolder(const QString& folder)
{
    TMyFF finder;
    // Every file in every subfolder is queued.
    finder.setIncludeMasks(QStringLiteral("*"));
    finder.RecurseDirs = true;
    finder.OnAddFile = [this](TMyFF& sender, const QString& Pfad, const TSearchRec& found) {
        AddLokalFileToTranslist(sender, Pfad, found);
    };
    finder.FindFiles(folder);
    return int(finder.FilesFound());
}
