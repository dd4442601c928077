#include "transfer/TransferRuns.h"

#include "platform/GermanFormat.h"
#include "platform/SafeFile.h"
#include "projects/BoxText.h"
#include "projects/FileCaption.h"
#include "projects/FileList.h"
#include "projects/Folders.h"
#include "projects/GeneralTools.h"
#include "projects/LocalFiles.h"
#include "projects/Project.h"
#include "projects/ProjectSettings.h"
#include "projects/UiServices.h"
#include "transfer/Connection.h"
#include "transfer/EstTimer.h"
#include "transfer/HeldDownloads.h"
#include "transfer/Protocol.h"
#include "transfer/SftpConnection.h"
#include "transfer/TransferQueue.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSet>
#include <QStringList>

#include <algorithm>

void InitTransDialog(TTransDialog& dialog, quint8 direction, qint32 count)
{
    dialog.Direction = direction;
    dialog.Count = count;
    dialog.Source.clear();
    dialog.Target.clear();
}

QString TransferQuestion(const TTransDialog& d)
{
    const QString verb = d.Direction == 0 ? QStringLiteral("empfangen") : QStringLiteral("gesendet");
    QString text = QStringLiteral("Es sollen ") + german::thousands(d.Count) + QStringLiteral(" Dateien ") + verb +
                   QStringLiteral("\r\r");
    if (!d.Target.isEmpty())
        text += QStringLiteral("Ziel :  ") + BoxName(d.Target) + QStringLiteral("\r\r");
    if (!d.Source.isEmpty())
        text += QStringLiteral("Quelle: ") + BoxName(d.Source) + QStringLiteral("\r\r");
    text += QStringLiteral("Zu übertragen sind ") + SizeToText64(d.Size) + QStringLiteral("\r\r") +
            QStringLiteral("Sollen die Dateien jetzt ") + verb + QStringLiteral(" werden?");
    return text;
}

bool ConfirmTransfer(const TTransDialog& dialog)
{
    return AskConfirmation(TransferQuestion(dialog));
}

QString ExtractParentPath(const QString& path)
{
    const int cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return cut < 0 ? QString() : path.left(cut);
}

bool LocalFolderExists(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path + QLatin1Char('/')).isDir();
}

TransferRuns::TransferRuns(TransferQueue& queue, Connection& connection, Project& project, FileList& fileList,
                           MainServices* services)
    : queue_(queue), connection_(connection), project_(project), fileList_(fileList), services_(services)
{
    // A download that nothing sized is held against its folder's listing
    // by the run (HeldDownloads).
    RetrFileFromServer = [this](const QString& server, const QString& local) {
        return queue_.Operations.RetrFileToHold(server, local, placeFolder_);
    };
}

QString TransferRuns::TempDownloadFile()
{
    return ProgramFolder() + QStringLiteral("temp/Fup.tmp");
}

bool TransferRuns::clientView() const
{
    return services_ && services_->ViewMode() == 1;
}

int TransferRuns::findEntry(const QString& localFile) const
{
    const int rootLength = project_.LocalRootLength();
    if (rootLength <= 0 || !localFile.startsWith(project_.LocalRoot(), Qt::CaseInsensitive))
        return -1;
    return fileList_.FindEntry(CaptionFromRelativePath(localFile.mid(rootLength)));
}

void TransferRuns::endRun()
{
    if (services_)
        services_->PlayOkSound();
    queue_.SendList.clear();
    queue_.ClearStatusBar();
}

