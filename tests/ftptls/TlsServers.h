#pragma once
// The TLS instances of the loopback vsftpd kit and a private vsftpd that
// the tests start themselves with a certificate of their own.

#include "../ftpclient/FtpTestTools.h"

#include "TestServers.h"
#include "TempDir.h"

#include <QFile>
#include <QProcess>
#include <QString>

struct TlsServers {
    QString host;
    QString explicitPort;
    QString implicitPort;
    QString forcedPort;
    QString plainPort;
    QString cert; // PEM of the kit's certificate
    QString user;
    QString password;
    QString home;
    bool read();
};

// The SHA-256 fingerprint of the first certificate in a PEM file, as the
// client writes it.
QString PemFingerprint(const QString& pemFile);

void PointAt(TCustomFtpCli& client, const TlsServers& s, const QString& port, TFtpCliSslType type);

// Accepts self-signed certificates (verify results 18 and 19) like the
// transfer engine does, and counts the calls.
struct VerifyRecorder {
    int calls = 0;
    TX509Base last;
    void bind(TSslFtpClient& client);
};

// A vsftpd with explicit TLS from the kit's configuration, on a port and
// with a certificate of its own. Stopped (by its process id) when destroyed.
class PrivateVsftpd {
public:
    explicit PrivateVsftpd(const QString& folder) : folder_(folder) {}
    ~PrivateVsftpd() { stop(); }
    // Makes a new self-signed certificate named `name` in the folder.
    bool makeCertificate(const QString& name);
    // Starts with the certificate `name` on `port` (0: a free port).
    bool start(const QString& name, quint16 port = 0);
    void stop();
    quint16 port() const { return port_; }
    QString error() const { return error_; }

private:
    QString folder_;
    QProcess process_;
    quint16 port_ = 0;
    QString error_;
};

#define REQUIRE_TLS_SERVERS(s)                                                                 \
    TlsServers s;                                                                              \
    if (!s.read())                                                                             \
        GTEST_SKIP() << "vsftpd of the loopback kit is not running (fixture ftp_servers)";
