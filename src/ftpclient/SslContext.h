#pragma once
// TLS settings shared by the control and data connections of FTP clients,
// and what the client learns about a server certificate. The TLS of the
// data connections is Qt's (over OpenSSL); the control connection runs
// OpenSSL of its own (TlsEngine), so that CCC can end TLS there. OpenSSL is
// also used directly where Qt gives no answer: expanding a cipher rule, the
// verify result numbers and the one-line certificate names.

#include <QList>
#include <QSslCertificate>
#include <QSslCipher>
#include <QSslConfiguration>
#include <QString>

// The TLS library's version text ("OpenSSL 3.0.x ..."), as the TLS layer
// names it, read without loading that layer.
QString TlsLibraryVersionText();

// The TLS settings, made by the transfer engine on the first connect of a
// project with a TLS type and handed to its client.
class TSslContext {
public:
    // Verification always runs and its result goes to the verify event,
    // which decides; these two stay as set.
    bool VerifyPeer = true;
    QString VerifyPeerMode = QStringLiteral("peer");
    // Longest certificate chain that verification follows.
    int VerifyDepth = 9;
    // An OpenSSL cipher rule; expanded by OpenSSL into the ciphers Qt knows.
    QString CipherList = QStringLiteral("ALL:!ADH:RC4+RSA:+SSLv2:@STRENGTH");
    // Any protocol version both sides support (TLS 1.2 and later here).
    QString VersionMethod = QStringLiteral("SSLv23 client");
    // Sessions are never kept across control connections; data connections
    // resume the session of their control connection. These stay as set
    // but change nothing.
    bool SessionCache = false;
    int SessionTimeOut = 0;
    int SessionCacheSize = 20480;

    // The ciphers the rule selects. Empty with a German message in *error
    // when the rule selects none.
    static QList<QSslCipher> ExpandCipherList(const QString& rule, QString* error = nullptr);

    // The configuration a new control connection starts its TLS with: the
    // context's ciphers, no stored session, session tickets kept for the
    // data connections, and no trusted authority (so that every handshake
    // stops at the certificate check, where the client verifies the chain
    // itself and asks its events). Raises FtpException when the cipher rule
    // selects nothing.
    QSslConfiguration ControlConfiguration() const;
};

// A server certificate with the result of its verification.
struct TX509Base {
    QSslCertificate Certificate;
    QList<QSslCertificate> Chain; // as the server sent it, the certificate first
    // OpenSSL's verify result (0 = verified; 18 self-signed certificate,
    // 19 self-signed certificate in the chain, 20 unknown issuer, 62 host
    // name mismatch, ...) and its English text.
    int VerifyResult = 0;
    QString VerifyErrMsg;
    // One-line names as OpenSSL prints them ("CN = localhost, O = ...").
    QString IssuerOneLine;
    QString SubjectOneLine;
    // The serial number in hexadecimal.
    QString SerialNumHex;
    // SHA-256 of the certificate, upper-case hex pairs joined by ":".
    QString Sha256Fingerprint;

    bool IsNull() const { return Certificate.isNull(); }
    // Fills every field from the chain the server sent, verified against
    // the system's trusted authorities for the host name (or address).
    static TX509Base FromChain(const QList<QSslCertificate>& chain, const QString& hostName, int verifyDepth);
};
