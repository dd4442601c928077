#pragma once
// Files that a reader must neither wait on nor read without end: FIFOs,
// with a watchdog that releases a reader caught on one (so that such a
// fault fails the test instead of hanging it), a link to /dev/zero and a
// sparse file over a bound.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

inline bool MakeFifo(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

inline bool MakeZeroLink(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    return QFile::link(QStringLiteral("/dev/zero"), path);
}

// A sparse file of `size` bytes (no disk space): a file over a bound.
inline bool MakeSparseFile(const QString& path, qint64 size)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.resize(size);
}

// How a file stands: its kind, size and time (of a link itself), enough to
// see that nothing replaced or wrote over it.
inline QString FileStanding(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("fehlt");
    return QStringLiteral("%1 %2 %3.%4")
        .arg(st.st_mode & S_IFMT)
        .arg(st.st_size)
        .arg(st.st_mtim.tv_sec)
        .arg(st.st_mtim.tv_nsec);
}

// After `ms` milliseconds, opens each FIFO for writing now and then and
// closes it again: a reader that waits in its open or read goes on with an
// empty file. fired() tells that a reader needed it.
class FifoWatchdog {
public:
    explicit FifoWatchdog(QStringList fifos, int ms = 10000)
        : thread_([this, fifos, ms] {
              const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
              while (!stop_ && std::chrono::steady_clock::now() < until)
                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
              while (!stop_) {
                  for (const QString& fifo : fifos) {
                      const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                      if (fd >= 0) {
                          fired_ = true;
                          ::close(fd);
                      }
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(50));
              }
          })
    {
    }
    ~FifoWatchdog()
    {
        stop_ = true;
        thread_.join();
    }
    FifoWatchdog(const FifoWatchdog&) = delete;
    FifoWatchdog& operator=(const FifoWatchdog&) = delete;
    bool fired() const { return fired_; }

private:
    std::atomic<bool> stop_{false};
    std::atomic<bool> fired_{false};
    std::thread thread_;
};
