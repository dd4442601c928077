#pragma once
// Starts tests/common/hostile_ftp.py, a small FTP server scripted to
// misbehave in one way (see its modes), in its own process; ended by its
// process id when the object goes.

#include "HelperProcess.h"

#include <QFile>
#include <QProcess>
#include <QString>
#include <QThread>

class HostileFtpServer {
public:
    // `script`: another scripted server of the same kind, relative to the
    // source folder (empty: this one); `log`: the file the server notes
    // its uploads and faults in.
    explicit HostileFtpServer(const QString& mode, const QString& script = QStringLiteral("tests/common/hostile_ftp.py"),
                              const QString& log = {})
        : log_(log)
    {
        process_.setProgram(QStringLiteral("python3"));
        QStringList args{qEnvironmentVariable("FENNOXER_SOURCE_DIR") + QLatin1Char('/')
                             + (script.isEmpty() ? QStringLiteral("tests/common/hostile_ftp.py") : script),
                         mode};
        if (!log.isEmpty())
            args << log;
        process_.setArguments(args);
        // The first line is the port.
        port_ = StartAndReadFirstLine(process_);
    }
    ~HostileFtpServer()
    {
        process_.kill();
        process_.waitForFinished(3000);
    }
    HostileFtpServer(const HostileFtpServer&) = delete;
    HostileFtpServer& operator=(const HostileFtpServer&) = delete;

    QString port() const { return port_; }

    // Waits until the server's log holds `line` without handling any event
    // of the test's process: a client under test stands still meanwhile, as
    // a busy program would, and sees what the server did only afterwards.
    // False when the wait's ceiling passed.
    bool holdUntilLogged(const QByteArray& line) const
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < kWaitCeilingMs) {
            QFile f(log_);
            if (f.open(QIODevice::ReadOnly) && f.readAll().contains(line))
                return true;
            QThread::msleep(5);
        }
        return false;
    }

private:
    QString log_;
    QProcess process_;
    QString port_;
};
