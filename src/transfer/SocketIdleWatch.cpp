#include "transfer/SocketIdleWatch.h"

#include <algorithm>
#include <chrono>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace {

long long nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

SocketIdleWatch::SocketIdleWatch()
{
    thread_ = std::thread([this] { run(); });
}

SocketIdleWatch::~SocketIdleWatch()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void SocketIdleWatch::arm(int fd, int timeoutMs)
{
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        fd_ = fd;
        timeoutMs_ = timeoutMs;
        watching_ = true;
        fired_ = false;
        suspended_ = false;
        armedAtMs_ = nowMs();
        armed_ = true;
        wake = idle_;
    }
    // A thread still on its rounds finds the new call at its next look;
    // only a resting one is woken (calls come several times per file).
    if (wake)
        wake_.notify_all();
}

void SocketIdleWatch::disarm()
{
    std::lock_guard<std::mutex> lock(mutex_);
    watching_ = false;
    armed_ = false;
    fd_ = -1;
}

void SocketIdleWatch::resume()
{
    armedAtMs_ = nowMs();
    suspended_ = false;
}

void SocketIdleWatch::run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
        if (!watching_) {
            idle_ = true;
            wake_.wait(lock, [this] { return stop_ || watching_; });
            idle_ = false;
            continue;
        }
        // Woken only to stop; a disarm is seen at the next look.
        if (wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stop_; }))
            continue;
        if (!watching_)
            continue;
        if (suspended_ || nowMs() - armedAtMs_ < timeoutMs_)
            continue;
        tcp_info info{};
        socklen_t len = sizeof(info);
        if (::getsockopt(fd_, IPPROTO_TCP, TCP_INFO, &info, &len) != 0)
            continue;
        // Milliseconds since the server last sent data or acknowledged ours.
        const long long quiet = std::min(info.tcpi_last_data_recv, info.tcpi_last_ack_recv);
        if (quiet >= timeoutMs_) {
            fired_ = true;
            watching_ = false;
            ::shutdown(fd_, SHUT_RDWR);
        }
    }
}
