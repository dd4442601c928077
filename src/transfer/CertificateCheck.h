#pragma once
// The verify result of a server certificate, as OpenSSL numbers it, and the
// texts of the certificate lines in the protocol.

#include <QSslCertificate>
#include <QString>

// Verifies the certificate (with the chain given, if any) for the host:
// result 0 when it passes, else OpenSSL's verify result number (18 self-
// signed at depth zero, 19 self-signed in the chain, 20 local issuer not
// found, 10 expired, 9 not yet valid, 62 host name mismatch, ...) and its text.
void CertificateVerifyResult(const QSslCertificate& cert, const QString& host, int& result, QString& text,
                             const QList<QSslCertificate>& chain = {});

// The issuer and the subject as one line each ("CN = x, O = y").
QString CertificateIssuerLine(const QSslCertificate& cert);
QString CertificateSubjectLine(const QSslCertificate& cert);
// SHA-256 of the DER form as lower-case hex pairs joined by ":".
QString CertificateFingerprint(const QSslCertificate& cert);
