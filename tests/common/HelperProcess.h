#pragma once
// The helper servers of the tests (HostileFtp.h, KbdintSshd.h) print one
// line once they listen; their starters wait for it here.

#include "Waits.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QString>

// Starts the process and gives its first line, trimmed; empty when it did
// not start or ended or said nothing within the wait's ceiling (a busy
// machine may take a while to start a program).
inline QString StartAndReadFirstLine(QProcess& process)
{
    process.start();
    if (!process.waitForStarted(kWaitCeilingMs))
        return {};
    QElapsedTimer clock;
    clock.start();
    while (!process.canReadLine() && process.state() == QProcess::Running && clock.elapsed() < kWaitCeilingMs)
        process.waitForReadyRead(1000);
    return process.canReadLine() ? QString::fromLatin1(process.readLine()).trimmed() : QString();
}
