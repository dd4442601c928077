#pragma once
// Starts tests/common/hostile_ftp.py, a small FTP server scripted to
// misbehave in one way (see its modes), in its own process; ended by its
// process id when the object goes.

#include "HelperProcess.h"

#include <QProcess>
#include <QString>

class HostileFtpServer {
public:
    // `script`: another scripted server of the same kind, relative to the
    // source folder (empty: this one); `log`: the file the server notes
    // its uploads and faults in.
    explicit HostileFtpServer(const QString& mode, const QString& script = QStringLiteral("tests/common/hostile_ftp.py"),
                              const QString& log = {})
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

private:
    QProcess process_;
    QString port_;
};
