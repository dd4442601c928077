// FTP over IPv6 through the built program: a project whose server is
// written as "::1" (as the wizard stores it, without brackets) is sent by
// the scheduler's "run once and end" to pure-ftpd and vsftpd listening on
// ::1 only, in passive and active mode and with explicit TLS. Every file
// arrives, and the data connections went through EPSV and EPRT: pure-ftpd
// refuses PASV and PORT on an IPv6 connection.
#include "ScheduledProject.h"

#include "ftpclient/KnownCertificates.h"
#include "transfer/PlanerRun.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QProcess>
#include <QSslCertificate>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Returns the marker "<missing>" when the file cannot be opened, so an absent upload never equals
// expected content, not even the empty "leer.txt".
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// One server setup: envFile names the env file that ReadServerEnv reads, portKey is the key
// holding the port, active picks "usever=0" instead of "1", and tls adds "SSLType=1" plus a stored
// certificate.
struct Ipv6Case {
    const char* name;
    const char* envFile; // the server script's env file
    const char* portKey;
    bool active;
    bool tls;
};

// Lets gtest print a failing case by its name rather than by its raw bytes.
void PrintTo(const Ipv6Case& c, std::ostream* os)
{
    *os << c.name;
}

class PlanerIpv6 : public ::testing::TestWithParam<Ipv6Case> {};

