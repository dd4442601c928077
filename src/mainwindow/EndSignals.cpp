#include "mainwindow/EndSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int gPipe[2] = {-1, -1};
bool gLoopRuns = false;
QSocketNotifier* gNotifier = nullptr;

// Async-signal-safe: one byte into the pipe. The write end does
// not block, so that a burst of signals never stops the process here; one
// byte is enough to wake the loop.
void onSignal(int)
{
    const int saved = errno;
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(gPipe[1], &c, 1);
    errno = saved;
}

} // namespace

void CatchEndSignals()
{
    // Once only: a later call would find the program's own handlers and
    // take them for what the process was started with.
    if (gPipe[0] >= 0)
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gPipe) != 0) {
        gPipe[0] = gPipe[1] = -1;
        return;
    }
    ::fcntl(gPipe[0], F_SETFL, ::fcntl(gPipe[0], F_GETFL) | O_NONBLOCK);
    ::fcntl(gPipe[1], F_SETFL, ::fcntl(gPipe[1], F_GETFL) | O_NONBLOCK);
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        // A signal that the process was started with ignored stays
        // ignored: the user chose so (SIGHUP under nohup, SIGINT in a job
        // that a shell started in the background).
        struct sigaction inherited = {};
        if (sigaction(signal, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN)
            continue;
        sigaction(signal, &sa, nullptr);
    }
}

void InstallEndSignals(std::function<void()> end)
{
    CatchEndSignals();
    if (gPipe[0] < 0 || gNotifier)
        return;
    gNotifier = new QSocketNotifier(gPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(gNotifier, &QSocketNotifier::activated, gNotifier, [end = std::move(end)] {
        // Every byte a burst of signals left: one end for all of them.
        char buffer[64];
        while (::read(gPipe[0], buffer, sizeof buffer) > 0) {
        }
        end();
    });
    QObject::connect(gNotifier, &QObject::destroyed, [] { gNotifier = nullptr; });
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
