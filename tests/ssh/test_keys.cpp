// The store of known host keys and the facts shown about a key, checked
// against OpenSSH's own tools.
#include "SshTestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// Reads a .pub file of the form "type base64 comment" and builds a key from the first two fields.
// An unreadable file or one with fewer than two fields gives a default SshHostKey, which callers
// check with isValid.
SshHostKey ReadPublicKey(const QString& pubFile)
{
    QFile f(pubFile);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // trimmed drops the trailing newline so it cannot end up in the last field.
    const QList<QByteArray> parts = f.readAll().trimmed().split(' ');
    return parts.size() >= 2 ? SshHostKey::fromBase64(QString::fromLatin1(parts[0]), parts[1]) : SshHostKey();
}

} // namespace

// For each key type and size, a fresh pair from ssh-keygen is read back; its MD5 fingerprint and
// bit length must match what ssh-keygen -l reports for the same file.
TEST(KnownHostStore, FingerprintAndLengthEqualSshKeygen)
{
    const struct {
        const char* type;
        int bits;
    } kinds[] = {{"ed25519", 0}, {"ecdsa", 256}, {"ecdsa", 384}, {"ecdsa", 521}, {"rsa", 2048}, {"rsa", 3072}};
    TestDir dir;
    int n = 0;
    for (const auto& kind : kinds) {
        SCOPED_TRACE(std::string(kind.type) + " " + std::to_string(kind.bits));
        // n numbers the files so each kind gets its own key file in the one folder.
        const QString priv = MakeKeyPair(dir, QStringLiteral("key%1").arg(n++), QString::fromLatin1(kind.type), kind.bits);
        ASSERT_FALSE(priv.isEmpty());
        const KeygenFingerprint expected = KeygenMd5(priv + QStringLiteral(".pub"));
        // 47 is 16 bytes as two hex digits each plus 15 colons (16×2+15); any other length means
        // KeygenMd5 could not read the output.
        ASSERT_EQ(expected.md5.size(), 47);
        const SshHostKey key = ReadPublicKey(priv + QStringLiteral(".pub"));
        ASSERT_TRUE(key.isValid());
        EXPECT_EQ(key.md5Fingerprint(), expected.md5);
        EXPECT_EQ(key.bits(), expected.bits);
    }
}

TEST(KnownHostStore, ItemNames)
{
    // Going by these cases, host names are lowercased, and a port other than 22 puts the name in
    // brackets followed by ":port".
    EXPECT_EQ(KnownHostStore::itemName(QStringLiteral("Example.COM"), 22), QStringLiteral("example.com"));
    EXPECT_EQ(KnownHostStore::itemName(QStringLiteral("127.0.0.1"), 2222), QStringLiteral("[127.0.0.1]:2222"));
}

TEST(KnownHostStore, AddFindReplaceRemoveInOpenSshFormat)
{
    TestDir dir;
    const SshHostKey a = ReadPublicKey(MakeKeyPair(dir, QStringLiteral("a"), QStringLiteral("ed25519")) + ".pub");
    const SshHostKey b = ReadPublicKey(MakeKeyPair(dir, QStringLiteral("b"), QStringLiteral("ecdsa")) + ".pub");
    ASSERT_TRUE(a.isValid() && b.isValid());
    ASSERT_NE(a, b);

    // The folder "store/sub" does not exist yet; the adds below still succeed in it.
    KnownHostStore store(dir.file(QStringLiteral("store/sub")));
    const QString host = KnownHostStore::itemName(QStringLiteral("127.0.0.1"), 2222);
    const QString other = QStringLiteral("other.example");
    EXPECT_EQ(store.check(host, a), HostKeyState::New); // no file yet
    ASSERT_TRUE(store.add(host, a)) << store.lastError().toStdString();
    ASSERT_TRUE(store.add(other, b));
    // 0x0077 covers the group and other bits of Qt's permission flags; none of them may be set.
    EXPECT_EQ(QFile::permissions(store.filePath()) & 0x0077, 0); // owner only
    EXPECT_EQ(store.check(host, a), HostKeyState::Ok);
    EXPECT_EQ(store.check(host, b), HostKeyState::Changed);
    EXPECT_EQ(store.check(QStringLiteral("127.0.0.1"), a), HostKeyState::New); // port 22 is another item

    // OpenSSH finds the entry under the same name.
    const QString found = RunTool(QStringLiteral("ssh-keygen"), {QStringLiteral("-F"), host, QStringLiteral("-f"),
                                                                 store.filePath()});
    EXPECT_TRUE(found.contains(host + QStringLiteral(" ssh-ed25519 ") + QString::fromLatin1(a.base64())));

    // A comment line and the other server's entry survive replace and remove.
    {
        QFile f(store.filePath());
        ASSERT_TRUE(f.open(QIODevice::Append));
        // Written without a newline; the read at the end expects "\n" after it, so rewriting the
        // file must end the kept line with one.
        f.write("# kept comment");
    }
    ASSERT_TRUE(store.replace(host, b));
    // Replace leaves exactly one key under the name, and it is the new one.
    ASSERT_EQ(store.find(host).size(), 1u);
    EXPECT_EQ(store.find(host).front(), b);
    EXPECT_EQ(store.check(other, b), HostKeyState::Ok);
    ASSERT_TRUE(store.remove(host));
    EXPECT_TRUE(store.find(host).empty());
    EXPECT_EQ(store.check(other, b), HostKeyState::Ok);
    QFile f(store.filePath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().contains("# kept comment\n"));

    // Names that would break the file's format are refused.
    EXPECT_FALSE(store.add(QStringLiteral("two words"), a));
    EXPECT_FALSE(store.add(QStringLiteral("a,b"), a));
    EXPECT_FALSE(store.add(QString(), a));

    // A store without a folder knows nothing and stores nothing.
    KnownHostStore none;
    EXPECT_TRUE(none.filePath().isEmpty());
    EXPECT_FALSE(none.add(host, a));
    EXPECT_FALSE(none.lastError().isEmpty());
    EXPECT_EQ(none.check(host, a), HostKeyState::New);
}
