// The upload run of the transfer queue: server folders first, then each
// queued file with its transfer type, the byte-count check, the permissions
// by extension, the journal line and the entry's new state.

#include "transfer/TransferQueue.h"

#include "projects/FileCaption.h"
#include "projects/FileList.h"
#include "projects/GeneralTools.h"
#include "projects/Project.h"
#include "projects/ProjectSettings.h"
#include "projects/UiServices.h"
#include "platform/Clock.h"
#include "platform/SafeFile.h"
#include "ftpclient/FtpTypes.h"
#include "transfer/Connection.h"
#include "transfer/EstTimer.h"
#include "transfer/Protocol.h"
#include "transfer/SftpConnection.h"

#include <QDateTime>
#include <QFileInfo>
#include <QScopeGuard>

#include <map>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Why the local file `path` cannot be sent now, in the words of a "!" line;
// empty when it is a file this process can read. Asked right before the
// send: the file may have gone, been replaced by a folder or lost its read
// permission since the file list was made.
QString LocalFileUnsendable(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return QStringLiteral("die lokale Datei gibt es nicht mehr");
    if (info.isDir())
        return QStringLiteral("an der Stelle der lokalen Datei steht jetzt ein Ordner");
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        const int error = errno;
        return error == ENOENT ? QStringLiteral("die lokale Datei gibt es nicht mehr")
                               : QStringLiteral("die lokale Datei lässt sich nicht lesen: ") + FileErrorText(error);
    }
    ::close(fd);
    return {};
}

// Extension of a local file without its dot, lower-cased, followed by ",".
QString ExtensionKey(const QString& localFile)
{
    const QString name = localFile.mid(localFile.lastIndexOf(QLatin1Char('/')) + 1);
    const int dot = int(name.lastIndexOf(QLatin1Char('.')));
    const QString ext = dot >= 0 ? name.mid(dot + 1) : QString();
    return ext.toLower() + QLatin1Char(',');
}

// "dd.mm.yyyy-hh:nn:ss" of this moment (once or twice per file sent).
QString NowText()
{
    const WallClock now = LocalWallClockNow();
    return DateTimeToText(now.date, now.time);
}

} // namespace

void TransferQueue::FixTransferType()
{
    typeChoice_ = connection_.itb11Checked   ? TypeChoice::Ascii
                  : connection_.itb12Checked ? TypeChoice::Binary
                                             : TypeChoice::ByExtension;
}

bool TransferQueue::IsAsciiFile(const QString& localFile) const
{
    switch (typeChoice_) {
    case TypeChoice::Ascii: return true;
    case TypeChoice::Binary: return false;
    case TypeChoice::ByExtension: break;
    }
    // A file without an extension would find the bare "," in any list and
    // go as ASCII, which alters binary files: it goes binary.
    const QString& list = project_.AsciiExtensions();
    const QString key = ExtensionKey(localFile);
    return list != QLatin1String(",") && key != QLatin1String(",") && list.contains(key);
}

QString TransferQueue::JournalLine(const QString& serverFile, bool ascii) const
{
    QString line = NowText() + QLatin1Char(' ');
    line += clientView() ? QStringLiteral("Client   ") : QStringLiteral("Fennoxer ");
    if (!connection_.IsSftp)
        line += ascii ? QStringLiteral("[Ascii]  ") : QStringLiteral("[Binary] ");
    // The name as a reader sees it: a control character in it is escaped,
    // so that each file stays one line.
    return line + EscapeControlChars(serverFile) + QStringLiteral("\r\n");
}

void TransferQueue::logProgress(const QString& message, const QString& detail)
{
    // One line, whatever it names: a line break in a file's name is
    // escaped like any control character (the view escapes the rest).
    protocol_.WriteProtokoll(EscapeControlChars(detail.isEmpty() ? message : message + QLatin1Char(' ') + detail));
    const QString task = !message.isEmpty() && message.at(0).unicode() < 65 ? message.mid(1) : message;
    AddProgressRow(task, detail);
}

// ------------------------------------------------------------------ the run

