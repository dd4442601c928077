#pragma once
// The helper servers of the tests (HostileFtp.h, KbdintSshd.h) print one
// line once they listen; their starters wait for it here.

#include <QElapsedTimer>
#include <QProcess>
#include <QString>

// Starts the process and gives its first line, trimmed; empty when it did
// not start or ended or said nothing within 30 s (a busy machine may take a
// while to start a program).
inline QString StartAndReadFirstLine(QProcess& process)
{
    process.start();
    if (!process.waitForStarted(30000))
        return {};
    QElapsedTimer clock;
    clock.start();
    while (!process.canReadLine() && process.state() == QProcess::Running && clock.elapsed() < 30000)
        process.waitForReadyRead(1000);
    return process.canReadLine() ? QString::fromLatin1(process.readLine()).trimmed() : QString();
}
