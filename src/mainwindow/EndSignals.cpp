#include "mainwindow/EndSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int gPipe[2] = {-1, -1};
bool gLoopRuns = false;

void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(gPipe[1], &c, 1);
}

} // namespace

void InstallEndSignals(std::function<void()> end)
{
    if (gPipe[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM, 0, gPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(gPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [end = std::move(end)] {
        char c;
        [[maybe_unused]] const ssize_t n = ::read(gPipe[0], &c, 1);
        end();
    });
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

int RunMainLoop()
{
    gLoopRuns = true;
    const int code = QCoreApplication::exec();
    gLoopRuns = false;
    return code;
}

void EndMainLoop(int exitCode)
{
    // Not quit() in the program: it asks every window to close first and
    // gives up when one refuses.
    if (gLoopRuns)
        QCoreApplication::exit(exitCode);
    else
        QCoreApplication::quit();
}
