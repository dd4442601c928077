/*
 * Guards a single running instance and carries messages from later starts to it. Create takes a
 * QLockFile whose path sits beside the local socket path, both built from Folder(). Only after
 * winning that lock does the first instance call Listen() to open a QLocalServer. A later start
 * frames its request with the handover helpers: parameters are encoded to cp1252, each closed by
 * NUL, behind a little-endian header. It sends the frame through SendMessage and waits for a
 * 32-bit reply. onNewConnection collects each socket's bytes until one whole message is there,
 * emits the matching signal, then answers. Release closes only the server; the lock lives as long
 * as the object.
 */
#include "mainwindow/SingleInstance.h"

#include "platform/Cp1252.h"
#include "platform/RegularFile.h"
#include "platform/SafeFile.h"
#include "projects/GeneralTools.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QPointer>
#include <QtEndian>

#include <cerrno>

// Base name of both the socket and the lock file, so the two always lie side by side in Folder().
const QString SingleInstance::kName = QStringLiteral("FTP-Fennoxer");

namespace {

// Appends the value as 4 little-endian bytes, for example 0x004A becomes 4A 00 00 00.
void putU32(QByteArray& out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

// Reads 4 bytes at offset `at`, so callers check the length first (8 or 12 bytes in
// onNewConnection, 4 in SendMessage).
quint32 getU32(const QByteArray& in, int at)
{
    return qFromLittleEndian<quint32>(in.constData() + at);
}

// 1 << 20 is 1,048,576 bytes, the largest parameter block a message may announce.
constexpr int kMaxBlock = 1 << 20;

// What the user can do about a lock file that cannot be used: take away
// what stands in its place, once no other instance runs; where nothing
// stands there, the folder does not let the file be made.
QString unusableLockRemedy(const QString& lockPath)
{
    // QFileInfo::exists follows symlinks, so a dangling link looks absent; isSymLink keeps it from
    // being taken as "nothing there". Only a truly empty place points to the folder's rights.
    const QFileInfo info(lockPath);
    if (!info.exists() && !info.isSymLink())
        return QStringLiteral("Sorgen Sie bitte dafür, dass Sie im Ordner \"%1\" Dateien anlegen dürfen, und starten "
                              "Sie FTP-Fennoxer danach erneut.")
            .arg(info.absolutePath());
    // The link test comes first because a link to a folder also reports isDir.
    const QString what = info.isSymLink() ? QStringLiteral("den Verweis")
                         : info.isDir()   ? QStringLiteral("den Ordner")
                                          : QStringLiteral("die Datei");
    return QStringLiteral("Wenn keine andere Instanz von FTP-Fennoxer läuft, entfernen Sie bitte %1 \"%2\" und "
                          "starten Sie FTP-Fennoxer danach erneut.")
        .arg(what, lockPath);
}

} // namespace

namespace handover {

// Example: ["-a","x"] becomes "-a\0x\0\0", and an empty list becomes a single "\0". A parameter
// that cp1252 cannot encode is logged and left out, and the rest are still sent.
QByteArray BuildParameterBlock(const QStringList& params)
{
    QByteArray block;
    for (const QString& p : params) {
        QByteArray bytes;
        if (!cp1252::encode(p, bytes)) {
            DebugOut(QStringLiteral("Parameter not sent (code page): ") + p);
            continue;
        }
        block += bytes;
        block += '\0';
    }
    block += '\0';
    return block;
}

QStringList ParseParameterBlock(const QByteArray& block)
{
    QStringList params;
    // A block without its closing NUL yields no parameters at all.
    if (block.isEmpty() || !block.endsWith('\0'))
        return params;
    int start = 0;
    // Stops before the last byte, the closing NUL. For "ab\0c\0\0" it reads "ab" (start 0 to 2)
    // and "c" (3 to 4); start is then 5, which is not below 5, so it stops. A lone "\0" yields an
    // empty list.
    while (start < block.size() - 1) {
        const int end = block.indexOf('\0', start);
        params << cp1252::decode(block.mid(start, end - start));
        start = end + 1;
    }
    return params;
}

// Frame: message number, tag, block length, then the block. A 5-byte block gives 12 + 5 = 17
// bytes.
QByteArray CopyDataMessage(const QByteArray& block, quint32 tag)
{
    QByteArray m;
    putU32(m, kCopyData);
    putU32(m, tag);
    putU32(m, quint32(block.size()));
    m += block;
    return m;
}

QByteArray ShowFromTrayMessage(quint32 lParam)
{
    QByteArray m;
    putU32(m, kShowFromTray);
    putU32(m, lParam);
    return m;
}

} // namespace handover

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {}

QString SingleInstance::Folder()
{
    // Example: with XDG_RUNTIME_DIR set to /run/user/1000, the socket is
    // /run/user/1000/FTP-Fennoxer and the lock file is /run/user/1000/FTP-Fennoxer.lock. If it is
    // unset or not a folder, the temporary folder is used.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return runtime;
    return QDir::tempPath();
}

QString SingleInstance::ServerPath()
{
    return Folder() + QLatin1Char('/') + kName;
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::LockPath()
{
    return ServerPath() + QStringLiteral(".lock");
}

SingleInstance::Guard SingleInstance::Create(int waitMs)
{
    problem_.clear();
    remedy_.clear();
    const QString lockPath = LockPath();
    // The lock of another instance is read to see whether it is stale: a
    // FIFO or a device in its place would hold or fill this start, and a
    // folder can never be locked.
    if (const QString problem = OwnFileProblem(lockPath, 64 * 1024); !problem.isEmpty()) {
        problem_ = problem;
        remedy_ = unusableLockRemedy(lockPath);
        return Guard::Failed;
    }
    // Created only after the file check passes; a failure other than "held elsewhere" discards it
    // again, so lock_ stays empty.
    lock_ = std::make_unique<QLockFile>(lockPath);
    lock_->setStaleLockTime(0); // a lock is stale only when its process is gone
    // With waitMs 0 this is a single attempt.
    if (lock_->tryLock(waitMs))
        return Guard::Created;
    // LockFailedError means another live process holds the lock.
    if (lock_->error() == QLockFile::LockFailedError)
        return Guard::Exists;
    const QLockFile::LockError error = lock_->error();
    lock_.reset();
    problem_ = QStringLiteral("Die Sperrdatei \"%1\" kann nicht angelegt werden: %2.")
                   .arg(lockPath, error == QLockFile::PermissionError ? FileErrorText(EACCES)
                                                                      : QStringLiteral("unbekannter Fehler"));
    remedy_ = unusableLockRemedy(lockPath);
    return Guard::Failed;
}

// Calling it again once listening returns true without a second server.
bool SingleInstance::Listen()
{
    if (server_)
        return true;
    server_ = new QLocalServer(this);
    // UserAccessOption limits the socket to the current user.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // We hold the lock, so a socket file left over belongs to an ended run.
    QLocalServer::removeServer(ServerPath());
    if (!server_->listen(ServerPath())) {
        DebugOut(QStringLiteral("Local server: ") + server_->errorString());
        return false;
    }
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
    DebugOut(QStringLiteral("Instanz wartet auf Übergaben"));
    return true;
}

void SingleInstance::Release()
{
    if (server_) {
        server_->close();
        delete server_;
        server_ = nullptr;
    }
}

void SingleInstance::onNewConnection()
{
    // Drains every pending connection. Each socket is deleted once its peer disconnects.
    while (QLocalSocket* socket = server_ ? server_->nextPendingConnection() : nullptr) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // Bytes are kept in a property on the socket between readyRead calls until a whole
            // message is there.
            QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
            socket->setProperty("buffer", buffer);
            if (buffer.size() < 8)
                return;
            const quint32 message = getU32(buffer, 0);
            qint32 answer = 0;
            if (message == handover::kCopyData) {
                if (buffer.size() < 12)
                    return;
                const quint32 size = getU32(buffer, 8);
                // A block announced above kMaxBlock aborts the connection before its bytes are
                // buffered.
                if (size > quint32(kMaxBlock)) {
                    socket->abort();
                    return;
                }
                if (buffer.size() < 12 + int(size))
                    return;
                const quint32 tag = getU32(buffer, 4);
                const QByteArray block = buffer.mid(12, int(size));
                // The answer starts as refused and is read right after emit returns, so only a
                // directly connected slot can change it.
                if (tag == handover::kScheduledTag) {
                    answer = handover::kScheduledRefused;
                    emit scheduledStartRequested(handover::ParseParameterBlock(block), &answer);
                } else {
                    emit activateRequested();
                    emit copyDataReceived(tag, block);
                }
            } else if (message == handover::kShowFromTray) {
                emit showFromTrayReceived(getU32(buffer, 4));
            } else {
                socket->abort();
                return;
            }
            // Empties the buffer after each handled message, then answers with the 32-bit result;
            // copy data and show-from-tray messages answer 0.
            socket->setProperty("buffer", QByteArray());
            QByteArray reply;
            putU32(reply, quint32(answer));
            socket->write(reply);
            socket->flush();
        });
    }
}

