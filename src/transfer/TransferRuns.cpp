#include "transfer/TransferRuns.h"

#include "ftpclient/SslFtpClient.h"
#include "platform/GermanFormat.h"
#include "projects/FileCaption.h"
#include "projects/FileList.h"
#include "projects/Folders.h"
#include "projects/GeneralTools.h"
#include "projects/Project.h"
#include "projects/ProjectSettings.h"
#include "projects/UiServices.h"
#include "transfer/Connection.h"
#include "transfer/EstTimer.h"
#include "transfer/Protocol.h"
#include "transfer/SftpConnection.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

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
        text += QStringLiteral("Ziel :  ") + d.Target + QStringLiteral("\r\r");
    if (!d.Source.isEmpty())
        text += QStringLiteral("Quelle: ") + d.Source + QStringLiteral("\r\r");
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

TransferRuns::TransferRuns(Connection& connection, Project& project, Protocol& protocol, MainServices& services,
                           FileList* fileList)
    : connection_(connection), project_(project), protocol_(protocol), services_(services), fileList_(fileList)
{
    bindClientOperations();
}

QString TransferRuns::TempDownloadFile()
{
    return ProgramFolder() + QStringLiteral("temp/Fup.tmp");
}

void TransferRuns::bindClientOperations()
{
    // Over FTP through the transfer client's blocking calls, over SFTP
    // through the SFTP client; each answers whether the whole request ended well.
    RetrFileFromServer = [this](const QString& server, const QString& local) {
        if (connection_.IsSftp)
            return connection_.Sftp().ScSFTPClient.download(server, local, true);
        TSslFtpClient* c = connection_.MainClient();
        if (!c)
            return false;
        c->HostFileName = server;
        c->LocalFileName = local;
        c->ResumeAt = 0;
        return c->Get();
    };
    ResumeFileFromServer = [this](const QString& server, const QString& local) {
        if (connection_.IsSftp) {
            ShowErrorMessage(QStringLiteral("Resume bei SFTP noch nicht implementiert"));
            return false;
        }
        TSslFtpClient* c = connection_.MainClient();
        if (!c)
            return false;
        c->HostFileName = server;
        c->LocalFileName = local;
        c->ResumeAt = QFileInfo(local).exists() ? QFileInfo(local).size() : 0;
        return c->RestGet();
    };
    DeleteOnServer = [this](const QString& server) {
        if (connection_.IsSftp)
            return connection_.Sftp().ScSFTPClient.removeFile(server);
        TSslFtpClient* c = connection_.MainClient();
        if (!c)
            return false;
        c->HostFileName = server;
        return c->Dele();
    };
    SendFileToServer = [this](const QString& server, const QString& local, bool ascii, qint64, bool resume) {
        if (connection_.IsSftp) {
            if (resume) {
                ShowErrorMessage(QStringLiteral("Resume bei SFTP noch nicht implementiert"));
                return false;
            }
            return connection_.Sftp().ScSFTPClient.upload(local, server, true);
        }
        TSslFtpClient* c = connection_.MainClient();
        if (!c)
            return false;
        c->HostFileName = server;
        c->LocalFileName = local;
        c->SetBinary(!ascii);
        c->ResumeAt = 0;
        return resume ? c->RestPut() : c->Put();
    };
}

bool TransferRuns::CanContinueTransfer() const
{
    return !connection_.IsAbortRequested() && !services_.AbortRequested() && connection_.SessionReady();
}

bool TransferRuns::clientView() const
{
    return services_.ViewMode() == 1;
}

