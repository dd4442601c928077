// An SFTP project connects through the engine's connect command: header,
// SSH and SFTP lines, the server folder, the ready state and a new session
// on the next connect; an unattended run refuses an unknown host key.
#include "EngineSftpSupport.h"

#include "../engine_connect/EngineFixture.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

// Settings of a project that points at the test server. The password goes through Stored() instead
// of plain text. The folder is taken relative to the login's home, as the ServerRoot check below
// shows for a folder of name + "/htdocs".
QMap<QString, QString> SftpProject(const SshServerInfo& s, const QString& dir)
{
    return {{QStringLiteral("usever"), QStringLiteral("3")},
            {QStringLiteral("url"), s.host},
            {QStringLiteral("port"), QString::number(s.port)},
            {QStringLiteral("user"), s.user},
            {QStringLiteral("pw"), Stored(s.password)},
            {QStringLiteral("dir"), dir},
            {QStringLiteral("timeout"), QStringLiteral("10")}};
}

} // namespace

TEST(SftpEngine, ProjectConnectsThroughConnectCommand)
{
    REQUIRE_SSHD(server);
    // The process id in the folder name keeps parallel test runs from sharing or deleting each
    // other's server folder.
    const QString name = QStringLiteral("fx_engine_sftp_cmd_%1").arg(QCoreApplication::applicationPid());
    // The expected paths below are built from the canonical home, so a home reached through a
    // symbolic link still compares equal to the folder the connection reports.
    const QString home = QFileInfo(server.home).canonicalFilePath();
    ASSERT_TRUE(QDir().mkpath(home + QLatin1Char('/') + name + QStringLiteral("/htdocs")));
    // The destructor removes the project folder on every way out of the test, including a failed
    // ASSERT that returns early.
    struct Cleanup {
        QString path;
        ~Cleanup() { QDir(path).removeRecursively(); }
    } cleanup{home + QLatin1Char('/') + name};

    // An empty known-hosts folder makes the server key unknown, so exactly one question comes up
    // on the first connect.
    TestDir keys;
    Engine e(SftpProject(server, name + QStringLiteral("/htdocs")));
    e.connection.KnownHostsFolder = keys.path();
    // The one scripted Yes accepts the unknown host key.
    ScriptedAnswers answers({mres::Yes});
    e.connection.ActionConnectToServerExecute();

    EXPECT_TRUE(e.connection.IsSftp);
    EXPECT_EQ(e.connection.ConnState, connstate::Ready) << e.Text().toStdString();
    EXPECT_EQ(answers.asked().size(), 1u);
    // ServerRoot carries a trailing slash while ServerCurrentDir does not, although both name the
    // same folder.
    EXPECT_EQ(e.connection.ServerRoot, home + QLatin1Char('/') + name + QStringLiteral("/htdocs/"));
    EXPECT_EQ(e.connection.ServerCurrentDir, home + QLatin1Char('/') + name + QStringLiteral("/htdocs"));
    // Answering Yes stored exactly one key under the loopback item of the server.
    EXPECT_EQ(e.connection.Sftp().ScFileStorage.find(LoopbackItem(server)).size(), 1u);
    EXPECT_TRUE(InOrder(Unstamped(e.protocol),
                        {QStringLiteral("Verbindungs Typ : SSH/SFTP"),
                         QStringLiteral("Zertifikate-Pfad: ") + keys.path(),
                         QStringLiteral("SFTP    SSH Verbindungsversuch mit Server ") + server.host,
                         QStringLiteral("SFTP    SSH Server Zertifikat akzeptiert"),
                         QStringLiteral("SFTP Verbindung hergestellt"), QStringLiteral("SFTP Version = 3")}));
    // The protocol must never contain the password in plain text.
    EXPECT_FALSE(e.protocol.ProtokollText().contains(server.password));

    // The transfer client holds no control connection for an SFTP project,
    // so the next connect closes the session and opens a new one.
    e.connection.ActionConnectToServerExecute();
    EXPECT_EQ(e.connection.ConnState, connstate::Ready);
    // Still one question in all, because the key stored by the first connect is known now.
    EXPECT_EQ(answers.asked().size(), 1u);
    const QStringList again = Unstamped(e.protocol);
    // The protocol is cumulative, so two connection attempts in it show that the second connect
    // opened a session of its own.
    EXPECT_EQ(again.filter(QStringLiteral("SSH Verbindungsversuch mit Server")).size(), 2);
    EXPECT_TRUE(InOrder(again, {QStringLiteral("SFTP    SSH Verbindung wurde getrennt."),
                                QStringLiteral("Verbindungs Typ : SSH/SFTP"),
                                QStringLiteral("SFTP    SSH Verbindungsversuch mit Server ") + server.host,
                                QStringLiteral("SFTP Verbindung hergestellt")}));

    e.connection.ActionDisConnectExecute();
    EXPECT_FALSE(e.connection.Sftp().Connected());
    // Disconnecting leaves the disconnect line as the last one in the protocol.
    EXPECT_EQ(Unstamped(e.protocol).last(), QStringLiteral("SFTP    SSH Verbindung wurde getrennt."));
}

TEST(SftpEngine, UnattendedRunRefusesUnknownKey)
{
    REQUIRE_SSHD(server);
    TestDir keys;
    // An empty folder is enough here, since the connect stops at the host key.
    Engine e(SftpProject(server, QString()));
    e.connection.KnownHostsFolder = keys.path();
    e.connection.Unattended = true;
    // No scripted answers and a default of Yes: any question would be accepted, so the empty asked
    // list proves the refusal came without asking.
    ScriptedAnswers answers({}, mres::Yes);
    e.connection.ActionConnectToServerExecute();
    EXPECT_TRUE(answers.asked().empty());
    EXPECT_FALSE(e.connection.SessionReady());
    EXPECT_TRUE(e.connection.SshConnectRefused);
    EXPECT_TRUE(e.HasLine(QStringLiteral("Ein automatischer Lauf lehnt ihn ohne Rückfrage ab.")));
    EXPECT_TRUE(e.connection.Sftp().ScFileStorage.find(LoopbackItem(server)).empty());
}
