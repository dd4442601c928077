// Connecting to the loopback sshd: host-key check, password and
// keyboard-interactive login, and the failures a caller must tell apart.
#include "SshTestSupport.h"

#include "platform/SocketErrors.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <libssh/libssh.h>

namespace {

// Every Qt log message written while CollectMessages is installed, so the password test can scan
// them.
QStringList g_messages;

void CollectMessages(QtMsgType, const QMessageLogContext&, const QString& text)
{
    g_messages.append(text);
}

} // namespace

// For each host-key type of the server: the first contact asks once and
// stores the key; the fingerprint shown is the one ssh-keygen gives.
TEST(SshLogin, FirstContactStoresKeyWithSshKeygenFingerprint)
{
    // Skips the test unless the loopback sshd's settings were found.
    REQUIRE_SSHD(server);
    // Each row limits the client to one family of host-key algorithms and names the server setting
    // that holds the matching public key file.
    const struct {
        const char* algorithms;
        const char* pubKey;
    } kinds[] = {{"ssh-ed25519", "SSH_ED25519_PUB"},
                 {"ecdsa-sha2-nistp256,ecdsa-sha2-nistp384,ecdsa-sha2-nistp521", "SSH_ECDSA_PUB"},
                 {"rsa-sha2-512,rsa-sha2-256", "SSH_RSA_PUB"}};
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.algorithms);
        TestDir dir;
        const KeygenFingerprint expected = KeygenMd5(server.env.value(QString::fromLatin1(kind.pubKey)));
        ASSERT_EQ(expected.md5.size(), 47);

        SshSession first(server, dir.path());
        first.ssh.hostKeyAlgorithms = QString::fromLatin1(kind.algorithms);
        // connect alone, without SFTP, reaches the host-key question.
        ASSERT_TRUE(first.ssh.connect()) << first.ssh.lastError().message.toStdString();
        // Exactly one question, since the store in the fresh folder has no entry yet.
        ASSERT_EQ(first.asked.size(), 1u);
        const ServerKeyCheck& check = first.asked.front();
        EXPECT_EQ(check.state, HostKeyState::New);
        // The bracket form, because the loopback sshd does not run on port 22.
        EXPECT_EQ(check.itemName, QStringLiteral("[127.0.0.1]:%1").arg(server.port));
        EXPECT_EQ(check.fingerprint, expected.md5);
        EXPECT_EQ(check.bits, expected.bits);
        first.ssh.disconnect();
        EXPECT_FALSE(first.ssh.connected());

        QFile known(dir.file(QStringLiteral("known_hosts")));
        ASSERT_TRUE(known.open(QIODevice::ReadOnly));
        // The store file is known_hosts in the given folder, and its first line starts with the
        // item name and a space.
        EXPECT_TRUE(known.readAll().startsWith(check.itemName.toUtf8() + ' '));

        // The next contact finds the key and asks nothing.
        SshSession second(server, dir.path());
        second.ssh.hostKeyAlgorithms = QString::fromLatin1(kind.algorithms);
        ASSERT_TRUE(second.open()) << second.ssh.lastError().message.toStdString();
        EXPECT_TRUE(second.asked.empty());
        // The SFTP channel opened with protocol version 3 or later.
        EXPECT_GE(second.sftp.version(), 3);
    }
}

TEST(SshLogin, RefusedNewKeyFailsAndStoresNothing)
{
    REQUIRE_SSHD(server);
    TestDir dir;
    SshSession s(server, dir.path());
    // The handler records the question and returns false without calling replace, so nothing is
    // stored.
    s.answer = false;
    EXPECT_FALSE(s.ssh.connect());
    EXPECT_TRUE(s.ssh.hostKeyRefused());
    EXPECT_FALSE(s.ssh.connected());
    EXPECT_EQ(s.ssh.lastError().kind, SshErrorKind::Ssh);
    ASSERT_EQ(s.asked.size(), 1u);
    EXPECT_TRUE(s.store.find(s.ssh.itemName()).empty());

    // Without a handler (an unattended run) an unknown key is refused too.
    SshSession quiet(server, dir.path());
    // Removes the handler that SshSession set.
    quiet.ssh.onServerKeyValidate = nullptr;
    EXPECT_FALSE(quiet.ssh.connect());
    EXPECT_TRUE(quiet.ssh.hostKeyRefused());
}

