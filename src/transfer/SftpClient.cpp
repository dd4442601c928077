/*
 * Drives one libssh SFTP channel opened on the session of a shared SshClient, and reports every
 * outcome through error_ and the onError/onSuccess callbacks. Each operation starts at begin,
 * which refuses while busy, without a channel, or with a NUL in the path. A WatchScope then
 * watches the socket for idle time around the blocking library calls. Uploads and downloads set
 * busy_, move data block by block through one reused buffer and call afterBlock after each block
 * to pump messages, report progress and see a cancel; a disconnect during a transfer is only
 * flagged and is carried out once the loop ends. Listings read entries in batches and hand each
 * name with an "ls -l" line to onListEntry.
 */
#include "transfer/SftpClient.h"

#include "platform/GermanFormat.h"
#include "platform/MessagePump.h"
#include "platform/SafeFile.h"
#include "transfer/SocketIdleWatch.h"

#include <QFile>
#include <QFileInfo>

#include <libssh/libssh.h>
#include <libssh/sftp.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

#include <limits>
#include <memory>

namespace {

// readDirectory reads at most this many entries per call, so listDirectory pumps window messages
// between batches of 200.
constexpr int kEntriesPerRead = 200;

// Turns an SFTP status code into the German text used in error messages; any code not named here
// gets the generic text.
QString statusText(int status)
{
    switch (status) {
    case SSH_FX_OK: return QStringLiteral("Kein Fehler");
    case SSH_FX_EOF: return QStringLiteral("Dateiende erreicht");
    case SSH_FX_NO_SUCH_FILE: return QStringLiteral("Datei oder Ordner nicht gefunden");
    case SSH_FX_PERMISSION_DENIED: return QStringLiteral("Zugriff verweigert");
    case SSH_FX_FAILURE: return QStringLiteral("Der Server meldet einen Fehler");
    case SSH_FX_BAD_MESSAGE: return QStringLiteral("Ungültige Nachricht");
    case SSH_FX_NO_CONNECTION: return QStringLiteral("Keine Verbindung");
    case SSH_FX_CONNECTION_LOST: return QStringLiteral("Verbindung verloren");
    case SSH_FX_OP_UNSUPPORTED: return QStringLiteral("Vom Server nicht unterstützt");
    case SSH_FX_INVALID_HANDLE: return QStringLiteral("Ungültiges Handle");
    case SSH_FX_NO_SUCH_PATH: return QStringLiteral("Pfad nicht gefunden");
    case SSH_FX_FILE_ALREADY_EXISTS: return QStringLiteral("Datei existiert bereits");
    case SSH_FX_WRITE_PROTECT: return QStringLiteral("Schreibgeschützt");
    case SSH_FX_NO_MEDIA: return QStringLiteral("Kein Datenträger");
    default: return QStringLiteral("SFTP-Fehler");
    }
}

// Deleter for the attribute records from sftp_readdir, sftp_stat, sftp_lstat and sftp_fstat, so
// the Attributes handle frees them on every return path.
struct AttrFree {
    void operator()(sftp_attributes_struct* a) const { sftp_attributes_free(a); }
};
using Attributes = std::unique_ptr<sftp_attributes_struct, AttrFree>;

// Directory and link come from the protocol's type field; any other type comes from the S_IFMT
// bits of the permission word, so a file with permissions 0100644 gives S_IFREG.
quint32 fileType(const sftp_attributes_struct* a)
{
    if (a->type == SSH_FILEXFER_TYPE_DIRECTORY)
        return S_IFDIR;
    if (a->type == SSH_FILEXFER_TYPE_SYMLINK)
        return S_IFLNK;
    return a->permissions & S_IFMT;
}

// What stands between a link's name and its target in a long listing line.
const QLatin1String kLinkArrow(" -> ");

// The "ls -l" line of an entry whose server sends none, or one that would
// be misread: `shown` stands in the name's place, `size` in the size's.
QString entryLine(const sftp_attributes_struct* a, const QString& shown, qint64 size)
{
    // The type bits are joined with the low twelve permission bits; a missing owner or group name
    // falls back to the numeric uid or gid.
    return ComposeLongListingLine(shown, fileType(a) | (a->permissions & 07777), size,
                                  a->owner ? QString::fromUtf8(a->owner) : QString::number(a->uid),
                                  a->group ? QString::fromUtf8(a->group) : QString::number(a->gid),
                                  QDateTime::fromSecsSinceEpoch(qint64(a->mtime)));
}

// A path is handed to libssh as a C string, which would end at an embedded NUL and name a
// different file, so begin and rename refuse such paths.
bool holdsNul(const QString& path)
{
    return path.contains(QChar(0));
}

} // namespace

