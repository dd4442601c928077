#pragma once
// Shared by the SFTP connection tests: a protocol and a connection set to
// the loopback sshd, a progress window that records its rows, and the
// protocol lines without their time stamps.

#include "../ssh/SshTestSupport.h"

#include "projects/UiServices.h"
#include "transfer/Protocol.h"
#include "transfer/SftpConnection.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

// Records the rows of the progress window; everything else does nothing.
class ProgressRows : public ProgressBackend {
public:
    ProgressRows() : previous_(SetProgressBackend(this)) {}
    ~ProgressRows() override { SetProgressBackend(previous_); }
    void OpenProgress() override {}
    void CloseProgress() override {}
    bool ProgressIsOpen() override { return true; }
    bool ProgressAbortRequested() override { return false; }
    void SetProgressCaption(const QString&) override {}
    void AddProgressRow(const QString& task, const QString& action) override { rows.emplace_back(task, action); }
    void SetProgressRowText(int, const QString&) override {}
    void StartProgressCountdown(int) override {}
    void SetProgressButton(const QString&) override {}
    void ShowProgressBar() override {}
    void SetProgressPosition(int) override {}
    void SetProgressTasks(const QString&) override {}
    void SetProgressRemaining(const QString&) override {}
    void SetProgressThroughput(const QString&) override {}
    void SetProgressBarFormat(const QString&) override {}
    void RaiseProgress() override {}

    std::vector<std::pair<QString, QString>> rows;

private:
    ProgressBackend* previous_;
};

// The protocol's lines with the time stamp of stamped lines removed.
inline QStringList Unstamped(const Protocol& protocol)
{
    static const QRegularExpression stamp(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d "));
    QStringList out;
    for (QString line : protocol.ProtokollLines())
        out << line.remove(stamp);
    return out;
}

// True when `expected` occur in `lines` in this order (other lines between).
inline ::testing::AssertionResult InOrder(const QStringList& lines, const QStringList& expected)
{
    qsizetype at = 0;
    for (const QString& want : expected) {
        while (at < lines.size() && lines[at] != want)
            ++at;
        if (at == lines.size())
            return ::testing::AssertionFailure() << "missing in order: \"" << want.toStdString() << "\"\nprotocol:\n"
                                                 << lines.join(QLatin1Char('\n')).toStdString();
        ++at;
    }
    return ::testing::AssertionSuccess();
}

inline int CountLines(const QStringList& lines, const QString& line)
{
    return static_cast<int>(lines.count(line));
}

// The item name that the store uses for the loopback sshd.
inline QString LoopbackItem(const SshServerInfo& s)
{
    return KnownHostStore::itemName(s.host, s.port);
}

// A protocol and a connection to the loopback sshd with its key store in a
// temporary folder.
struct EngineSftp {
    EngineSftp(const SshServerInfo& server, const QString& storeFolder, const QString& dir = {}, int timeout = 20)
        : connection(protocol)
    {
        SftpServerValues v;
        v.host = server.host;
        v.portText = QString::number(server.port);
        v.user = server.user;
        v.password = server.password;
        v.dir = dir;
        v.timeoutSeconds = timeout;
        connection.SetServer(v);
        connection.SetKeyStoreFolder(storeFolder);
    }
    Protocol protocol;
    SftpConnection connection;
};