TEST_P(PlanerIpv6, EveryFileArrivesOverEpsvOrEprt)
{
    const Ipv6Case c = GetParam();
    const auto env = ReadServerEnv(QString::fromLatin1(c.envFile));
    const QString port = env.value(QString::fromLatin1(c.portKey));
    const auto user = TestUser();
    // An empty port means that server's env file lacks the key, and an empty user means no test
    // account; either one skips the case instead of failing it.
    if (port.isEmpty() || user.isEmpty())
        GTEST_SKIP() << "no FTP server on ::1 (fixtures ftp_servers and pureftpd_server; a loopback without ::1)";

    TempProgramFolder pf;
    // The certificate store of the program folder is the common data folder
    // under the program's XDG_DATA_HOME.
    qputenv("XDG_DATA_HOME", (pf.config() + QStringLiteral("/data")).toUtf8());
    ProgramFolderScope scope(pf);

    // The folder name joins the process id and the case name with blanks turned into underscores,
    // e.g. "fx_ipv6_4711_vsftpd_tls_active", so parallel runs and the six cases never share a
    // folder.
    const QString serverFolder = QFileInfo(user.value(QStringLiteral("FENNOXER_TEST_HOME"))).canonicalFilePath()
                                 + QStringLiteral("/fx_ipv6_%1_%2")
                                       .arg(QCoreApplication::applicationPid())
                                       .arg(QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('_')));
    // The destructor removes the server folder even when an ASSERT below leaves the test early.
    struct Cleanup {
        QString folder;
        ~Cleanup() { QDir(folder).removeRecursively(); }
    } cleanup{serverFolder};
    // Clears whatever an earlier run with the same process id left, before the folder is created
    // afresh.
    QDir(serverFolder).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(serverFolder));
    // The folder is created by the test process, so it is handed to the FTP account, which must
    // write the uploads into it.
    QProcess::execute(QStringLiteral("chown"), {user.value(QStringLiteral("FENNOXER_TEST_USER")), serverFolder});

    QStringList settings{QStringLiteral("url=::1"),
                         QStringLiteral("user=") + user.value(QStringLiteral("FENNOXER_TEST_USER")),
                         QStringLiteral("pw=") + Stored(user.value(QStringLiteral("FENNOXER_TEST_PASSWORD"))),
                         QStringLiteral("dir=") + serverFolder,
                         QStringLiteral("timeout=10"),
                         QStringLiteral("usever=") + (c.active ? QStringLiteral("0") : QStringLiteral("1"))};
    if (c.tls) {
        settings << QStringLiteral("SSLType=1");
        // The certificate was accepted at an earlier attended connect: an
        // unattended run refuses an unknown one.
        const auto certs = QSslCertificate::fromPath(ReadServerEnv(QStringLiteral("vsftpd")).value(QStringLiteral("FTP_CERT")));
        ASSERT_EQ(certs.size(), 1);
        // The entry is keyed by the host "::1" and the port, and holds the SHA-256 digest as
        // uppercase hex pairs joined by colons.
        KnownCertificates store(GetCommonDataFolder());
        ASSERT_TRUE(store.store(KnownCertificates::itemName(QStringLiteral("::1"), port.toInt()),
                                QString::fromLatin1(certs.first().digest(QCryptographicHash::Sha256).toHex(':').toUpper())))
            << store.lastError().toStdString();
    }
    addProject(pf, QStringLiteral("web"), port, settings);
    // Covers a file in a subfolder, a 300000-byte binary file and an empty file.
    const QMap<QString, QByteArray> files{{QStringLiteral("index.html"), "<html>Start</html>\r\n"},
                                          {QStringLiteral("css/site.css"), "body { color: red }\n"},
                                          {QStringLiteral("bilder/logo.png"), QByteArray(300000, '\x89')},
                                          {QStringLiteral("leer.txt"), QByteArray()}};
    writeSite(pf, QStringLiteral("web"), files);
    armScheduler(pf);

    QByteArray errors;
    const int exitCode = pf.run({}, &errors);
    // A result of -1 stops the test before the protocol is read; any other nonzero code is
    // reported together with the protocol.
    ASSERT_NE(exitCode, -1) << errors.constData();
    const QString log = protocolText(QStringLiteral("web"));
    EXPECT_EQ(exitCode, 0) << errors.constData() << log.toStdString();

    for (auto it = files.cbegin(); it != files.cend(); ++it)
        EXPECT_EQ(readAll(serverFolder + QLatin1Char('/') + it.key()), it.value()) << it.key().toStdString();
    // In active mode the client must announce its data port with EPRT, address family 2 (IPv6) and
    // the address ::1; in passive mode it must ask with EPSV.
    const QString extended = c.active ? QStringLiteral("Sende    EPRT |2|::1|") : QStringLiteral("Sende    EPSV");
    EXPECT_TRUE(log.contains(extended)) << log.toStdString();
    // PASV or PORT on any data connection fails the case, even when the files arrived.
    EXPECT_FALSE(log.contains(QStringLiteral("Sende    PASV")) || log.contains(QStringLiteral("Sende    PORT")))
        << log.toStdString();
    // After the run, no saved file state of the project may still count as waiting for upload.
    for (FileState state : savedFileStates(QStringLiteral("web")))
        EXPECT_FALSE(isPendingUpload(state)) << int(state);
}

// Six cases: pure-ftpd and vsftpd each passive and active, plus vsftpd with explicit TLS in both
// modes.
INSTANTIATE_TEST_SUITE_P(Servers, PlanerIpv6,
                         ::testing::Values(Ipv6Case{"pureftpd passive", "pureftpd", "PUREFTPD_PORT", false, false},
                                           Ipv6Case{"pureftpd active", "pureftpd", "PUREFTPD_PORT", true, false},
                                           Ipv6Case{"vsftpd passive", "vsftpd", "FTP6_PORT", false, false},
                                           Ipv6Case{"vsftpd active", "vsftpd", "FTP6_PORT", true, false},
                                           Ipv6Case{"vsftpd tls passive", "vsftpd", "FTPS6_EXPLICIT_PORT", false, true},
                                           Ipv6Case{"vsftpd tls active", "vsftpd", "FTPS6_EXPLICIT_PORT", true, true}),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             // gtest accepts only letters, digits and underscores in parameter
                             // names, so "vsftpd tls passive" becomes "vsftpd_tls_passive".
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

} // namespace
