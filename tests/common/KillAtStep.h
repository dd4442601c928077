#pragma once
// Runs a program under ptrace and kills it (SIGKILL) right after the n-th of
// its system calls that change names on disk (create, link, rename or
// remove a file or folder) has returned: a crash between any two steps of a
// file operation, made from outside, with nothing special in the program.
// Calls of threads the program starts are not followed.

#include <QByteArray>
#include <QFile>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <csignal>
#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

struct StepRun {
    bool started = false;
    int steps = 0;       // name-changing calls that succeeded, up to the kill
    bool killed = false; // killed after step `step`; else it ended by itself
    int exitCode = -1;   // when it ended by itself
};

namespace killatstep {

inline bool changesNames(const __ptrace_syscall_info& call)
{
    const auto& a = call.entry.args;
    switch (call.entry.nr) {
#ifdef SYS_open
    case SYS_open:
        return a[1] & O_CREAT;
#endif
    case SYS_openat:
        return a[2] & O_CREAT;
#ifdef SYS_creat
    case SYS_creat:
#endif
#ifdef SYS_mkdir
    case SYS_mkdir:
#endif
#ifdef SYS_link
    case SYS_link:
#endif
#ifdef SYS_symlink
    case SYS_symlink:
#endif
#ifdef SYS_rename
    case SYS_rename:
#endif
#ifdef SYS_unlink
    case SYS_unlink:
#endif
#ifdef SYS_rmdir
    case SYS_rmdir:
#endif
    case SYS_mkdirat:
    case SYS_linkat:
    case SYS_symlinkat:
    case SYS_renameat:
    case SYS_renameat2:
    case SYS_unlinkat:
        return true;
    default:
        return false;
    }
}

} // namespace killatstep

// Runs `program` with `args` and `env`; kills it after its `step`-th
// name-changing call (0 or more calls than it makes: it runs to its end).
inline StepRun RunKilledAfterStep(const QString& program, const QStringList& args, const QProcessEnvironment& env,
                                  int step)
{
    StepRun run;
    // Everything the child needs is made before the fork.
    std::vector<QByteArray> texts;
    texts.push_back(QFile::encodeName(program));
    for (const QString& a : args)
        texts.push_back(QFile::encodeName(a));
    const size_t argc = texts.size();
    for (const QString& e : env.toStringList())
        texts.push_back(e.toLocal8Bit());
    std::vector<char*> argv, envp;
    for (size_t i = 0; i < texts.size(); ++i)
        (i < argc ? argv : envp).push_back(texts[i].data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid == 0) {
        ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        ::raise(SIGSTOP);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    if (pid < 0)
        return run;
    int status = 0;
    if (::waitpid(pid, &status, __WALL) != pid || !WIFSTOPPED(status)) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, __WALL);
        return run;
    }
    ::ptrace(PTRACE_SETOPTIONS, pid, nullptr,
             reinterpret_cast<void*>(long(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL | PTRACE_O_TRACEEXEC)));
    run.started = true;
    bool counted = false;
    int deliver = 0;
    for (;;) {
        if (::ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(long(deliver))) != 0)
            break;
        deliver = 0;
        if (::waitpid(pid, &status, __WALL) != pid)
            break;
        if (WIFEXITED(status)) {
            run.exitCode = WEXITSTATUS(status);
            return run;
        }
        if (WIFSIGNALED(status))
            return run;
        const int sig = WSTOPSIG(status);
        if (sig == (SIGTRAP | 0x80)) {
            __ptrace_syscall_info call{};
            if (::ptrace(PTRACE_GET_SYSCALL_INFO, pid, reinterpret_cast<void*>(sizeof call), &call) <= 0)
                continue;
            if (call.op == PTRACE_SYSCALL_INFO_ENTRY) {
                counted = killatstep::changesNames(call);
            } else if (call.op == PTRACE_SYSCALL_INFO_EXIT) {
                if (counted && !call.exit.is_error && ++run.steps == step) {
                    ::kill(pid, SIGKILL);
                    while (::waitpid(pid, &status, __WALL) == pid && !WIFEXITED(status) && !WIFSIGNALED(status)) {
                    }
                    run.killed = true;
                    return run;
                }
                counted = false;
            }
        } else if (!(sig == SIGTRAP && (status >> 16) != 0)) {
            deliver = sig; // a signal of its own, not a stop of the tracing
        }
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, __WALL);
    return run;
}