void TransferQueue::UploadNext()
{
    BytesDone = 0;
    files_.BytesDone = 0;
    if (SendList.empty())
        return;
    const auto end = qScopeGuard([this] {
        Operations.RunWhileWaiting();
        if (DeselectAll)
            DeselectAll();
        endRun();
    });

    // Every queued file counts until it was sent; files the run never
    // reaches (the session ended) leave the run stopped.
    const size_t queued = SendList.size();
    size_t reached = 0;
    int sentCount = 0;
    int failedCount = 0;
    tally_.toSend += int(queued);
    const auto tally = qScopeGuard([&] {
        tally_.sent += sentCount;
        tally_.sendFailed += failedCount;
        tally_.stopped = tally_.stopped || reached < queued;
    });

    FixTransferType();
    TmsEstTimer* est = connection_.EstTimer;
    if (est) {
        est->Total = 0;
        est->Current = 0;
        for (const auto& task : SendList)
            est->Total += qMax<qint64>(0, task->Size);
    }
    CreateServerFolders();
    if (!CanContinueTransfer())
        return;
    TransferRunning = true;
    ShowProgressBar();

    const bool deleteBefore = ProjectSettingBool(project_.ProjectSettings(), "DeleteBefore");
    for (const auto& task : SendList) {
        const bool ascii = IsAsciiFile(task->LocalFile);
        const int index = findEntry(task->LocalFile);
        if (!CanContinueTransfer())
            break;
        ++reached;
        bool sent = false;
        bool pending = false;
        // A path that leads out of the local root is never sent.
        if (!IsInsideLocalRoot(task->LocalFile)) {
            protocol_.WriteProtokoll(QStringLiteral("! Datei ") + EscapeControlChars(task->LocalFile)
                                     + QStringLiteral(" liegt nicht im Stammordner und wird nicht gesendet"));
        } else if (refuseUncarriedName(task->ServerFile, QStringLiteral("Nicht gesendet"))) {
            pending = true;
        } else {
            // A local file that cannot be sent (gone, a folder now, not
            // readable) keeps the server's copy.
            if (deleteBefore && LocalFileUnsendable(task->LocalFile).isEmpty()) {
                AddProgressRow(QStringLiteral("Löschen"), task->LocalFile);
                connection_.MainClient()->HostFileName = task->ServerFile;
                // The STOR decides: a refusal here is no error of its own.
                Operations.DeleteOnServer(false, ServerOperations::Refusal::Ignored);
            }
            AddProgressRow(QStringLiteral("Sende Datei"), task->LocalFile);
            sent = SendFileToServer(task->ServerFile, task->LocalFile, ascii, task->Size, false);
        }
        // The list of the file before, if its call did not take it along.
        Operations.RunWhileWaiting();
        if (sent)
            ++sentCount;
        else
            ++failedCount;
        if (sent) {
            BytesDone += task->Size;
            files_.BytesDone = BytesDone;
            --files_.FilesToSend;
            ++files_.FilesSent;
            // The sent file's row and the status table are brought up to
            // date while the next file's first command waits for the server.
            Operations.WhileWaiting = [this, index, now = NowText()] {
                files_.UpdateStatusMemo();
                if (index >= 0) {
                    FileListEntry e = files_.Entry(index);
                    e.setSentDate(e.ScanDate);
                    e.setTransferTime(DateStampFromText(now));
                    if (e.State != int(FileState::AlwaysSend))
                        e.State = int(FileState::Unchanged);
                    files_.UpdateEntry(index, e);
                }
            };
        } else if (index >= 0 && !pending) {
            FileListEntry e = files_.Entry(index);
            e.setSentDate(kNoDate);
            e.State = int(FileState::SendError);
            files_.UpdateEntry(index, e);
        }
        if (!CanContinueTransfer())
            break;
    }
}

void TransferQueue::CreateServerFolders()
{
    const QString remembered = connection_.ServerCurrentDir;
    QString root = connection_.ServerRoot;
    if (!root.endsWith(QLatin1Char('/')))
        root += QLatin1Char('/');
    // Sorted without case, without duplicates.
    std::map<QString, QString> folders;
    for (const auto& task : SendList) {
        QString dir = task->ServerDir;
        if (!dir.endsWith(QLatin1Char('/')))
            dir += QLatin1Char('/');
        for (int i = 0; i < dir.size(); ++i) {
            if (dir.at(i) != QLatin1Char('/'))
                continue;
            // A file in the top folder lies in the root itself.
            const QString folder = i == 0 ? root : root + dir.left(i + 1);
            // A folder the session cannot name is left out; its files
            // are refused one by one.
            if (connection_.CanCarryName(folder))
                folders.emplace(folder.toLower(), folder);
        }
    }
    {
        ProtokollMuteGuard mute(protocol_);
        for (const auto& [key, folder] : folders) {
            connection_.MainClient()->HostDirName = folder;
            // A folder is not made because the session ended: the run's
            // last line names the cause and the files it left.
            if (!Operations.ChangeDirOnServer(folder, true) && !Operations.CreateDirOnServer(folder)
                && CanContinueTransfer()) {
                protocol_.SetProtokollMuted(false);
                protocol_.WriteProtokoll(FolderNotMadeLine(folder));
                protocol_.SetProtokollMuted(true);
            }
            if (!CanContinueTransfer())
                break;
        }
    }
    if (CanContinueTransfer())
        Operations.ChangeDirOnServer(remembered, false);
}

// ------------------------------------------------------------------ one file


