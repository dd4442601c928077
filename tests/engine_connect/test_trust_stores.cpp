// The program's trust stores in the common data folder and the one typed
// value of a project's connection settings.

#include "TempDir.h"

#include "projects/ConnectionOptions.h"
#include "projects/PasswordScrambler.h"
#include "transfer/TrustStores.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// Returns "<missing>" when the file cannot be opened, so a missing file never equals any expected
// content, empty included.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Two known_hosts lines, each ending in "\n"; the first names a host with a non-default port in
// brackets.
const QByteArray kLineA = "[127.0.0.1]:2222 ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIOv0vLpG8b7aQ0sKxQ0i6v9H2cJYVYc3pL1l9uVtB3a1\n";
const QByteArray kLineB = "web.example.de ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIB9xq0n3H3m6zG3h6Zp2M3m7xK3GJ2f6rX2p7v6oQy0c\n";

} // namespace

TEST(TrustStores, CertificatesInTheFolderHostKeysInItsSshFolder)
{
    TestDir dir;
    // The certificate file lies directly in the folder, the host keys in its SSH subfolder.
    TrustStores stores(dir.path() + QStringLiteral("/FTPFennoxer/"));
    EXPECT_EQ(stores.certificates().filePath(), dir.path() + QStringLiteral("/FTPFennoxer/known_certificates"));
    EXPECT_EQ(stores.hostKeys().filePath(), dir.path() + QStringLiteral("/FTPFennoxer/SSH/known_hosts"));
    const QString fp = QStringLiteral("AB:CD:EF:01");
    // A stored fingerprint is written as one line "item fingerprint\n".
    ASSERT_TRUE(stores.certificates().store(QStringLiteral("127.0.0.1:990"), fp));
    EXPECT_EQ(readFile(stores.certificates().filePath()), "127.0.0.1:990 AB:CD:EF:01\n");
    // A second store on the same folder (a later program start) knows it.
    TrustStores later(dir.path() + QStringLiteral("/FTPFennoxer"));
    EXPECT_EQ(later.certificates().check(QStringLiteral("127.0.0.1:990"), fp), CertificateState::Ok);
}

// Keys that earlier versions kept in the program folder's "Config/known_hosts"
// move into the store once; lines the store holds already are not doubled.
TEST(TrustStores, OldHostKeysMoveOnce)
{
    struct Case {
        const char* name;
        QByteArray old;     // empty: no old file
        QByteArray current; // empty: no store file yet
        QByteArray after;
    };
    // Per case: old file content, store content before the move, expected store content after it.
    // A store whose last line lacks its "\n" gets one before the moved lines are appended, so
    // kLineA and kLineB stay separate lines.
    const Case cases[] = {
        {"no old file", {}, kLineA, kLineA},
        {"only the old file", kLineA + kLineB, {}, kLineA + kLineB},
        {"both, one line shared", kLineA + kLineB, kLineA, kLineA + kLineB},
        {"store without a last line end", kLineB, kLineA.chopped(1), kLineA + kLineB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestDir dir;
        // With no old content, only the path is taken and no file is written there.
        const QString old = c.old.isEmpty() ? dir.file(QStringLiteral("Config/known_hosts"))
                                             : dir.write(QStringLiteral("Config/known_hosts"), c.old);
        // The store file is written after the object is made, so the move reads the file as it is
        // at the time of the call.
        TrustStores stores(dir.file(QStringLiteral("data")));
        if (!c.current.isEmpty())
            dir.write(QStringLiteral("data/SSH/known_hosts"), c.current);
        QString error;
        EXPECT_TRUE(stores.moveOldHostKeys(old, &error)) << error.toStdString();
        EXPECT_EQ(readFile(stores.hostKeys().filePath()), c.after);
        EXPECT_FALSE(QFile::exists(old));
        // Once: a second call finds nothing to move.
        EXPECT_TRUE(stores.moveOldHostKeys(old));
        EXPECT_EQ(readFile(stores.hostKeys().filePath()), c.after);
    }
}

TEST(TrustStores, OldKeysStayWhenTheStoreCannotBeWritten)
{
    TestDir dir;
    const QString old = dir.write(QStringLiteral("Config/known_hosts"), kLineA);
    // A plain file named "data" blocks the store folder, so the move fails, reports an error text
    // and leaves the old file with its content.
    dir.write(QStringLiteral("data"), "a file where the folder should be");
    TrustStores stores(dir.file(QStringLiteral("data")));
    QString error;
    EXPECT_FALSE(stores.moveOldHostKeys(old, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(readFile(old), kLineA);
}

TEST(ConnectionOptions, FromTheSettingsWithTheirDefaults)
{
    QString stored;
    EncodeStoredPassword(QStringLiteral(" geheim "), stored);
    struct Case {
        QStringList settings;
        int type;
        QString port, proxyPort, socksUser;
        bool tls;
    };
    // No "usever" gives type 1; SFTP defaults to port 22 and never uses TLS, even with SSLType 1;
    // SSLType 3 turns TLS on. The proxy port is 21 unless set, and 1080 for usever 6; usever 7
    // drops the SOCKS user.
    const Case cases[] = {
        {{QStringLiteral("usever=3")}, 3, QStringLiteral("22"), QStringLiteral("21"), {}, false},
        {{QStringLiteral("usever=3"), QStringLiteral("port=2222"), QStringLiteral("SSLType=1")},
         3, QStringLiteral("2222"), QStringLiteral("21"), {}, false},
        {{QStringLiteral("SSLType=3"), QStringLiteral("port=990")}, 1, QStringLiteral("990"), QStringLiteral("21"), {}, true},
        {{QStringLiteral("usever=6"), QStringLiteral("proxyUN=ich")}, 6, QStringLiteral("21"), QStringLiteral("1080"),
         QStringLiteral("ich"), false},
        {{QStringLiteral("usever=7"), QStringLiteral("proxyUN=ich"), QStringLiteral("proxyPO=1081")}, 7,
         QStringLiteral("21"), QStringLiteral("1081"), {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings.join(' ').toStdString());
        SettingsList list;
        WriteSettingStr(list, QStringLiteral("pw"), stored);
        for (const QString& s : c.settings)
            WriteSettingStr(list, s.section('=', 0, 0), s.section('=', 1));
        const ConnectionOptions o = ConnectionOptions::FromSettings(list);
        EXPECT_EQ(o.connectionType, c.type);
        EXPECT_EQ(o.portText, c.port);
        EXPECT_EQ(o.proxyPort, c.proxyPort);
        EXPECT_EQ(o.socksUser, c.socksUser);
        EXPECT_EQ(o.usesTls(), c.tls);
        EXPECT_EQ(o.password, QStringLiteral(" geheim ")); // never trimmed
    }
}