// Builds an "ls -l" line: ten mode characters, a link count fixed at 1, owner and group padded to
// 8, the size right-aligned in 8, month, day, time or year, then the name unpadded.
QString ComposeLongListingLine(const QString& name, quint32 mode, qint64 size, const QString& owner,
                               const QString& group, const QDateTime& modified, const QDateTime& now)
{
    // Index 0 holds the type letter and indexes 1 to 9 the three rwx triples; each stays '-'
    // unless its bit is set.
    char perms[11] = "----------";
    switch (mode & S_IFMT) {
    case S_IFDIR: perms[0] = 'd'; break;
    case S_IFLNK: perms[0] = 'l'; break;
    case S_IFCHR: perms[0] = 'c'; break;
    case S_IFBLK: perms[0] = 'b'; break;
    case S_IFIFO: perms[0] = 'p'; break;
    case S_IFSOCK: perms[0] = 's'; break;
    default: break;
    }
    const char rwx[] = "rwxrwxrwx";
    // The tested bit runs from 0400 (owner read) down to 01 (others execute), so mode 0754 gives
    // "rwxr-xr--".
    for (int i = 0; i < 9; ++i)
        if (mode & (0400u >> i))
            perms[i + 1] = rwx[i];
    // Setuid, setgid and sticky take the execute places 3, 6 and 9: lowercase when that execute
    // bit is set, uppercase when it is not.
    if (mode & S_ISUID)
        perms[3] = (mode & S_IXUSR) ? 's' : 'S';
    if (mode & S_ISGID)
        perms[6] = (mode & S_IXGRP) ? 's' : 'S';
    if (mode & S_ISVTX)
        perms[9] = (mode & S_IXOTH) ? 't' : 'T';

    // English month names and "hh:mm" for the last half year, else the year, as "ls -l" writes them.
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // A missing modification time falls back to the epoch.
    const QDateTime t = modified.isValid() ? modified : QDateTime::fromSecsSinceEpoch(0);
    // A time in the future or 182 days or more before `now` shows its year, so a file changed 10
    // days ago shows "hh:mm" and one changed 200 days ago shows its year.
    const qint64 age = t.secsTo(now);
    const QString when = (age >= 0 && age < 182LL * 24 * 3600) ? t.toString(QStringLiteral("hh:mm"))
                                                               : QString::number(t.date().year());
    // The month indexes the table as month minus 1; "%5s" right-aligns both "hh:mm" and a
    // four-digit year in the same column.
    return QString::asprintf("%s %4u %-8s %-8s %8lld %s %2d %5s ", perms, 1u, owner.toUtf8().constData(),
                             group.toUtf8().constData(), static_cast<long long>(size), months[t.date().month() - 1],
                             t.date().day(), when.toLatin1().constData())
           + name;
}

// Watches the connection while one blocking operation runs (the client's
// one watcher; an operation inside another leaves the outer watch alone).
class SftpClient::WatchScope {
public:
    // Arms only with a positive timeout, a known socket and no watch already armed, so a nested
    // operation leaves the outer watch running; the watcher is created on first use and then kept.
    explicit WatchScope(SftpClient& c) : c_(c)
    {
        const int fd = c.ssh_.session() ? ssh_get_fd(c.ssh_.session()) : -1;
        if (c.timeoutSeconds <= 0 || fd < 0 || (c.watch_ && c.watch_->armed()))
            return;
        if (!c.watch_)
            c.watch_ = std::make_unique<SocketIdleWatch>();
        c.watch_->arm(fd, c.timeoutSeconds * 1000);
        armed_ = true;
    }
    // Disarms only a watch that this scope armed itself.
    ~WatchScope()
    {
        if (armed_)
            c_.watch_->disarm();
    }

private:
    SftpClient& c_;
    bool armed_ = false;
};