bool TransferQueue::SendFileToServer(const QString& serverFile, const QString& localFile, bool ascii, qint64 size,
                                     bool resume)
{
    const bool ready = connection_.SessionReady();
    // Every file that fails says why in a "!" line, so that the run counts
    // it; a file ended by the user's cancel is no error.
    const auto failed = [&](const QString& reason) {
        if (!connection_.IsAbortRequested())
            protocol_.WriteProtokoll(QStringLiteral("!Die Datei ") + EscapeControlChars(localFile)
                                     + QStringLiteral(" wurde nicht gesendet: ") + EscapeControlChars(reason));
        return false;
    };
    const QString lost = QStringLiteral("die Verbindung zum Server besteht nicht mehr");
    // A file deleted since the file list was made (or while it was being
    // sent), one replaced by a folder or one that cannot be read is said so
    // in the same words over FTP and SFTP; nothing goes to the server for
    // it.
    const QString unsendable = LocalFileUnsendable(localFile);
    const auto localCause = [&](const QString& reason) {
        const QString now = LocalFileUnsendable(localFile);
        return now.isEmpty() ? reason : now;
    };
    if (connection_.IsSftp) {
        protocol_.WriteProtokoll(QStringLiteral(">") + serverFile);
        SftpClient& sftp = connection_.Sftp().ScSFTPClient;
        if (!ready)
            return failed(lost);
        if (!unsendable.isEmpty())
            return failed(unsendable);
        if (!sftp.upload(localFile, serverFile, true)) {
            const QString reason = sftp.lastError().message.trimmed();
            return failed(localCause(reason.isEmpty() ? lost : reason));
        }
        protocol_.AddJournalText(JournalLine(serverFile, false));
        return ready;
    }
    if (!ready || !unsendable.isEmpty()) {
        if (services_)
            services_->PlayErrorSound();
        return failed(ready ? unsendable : lost);
    }
    QString reason;
    const bool ok = uploadFtp(serverFile, localFile, ascii, size, resume, reason);
    if (ok) {
        if (project_.ExtensionAttrs())
            ChmodByExtension(serverFile, localFile);
        protocol_.AddJournalText(JournalLine(serverFile, ascii));
        return true;
    }
    if (services_)
        services_->PlayErrorSound();
    return failed(localCause(reason));
}

bool TransferQueue::uploadFtp(const QString& serverFile, const QString& localFile, bool ascii, qint64 size,
                              bool resume, QString& reason)
{
    TSslFtpClient* client = connection_.MainClient();
    // The caller writes the one "!" line of a file not sent, with its cause;
    // the client's own lines about it are status lines.
    const ClientLinesAsStatus statusLines(*client);
    const auto call = [&](bool (TSslFtpClient::*request)()) {
        if (Operations.MainClientExecute([request](TSslFtpClient& c) { return (c.*request)(); }))
            return true;
        reason = FailureReason();
        return false;
    };
    const auto confirmed = [&](qint64 expected) {
        if (client->ByteCount() == expected)
            return true;
        reason = QStringLiteral("%1 Bytes übertragen, erwartet %2").arg(client->ByteCount()).arg(expected);
        return false;
    };
    if (!ascii && !client->Binary()) {
        if (!call(&TSslFtpClient::TypeBinary))
            return false;
    } else if (ascii && client->Binary()) {
        if (!call(&TSslFtpClient::TypeAscii))
            return false;
    }
    client->LocalFileName = localFile;
    client->HostFileName = serverFile;
    if (resume && !ascii) {
        // Server sizes are 64-bit: a resume never starts at a cut-off position.
        const qint64 serverSize = Operations.GetFileSizeFromServer(serverFile);
        client->LocalFileName = localFile;
        client->HostFileName = serverFile;
        if (serverSize > 0 && serverSize <= size) {
            client->ResumeAt = serverSize;
            return call(&TSslFtpClient::RestPut) && confirmed(size - serverSize);
        }
    }
    client->ResumeAt = 0;
    if (!call(&TSslFtpClient::Put) || !confirmed(size))
        return false;
    if (!ascii && !resume && ProjectSettingBool(project_.ProjectSettings(), "HostFileSize")) {
        const qint64 onServer = Operations.GetFileSizeFromServer(serverFile);
        if (onServer < 0) {
            reason = QStringLiteral("die Größe der Datei auf dem Server ist nicht bekannt: ") + FailureReason();
            return false;
        }
        if (onServer != size) {
            reason = QStringLiteral("die Datei ist auf dem Server %1 Bytes groß, erwartet %2").arg(onServer).arg(size);
            return false;
        }
    }
    return true;
}

void TransferQueue::ChmodByExtension(const QString& serverFile, const QString& localFile)
{
    const QString key = ExtensionKey(localFile);
    if (key == QLatin1String(","))
        return;
    for (const QString& entry : *project_.ExtensionAttrs()) {
        if (!entry.contains(key))
            continue;
        const QString mode = entry.right(3);
        if (mode.size() == 3) {
            TSslFtpClient* client = connection_.MainClient();
            client->LocalFileName = QStringLiteral("SITE CHMOD ") + mode + QLatin1Char(' ') + serverFile;
            Operations.MainClientExecute([](TSslFtpClient& c) { return c.Quote(); });
        }
        return;
    }
}