void TransferRuns::DownloadNext(bool resume)
{
    queue_.BytesDone = 0;
    bool madeFolder = false;
    const bool began = !queue_.SendList.empty();
    const auto end = qScopeGuard([this, began, &madeFolder] {
        endRun();
        if (began)
            queue_.EndTransferRun();
        if (clientView() && madeFolder && RefreshLocalTree)
            RefreshLocalTree();
    });
    if (!began)
        return;
    queue_.BeginTransferRun();
    ShowProgressBar();
    if (TmsEstTimer* est = connection_.EstTimer) {
        est->ResetCounter();
        for (const auto& task : queue_.SendList)
            est->Total += task->Size;
    }
    QStringList folders;
    QSet<QString> seen;
    for (const auto& task : queue_.SendList) {
        const QString folder = ExtractParentPath(task->LocalFile);
        if (!seen.contains(folder.toLower())) {
            seen.insert(folder.toLower());
            folders << folder;
        }
    }
    std::sort(folders.begin(), folders.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    for (const QString& folder : folders)
        if (!folder.isEmpty() && !LocalFolderExists(folder)) {
            EnsureFolderExists(folder);
            madeFolder = true;
        }
    // What a run killed while it downloaded into these folders left there
    // (downloads staged beside their targets, also held ones, and partial
    // ones) goes before this run stages its own: the folders outside the
    // site, which no project's opening sweeps, included.
    for (const QString& folder : std::as_const(folders))
        for (const QString& line : LocalLeftoverLines(RemoveLocalLeftovers(folder, false)))
            queue_.logProgress(line, QString());
    queue_.TransferRunning = true;
    const bool noTemp = ProjectSettingBool(project_.ProjectSettings(), "cbNoTemp");
    // Downloads that nothing sized wait for one listing of their folder
    // after its last transfer; what a cancel leaves held takes no place.
    RemoveHeldTempFiles();
    int heldCount = 0;
    HeldDownloads held(queue_, [this](const TSendObj& task, const QString& download) { placeDownload(task, download); });
    size_t next = 0;
    for (; next < queue_.SendList.size(); ++next) {
        const auto& task = queue_.SendList[next];
        held.Before(*task);
        if (!queue_.CanContinueTransfer())
            break;
        AddProgressRow(QStringLiteral("Downloade"), task->LocalFile);
        // A resume goes on from the end of the local part only where the
        // server's file reaches that far; a longer local part is not the
        // beginning of the server's file, which then comes whole.
        bool resumeTask = resume;
        if (resume && !queue_.Operations.ResumeFits(task->ServerFile, task->LocalFile)) {
            if (!queue_.CanContinueTransfer())
                break;
            resumeTask = false;
            queue_.logProgress(QStringLiteral("+Die lokale Datei ist länger als die Datei auf dem Server, sie wird "
                                              "ganz empfangen:"),
                               task->LocalFile);
        }
        QString target = task->LocalFile;
        if (!resumeTask && !noTemp) {
            target = TempDownloadFile();
            EnsureFolderExists(ExtractParentPath(target));
            QFile::remove(target);
            if (QFileInfo::exists(target))
                target = task->LocalFile;
        }
        // Without the temporary file a failed download must still not
        // destroy the local file: it goes to a new hidden name beside it
        // first, one that no scan takes and no user file has.
        const bool stagedBeside = !resumeTask && target == task->LocalFile;
        if (stagedBeside)
            target = StagedDownloadName(task->LocalFile);
        // The download's place must have room for it too, where that is
        // another disk than the temporary folder's.
        placeFolder_ = ExtractParentPath(task->LocalFile);
        const bool ok = resumeTask
                            ? queue_.Operations.ResumeFileFromServer(task->ServerFile, task->LocalFile)
                            : (RetrFileFromServer && RetrFileFromServer(task->ServerFile, target));
        if (!ok) {
            if (target != task->LocalFile)
                QFile::remove(target);
            // A failed file is an error of the run, with its cause; its
            // bytes never took the local file's place. A cancel is no error,
            // and the refused resume over SFTP has said so in its own box.
            if (!queue_.IsAbortRequested() && !(resumeTask && connection_.IsSftp))
                queue_.logProgress(QStringLiteral("!Die Datei ") + task->ServerFile
                                       + QStringLiteral(" wurde nicht empfangen (") + queue_.FailureReason()
                                       + QStringLiteral("):"),
                                   task->LocalFile);
            continue;
        }
        if (!queue_.CanContinueTransfer()) {
            if (target != task->LocalFile) // cancelled: the copy takes no place
                QFile::remove(target);
            break;
        }
        // The staged file is in use until it takes its place (the download
        // wrote it under a partial name of this process until now).
        const auto staged = stagedBeside ? std::make_shared<const OwnFileInUse>(target) : nullptr;
        queue_.BytesDone += task->Size;
        const qint64 unsized = connection_.IsSftp ? -1 : connection_.MainClient()->UnsizedDownloadBytes();
        if (unsized >= 0 && !resumeTask && QFileInfo(target).isFile()) {
            // The temporary file is the next download's: the held one gets
            // a name of its own beside it.
            QString download = target;
            if (target == TempDownloadFile()) {
                download = heldTempFile(++heldCount);
                QFile::remove(download);
                if (!QFile::rename(target, download)) {
                    QFile::remove(target);
                    queue_.logProgress(QStringLiteral("!Die Datei ") + task->ServerFile
                                           + QStringLiteral(" wurde nicht empfangen (die temporäre Datei konnte nicht "
                                                            "umbenannt werden):"),
                                       task->LocalFile);
                    continue;
                }
            }
            held.Hold(*task, download, unsized, staged);
            continue;
        }
        placeDownload(*task, target);
    }
    held.Settle();
    // Where the session ended before the last file, the files from the one
    // it stopped at on are named.
    reportNotReached(next, false, QStringLiteral("nicht empfangen"));
}

void TransferRuns::reportNotReached(size_t next, bool local, const QString& done)
{
    QStringList left;
    for (size_t i = next; i < queue_.SendList.size(); ++i)
        left << (local ? queue_.SendList[i]->LocalFile : queue_.SendList[i]->ServerFile);
    queue_.ReportFilesNotReached(left, done);
}

QString TransferRuns::heldTempFile(int number)
{
    return ProgramFolder() + QStringLiteral("temp/Fup-%1.tmp").arg(number);
}

void TransferRuns::RemoveHeldTempFiles()
{
    const QDir temp(ProgramFolder() + QStringLiteral("temp"));
    for (const QString& name : temp.entryList({QStringLiteral("Fup-*.tmp")}, QDir::Files | QDir::Hidden | QDir::System))
        QFile::remove(temp.filePath(name));
}

void TransferRuns::placeDownload(const TSendObj& task, const QString& target)
{
    if (!QFileInfo(target).isFile())
        return;
    if (target != task.LocalFile && !putInPlace(task, target))
        return;
    const QFileInfo local(task.LocalFile);
    const int index = local.isFile() ? findEntry(task.LocalFile) : -1;
    if (index < 0)
        return;
    FileListEntry e = fileList_.Entry(index);
    e.setSize(local.size());
    e.setScanDate(DateStampFromText(FileTimeToText(local.lastModified())));
    e.setSentDate(e.ScanDate);
    e.setTransferTime(DateStampFromText(FileTimeToText(QDateTime::currentDateTime())));
    if (e.State == 2 || e.State == 3 || e.State == 5 || e.State == 6)
        e.State = 0;
    fileList_.UpdateEntry(index, e);
    if (services_)
        services_->SetActionEnabled(UiAction::Save, true);
}

bool TransferRuns::putInPlace(const TSendObj& task, const QString& download)
{
    const QString& localFile = task.LocalFile;
    KeptLocalFile kept;
    QString reason;
    const QFileInfo before(localFile);
    const bool replacing = before.exists() || before.isSymLink();
    if (!ReplaceLocalFile(localFile, download, &kept, &reason)) {
        // Only what stood at the name was not replaced; a new file was not
        // received into its place.
        if (replacing)
            queue_.logProgress(QStringLiteral("!Konnte nicht ersetzt werden (") + reason + QStringLiteral("):"),
                               localFile);
        else
            queue_.logProgress(QStringLiteral("!Die Datei ") + task.ServerFile + QStringLiteral(" wurde nicht empfangen (")
                                   + LocalWriteFailureText(reason) + QStringLiteral("):"),
                               localFile);
        return false;
    }
    if (kept.inTrash)
        queue_.logProgress(QStringLiteral("+Die bisherige Datei liegt im Papierkorb:"), kept.path);
    else if (!kept.path.isEmpty())
        queue_.logProgress(QStringLiteral("+Die bisherige Datei wurde gesichert als:"), kept.path);
    return true;
}

qint64 TransferRuns::UploadNextClient(bool resume)
{
    queue_.BytesDone = 0;
    if (queue_.SendList.empty())
        return 0;
    const auto end = qScopeGuard([this] {
        queue_.EndTransferRun();
        endRun();
    });
    queue_.FixTransferType();
    queue_.BeginTransferRun();
    ShowProgressBar();
    if (TmsEstTimer* est = connection_.EstTimer) {
        est->ResetCounter();
        for (const auto& task : queue_.SendList)
            est->Total += task->Size;
    }
    queue_.TransferRunning = true;
    size_t next = 0;
    for (; next < queue_.SendList.size(); ++next) {
        const auto& task = queue_.SendList[next];
        if (!queue_.CanContinueTransfer())
            break;
        AddProgressRow(QStringLiteral("Sende Datei"), task->LocalFile);
        const bool ascii = queue_.IsAsciiFile(task->LocalFile);
        if (!queue_.CanContinueTransfer())
            break;
        if (!queue_.SendFileToServer(task->ServerFile, task->LocalFile, ascii, task->Size, resume))
            continue;
        queue_.BytesDone += task->Size;
        const int index = findEntry(task->LocalFile);
        if (index >= 0) {
            FileListEntry e = fileList_.Entry(index);
            e.setSentDate(e.ScanDate);
            e.setTransferTime(DateStampFromText(FileTimeToText(QDateTime::currentDateTime())));
            if (e.State != 4)
                e.State = 0;
            fileList_.UpdateEntry(index, e);
        }
    }
    reportNotReached(next, true, QStringLiteral("nicht gesendet"));
    const qint64 sent = queue_.BytesDone;
    queue_.BytesDone = 0;
    return sent;
}

bool TransferRuns::UploadSingleFile(const QString& localFile, const QString& serverPath)
{
    queue_.ClearStatusBar();
    const QFileInfo fi(localFile);
    const qint64 size = fi.isFile() ? fi.size() : -1;
    connection_.ActionConnectToServerExecute();
    const auto end = qScopeGuard([this] {
        queue_.TransferRunning = false;
        queue_.SendList.clear();
        queue_.ClearStatusBar();
        queue_.EndTransferRun();
    });
    if (!connection_.SessionReady())
        return false;
    queue_.SendList.clear();
    auto task = std::make_unique<TSendObj>();
    task->LocalFile = localFile;
    task->ServerFile = serverPath;
    task->Size = size;
    queue_.SendList.push_back(std::move(task));
    if (TmsEstTimer* est = connection_.EstTimer) {
        est->Total = size;
        est->Current = 0;
    }
    queue_.TransferRunning = true;
    const qint64 sent = UploadNextClient(false);
    return size >= 0 && sent == size;
}
