#pragma once
// The SFTP client on top of a connected SshClient (libssh). Every operation
// blocks and answers false on failure, with lastError() and the error event;
// success raises the success event. Transfers handle window messages between
// blocks and can be cancelled there; a download replaces its target only
// when it is complete.

#include "transfer/SshClient.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QString>

#include <functional>
#include <memory>

class SocketIdleWatch;
struct sftp_session_struct;
struct sftp_dir_struct;

// The operations, by the numbers the events report.
enum class SftpOperation : int {
    Initialize = 0,
    AbsolutePath = 1,
    OpenDirectory = 2,
    ReadDirectory = 3,
    CloseDirectory = 4,
    Upload = 5,
    Download = 6,
    RemoveFile = 7,
    RemoveDirectory = 8,
    MakeDirectory = 9,
    Rename = 10,
    Stat = 11,
    SetPermissions = 12,
};

struct SftpAttributes {
    qint64 size = 0;
    QDateTime modified; // invalid when the server sends none
    quint32 permissions = 0; // the mode bits, 07777
    bool isDirectory = false;
    bool isLink = false;
};

// The "ls -l" line of an entry, for servers that send none. `mode` holds
// the file type bits (S_IFDIR, S_IFLNK, ...) and the permissions.
QString ComposeLongListingLine(const QString& name, quint32 mode, qint64 size, const QString& owner,
                               const QString& group, const QDateTime& modified,
                               const QDateTime& now = QDateTime::currentDateTime());

// An open folder listing.
using SftpDirHandle = sftp_dir_struct*;

class SftpClient {
public:
    explicit SftpClient(SshClient& ssh);
    ~SftpClient();
    SftpClient(const SftpClient&) = delete;
    SftpClient& operator=(const SftpClient&) = delete;

    // Longest time the server may stay silent while a call waits for its
    // reply, in seconds (0: no limit). When it passes, the call fails and
    // the connection is closed.
    int timeoutSeconds = 0;

    // ------------------------------------------------------------ events
    std::function<void()> onConnect;
    std::function<void(SftpOperation op, const QString& file, int code, const QString& message)> onError;
    std::function<void(SftpOperation op, const QString& file, const QString& message)> onSuccess;
    // After each block of an upload was written, respectively of a download read.
    std::function<void(qint64 blockSize)> onAfterWriteData;
    std::function<void(qint64 blockSize)> onAfterReadData;
    // One entry of a listing: its name and its "ls -l" line.
    std::function<void(const QString& name, const QString& longLine)> onListEntry;

    // ------------------------------------------------------------ channel
    // Opens the SFTP subsystem on the connected SSH client.
    bool initialize();
    // Closes the channel; during a transfer the transfer stops after its
    // block and the channel closes then.
    void disconnect();
    bool isOpen() const { return sftp_ != nullptr; }
    // The negotiated protocol version (0 when closed).
    int version() const;

    // ------------------------------------------------------------ operations
    // The server's absolute, canonical form of a path (relative paths are
    // taken from the login folder). Empty on failure.
    QString absolutePath(const QString& path);
    SftpDirHandle openDirectory(const QString& path);
    // Reads the next entries of the listing and reports each through
    // onListEntry. False on failure; at the end it answers true and
    // endOfDirectory() becomes true.
    bool readDirectory(SftpDirHandle dir);
    bool endOfDirectory(SftpDirHandle dir) const;
    void closeDirectory(SftpDirHandle dir);
    // Opens, reads and closes a whole folder.
    bool listDirectory(const QString& path);

    bool upload(const QString& localFile, const QString& serverPath, bool replace = true);
    // A download is complete when its reads reached the end of the file and
    // brought at least the size the server gave for it when it was opened;
    // a read error or an end before that size fails it, and the local file
    // stays as it was.
    // `placeFolder`: where the file takes its place once it came, when that
    // is not the folder of `localFile`; a file larger than the room left on
    // either disk fails before a byte is read, with the full disk's reason
    // (one whose size the server gives not, as soon as more came).
    bool download(const QString& serverPath, const QString& localFile, bool replace = true,
                  const QString& placeFolder = QString());
    bool removeFile(const QString& path);
    bool removeDirectory(const QString& path);
    bool makeDirectory(const QString& path);
    bool rename(const QString& oldPath, const QString& newPath);
    // Follows links when `followLinks` is true.
    bool stat(const QString& path, SftpAttributes& out, bool followLinks = true);
    bool setPermissions(const QString& path, quint32 mode);

    // Asks a running transfer to stop after the block in progress.
    void cancel() { cancelRequested_ = true; }
    bool wasCancelled() const { return cancelled_; }
    const SshError& lastError() const { return error_; }
    // True when the server answered the last failed request with "no such
    // file" (a time-out or a lost connection is never that answer).
    bool lastErrorIsNoSuchFile() const;

    // Block sizes of the transfers (an SFTP write must stay at or under 255 KiB).
    static constexpr qint64 kWriteBlock = 255 * 1024;
    static constexpr qint64 kReadBlock = 128 * 1024;
    // Shortest time between two passes of window messages during transfers.
    static constexpr qint64 kPumpIntervalMs = 10;

private:
    bool begin(SftpOperation op, const QString& file);
    bool failSftp(SftpOperation op, const QString& file);
    bool failLocal(SftpOperation op, const QString& file, const QString& message);
    bool succeed(SftpOperation op, const QString& file, const QString& message);
    // After a block of a transfer: window messages, then the block event;
    // true when the transfer must stop.
    bool afterBlock(const std::function<void(qint64)>& event, qint64 size);
    class WatchScope;
    char* blockBuffer();
    // The target the server names for the link `name` of the listing
    // `dir`; "?" where it names none.
    QString linkTarget(SftpDirHandle dir, const char* name);

    SshClient& ssh_;
    sftp_session_struct* sftp_ = nullptr;
    SshError error_;
    // Whether the server's status answered the last failed request.
    bool answered_ = false;
    bool busy_ = false;
    bool cancelRequested_ = false;
    bool cancelled_ = false;
    bool closeRequested_ = false;
    std::unique_ptr<SocketIdleWatch> watch_;
    QElapsedTimer sincePump_; // since window messages last ran between blocks
    // The block buffer of the transfers, made on first use and kept: a fresh
    // buffer per file cost more than sending a small file.
    std::unique_ptr<char[]> block_;
};

// While it lives, the client's errors reach no onError: for a request whose
// caller writes the one line of its failure itself, or none where the
// answer is one it expects ("no such file" to a deletion).
class SftpErrorsToCaller {
public:
    explicit SftpErrorsToCaller(SftpClient& client) : client_(client), onError_(std::move(client.onError))
    {
        client_.onError = nullptr;
    }
    ~SftpErrorsToCaller() { client_.onError = std::move(onError_); }
    SftpErrorsToCaller(const SftpErrorsToCaller&) = delete;
    SftpErrorsToCaller& operator=(const SftpErrorsToCaller&) = delete;

private:
    SftpClient& client_;
    decltype(SftpClient::onError) onError_;
};
