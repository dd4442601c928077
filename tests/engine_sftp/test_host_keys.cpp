// Host keys of the SFTP connection: trust on first use with the MD5
// fingerprint and length that OpenSSH's own tools show, the warning for a
// changed key, and the refusal without asking in unattended runs.
#include "EngineSftpSupport.h"

#include <gtest/gtest.h>

namespace {

// The exact text of the first-contact question, with CRLF line breaks, the item name, the MD5
// fingerprint and the key length in bits. The test compares it character for character.
QString NewKeyText(const QString& item, const KeygenFingerprint& f)
{
    return QStringLiteral("Sie verbinden zum ersten Mal mit dem Server \r\n") + item
           + QStringLiteral("\r\nDer \"Fingerprint\" für den Server-Schlüssels lautet: ") + f.md5
           + QStringLiteral(".\r\nSchlüssel-Länge: ") + QString::number(f.bits)
           + QStringLiteral(" Bits.\r\n\r\nMöchten Sie mit dem Verbinden fortfahren und den Schlüssel speichern?");
}

// The exact text of the changed-key warning. Unlike the first-contact text, it ends with two CRLF
// pairs and has no period after the fingerprint.
QString ChangedKeyText(const QString& item, const KeygenFingerprint& f)
{
    return QStringLiteral("ACHTUNG!\r\nDer Fingerprint des Servers \r\n") + item
           + QStringLiteral(" hat sich geändert!\r\nDer neue Fingerprint des empfangenen Schlüssels lautet: \r\n")
           + f.md5 + QStringLiteral("\r\nSchlüssel-Länge: ") + QString::number(f.bits)
           + QStringLiteral(" Bits\r\n\r\nMöchten Sie mit dem Verbinden fortfahren?\r\n\r\n");
}

// Protocol lines counted below. A kRetry line would mean a second connection attempt, and the
// tests expect none after a refusal.
const QString kAccepted = QStringLiteral("SFTP    SSH Server Zertifikat akzeptiert");
const QString kRefused = QStringLiteral("SFTP    SSH Server Zertifikat NICHT akzeptiert");
const QString kUserRefused = QStringLiteral("! Fehler Verbindungsaufbau wurde vom Anwender unterbunden");
const QString kRetry = QStringLiteral("SFTP    1. Verbindungsversuch fehlgeschlagen. Versuche erneut...");

} // namespace

// First contact for each key type the server holds: the question shows the
// fingerprint and length of `ssh-keygen -l -E md5`; Yes stores the key and
// the next connect asks nothing.
TEST(SftpHostKeys, FirstContactStoresKeyWithKeygenFingerprint)
{
    REQUIRE_SSHD(server);
    // Limiting the host key algorithms to one family makes the server present that key type. The
    // environment variable gives the matching public key for KeygenMd5.
    const struct {
        const char* algorithms;
        const char* pubVariable;
    } kinds[] = {
        {"ssh-ed25519", "SSH_ED25519_PUB"},
        {"ecdsa-sha2-nistp256,ecdsa-sha2-nistp384,ecdsa-sha2-nistp521", "SSH_ECDSA_PUB"},
        {"rsa-sha2-512,rsa-sha2-256", "SSH_RSA_PUB"},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.algorithms);
        const KeygenFingerprint expected = KeygenMd5(server.env.value(QString::fromLatin1(kind.pubVariable)));
        // 47 characters are 16 bytes at two hex digits each plus 15 colons, so an empty or failed
        // keygen result stops this kind before any comparison.
        ASSERT_EQ(expected.md5.size(), 47);
        // A fresh key store for each kind makes every pass a first contact.
        TestDir dir;
        EngineSftp e(server, dir.file(QStringLiteral("keys")));
        e.connection.ScSSHClient.hostKeyAlgorithms = QString::fromLatin1(kind.algorithms);
        // Yes for the first question and No for any further one, so an unexpected second question
        // would both fail the connect and show in the asked count.
        ScriptedAnswers answers({mres::Yes}, mres::No);

        ASSERT_TRUE(e.connection.ConnectSftp()) << Unstamped(e.protocol).join(QLatin1Char('\n')).toStdString();
        ASSERT_EQ(answers.asked().size(), 1u);
        const auto& asked = answers.asked().front();
        EXPECT_EQ(asked.message, NewKeyText(LoopbackItem(server), expected));
        EXPECT_EQ(asked.kind, mkConfirmation);
        // The first-contact question has no DefaultNo, unlike the changed-key warning below.
        EXPECT_EQ(asked.buttons, mbtn::Yes | mbtn::No | mbtn::Cancel);
        const auto stored = e.connection.ScFileStorage.find(LoopbackItem(server));
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_EQ(stored.front().md5Fingerprint(), expected.md5);
        EXPECT_EQ(CountLines(Unstamped(e.protocol), kAccepted), 1);

        // After a reconnect the accepted line still appears only once: a key that is already known
        // is not logged as accepted again.
        e.connection.DisconnectSsh();
        ASSERT_TRUE(e.connection.ConnectSftp());
        EXPECT_EQ(answers.asked().size(), 1u); // known now: no second question
        EXPECT_EQ(CountLines(Unstamped(e.protocol), kAccepted), 1);
        e.connection.DisconnectSsh();
    }
}