// Lets the SSH client call disconnect when it closes, so the SFTP channel is freed, or flagged
// during a transfer.
SftpClient::SftpClient(SshClient& ssh) : ssh_(ssh)
{
    ssh_.addCloseHook(this, [this] { disconnect(); });
}

// The hook is removed after disconnect, so no close of the SSH client can call into a destroyed
// object.
SftpClient::~SftpClient()
{
    disconnect();
    ssh_.removeCloseHook(this);
}

// Gives 0 while no channel is open.
int SftpClient::version() const
{
    return sftp_ ? sftp_->version : 0;
}

// Refuses while a transfer runs; otherwise drops any old channel and clears the error, and calls
// onConnect even when the SSH check that follows then fails.
bool SftpClient::initialize()
{
    if (busy_)
        return failLocal(SftpOperation::Initialize, {}, QStringLiteral("Die SFTP-Verbindung ist beschäftigt"));
    disconnect();
    error_ = {};
    if (onConnect)
        onConnect();
    if (!ssh_.connected())
        return failLocal(SftpOperation::Initialize, {}, QStringLiteral("Keine SSH-Verbindung"));
    const WatchScope watch(*this);
    sftp_ = sftp_new(ssh_.session());
    if (!sftp_ || sftp_init(sftp_) != SSH_OK) {
        failSftp(SftpOperation::Initialize, {});
        // failSftp has already reported the plain status text; only error_ carries this prefix.
        error_.message = QStringLiteral("SFTP-Kanal kann nicht geöffnet werden: ") + error_.message;
        // A channel that failed its init is freed, so sftp_ is either null or a working channel.
        if (sftp_)
            sftp_free(sftp_);
        sftp_ = nullptr;
        return false;
    }
    return true;
}

// Without a channel nothing happens. During a transfer the flags are set instead: afterBlock sees
// cancelRequested_ and stops the loop, and the transfer calls disconnect again once busy_ is
// false.
void SftpClient::disconnect()
{
    if (!sftp_)
        return;
    if (busy_) { // a transfer is running: it stops after its block
        cancelRequested_ = closeRequested_ = true;
        return;
    }
    closeRequested_ = false;
    sftp_free(sftp_);
    sftp_ = nullptr;
}

// Shared start of every operation: the error is cleared first, then busy, channel and path are
// checked in that order, each failing through failLocal.
bool SftpClient::begin(SftpOperation op, const QString& file)
{
    error_ = {};
    if (busy_)
        return failLocal(op, file, QStringLiteral("Die SFTP-Verbindung ist beschäftigt"));
    if (!sftp_)
        return failLocal(op, file, QStringLiteral("Keine SFTP-Verbindung"));
    if (holdsNul(file))
        return failLocal(op, file, QStringLiteral("Ungültiger Pfad"));
    return true;
}

// The message is chosen in order: a fired idle watch means a timeout, a lost session means a lost
// connection, and otherwise the status text gets the session's detail text in parentheses.
bool SftpClient::failSftp(SftpOperation op, const QString& file)
{
    const int status = sftp_ ? sftp_get_error(sftp_) : SSH_FX_NO_CONNECTION;
    QString message = statusText(status);
    const QString detail = ssh_.session() ? QString::fromUtf8(ssh_get_error(ssh_.session())) : QString();
    // Without an answer the session's status is that of an earlier request.
    answered_ = false;
    if (watch_ && watch_->fired())
        message = QStringLiteral("Zeitüberschreitung: Der Server hat %1 Sekunden lang nicht geantwortet")
                      .arg(timeoutSeconds);
    else if (!ssh_.connected())
        message = statusText(SSH_FX_CONNECTION_LOST);
    else {
        // Only this branch counts as an answer from the server, which lastErrorIsNoSuchFile relies
        // on.
        answered_ = true;
        if (!detail.isEmpty())
            message += QStringLiteral(" (") + detail + QLatin1Char(')');
    }
    error_ = {SshErrorKind::Sftp, status, message};
    if (onError)
        onError(op, file, status, message);
    return false;
}

// True only for an answered SFTP failure with NO_SUCH_FILE; a timeout, a lost connection or a
// local failure give false whatever the status reads.
bool SftpClient::lastErrorIsNoSuchFile() const
{
    return answered_ && error_.kind == SshErrorKind::Sftp && error_.code == SSH_FX_NO_SUCH_FILE;
}

