#pragma once
// The built program on the X server of the desktop tests (Xvfb with
// openbox, tests/common/with_openbox.sh), with its real boxes and dialogs:
// its windows found by their titles and driven by real key presses
// (xdotool).

#include "../mainwindow/ProgramFolderRun.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

// True when the test runs on an X server and has xdotool.
inline bool DesktopAvailable()
{
    return QGuiApplication::platformName() == QLatin1String("xcb")
           && !QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty();
}

// Runs xdotool; its output.
inline QString Xdotool(const QStringList& args, int ms = 20000)
{
    QProcess x;
    x.start(QStringLiteral("xdotool"), args);
    x.waitForFinished(ms);
    return QString::fromLatin1(x.readAllStandardOutput()).trimmed();
}

// The first visible window of the process whose title matches `title` (a
// pattern), "" when none shows. "--all": without it xdotool takes any
// window of the process, or any window with that title.
inline QString VisibleWindow(qint64 pid, const QString& title)
{
    return Xdotool({QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                    QString::number(pid), QStringLiteral("--name"), title})
        .section(QLatin1Char('\n'), 0, 0);
}

// The first visible window of the process whose title matches, "" when
// none shows within `ms`.
inline QString WaitForWindow(qint64 pid, const QString& title, int ms = kWaitCeilingMs)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        const QString found = VisibleWindow(pid, title);
        if (!found.isEmpty())
            return found;
        QThread::msleep(200);
    }
    return {};
}

// Activates the window and presses the keys in it (xdotool's key names).
inline void PressKeys(const QString& window, const QStringList& keys)
{
    Xdotool(QStringList{QStringLiteral("windowactivate"), QStringLiteral("--sync"), window, QStringLiteral("key")}
            + keys);
}

// Starts the program of `folder` on the X server with its real boxes, as a
// user starts it; `args` its parameters.
inline bool StartOnX(QProcess& p, const TempProgramFolder& folder, const QStringList& args = {})
{
    folder.prepare(p);
    QProcessEnvironment env = folder.environment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("FENNOXER_UNATTENDED"));
    p.setProcessEnvironment(env);
    p.start(folder.exe(), args);
    return p.waitForStarted(kWaitCeilingMs);
}
