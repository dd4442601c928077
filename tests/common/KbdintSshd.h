#pragma once
// Starts fennoxer_kbdint_sshd (kbdint_sshd.cpp), a small SSH server that logs
// users in only by the keyboard-interactive prompts given here (after the
// banner given, if any) and serves SFTP below `root`, in its own process on
// a free loopback port; ended by its process id when the object goes.
// answers() gives what it received.

#include "HelperProcess.h"

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

struct KbdintPrompt {
    QString text;
    QString answer; // the one the server expects
    bool echo = false;
};

class KbdintSshd {
public:
    KbdintSshd(const QString& logFile, const QString& root, const QList<KbdintPrompt>& prompts,
               const QString& name = {}, const QString& instruction = {}, const QString& banner = {})
        : log_(logFile)
    {
        QStringList args{QStringLiteral("--log"), logFile, QStringLiteral("--root"), root};
        if (!name.isEmpty())
            args << QStringLiteral("--name") << name;
        if (!instruction.isEmpty())
            args << QStringLiteral("--instruction") << instruction;
        if (!banner.isEmpty())
            args << QStringLiteral("--banner") << banner;
        for (const KbdintPrompt& p : prompts)
            args << (p.echo ? QStringLiteral("--shown") : QStringLiteral("--hidden")) << p.text << p.answer;
        process_.setProgram(qEnvironmentVariable("FENNOXER_BINARY_DIR")
                            + QStringLiteral("/tests/common/fennoxer_kbdint_sshd"));
        process_.setArguments(args);
        const QString line = StartAndReadFirstLine(process_);
        if (line.startsWith(QStringLiteral("port ")))
            port_ = line.mid(5).toInt();
    }
    ~KbdintSshd()
    {
        process_.kill();
        process_.waitForFinished(3000);
    }
    KbdintSshd(const KbdintSshd&) = delete;
    KbdintSshd& operator=(const KbdintSshd&) = delete;

    bool running() const { return port_ > 0; }
    int port() const { return port_; }
    QString output() { return QString::fromUtf8(process_.readAllStandardError()); }
    // The answers of each round the server received, in order.
    QList<QStringList> answers() const
    {
        QList<QStringList> out;
        QFile f(log_);
        if (!f.open(QIODevice::ReadOnly))
            return out;
        for (const QString& line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n')))
            if (line.startsWith(QStringLiteral("answers")))
                out << line.split(QLatin1Char('\t')).mid(1);
        return out;
    }
    // How many logins the server accepted.
    int logins() const
    {
        QFile f(log_);
        return f.open(QIODevice::ReadOnly) ? int(QString::fromUtf8(f.readAll()).count(QStringLiteral("login ok"))) : 0;
    }

private:
    QProcess process_;
    QString log_;
    int port_ = 0;
};
