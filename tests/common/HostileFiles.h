#pragma once
// Files that a reader must neither wait on nor read without end: FIFOs,
// with a watchdog that releases a reader caught on one (so that such a
// fault fails the test instead of hanging it), and a link to /dev/zero.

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
