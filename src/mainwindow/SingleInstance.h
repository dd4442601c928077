#pragma once
// Keeps the program to one running instance and carries the hand-over of a
// second start to the running one. In place of the named system mutex a
// lock file "FTP-Fennoxer.lock" is held for the
// whole run (released only when the process ends); in place of the window
// messages a local socket server named "FTP-Fennoxer" receives them. Both
// live in the user's runtime folder ($XDG_RUNTIME_DIR), else in the
// temporary folder.
//
// A message on the socket is a 32-bit message number (little endian),
// followed by
//   WM_COPYDATA (0x004A): dwData (32 bits), cbData (32 bits), cbData bytes;
//   show from tray (0x806F): lParam (32 bits).
// The receiver answers with a 32-bit result.

#include <QByteArray>
#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QStringList>

#include <memory>

namespace handover {
constexpr quint32 kCopyData = 0x004A;     // WM_COPYDATA
constexpr quint32 kShowFromTray = 0x806F; // WM_APP + 111
constexpr quint32 kTag = 0xDE1F1DAB;      // dwData of the parameter block
constexpr quint32 kShowFromTrayParam = 111;
// dwData of the parameter block of a scheduled start: the running instance
// answers whether it runs the scheduled projects in its place.
constexpr quint32 kScheduledTag = 0xDE1F5CED;
constexpr qint32 kScheduledTaken = 1;
constexpr qint32 kScheduledRefused = 2;

// The parameter block: each parameter in the Windows ANSI code page followed
// by one NUL byte, then one closing NUL byte.
QByteArray BuildParameterBlock(const QStringList& params);
// The parameters of a block (empty for a malformed one).
QStringList ParseParameterBlock(const QByteArray& block);
// One whole message as it goes over the socket.
QByteArray CopyDataMessage(const QByteArray& block, quint32 tag = kTag);
QByteArray ShowFromTrayMessage(quint32 lParam);
} // namespace handover

class SingleInstance : public QObject {
    Q_OBJECT
public:
    static const QString kName; // "FTP-Fennoxer"
    // The folder of the lock file and the socket, and the socket's path.
    static QString Folder();
    static QString ServerPath();

    enum class Guard { Created, Exists, Failed };

    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the guard. Created: this is the only instance; Exists: another
    // instance holds it; Failed: the guard cannot be used (its lock file is
    // no regular file, is larger than a lock file ever is, or cannot be
    // made), so nothing tells whether another instance runs: Problem()
    // says why, in German, naming the lock file, and Remedy() what the user
    // can do about it. With `waitMs` a guard held
    // by another instance is waited for that long (an instance that is
    // ending releases it when its process is gone).
    Guard Create(int waitMs = 0);
    QString Problem() const { return problem_; }
    QString Remedy() const { return remedy_; }
    // The lock file's path.
    static QString LockPath();
    // First instance: starts the socket server that receives the messages.
    bool Listen();
    // Stops receiving (the lock stays held until the process ends).
    void Release();

    // Second instance: sends the parameters (program path not included) to
    // the running instance. `found` tells whether one answered the
    // connection. True when the receiver answered 1.
    static bool SendParamsToInstance(const QStringList& params, bool* found = nullptr, int timeoutMs = 5000);
    // Hands a scheduled start to the running instance; its answer
    // (kScheduledTaken, kScheduledRefused), -1 when none came.
    static qint32 SendScheduledStart(const QStringList& params, int timeoutMs = 5000);
    // Sends any message (tests and other programs); the receiver's answer,
    // or -1 when nothing answered.
    static qint64 SendMessage(const QByteArray& message, int timeoutMs = 5000, bool* connected = nullptr);

signals:
    // The running instance got a parameter block (it does not act on it).
    void copyDataReceived(quint32 tag, const QByteArray& block);
    void showFromTrayReceived(quint32 lParam);
    // A scheduled start was handed over; the receiver sets `answer`.
    void scheduledStartRequested(const QStringList& params, qint32* answer);
    // Every message raises the running window first (the second instance
    // cannot bring another process's window to the front itself).
    void activateRequested();

private:
    void onNewConnection();

    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
    QString problem_;
    QString remedy_;
};