int TransferRuns::findEntry(const QString& localFile) const
{
    if (!fileList_)
        return -1;
    const QString root = project_.LocalRoot();
    if (!localFile.startsWith(root, Qt::CaseInsensitive))
        return -1;
    const QString caption = CaptionFromRelativePath(localFile.mid(root.size()));
    for (int i = 0; i < fileList_->Count(); ++i)
        if (fileList_->Entry(i).Caption.compare(caption, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void TransferRuns::endRun()
{
    services_.PlayOkSound();
    SendList.clear();
    TransferRunning = false;
    if (ClearStatusBar)
        ClearStatusBar();
    else if (connection_.EstTimer)
        connection_.EstTimer->ResetCounter();
}

void TransferRuns::DeleteNextFileOnServer()
{
    BytesDone = 0;
    struct End {
        TransferRuns* r;
        ~End() { r->endRun(); }
    } end{this};
    const bool client = clientView();
    for (const TransferTask& task : SendList) {
        if (!CanContinueTransfer())
            break;
        AddProgressRow(QStringLiteral("Löschen"), task.LocalFile);
        const int entry = client ? -1 : findEntry(task.LocalFile);
        if (connection_.MainClient())
            connection_.MainClient()->HostFileName = task.ServerFile;
        const bool deleted = DeleteOnServer && DeleteOnServer(task.ServerFile);
        if (deleted && !client) {
            BytesDone += task.Size;
            if (entry >= 0 && fileList_) {
                std::vector<FileListEntry> entries = fileList_->Entries();
                entries.erase(entries.begin() + entry);
                fileList_->SetEntries(std::move(entries));
                fileList_->UpdateStatusMemo();
            }
        }
    }
}

void TransferRuns::DeleteNextDirect()
{
    BytesDone = 0;
    struct End {
        TransferRuns* r;
        ~End() { r->endRun(); }
    } end{this};
    for (const TransferTask& task : SendList) {
        if (!CanContinueTransfer())
            break;
        AddProgressRow(QStringLiteral("Löschen"), task.LocalFile);
        if (connection_.MainClient())
            connection_.MainClient()->HostFileName = task.ServerFile;
        if (DeleteOnServer)
            DeleteOnServer(task.ServerFile);
    }
}

void TransferRuns::DownloadNext(bool resume)
{
    BytesDone = 0;
    bool madeFolder = false;
    const bool began = !SendList.isEmpty();
    struct End {
        TransferRuns* r;
        bool began;
        bool& madeFolder;
        ~End()
        {
            r->endRun();
            if (began)
                r->connection_.EndTransferRun();
            if (r->clientView() && madeFolder && r->RefreshLocalTree)
                r->RefreshLocalTree();
        }
    } end{this, began, madeFolder};
    if (!began)
        return;
    connection_.BeginTransferRun();
    ShowProgressBar();
    if (TmsEstTimer* est = connection_.EstTimer) {
        est->ResetCounter();
        for (const TransferTask& task : SendList)
            est->Total += task.Size;
    }
    QStringList folders;
    QSet<QString> seen;
    for (const TransferTask& task : SendList) {
        const QString folder = ExtractParentPath(task.LocalFile);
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
    TransferRunning = true;
    const bool noTemp = ProjectSettingBool(project_.ProjectSettings(), "cbNoTemp");
    for (const TransferTask& task : SendList) {
        if (!CanContinueTransfer())
            break;
        AddProgressRow(QStringLiteral("Downloade"), task.LocalFile);
        QString target = task.LocalFile;
        if (!resume && !noTemp) {
            target = TempDownloadFile();
            EnsureFolderExists(ExtractParentPath(target));
            QFile::remove(target);
            if (QFileInfo::exists(target))
                target = task.LocalFile;
        }
        // Without the temporary file a failed download must still not
        // destroy the local file: it goes to a name beside it first.
        QString direct;
        if (!resume && target == task.LocalFile) {
            direct = task.LocalFile + QStringLiteral(".fup-part");
            QFile::remove(direct);
            target = direct;
        }
        const bool ok = resume ? (ResumeFileFromServer && ResumeFileFromServer(task.ServerFile, task.LocalFile))
                               : (RetrFileFromServer && RetrFileFromServer(task.ServerFile, target));
        if (!ok) {
            if (target != task.LocalFile)
                QFile::remove(target);
            continue;
        }
        if (!CanContinueTransfer())
            break;
        BytesDone += task.Size;
        if (!QFileInfo(target).isFile())
            continue;
        if (target != task.LocalFile) {
            // Replaces an existing file; a failed move leaves the
            // downloaded file where it is.
            QFile::remove(task.LocalFile + QStringLiteral(".fup-old"));
            const bool hadOld = QFileInfo::exists(task.LocalFile);
            if (hadOld)
                QFile::rename(task.LocalFile, task.LocalFile + QStringLiteral(".fup-old"));
            if (QFile::rename(target, task.LocalFile) || QFile::copy(target, task.LocalFile)) {
                QFile::remove(target);
                QFile::remove(task.LocalFile + QStringLiteral(".fup-old"));
            } else if (hadOld) {
                QFile::rename(task.LocalFile + QStringLiteral(".fup-old"), task.LocalFile);
            }
        }
        const QFileInfo local(task.LocalFile);
        const int index = local.isFile() ? findEntry(task.LocalFile) : -1;
        if (index >= 0 && fileList_) {
            std::vector<FileListEntry> entries = fileList_->Entries();
            FileListEntry& e = entries[size_t(index)];
            e.SizeText = german::thousands(local.size());
            e.ScanDate = FileTimeToText(local.lastModified());
            e.SentDate = e.ScanDate;
            e.TransferTime = FileTimeToText(QDateTime::currentDateTime());
            if (e.State == 2 || e.State == 3 || e.State == 5 || e.State == 6) {
                e.State = 0;
                e.StatusText = FileStateText(0);
            }
            fileList_->SetEntries(std::move(entries));
            services_.SetActionEnabled(QStringLiteral("ActionSave"), true);
        }
    }
}

qint64 TransferRuns::UploadNextClient(bool resume)
{
    BytesDone = 0;
    if (SendList.isEmpty())
        return 0;
    struct End {
        TransferRuns* r;
        ~End()
        {
            r->connection_.EndTransferRun();
            r->endRun();
        }
    } end{this};
    connection_.BeginTransferRun();
    ShowProgressBar();
    if (TmsEstTimer* est = connection_.EstTimer) {
        est->ResetCounter();
        for (const TransferTask& task : SendList)
            est->Total += task.Size;
    }
    TransferRunning = true;
    for (const TransferTask& task : SendList) {
        if (!CanContinueTransfer())
            break;
        AddProgressRow(QStringLiteral("Sende Datei"), task.LocalFile);
        bool ascii = false;
        if (connection_.itb11Checked)
            ascii = true;
        else if (!connection_.itb12Checked && IsAsciiFile)
            ascii = IsAsciiFile(task.LocalFile);
        if (!CanContinueTransfer())
            break;
        if (!(SendFileToServer && SendFileToServer(task.ServerFile, task.LocalFile, ascii, task.Size, resume)))
            continue;
        BytesDone += task.Size;
        const int index = findEntry(task.LocalFile);
        if (index >= 0 && fileList_) {
            std::vector<FileListEntry> entries = fileList_->Entries();
            FileListEntry& e = entries[size_t(index)];
            e.SentDate = e.ScanDate;
            e.TransferTime = FileTimeToText(QDateTime::currentDateTime());
            if (e.State != 4) {
                e.State = 0;
                e.StatusText = FileStateText(0);
            }
            fileList_->SetEntries(std::move(entries));
        }
    }
    const qint64 sent = BytesDone;
    BytesDone = 0;
    return sent;
}

bool TransferRuns::UploadSingleFile(const QString& localFile, const QString& serverPath)
{
    if (ClearStatusBar)
        ClearStatusBar();
    const QFileInfo fi(localFile);
    const qint64 size = fi.isFile() ? fi.size() : -1;
    if (ConnectToServer)
        ConnectToServer();
    else
        connection_.ActionConnectToServerExecute();
    struct End {
        TransferRuns* r;
        ~End()
        {
            r->TransferRunning = false;
            r->SendList.clear();
            if (r->ClearStatusBar)
                r->ClearStatusBar();
            r->connection_.EndTransferRun();
        }
    } end{this};
    if (!connection_.SessionReady())
        return false;
    SendList.clear();
    SendList.append({localFile, serverPath, size});
    if (TmsEstTimer* est = connection_.EstTimer) {
        est->Total = size;
        est->Current = 0;
    }
    TransferRunning = true;
    const qint64 sent = UploadNextClient(false);
    return size >= 0 && sent == size;
}