// Any answer but Yes to a new key refuses it: nothing stored, no second attempt.
TEST(SftpHostKeys, NewKeyRefusedStoresNothing)
{
    REQUIRE_SSHD(server);
    // No and Cancel both count as refusal. The default of Yes would accept any repeated question,
    // which the asked count of one rules out.
    for (const int answer : {mres::No, mres::Cancel}) {
        TestDir dir;
        EngineSftp e(server, dir.file(QStringLiteral("keys")));
        ScriptedAnswers answers({answer}, mres::Yes);
        EXPECT_FALSE(e.connection.ConnectSftp());
        EXPECT_EQ(answers.asked().size(), 1u);
        EXPECT_TRUE(e.connection.SshConnectRefused);
        EXPECT_FALSE(e.connection.ScSSHClient.connected());
        EXPECT_TRUE(e.connection.ScFileStorage.find(LoopbackItem(server)).empty());
        const QStringList lines = Unstamped(e.protocol);
        EXPECT_TRUE(InOrder(lines, {kRefused, kUserRefused}));
        // A refused key ends the connect without a second attempt.
        EXPECT_EQ(CountLines(lines, kRetry), 0);
        EXPECT_GE(e.protocol.ErrorCount(), 1);
        // DisconnectSftp clears SshConnectRefused, so the next connect starts without the refusal
        // flag.
        e.connection.DisconnectSftp();
        EXPECT_FALSE(e.connection.SshConnectRefused);
    }
}