// Local failures have no server status: kind Other and code 0.
bool SftpClient::failLocal(SftpOperation op, const QString& file, const QString& message)
{
    error_ = {SshErrorKind::Other, 0, message};
    if (onError)
        onError(op, file, 0, message);
    return false;
}

bool SftpClient::succeed(SftpOperation op, const QString& file, const QString& message)
{
    if (onSuccess)
        onSuccess(op, file, message);
    return true;
}

// One buffer sized for the larger write block serves both directions, and the static_assert keeps
// reads within it; it is allocated uninitialised at the first transfer and kept for the client's
// lifetime.
char* SftpClient::blockBuffer()
{
    static_assert(kReadBlock <= kWriteBlock);
    if (!block_)
        block_ = std::make_unique_for_overwrite<char[]>(static_cast<size_t>(kWriteBlock));
    return block_.get();
}

// The idle watch is suspended while messages and the progress event run, so time spent there is
// not counted as server silence. The result is true, meaning stop, on a cancel, a pending SSH
// disconnect or a lost connection.
bool SftpClient::afterBlock(const std::function<void(qint64)>& event, qint64 size)
{
    if (watch_)
        watch_->suspend();
    // Window messages first, so that the event sees a cancel they brought.
    // A run of small files brings a block every fraction of a millisecond;
    // the messages then run once per kPumpIntervalMs, not after each file.
    if (!sincePump_.isValid() || sincePump_.hasExpired(kPumpIntervalMs)) {
        // Handlers run here may call disconnect; during a transfer that only sets the flags
        // checked on return.
        pump::processPending();
        sincePump_.start();
    }
    if (event)
        event(size);
    if (watch_)
        watch_->resume();
    return cancelRequested_ || ssh_.disconnectPending() || !ssh_.connected();
}

// An empty path resolves "." instead; on failure the result is an empty string and error_ holds
// the reason.
QString SftpClient::absolutePath(const QString& path)
{
    if (!begin(SftpOperation::AbsolutePath, path))
        return {};
    const WatchScope watch(*this);
    const QByteArray p = (path.isEmpty() ? QStringLiteral(".") : path).toUtf8();
    char* canonical = sftp_canonicalize_path(sftp_, p.constData());
    if (!canonical) {
        failSftp(SftpOperation::AbsolutePath, path);
        return {};
    }
    const QString out = QString::fromUtf8(canonical);
    ssh_string_free_char(canonical);
    return out;
}

// Gives null on failure; a handle that is returned must be passed to closeDirectory.
SftpDirHandle SftpClient::openDirectory(const QString& path)
{
    if (!begin(SftpOperation::OpenDirectory, path))
        return nullptr;
    const WatchScope watch(*this);
    sftp_dir dir = sftp_opendir(sftp_, path.toUtf8().constData());
    if (!dir)
        failSftp(SftpOperation::OpenDirectory, path);
    return dir;
}

// Reads up to kEntriesPerRead entries and returns true both at the end of the directory and when
// the batch is full; the caller asks endOfDirectory to tell these apart.
bool SftpClient::readDirectory(SftpDirHandle dir)
{
    if (!begin(SftpOperation::ReadDirectory, {}))
        return false;
    const WatchScope watch(*this);
    if (!dir)
        return failLocal(SftpOperation::ReadDirectory, {}, QStringLiteral("Ungültiges Handle"));
    for (int n = 0; n < kEntriesPerRead; ++n) {
        Attributes a(sftp_readdir(sftp_, dir));
        if (!a) {
            // A null entry means either the end or an error, and the handle's eof flag decides
            // which.
            if (sftp_dir_eof(dir))
                return true;
            return failSftp(SftpOperation::ReadDirectory, QString::fromUtf8(dir->name));
        }
        const QString name = QString::fromUtf8(a->name ? a->name : "");
        QString longLine;
        // Example: a link named "x -> y" leading to "/t" is shown as "x -> y -> /t" with size 2;
        // other entries use the server's own line if it is not empty, else one composed with the
        // real size.
        if (fileType(a.get()) == S_IFLNK && name.contains(kLinkArrow)) {
            // A reader of the server's line would cut this name at its own
            // arrow: the line names it whole, then the target, with the
            // target's length as the size, as "ls -l" shows a link.
            const QString target = linkTarget(dir, a->name);
            longLine = entryLine(a.get(), name + kLinkArrow + target, target.toUtf8().size());
        } else if (a->longname && *a->longname) {
            longLine = QString::fromUtf8(a->longname);
        } else {
            longLine = entryLine(a.get(), name, qint64(a->size));
        }
        // The callback's time is left out of the idle watch, as in afterBlock.
        if (onListEntry) {
            if (watch_)
                watch_->suspend();
            onListEntry(name, longLine);
            if (watch_)
                watch_->resume();
        }
    }
    return true;
}