// The store holds another key under the server's name: reported as changed;
// refusing keeps the stored key, accepting replaces it.
TEST(SshLogin, ChangedKeyIsReported)
{
    REQUIRE_SSHD(server);
    TestDir dir;
    const QString otherKey = MakeKeyPair(dir, QStringLiteral("other"), QStringLiteral("ed25519"));
    QFile pub(otherKey + QStringLiteral(".pub"));
    ASSERT_TRUE(pub.open(QIODevice::ReadOnly));
    // The first two space-separated fields of the .pub file give type and base64.
    const QList<QByteArray> parts = pub.readAll().split(' ');
    const SshHostKey stored = SshHostKey::fromBase64(QString::fromLatin1(parts[0]), parts[1]);
    // A store on the same folder as the sessions below, so they all use one known_hosts file.
    KnownHostStore store(dir.path());
    const QString item = KnownHostStore::itemName(server.host, server.port);
    ASSERT_TRUE(store.add(item, stored));

    SshSession refuse(server, dir.path());
    refuse.answer = false;
    EXPECT_FALSE(refuse.ssh.connect());
    ASSERT_EQ(refuse.asked.size(), 1u);
    EXPECT_EQ(refuse.asked.front().state, HostKeyState::Changed);
    EXPECT_EQ(refuse.asked.front().itemName, item);
    ASSERT_EQ(store.find(item).size(), 1u);
    EXPECT_EQ(store.find(item).front(), stored);

    // answer stays true, so the handler replaces the stored key with the server's.
    SshSession accept(server, dir.path());
    ASSERT_TRUE(accept.ssh.connect()) << accept.ssh.lastError().message.toStdString();
    ASSERT_EQ(accept.asked.size(), 1u);
    EXPECT_EQ(accept.asked.front().state, HostKeyState::Changed);
    ASSERT_EQ(store.find(item).size(), 1u);
    EXPECT_EQ(store.find(item).front(), accept.asked.front().key);
}

// A second server with another key answers under the first one's name.
TEST(SshLogin, AnotherServerUnderTheSameNameCountsAsChanged)
{
    REQUIRE_SSHD(server);
    TestDir dir;
    // A second server with password login and its own ed25519 host key.
    OwnSshd other(dir, server.user, false);
    ASSERT_TRUE(other.running()) << other.output().toStdString();

    SshSession first(server, dir.path());
    ASSERT_TRUE(first.ssh.connect()) << first.ssh.lastError().message.toStdString();
    first.ssh.disconnect();

    SshSession second(server, dir.path());
    second.ssh.port = other.port();
    // The second server's key is looked up under the first server's item name, where the first key
    // is stored.
    second.ssh.hostKeyName = first.ssh.itemName();
    second.answer = false;
    EXPECT_FALSE(second.ssh.connect());
    ASSERT_EQ(second.asked.size(), 1u);
    EXPECT_EQ(second.asked.front().state, HostKeyState::Changed);
    EXPECT_EQ(second.asked.front().fingerprint, KeygenMd5(other.publicKeyFile()).md5);
    // 256 is what ssh-keygen reports for the ed25519 host key that OwnSshd makes.
    EXPECT_EQ(second.asked.front().bits, 256);
}

TEST(SshLogin, WrongPasswordFailsClearlyAndNoPasswordIsShown)
{
    REQUIRE_SSHD(server);
    TestDir dir;
    // A value distinct enough to show up if it appeared in any log line.
    const QString wrong = QStringLiteral("Wr0ng-pass-7319");
    g_messages.clear();
    // Every Qt message during both connects goes to g_messages; the previous handler is put back
    // before any check.
    const QtMessageHandler previous = qInstallMessageHandler(CollectMessages);
    SshSession s(server, dir.path());
    s.ssh.password = wrong;
    QElapsedTimer t;
    t.start();
    const bool ok = s.ssh.connect();
    // A correct login right after the failed one must still succeed.
    SshSession good(server, dir.path());
    const bool goodOk = good.ssh.connect();
    qInstallMessageHandler(previous);

    EXPECT_FALSE(ok);
    EXPECT_FALSE(s.ssh.connected());
    EXPECT_EQ(s.ssh.lastError().kind, SshErrorKind::Ssh);
    EXPECT_TRUE(s.ssh.lastError().message.contains(QStringLiteral("Passwort falsch")))
        << s.ssh.lastError().message.toStdString();
    // The wrong password must be reported well within 15 seconds.
    EXPECT_LT(t.elapsed(), 15000);
    EXPECT_TRUE(goodOk) << good.ssh.lastError().message.toStdString();
    // Neither password may appear in any logged message or in the error text.
    for (const QString& text : g_messages + QStringList{s.ssh.lastError().message}) {
        EXPECT_FALSE(text.contains(wrong));
        EXPECT_FALSE(text.contains(server.password));
    }
}

TEST(SshLogin, SocketFailuresCarryTheSocketErrorNumber)
{
    TestDir dir;
    SshServerInfo nobody;
    nobody.host = QStringLiteral("127.0.0.1");
    nobody.port = FreeLoopbackPort(); // nobody listens there
    nobody.user = QStringLiteral("nobody");
    SshSession s(nobody, dir.path());
    EXPECT_FALSE(s.ssh.connect());
    EXPECT_EQ(s.ssh.lastError().kind, SshErrorKind::Socket);
    // Connection refused comes with the socket error number as code, and with the kind Socket.
    EXPECT_EQ(s.ssh.lastError().code, sockerr::WSAECONNREFUSED);
    // The failure comes before any key exchange, so no host-key question was asked.
    EXPECT_TRUE(s.asked.empty());
}

