#pragma once
// Runs the built program from a temporary program folder, with its own
// registry folder and temporary folder, unattended (boxes answer their
// default and print their text to the error output) unless asked otherwise.

#include "TempDir.h"
#include "Waits.h"

#include "projects/Folders.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QThread>

#include <csignal>
#include <unistd.h>

class TempProgramFolder {
public:
    TempProgramFolder()
    {
        QDir().mkpath(prog());
        QDir().mkpath(config());
        QDir().mkpath(temp());
        QFile::setPermissions(temp(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile::copy(builtProgram(), exe());
        // An unprivileged user must reach the program (see runAsNobody).
        QFile::setPermissions(dir_.path(), QFile::permissions(dir_.path()) | QFile::ExeOther | QFile::ReadOther);
    }
    static QString builtProgram()
    {
        return qEnvironmentVariable("FENNOXER_BINARY_DIR") + QStringLiteral("/src/app/FTPFennoxer");
    }
    QString root() const { return dir_.path(); }
    QString prog() const { return dir_.file(QStringLiteral("program folder")); }
    QString config() const { return dir_.file(QStringLiteral("cfg")); }
    QString temp() const { return dir_.file(QStringLiteral("tmp")); }
    QString exe() const { return prog() + QStringLiteral("/FTPFennoxer"); }
    QString file(const QString& name) const { return prog() + QLatin1Char('/') + name; }
    QString registryFile() const { return config() + QStringLiteral("/FTPFennoxer/registry.reg"); }
    QByteArray read(const QString& name) const
    {
        QFile f(file(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config());
        env.insert(QStringLiteral("XDG_DATA_HOME"), config() + QStringLiteral("/data"));
        env.insert(QStringLiteral("TMPDIR"), temp());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), temp());
        env.insert(QStringLiteral("HOME"), root());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        if (unattended)
            env.insert(QStringLiteral("FENNOXER_UNATTENDED"), QStringLiteral("1"));
        else
            env.remove(QStringLiteral("FENNOXER_UNATTENDED"));
        // The tests follow the program through its debug output, which is
        // off in normal use.
        if (debugOutput)
            env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("fennoxer.debug=true"));
        else
            env.remove(QStringLiteral("QT_LOGGING_RULES"));
        return env;
    }

    bool debugOutput = true;
    // False: started as a user starts it, without FENNOXER_UNATTENDED
    // (boxes then wait for an answer).
    bool unattended = true;
    // The end signals that the program inherits as ignored, as `nohup`
    // (SIGHUP) or a shell's background job (SIGINT) starts it; the others
    // come at their default, as from a terminal, however the tests
    // themselves were started.
    QList<int> ignoredSignals;

    // The program's environment, working folder and signals for `p`.
    void prepare(QProcess& p) const
    {
        p.setProcessEnvironment(environment());
        p.setWorkingDirectory(root());
        p.setChildProcessModifier([ignored = ignoredSignals] {
            for (const int number : {SIGTERM, SIGINT, SIGHUP})
                ::signal(number, ignored.contains(number) ? SIG_IGN : SIG_DFL);
        });
    }

    // Starts the program; `nobody` runs it as an unprivileged user when
    // the test runs as root (root writes into read-only folders).
    void start(QProcess& p, const QStringList& args = {}, bool nobody = false) const
    {
        prepare(p);
        if (nobody && ::geteuid() == 0) {
            // The user's own runtime folder, as a desktop session gives it
            // (the program's single-instance lock lies there).
            QProcess::execute(QStringLiteral("chown"), {QStringLiteral("nobody:nogroup"), temp()});
            QStringList all{QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                            QStringLiteral("--clear-groups"), exe()};
            all += args;
            p.start(QStringLiteral("setpriv"), all);
        } else {
            p.start(exe(), args);
        }
        p.waitForStarted(kWaitCeilingMs);
    }

    // Runs to the end; the exit code (-1 when it did not end in time).
    int run(const QStringList& args = {}, QByteArray* errors = nullptr, bool nobody = false) const
    {
        QProcess p;
        start(p, args, nobody);
        return runToEnd(p, errors);
    }

    // Starts the program as cron or a timer starts it: the test's folders
    // and nothing else set (no FENNOXER_UNATTENDED).
    void startAsTimer(QProcess& p) const
    {
        prepare(p);
        QProcessEnvironment env = environment();
        env.remove(QStringLiteral("FENNOXER_UNATTENDED"));
        p.setProcessEnvironment(env);
        p.start(exe(), {});
        p.waitForStarted(kWaitCeilingMs);
    }

    // Runs to the end as cron or a timer starts it (startAsTimer); the
    // exit code, -1 when it did not end in time.
    int runAsTimer(QByteArray* errors = nullptr) const
    {
        QProcess p;
        startAsTimer(p);
        return runToEnd(p, errors);
    }

    // Waits for a started program's end (killed after twice the wait
    // ceiling); its exit code, -1 when it crashed or did not end in time.
    static int runToEnd(QProcess& p, QByteArray* errors)
    {
        const bool ended = p.waitForFinished(2 * kWaitCeilingMs);
        if (errors)
            *errors = p.readAllStandardError();
        if (!ended) {
            p.kill();
            p.waitForFinished();
            return -1;
        }
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    // Waits until the running program's error output holds the text.
    static bool waitForOutput(QProcess& p, QByteArray& seen, const QByteArray& text, int ms = kWaitCeilingMs)
    {
        QElapsedTimer t;
        t.start();
        while (!seen.contains(text) && t.elapsed() < ms) {
            p.waitForReadyRead(100);
            seen += p.readAllStandardError();
        }
        return seen.contains(text);
    }

    // Ends a running program as the desktop would (SIGTERM); its exit code.
    static int end(QProcess& p, QByteArray& seen)
    {
        p.terminate();
        return waitForEnd(p, seen);
    }

    // Waits until the program has ended (killed after the wait ceiling); its exit code,
    // -1 when it crashed or did not end in time.
    static int waitForEnd(QProcess& p, QByteArray& seen)
    {
        const bool ended = p.waitForFinished(kWaitCeilingMs);
        seen += p.readAllStandardError();
        if (!ended) {
            p.kill();
            p.waitForFinished();
            return -1;
        }
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

private:
    TestDir dir_;
};

// Every protocol file that the runs of `project` wrote, one after the other
// (the program folder set with SetProgramFolder).
inline QString ProjectProtocolText(const QString& project)
{
    QString all;
    const QDir folder(GetConfigFolder(project));
    for (const QString& name : folder.entryList({QStringLiteral("*.ftplog")}, QDir::Files, QDir::Name)) {
        QFile f(folder.filePath(name));
        if (f.open(QIODevice::ReadOnly))
            all += QString::fromUtf8(f.readAll());
    }
    return all;
}
