// The built program's "run once and end" deleting on the server the files
// removed locally, against vsftpd, proftpd and OpenSSH. A deletion the
// server refuses (its folder made unwritable after the first publish) is a
// failure: a "!" line naming the file and the server's reply, exit code 2,
// the file-list entry kept for the next run, and the run's last line counts
// it beside the page the same run sent. A file that is no longer on
// the server (removed there by hand, or with its folder) counts as
// deleted: exit code 0, the entry dropped.
#include "LogReplies.h"
#include "ScheduledProject.h"
#include "../ssh/SshTestSupport.h"

#include "transfer/PlanerRun.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

struct DeleteServer {
    const char* name;
    const char* envFile; // empty: the loopback sshd
    const char* portKey;
    const char* hostKey; // nullptr: 127.0.0.1
    const char* refusal; // what the "!" line shows of the server's reply
};

const DeleteServer kServers[] = {
    {"vsftpd", "vsftpd", "FTP_PORT", nullptr, "550 Delete operation failed."},
    {"proftpd", "proftpd", "PROFTPD_PORT", nullptr, "550 sub/old.htm: Permission denied"},
    {"pureftpd", "pureftpd", "PUREFTPD_PORT", "PUREFTPD_HOST", "550 "},
    {"sftp", "", "", nullptr, "SFTP-Fehler #3: "},
};

void PrintTo(const DeleteServer& s, std::ostream* out)
{
    *out << s.name;
}

// The captions of the project's saved file list.
QStringList savedCaptions(const QString& project)
{
    ProjectArchives archives;
    if (!archives.ReadFileListArchive(project))
        return {};
    QStringList captions;
    for (const FileListEntry& e : ReadFileListStream(archives.ZipBufferData()).entries)
        captions << e.Caption;
    return captions;
}

// The protocol's last line that holds text.
QString lastLine(const QString& log)
{
    QStringList lines = LogLinesOf(log);
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    return lines.isEmpty() ? QString() : lines.last();
}

// The protocol's "!" lines.
QStringList errorLines(const QString& log)
{
    QStringList found;
    for (const QString& line : LogLinesOf(log))
        if (Protocol::IsErrorLine(line))
            found << line;
    return found;
}

class PlanerDeletes : public ::testing::TestWithParam<DeleteServer> {
protected:
    void SetUp() override
    {
        if (!ReadServers(ftp))
            GTEST_SKIP() << "the loopback kit is not running (fixture ftp_servers)";
        const DeleteServer s = GetParam();
        if (*s.envFile == '\0') {
            const SshServerInfo ssh = LoopbackSshd();
            if (!ssh.valid())
                GTEST_SKIP() << "loopback sshd not started (fixture ssh_server)";
            sshPort = ssh.port;
            account = {QStringLiteral("url=") + ssh.host, QStringLiteral("port=") + QString::number(ssh.port),
                       QStringLiteral("usever=3")};
        } else {
            const auto env = ReadServerEnv(QString::fromLatin1(s.envFile));
            const QString port = env.value(QString::fromLatin1(s.portKey));
            if (port.isEmpty())
                GTEST_SKIP() << s.name << " not started";
            const QString host = s.hostKey ? env.value(QString::fromLatin1(s.hostKey)) : QStringLiteral("127.0.0.1");
            account = {QStringLiteral("url=") + host, QStringLiteral("port=") + port};
        }
        account << QStringLiteral("user=") + ftp.user << QStringLiteral("pw=") + Stored(ftp.password)
                << QStringLiteral("timeout=10") << QStringLiteral("AutodelLost=1");
    }

    // Publishes the site to `server` in a first run, then removes `removed`
    // from the site and runs again; the second run's exit code.
    // `betweenRuns` changes the server's folder before the second run.
    int publishThenDelete(const TempProgramFolder& pf, const ServerHomeFolder& server, const QStringList& settings,
                          const QMap<QString, QByteArray>& site, const QStringList& removed,
                          const std::function<void()>& betweenRuns)
    {
        if (sshPort > 0)
            knowHostKeys(pf, sshPort);
        addProject(pf, QStringLiteral("web"), {}, account + settings + QStringList{QStringLiteral("dir=") + server.path});
        writeSite(pf, QStringLiteral("web"), site);
        armScheduler(pf);
        QByteArray errors;
        EXPECT_EQ(pf.run({}, &errors), 0) << errors.constData() << protocolText(QStringLiteral("web")).toStdString();
        for (const QString& file : site.keys())
            EXPECT_TRUE(QFileInfo(server.path + QLatin1Char('/') + file).isFile()) << file.toStdString();
        for (const QString& file : removed)
            EXPECT_TRUE(QFile::remove(pf.root() + QStringLiteral("/sites/web/") + file));
        betweenRuns();
        return pf.run({}, &errors);
    }

    Servers ftp;
    int sshPort = 0;
    QStringList account;
};

} // namespace