// Joins the directory's name and the entry's name with one "/" and reads the link; a failure gives
// "?" and, outside begin and failSftp, leaves error_ and onError untouched.
QString SftpClient::linkTarget(SftpDirHandle dir, const char* name)
{
    QByteArray path(dir->name);
    if (!path.endsWith('/'))
        path += '/';
    path += name;
    char* target = sftp_readlink(sftp_, path.constData());
    if (!target)
        return QStringLiteral("?");
    const QString text = QString::fromUtf8(target);
    ssh_string_free_char(target);
    return text;
}

// A null handle counts as ended, so a reading loop stops on it.
bool SftpClient::endOfDirectory(SftpDirHandle dir) const
{
    return !dir || sftp_dir_eof(dir);
}

// Once the channel is gone its handles went with it, so nothing is closed then.
void SftpClient::closeDirectory(SftpDirHandle dir)
{
    if (dir && sftp_)
        sftp_closedir(dir);
}

// Reads batch after batch with a message pump between them and stops at the first failed batch,
// closing the handle on both ends.
bool SftpClient::listDirectory(const QString& path)
{
    SftpDirHandle dir = openDirectory(path);
    if (!dir)
        return false;
    bool ok = true;
    while (ok && !endOfDirectory(dir)) {
        ok = readDirectory(dir);
        pump::processPending();
        if (!sftp_) // closed meanwhile; the handle went with the channel
            return failLocal(SftpOperation::ReadDirectory, path, QStringLiteral("Keine SFTP-Verbindung"));
    }
    closeDirectory(dir);
    return ok;
}

