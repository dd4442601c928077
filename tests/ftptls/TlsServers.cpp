/*
 * These helpers read the loopback TLS servers' settings, point a client at one of them, accept
 * self-signed certificates during verification, and run a vsftpd of the tests' own. PrivateVsftpd
 * makes a certificate with openssl, writes a configuration derived from the kit's explicit-TLS
 * file with its own port, certificate and log, starts the server process and waits until the port
 * accepts connections. makeCertificate must run first, so that start finds name.pem and name.key
 * in the folder.
 */
#include "TlsServers.h"
#include "Waits.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

bool TlsServers::read()
{
    // If either settings source is empty, read returns false at once.
    const auto ftp = ReadServerEnv(QStringLiteral("vsftpd"));
    const auto u = TestUser();
    if (ftp.isEmpty() || u.isEmpty())
        return false;
    host = ftp.value(QStringLiteral("FTP_HOST"));
    plainPort = ftp.value(QStringLiteral("FTP_PORT"));
    explicitPort = ftp.value(QStringLiteral("FTPS_EXPLICIT_PORT"));
    implicitPort = ftp.value(QStringLiteral("FTPS_IMPLICIT_PORT"));
    forcedPort = ftp.value(QStringLiteral("FTPS_FORCED_PORT"));
    cert = ftp.value(QStringLiteral("FTP_CERT"));
    user = u.value(QStringLiteral("FENNOXER_TEST_USER"));
    password = u.value(QStringLiteral("FENNOXER_TEST_PASSWORD"));
    home = u.value(QStringLiteral("FENNOXER_TEST_HOME"));
    // Success requires all three TLS ports. The plain port and the certificate path may still be
    // empty.
    return !explicitPort.isEmpty() && !implicitPort.isEmpty() && !forcedPort.isEmpty();
}

QString PemFingerprint(const QString& pemFile)
{
    const auto certs = QSslCertificate::fromPath(pemFile);
    if (certs.isEmpty())
        return QString();
    // Only the first certificate in the file counts. The result is the SHA-256 digest as
    // upper-case hex pairs separated by colons, and empty when the file yields no certificate.
    return QString::fromLatin1(certs.first().digest(QCryptographicHash::Sha256).toHex(':').toUpper());
}

void PointAt(TCustomFtpCli& client, const TlsServers& s, const QString& port, TFtpCliSslType type)
{
    client.HostName = s.host;
    client.Port = port;
    client.UserName = s.user;
    client.Password = s.password;
    client.SetSslType(type);
}

void VerifyRecorder::bind(TSslFtpClient& client)
{
    // The handler captures this, so the recorder must outlive the client's use of the callback.
    // Any result other than 18 or 19 leaves ok as the client set it.
    client.OnSslVerifyPeer = [this](TCustomFtpCli*, qint32& ok, const TX509Base& cert) {
        ++calls;
        last = cert;
        if (cert.VerifyResult == 18 || cert.VerifyResult == 19)
            ok = 1;
    };
}

bool PrivateVsftpd::makeCertificate(const QString& name)
{
    QProcess openssl;
    // This makes a self-signed 2048-bit RSA certificate, valid for 30 days. -nodes leaves the key
    // unencrypted so vsftpd can load it without a passphrase.
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                   QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("30"), QStringLiteral("-subj"),
                   QStringLiteral("/CN=localhost/O=Fennoxer ") + name, QStringLiteral("-keyout"),
                   folder_ + QLatin1Char('/') + name + QStringLiteral(".key"), QStringLiteral("-out"),
                   folder_ + QLatin1Char('/') + name + QStringLiteral(".pem")});
    // On a time-out after 30 s or a non-zero exit, openssl's error output becomes error_.
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0) {
        error_ = QString::fromLocal8Bit(openssl.readAllStandardError());
        return false;
    }
    return true;
}

bool PrivateVsftpd::start(const QString& name, quint16 port)
{
    // Any server this object started before is stopped first.
    stop();
    // The kit's configuration of its explicit-TLS instance, with our port,
    // certificate and log.
    QFile kit(TestServersDir() + QStringLiteral("/vsftpd/explicit.conf"));
    if (!kit.open(QIODevice::ReadOnly)) {
        error_ = QStringLiteral("kit configuration not found: ") + kit.fileName();
        return false;
    }
    // For port 0, a probe takes a free port and its number is used. The probe releases the port
    // when it goes out of scope.
    if (port == 0) {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        port = probe.serverPort();
    }
    QStringList lines;
    for (const QByteArray& raw : kit.readAll().split('\n')) {
        QString line = QString::fromUtf8(raw);
        // Each line is matched by the key before its first '='. Lines with other keys are copied
        // unchanged.
        const QString key = line.section(QLatin1Char('='), 0, 0);
        if (key == QLatin1String("listen_port"))
            line = QStringLiteral("listen_port=%1").arg(port);
        else if (key == QLatin1String("rsa_cert_file"))
            line = QStringLiteral("rsa_cert_file=%1/%2.pem").arg(folder_, name);
        else if (key == QLatin1String("rsa_private_key_file"))
            line = QStringLiteral("rsa_private_key_file=%1/%2.key").arg(folder_, name);
        else if (key == QLatin1String("vsftpd_log_file"))
            line = QStringLiteral("vsftpd_log_file=%1/vsftpd.log").arg(folder_);
        else if (key == QLatin1String("pasv_min_port") || key == QLatin1String("pasv_max_port"))
            continue; // any free port
        lines << line;
    }
    const QString conf = folder_ + QStringLiteral("/vsftpd.conf");
    QFile out(conf);
    if (!out.open(QIODevice::WriteOnly)) {
        error_ = out.errorString();
        return false;
    }
    // The written configuration ends with a newline.
    out.write(lines.join(QLatin1Char('\n')).toUtf8() + '\n');
    out.close();
    // Merged channels let the error below include whatever vsftpd printed.
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.start(QStringLiteral("/usr/sbin/vsftpd"), {conf});
    if (!process_.waitForStarted(kWaitCeilingMs)) {
        error_ = process_.errorString();
        return false;
    }
    // Until kWaitCeilingMs runs out, this tries a connection every 100 ms or so. port_ is set only
    // once the server accepts, and the loop stops early if the process exits.
    for (const QDeadlineTimer until(kWaitCeilingMs); !until.hasExpired();) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        if (probe.waitForConnected(100)) {
            probe.abort();
            port_ = port;
            return true;
        }
        if (process_.state() == QProcess::NotRunning)
            break;
        QThread::msleep(100);
    }
    error_ = QStringLiteral("vsftpd did not start: ") + QString::fromLocal8Bit(process_.readAll());
    stop();
    return false;
}

void PrivateVsftpd::stop()
{
    if (process_.state() != QProcess::NotRunning) {
        process_.terminate();
        // vsftpd gets 3 s to end after terminate before it is killed.
        if (!process_.waitForFinished(3000)) {
            process_.kill();
            process_.waitForFinished(3000);
        }
    }
}
