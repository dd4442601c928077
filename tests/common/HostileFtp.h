#pragma once
// Starts tests/common/hostile_ftp.py, a small FTP server scripted to
// misbehave in one way (see its modes), in its own process; ended by its
// process id when the object goes.

#include <QElapsedTimer>
#include <QProcess>
#include <QString>

class HostileFtpServer {
public:
    // `script`: another scripted server of the same kind, relative to the
    // source folder.
    explicit HostileFtpServer(const QString& mode, const QString& script = QStringLiteral("tests/common/hostile_ftp.py"))
    {
        process_.setProgram(QStringLiteral("python3"));
        process_.setArguments({qEnvironmentVariable("FENNOXER_SOURCE_DIR") + QLatin1Char('/') + script, mode});
        process_.start();
        // The first line is the port; a busy machine may take a while to start Python.
        if (!process_.waitForStarted(30000))
            return;
        QElapsedTimer clock;
        clock.start();
        while (!process_.canReadLine() && process_.state() == QProcess::Running && clock.elapsed() < 30000)
            process_.waitForReadyRead(1000);
        if (process_.canReadLine())
            port_ = QString::fromLatin1(process_.readLine()).trimmed();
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