TEST_P(PlanerDeletes, ARefusedDeletionFailsTheRunAndKeepsTheEntry)
{
    const DeleteServer s = GetParam();
    TempProgramFolder pf;
    ProgramFolderScope scope(pf);
    const ServerHomeFolder server(ftp, QStringLiteral("fx_dele_") + QLatin1String(s.name));
    const QString sub = server.path + QStringLiteral("/sub");
    const int code = publishThenDelete(pf, server, {},
                                       {{QStringLiteral("index.html"), "<html>Start</html>"},
                                        {QStringLiteral("sub/old.htm"), "<p>alt</p>"}},
                                       {QStringLiteral("sub/old.htm")}, [&] {
                                           // The server's user may no longer change the folder.
                                           QFile::setPermissions(sub, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup
                                                                          | QFile::ExeGroup | QFile::ReadOther
                                                                          | QFile::ExeOther);
                                           // The same run sends a changed page.
                                           writeSite(pf, QStringLiteral("web"),
                                                     {{QStringLiteral("index.html"), "<html>Neuer Start</html>"}});
                                       });
    const QString log = protocolText(QStringLiteral("web"));
    EXPECT_EQ(code, kExitRunHadErrors) << log.toStdString();
    EXPECT_TRUE(QFileInfo(sub + QStringLiteral("/old.htm")).isFile());
    // One "!" line, naming the file and the reply to its DELE.
    const QStringList errors = errorLines(log);
    ASSERT_EQ(errors.size(), 1) << log.toStdString();
    EXPECT_TRUE(errors[0].contains(QStringLiteral("sub/old.htm konnte auf dem Server nicht gelöscht werden: ")
                                   + QString::fromUtf8(s.refusal)))
        << errors[0].toStdString();
    EXPECT_EQ(linesWithCodesNoServerSent(log), QStringList()) << log.toStdString();
    // The run's last line counts the page sent and the deletion refused.
    QFile page(server.path + QStringLiteral("/index.html"));
    EXPECT_TRUE(page.open(QIODevice::ReadOnly) && page.readAll() == "<html>Neuer Start</html>");
    EXPECT_TRUE(lastLine(log).endsWith(QStringLiteral("Übertragung beendet: 1 gesendet, 0 fehlgeschlagen, 1 nicht gelöscht")))
        << log.toStdString();
    const QString errorFile = QString::fromUtf8(pf.read(QStringLiteral("FTPFennoxer.fehler.txt")));
    EXPECT_TRUE(errorFile.contains(QStringLiteral("sub/old.htm konnte auf dem Server nicht gelöscht werden")))
        << errorFile.toStdString();
    // The entry stays, so that the next run deletes the file.
    EXPECT_TRUE(savedCaptions(QStringLiteral("web")).contains(QStringLiteral("..\\sub\\old.htm")))
        << savedCaptions(QStringLiteral("web")).join(QLatin1Char(' ')).toStdString();
}

TEST_P(PlanerDeletes, AFileNoLongerOnTheServerCountsAsDeleted)
{
    // Removed by hand on the server: one file, and a folder with its file.
    // Each upload of the first run deletes its file before: that the file
    // is not there yet is no error either.
    const DeleteServer s = GetParam();
    TempProgramFolder pf;
    ProgramFolderScope scope(pf);
    const ServerHomeFolder server(ftp, QStringLiteral("fx_dele_weg_") + QLatin1String(s.name));
    const int code = publishThenDelete(pf, server, {QStringLiteral("DeleteBefore=1")},
                                       {{QStringLiteral("index.html"), "<html>Start</html>"},
                                        {QStringLiteral("sub/gone.htm"), "<p>weg</p>"},
                                        {QStringLiteral("weg/x.htm"), "<p>x</p>"}},
                                       {QStringLiteral("sub/gone.htm"), QStringLiteral("weg/x.htm")}, [&] {
                                           EXPECT_TRUE(QFile::remove(server.path + QStringLiteral("/sub/gone.htm")));
                                           EXPECT_TRUE(QDir(server.path + QStringLiteral("/weg")).removeRecursively());
                                       });
    const QString log = protocolText(QStringLiteral("web"));
    EXPECT_EQ(code, 0) << log.toStdString();
    EXPECT_EQ(errorLines(log), QStringList()) << log.toStdString();
    const QStringList captions = savedCaptions(QStringLiteral("web"));
    EXPECT_TRUE(captions.contains(QStringLiteral("..\\index.html"))) << captions.join(QLatin1Char(' ')).toStdString();
    EXPECT_FALSE(captions.contains(QStringLiteral("..\\sub\\gone.htm"))) << captions.join(QLatin1Char(' ')).toStdString();
    EXPECT_FALSE(captions.contains(QStringLiteral("..\\weg\\x.htm"))) << captions.join(QLatin1Char(' ')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Servers, PlanerDeletes, ::testing::ValuesIn(kServers),
                         [](const auto& info) { return std::string(info.param.name); });