// A second server with another key under the same item name: the warning
// shows the new key; Cancel and an unattended run keep the stored key, Yes
// replaces it.
TEST(SftpHostKeys, ChangedKeyIsAskedAboutAndRefusedUnattended)
{
    REQUIRE_SSHD(server);
    TestDir dir;
    const QString store = dir.file(QStringLiteral("keys"));
    // A fixed item name set through SetHostKeyName stores both servers under one entry, although
    // they listen on different ports.
    const QString item = QStringLiteral("fennoxer-server");
    {
        // The block ends this engine before the key file is read through KnownHostStore below.
        EngineSftp first(server, store);
        first.connection.SetHostKeyName(item);
        ScriptedAnswers answers({mres::Yes});
        ASSERT_TRUE(first.connection.ConnectSftp());
        first.connection.DisconnectSsh();
    }
    // The later find calls see what the engines below wrote, as the check after the Yes block
    // relies on.
    KnownHostStore keys(store);
    ASSERT_EQ(keys.find(item).size(), 1u);
    const SshHostKey original = keys.find(item).front();

    // A second server with a host key of its own, so the stored key no longer matches.
    OwnSshd other(dir, server.user, false);
    ASSERT_TRUE(other.running()) << other.output().toStdString();
    const KeygenFingerprint otherKey = KeygenMd5(other.publicKeyFile());
    ASSERT_EQ(otherKey.md5.size(), 47);
    // The same host and user as the first server, with only the port changed.
    SshServerInfo second = server;
    second.port = other.port();

    { // Cancel
        EngineSftp e(second, store);
        e.connection.SetHostKeyName(item);
        ScriptedAnswers answers({mres::Cancel}, mres::Yes);
        EXPECT_FALSE(e.connection.ConnectSftp());
        ASSERT_EQ(answers.asked().size(), 1u);
        EXPECT_EQ(answers.asked().front().message, ChangedKeyText(item, otherKey));
        // The changed-key warning adds DefaultNo to the three buttons of the first-contact
        // question.
        EXPECT_EQ(answers.asked().front().buttons, mbtn::Yes | mbtn::No | mbtn::Cancel | mbtn::DefaultNo);
        const QStringList lines = Unstamped(e.protocol);
        EXPECT_TRUE(InOrder(lines, {kRefused, kUserRefused}));
        EXPECT_EQ(CountLines(lines, kRetry), 0);
        ASSERT_EQ(keys.find(item).size(), 1u);
        // Cancel leaves the stored key exactly as it was.
        EXPECT_EQ(keys.find(item).front(), original);
    }
    { // unattended: nothing asked, the protocol says why
        EngineSftp e(second, store);
        e.connection.SetHostKeyName(item);
        // In an unattended run the reason line comes before kRefused. No user-refused line
        // appears, because no one was asked.
        e.connection.SetUnattended(true);
        ScriptedAnswers answers({}, mres::Yes);
        EXPECT_FALSE(e.connection.ConnectSftp());
        EXPECT_TRUE(answers.asked().empty());
        const QStringList lines = Unstamped(e.protocol);
        const QString reason = QStringLiteral("! Fehler Der Schlüssel des Servers ") + item
                               + QStringLiteral(" hat sich geändert (neuer Fingerprint ") + otherKey.md5
                               + QStringLiteral(", %1 Bits). Ein automatischer Lauf lehnt ihn ohne Rückfrage ab.")
                                     .arg(otherKey.bits);
        EXPECT_TRUE(InOrder(lines, {reason, kRefused}));
        EXPECT_EQ(CountLines(lines, kUserRefused), 0);
        EXPECT_EQ(CountLines(lines, kRetry), 0);
        EXPECT_EQ(keys.find(item).front(), original);
    }
    { // Yes replaces the stored key
        EngineSftp e(second, store);
        e.connection.SetHostKeyName(item);
        ScriptedAnswers answers({mres::Yes});
        ASSERT_TRUE(e.connection.ConnectSftp());
        // Yes replaces the entry instead of adding a second one under the same item.
        ASSERT_EQ(keys.find(item).size(), 1u);
        EXPECT_EQ(keys.find(item).front().md5Fingerprint(), otherKey.md5);
        EXPECT_EQ(CountLines(Unstamped(e.protocol), kAccepted), 1);
        e.connection.DisconnectSsh();
    }
}

TEST(SftpHostKeys, UnattendedRunRefusesNewKeyWithoutAsking)
{
    REQUIRE_SSHD(server);
    TestDir dir;
    EngineSftp e(server, dir.file(QStringLiteral("keys")));
    // Only ed25519 is offered, which makes the fixed "256 Bits" in the expected reason hold, since
    // Ed25519 keys are 256 bits.
    e.connection.ScSSHClient.hostKeyAlgorithms = QStringLiteral("ssh-ed25519");
    e.connection.SetUnattended(true);
    ScriptedAnswers answers({}, mres::Yes);
    EXPECT_FALSE(e.connection.ConnectSftp());
    EXPECT_TRUE(answers.asked().empty());
    EXPECT_TRUE(e.connection.ScFileStorage.find(LoopbackItem(server)).empty());
    const KeygenFingerprint f = KeygenMd5(server.env.value(QStringLiteral("SSH_ED25519_PUB")));
    const QString reason = QStringLiteral("! Fehler Der Schlüssel des Servers ") + LoopbackItem(server)
                           + QStringLiteral(" ist unbekannt (Fingerprint ") + f.md5
                           + QStringLiteral(", 256 Bits). Ein automatischer Lauf lehnt ihn ohne Rückfrage ab.");
    EXPECT_TRUE(InOrder(Unstamped(e.protocol), {reason, kRefused}));
}
