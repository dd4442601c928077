#pragma once
// The reply time-out of the blocking SFTP calls. libssh waits for an SFTP
// reply without limit; while a call runs, a watcher thread looks at the TCP
// connection, and when the server has sent neither data nor an
// acknowledgement for the whole time-out, it shuts the socket down, so that
// the blocking call returns with an error. A slow but moving transfer never
// counts as idle.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

class SocketIdleWatch {
public:
    SocketIdleWatch(int fd, int timeoutMs);
    ~SocketIdleWatch();
    SocketIdleWatch(const SocketIdleWatch&) = delete;
    SocketIdleWatch& operator=(const SocketIdleWatch&) = delete;

    // While suspended (window messages and event handlers run between
    // blocks) the time does not count; resume() starts it anew.
    void suspend() { suspended_ = true; }
    void resume();
    // True when the watch shut the connection down.
    bool fired() const { return fired_; }

private:
    void run();

    const int fd_;
    const int timeoutMs_;
    std::atomic<bool> suspended_{false};
    std::atomic<bool> fired_{false};
    std::atomic<long long> armedAtMs_{0};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};
