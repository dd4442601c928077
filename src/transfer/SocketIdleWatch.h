#pragma once
// The reply time-out of the blocking SFTP calls. libssh waits for an SFTP
// reply without limit; while a call runs (between arm() and disarm()), a
// watcher thread looks at the TCP connection, and when the server has sent
// neither data nor an acknowledgement for the whole time-out, it shuts the
// socket down, so that the blocking call returns with an error. A slow but
// moving transfer never counts as idle. One thread serves all the calls of
// a client: a transfer makes several calls per file.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

class SocketIdleWatch {
public:
    SocketIdleWatch();
    ~SocketIdleWatch();
    SocketIdleWatch(const SocketIdleWatch&) = delete;
    SocketIdleWatch& operator=(const SocketIdleWatch&) = delete;

    // Starts watching the connection `fd` for one call.
    void arm(int fd, int timeoutMs);
    // Ends the watch; once it returns, the socket is not touched any more.
    void disarm();
    bool armed() const { return armed_; }

    // While suspended (window messages and event handlers run between
    // blocks) the time does not count; resume() starts it anew.
    void suspend() { suspended_ = true; }
    void resume();
    // True when the watch of the running call shut the connection down.
    bool fired() const { return armed_ && fired_; }

private:
    void run();

    std::atomic<bool> armed_{false};
    std::atomic<bool> suspended_{false};
    std::atomic<bool> fired_{false};
    std::atomic<long long> armedAtMs_{0};
    std::mutex mutex_;
    std::condition_variable wake_;
    int fd_ = -1;        // guarded by mutex_
    int timeoutMs_ = 0;  // guarded by mutex_
    bool watching_ = false; // guarded by mutex_: the thread still looks at fd_
    bool idle_ = false;     // guarded by mutex_: the thread waits for the next arm()
    bool stop_ = false;
    std::thread thread_;
};