// Returns -1 when no connection comes, the write does not finish, or fewer than 4 reply bytes
// arrive within the timeout. Otherwise it returns the first 4 reply bytes read as a signed 32-bit
// value.
qint64 SingleInstance::SendMessage(const QByteArray& message, int timeoutMs, bool* connected)
{
    QLocalSocket socket;
    socket.connectToServer(ServerPath());
    const bool there = socket.waitForConnected(timeoutMs);
    if (connected)
        *connected = there;
    if (!there)
        return -1;
    socket.write(message);
    if (!socket.waitForBytesWritten(timeoutMs))
        return -1;
    QByteArray reply;
    // Reads until the 4-byte answer is complete, because it may arrive in pieces.
    while (reply.size() < 4 && socket.waitForReadyRead(timeoutMs))
        reply += socket.readAll();
    socket.disconnectFromServer();
    if (reply.size() < 4)
        return -1;
    return qint32(getU32(reply, 0));
}

qint32 SingleInstance::SendScheduledStart(const QStringList& params, int timeoutMs)
{
    return qint32(SendMessage(
        handover::CopyDataMessage(handover::BuildParameterBlock(params), handover::kScheduledTag), timeoutMs));
}

bool SingleInstance::SendParamsToInstance(const QStringList& params, bool* found, int timeoutMs)
{
    return SendMessage(handover::CopyDataMessage(handover::BuildParameterBlock(params)), timeoutMs, found) == 1;
}