TEST(SshLogin, ServerThatNeverAnswersEndsAtTheTimeout)
{
    // A listening socket that accepts but never sends the SSH greeting.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    TestDir dir;
    SshServerInfo info;
    info.host = QStringLiteral("127.0.0.1");
    info.port = silent.serverPort();
    info.user = QStringLiteral("nobody");
    SshSession s(info, dir.path());
    // With 2 seconds, the elapsed time must lie between 1.9 and 6 seconds, so it is the time-out
    // that ends the attempt.
    s.ssh.connectTimeoutSeconds = 2;
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(s.ssh.connect());
    EXPECT_GE(t.elapsed(), 1900);
    EXPECT_LT(t.elapsed(), 6000);
    EXPECT_EQ(s.ssh.lastError().kind, SshErrorKind::Socket);
    EXPECT_EQ(s.ssh.lastError().code, sockerr::WSAETIMEDOUT);
}

// A server that offers only keyboard-interactive login: the prompts go to
// the handler, which answers them (or gives up); without a handler the
// password answers the prompt.
TEST(SshLogin, KeyboardInteractivePromptsGoToTheHandler)
{
    REQUIRE_SSHD(server);
    TestDir dir;
    // promptsOnly is true: password login is off, and only keyboard-interactive login is left.
    OwnSshd prompts(dir, server.user, true);
    ASSERT_TRUE(prompts.running()) << prompts.output().toStdString();
    SshServerInfo info = server;
    info.port = prompts.port();

    SshSession plain(info, dir.path());
    QStringList banners;
    plain.ssh.onBanner = [&](const QString& text) { banners << text; };
    // With no prompt handler the session's password answers the prompt, and the banner file's text
    // reaches onBanner once.
    EXPECT_TRUE(plain.ssh.connect()) << plain.ssh.lastError().message.toStdString();
    EXPECT_EQ(banners, QStringList{QString::fromUtf8(kOwnSshdBanner)});
    plain.ssh.disconnect();

    SshSession asked(info, dir.path());
    // Without a password, only the handler's responses can log in.
    asked.ssh.password.clear();
    QList<SshPrompt> seen;
    asked.ssh.onAuthenticationPrompt = [&](const QString&, const QString&, const QList<SshPrompt>& p,
                                           QStringList& responses) {
        seen += p;
        // One response for each prompt, in the same order.
        for (qsizetype i = 0; i < p.size(); ++i)
            responses.append(server.password);
        return true;
    };
    EXPECT_TRUE(asked.open()) << asked.ssh.lastError().message.toStdString();
    ASSERT_FALSE(seen.isEmpty());
    // The password prompt asks for input that is not echoed.
    EXPECT_FALSE(seen.front().echo);
    EXPECT_TRUE(seen.front().text.contains(QStringLiteral("assword")));
    asked.ssh.disconnect();

    SshSession giveUp(info, dir.path());
    giveUp.ssh.onAuthenticationPrompt = [](const QString&, const QString&, const QList<SshPrompt>&, QStringList&) {
        return false;
    };
    EXPECT_FALSE(giveUp.ssh.connect());
    // A handler that returns false ends the login, with the error text saying it was cancelled.
    EXPECT_TRUE(giveUp.ssh.lastError().message.contains(QStringLiteral("abgebrochen")));
}

TEST(SshLogin, EventsOfConnectAndDisconnect)
{
    REQUIRE_SSHD(server);
    TestDir dir;
    SshSession s(server, dir.path());
    QStringList events;
    s.ssh.onBeforeConnect = [&] { events << QStringLiteral("before"); };
    s.ssh.onAfterConnect = [&] { events << QStringLiteral("after"); };
    s.ssh.onAfterDisconnect = [&] { events << QStringLiteral("gone"); };
    s.sftp.onConnect = [&] { events << QStringLiteral("sftp"); };
    ASSERT_TRUE(s.open());
    EXPECT_TRUE(s.sftp.isOpen());
    s.ssh.disconnect();
    EXPECT_FALSE(s.sftp.isOpen()); // the channel went with the connection
    // before and after come from connect, sftp from SFTP opening, gone from disconnect, in that
    // order.
    EXPECT_EQ(events, (QStringList{"before", "after", "sftp", "gone"}));
}

// The time the user takes to answer the host-key question does not count
// toward the connect time-out.
TEST(SshLogin, SlowAnswerToTheKeyQuestionIsNoTimeout)
{
    REQUIRE_SSHD(server);
    TestDir dir;
    SshSession s(server, dir.path());
    // Long enough for a busy machine's server; the answer takes longer still.
    s.ssh.connectTimeoutSeconds = 5;
    // The handler sleeps 6 seconds, longer than the 5-second time-out, then stores the key; the
    // login must still succeed.
    s.ssh.onServerKeyValidate = [&](const ServerKeyCheck& check) {
        QThread::msleep(6000);
        return s.store.add(check.itemName, check.key);
    };
    EXPECT_TRUE(s.open()) << s.ssh.lastError().message.toStdString();
}
