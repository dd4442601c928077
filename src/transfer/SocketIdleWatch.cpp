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

SocketIdleWatch::SocketIdleWatch(int fd, int timeoutMs) : fd_(fd), timeoutMs_(timeoutMs)
{
    armedAtMs_ = nowMs();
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

void SocketIdleWatch::resume()
{
    armedAtMs_ = nowMs();
    suspended_ = false;
}

void SocketIdleWatch::run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (!wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stop_; })) {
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
            ::shutdown(fd_, SHUT_RDWR);
            return;
        }
    }
}