bool SftpClient::upload(const QString& localFile, const QString& serverPath, bool replace)
{
    if (!begin(SftpOperation::Upload, serverPath))
        return false;
    const WatchScope watch(*this);
    QFile in(localFile);
    // Blocks go straight into the client's buffer.
    if (!in.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return failLocal(SftpOperation::Upload, serverPath,
                         QStringLiteral("Lokale Datei kann nicht gelesen werden: ") + localFile);
    // Without `replace`, O_EXCL makes the server refuse an existing file; a new file gets mode
    // 0644.
    const int flags = O_WRONLY | O_CREAT | O_TRUNC | (replace ? 0 : O_EXCL);
    sftp_file file = sftp_open(sftp_, serverPath.toUtf8().constData(), flags, 0644);
    if (!file)
        return failSftp(SftpOperation::Upload, serverPath);

    // busy_ is set only once the server file is open; while it is set, begin refuses other
    // operations and disconnect only flags.
    busy_ = true;
    cancelRequested_ = cancelled_ = false;
    // Paired with endChannelUse, which every path past this point reaches after the loop.
    ssh_.beginChannelUse();
    char* const buffer = blockBuffer();
    bool ok = true;
    for (;;) {
        const qint64 n = in.read(buffer, kWriteBlock);
        if (n < 0) {
            ok = failLocal(SftpOperation::Upload, serverPath,
                           QStringLiteral("Lokale Datei kann nicht gelesen werden: ") + localFile);
            break;
        }
        if (n == 0)
            break;
        // A write that takes fewer bytes than the block counts as a failure.
        if (sftp_write(file, buffer, size_t(n)) != ssize_t(n)) {
            ok = failSftp(SftpOperation::Upload, serverPath);
            break;
        }
        if (afterBlock(onAfterWriteData, n)) {
            cancelled_ = true;
            ok = failLocal(SftpOperation::Upload, serverPath, QStringLiteral("Übertragung abgebrochen"));
            break;
        }
        // A short block ends the file: the read has already met its end.
        if (n < kWriteBlock)
            break;
    }
    // The file is always closed, but a close failure is reported only when nothing failed before,
    // so the first error stays in error_.
    const int closed = sftp_close(file);
    busy_ = false;
    if (ok && closed != SSH_NO_ERROR)
        ok = failSftp(SftpOperation::Upload, serverPath);
    // A disconnect asked for during the transfer is carried out now that busy_ is false.
    if (closeRequested_)
        disconnect();
    ssh_.endChannelUse();
    if (!ok)
        return false;
    return succeed(SftpOperation::Upload, serverPath, QStringLiteral("Datei hochgeladen"));
}

bool SftpClient::download(const QString& serverPath, const QString& localFile, bool replace,
                          const QString& placeFolder)
{
    if (!begin(SftpOperation::Download, serverPath))
        return false;
    const WatchScope watch(*this);
    // Without `replace`, an existing local file is refused before the server file is opened.
    if (!replace && QFileInfo::exists(localFile))
        return failLocal(SftpOperation::Download, serverPath,
                         QStringLiteral("Lokale Datei existiert bereits: ") + localFile);
    sftp_file file = sftp_open(sftp_, serverPath.toUtf8().constData(), O_RDONLY, 0);
    if (!file)
        return failSftp(SftpOperation::Download, serverPath);
    // The size the server gives for the open file when the download starts:
    // a read that meets the end before it is a cut download, not a whole
    // one (-1: the server gave no size).
    qint64 announced = -1;
    // The size counts only when the server sent it and it fits in qint64; otherwise announced
    // stays -1.
    if (const Attributes a{sftp_fstat(file)};
        a && (a->flags & SSH_FILEXFER_ATTR_SIZE) && a->size <= quint64(std::numeric_limits<qint64>::max()))
        announced = qint64(a->size);
    // A file that cannot fit on the disks it is written to and placed on is
    // not read at all; one of no known size stops once more came than fits.
    const qint64 room = RoomOnDisks({QFileInfo(localFile).absolutePath(), placeFolder});
    // A negative room skips both disk checks. With room 1000 and announced 1500 nothing is read;
    // with announced -1 reading stops once received passes 1000.
    if (room >= 0 && announced > room) {
        sftp_close(file);
        return failLocal(SftpOperation::Download, serverPath, LocalWriteFailureText(ENOSPC));
    }
    // The data goes to a temporary file beside the target, which replaces
    // the target only when the download is complete.
    SafeFile out(localFile);
    out.setSyncOnlyWhenReplacing(true);
    if (!out.open()) {
        sftp_close(file);
        return failLocal(SftpOperation::Download, serverPath, LocalWriteFailureText(out.errorNumber()));
    }

    busy_ = true;
    cancelRequested_ = cancelled_ = false;
    ssh_.beginChannelUse();
    char* const buffer = blockBuffer();
    bool ok = true;
    qint64 received = 0;
    for (;;) {
        // Reads at most kReadBlock bytes per call; 0 means the end of the file.
        const ssize_t n = sftp_read(file, buffer, size_t(kReadBlock));
        if (n < 0) {
            ok = failSftp(SftpOperation::Download, serverPath);
            break;
        }
        if (n == 0) {
            // With announced 5000 and received 4096 the download fails naming both counts;
            // announced -1 never fails here, since received is never negative.
            if (received < announced)
                ok = failLocal(SftpOperation::Download, serverPath,
                               QStringLiteral("Die Datei endet vorzeitig: %1 von %2 Bytes empfangen")
                                   .arg(german::thousands(received), german::thousands(announced)));
            break;
        }
        received += n;
        // Checked before writing, so the block that would pass the room is never written.
        if (room >= 0 && received > room) {
            ok = failLocal(SftpOperation::Download, serverPath, LocalWriteFailureText(ENOSPC));
            break;
        }
        if (!out.write(buffer, n)) {
            ok = failLocal(SftpOperation::Download, serverPath, LocalWriteFailureText(out.errorNumber()));
            break;
        }
        if (afterBlock(onAfterReadData, n)) {
            cancelled_ = true;
            ok = failLocal(SftpOperation::Download, serverPath, QStringLiteral("Übertragung abgebrochen"));
            break;
        }
    }
    // The result of closing the server file is not checked for downloads.
    sftp_close(file);
    busy_ = false;
    if (closeRequested_)
        disconnect();
    // The temporary file is committed only after a complete read; on any failure it is cancelled.
    if (ok && !out.commit())
        ok = failLocal(SftpOperation::Download, serverPath, LocalWriteFailureText(out.errorNumber()));
    if (!ok)
        out.cancel();
    ssh_.endChannelUse();
    if (!ok)
        return false;
    return succeed(SftpOperation::Download, serverPath, QStringLiteral("Datei heruntergeladen"));
}

// Deletes one server file, reporting the failure or a success message as every operation here
// does.
bool SftpClient::removeFile(const QString& path)
{
    if (!begin(SftpOperation::RemoveFile, path))
        return false;
    const WatchScope watch(*this);
    if (sftp_unlink(sftp_, path.toUtf8().constData()) != 0)
        return failSftp(SftpOperation::RemoveFile, path);
    return succeed(SftpOperation::RemoveFile, path, QStringLiteral("Datei gelöscht"));
}

// Removes a server directory; the server decides whether a non-empty one may go.
bool SftpClient::removeDirectory(const QString& path)
{
    if (!begin(SftpOperation::RemoveDirectory, path))
        return false;
    const WatchScope watch(*this);
    if (sftp_rmdir(sftp_, path.toUtf8().constData()) != 0)
        return failSftp(SftpOperation::RemoveDirectory, path);
    return succeed(SftpOperation::RemoveDirectory, path, QStringLiteral("Ordner gelöscht"));
}

bool SftpClient::makeDirectory(const QString& path)
{
    if (!begin(SftpOperation::MakeDirectory, path))
        return false;
    const WatchScope watch(*this);
    // New directories are requested with mode 0755.
    if (sftp_mkdir(sftp_, path.toUtf8().constData(), 0755) != 0)
        return failSftp(SftpOperation::MakeDirectory, path);
    return succeed(SftpOperation::MakeDirectory, path, QStringLiteral("Ordner angelegt"));
}

// begin checks only oldPath, so newPath is checked for a NUL here and that failure names newPath;
// a failure from the server names oldPath.
bool SftpClient::rename(const QString& oldPath, const QString& newPath)
{
    if (!begin(SftpOperation::Rename, oldPath))
        return false;
    if (holdsNul(newPath))
        return failLocal(SftpOperation::Rename, newPath, QStringLiteral("Ungültiger Pfad"));
    const WatchScope watch(*this);
    if (sftp_rename(sftp_, oldPath.toUtf8().constData(), newPath.toUtf8().constData()) != 0)
        return failSftp(SftpOperation::Rename, oldPath);
    return succeed(SftpOperation::Rename, oldPath, QStringLiteral("Umbenannt in ") + newPath);
}

// followLinks picks stat, which reports what a link leads to, or lstat, which reports the link
// itself with isLink set.
bool SftpClient::stat(const QString& path, SftpAttributes& out, bool followLinks)
{
    if (!begin(SftpOperation::Stat, path))
        return false;
    const WatchScope watch(*this);
    const QByteArray p = path.toUtf8();
    Attributes a(followLinks ? sftp_stat(sftp_, p.constData()) : sftp_lstat(sftp_, p.constData()));
    if (!a)
        return failSftp(SftpOperation::Stat, path);
    // out is reset first; the size is copied whether or not the server flagged it, and modified
    // stays unset without the time flag.
    out = {};
    out.size = qint64(a->size);
    if (a->flags & SSH_FILEXFER_ATTR_ACMODTIME)
        out.modified = QDateTime::fromSecsSinceEpoch(qint64(a->mtime));
    out.permissions = a->permissions & 07777;
    out.isDirectory = fileType(a.get()) == S_IFDIR;
    out.isLink = fileType(a.get()) == S_IFLNK;
    return true;
}

bool SftpClient::setPermissions(const QString& path, quint32 mode)
{
    if (!begin(SftpOperation::SetPermissions, path))
        return false;
    const WatchScope watch(*this);
    // Only the low twelve bits are sent, so 0100755 is sent as 0755 and named "755" in the success
    // message.
    if (sftp_chmod(sftp_, path.toUtf8().constData(), mode & 07777) != 0)
        return failSftp(SftpOperation::SetPermissions, path);
    return succeed(SftpOperation::SetPermissions, path,
                   QStringLiteral("Rechte gesetzt: ") + QString::number(mode & 07777, 8));
}
