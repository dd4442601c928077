/*
 * Turns Qt's certificate checks into the verify numbers and texts that OpenSSL reports, and
 * formats a certificate's issuer, subject and fingerprint as single lines for the protocol.
 * CertificateVerifyResult verifies the certificate, followed by any chain given, for the host and
 * maps the first reported QSslError through the kCodes table. The issuer and subject functions
 * share nameLine, which walks a fixed order of name fields.
 */
#include "transfer/CertificateCheck.h"

#include <QCryptographicHash>
#include <QSslError>
#include <QStringList>

namespace {

// One row of the table: a Qt error kind, the number reported for it and the text reported with it.
struct VerifyCode {
    QSslError::SslError error;
    int number;
    const char* text;
};

// OpenSSL's numbers and texts of the verify results Qt reports.
const VerifyCode kCodes[] = {
    {QSslError::UnableToGetIssuerCertificate, 2, "unable to get issuer certificate"},
    {QSslError::UnableToDecryptCertificateSignature, 4, "unable to decrypt certificate's signature"},
    {QSslError::UnableToDecodeIssuerPublicKey, 6, "unable to decode issuer public key"},
    {QSslError::CertificateSignatureFailed, 7, "certificate signature failure"},
    {QSslError::CertificateNotYetValid, 9, "certificate is not yet valid"},
    {QSslError::CertificateExpired, 10, "certificate has expired"},
    {QSslError::InvalidNotBeforeField, 13, "format error in certificate's notBefore field"},
    {QSslError::InvalidNotAfterField, 14, "format error in certificate's notAfter field"},
    {QSslError::SelfSignedCertificate, 18, "self-signed certificate"},
    {QSslError::SelfSignedCertificateInChain, 19, "self-signed certificate in certificate chain"},
    {QSslError::UnableToGetLocalIssuerCertificate, 20, "unable to get local issuer certificate"},
    {QSslError::UnableToVerifyFirstCertificate, 21, "unable to verify the first certificate"},
    {QSslError::InvalidCaCertificate, 24, "invalid CA certificate"},
    {QSslError::PathLengthExceeded, 25, "path length constraint exceeded"},
    {QSslError::InvalidPurpose, 26, "unsupported certificate purpose"},
    {QSslError::CertificateUntrusted, 27, "certificate not trusted"},
    {QSslError::CertificateRejected, 28, "certificate rejected"},
    {QSslError::SubjectIssuerMismatch, 29, "subject issuer mismatch"},
    {QSslError::AuthorityIssuerSerialNumberMismatch, 31, "authority and issuer serial number mismatch"},
    {QSslError::CertificateRevoked, 23, "certificate revoked"},
    {QSslError::HostNameMismatch, 62, "hostname mismatch"},
};

// Joins the issuer's or the subject's fields as "label = value" pairs, in the fixed order C, ST,
// L, O, OU, CN, emailAddress. A field with several values gives one pair per value, and an absent
// field gives none, so a certificate with only CN "x" and O "y" yields "O = y, CN = x".
QString nameLine(const QSslCertificate& cert, bool issuer)
{
    static const std::pair<QSslCertificate::SubjectInfo, const char*> parts[] = {
        {QSslCertificate::CountryName, "C"},
        {QSslCertificate::StateOrProvinceName, "ST"},
        {QSslCertificate::LocalityName, "L"},
        {QSslCertificate::Organization, "O"},
        {QSslCertificate::OrganizationalUnitName, "OU"},
        {QSslCertificate::CommonName, "CN"},
        {QSslCertificate::EmailAddress, "emailAddress"},
    };
    QStringList out;
    for (const auto& [info, label] : parts) {
        // The same field list serves both lines; only the accessor differs.
        const QStringList values = issuer ? cert.issuerInfo(info) : cert.subjectInfo(info);
        for (const QString& v : values)
            out << QLatin1String(label) + QStringLiteral(" = ") + v;
    }
    // The result is empty when none of the listed fields is set.
    return out.join(QStringLiteral(", "));
}

} // namespace

void CertificateVerifyResult(const QSslCertificate& cert, const QString& host, int& result, QString& text,
                             const QList<QSslCertificate>& chain)
{
    // Both outputs are reset first, so they read 0 and empty when verification reports no error.
    result = 0;
    text.clear();
    // The certificate goes first so that Qt verifies it as the leaf, with the given chain
    // following as intermediates.
    QList<QSslCertificate> all{cert};
    all += chain;
    const QList<QSslError> errors = QSslCertificate::verify(all, host);
    // The first error Qt reports decides, as OpenSSL stops at the first.
    for (const QSslError& e : errors) {
        // A linear search of the table by Qt error kind; the first matching row sets both outputs
        // and ends the call.
        for (const VerifyCode& c : kCodes) {
            if (c.error == e.error()) {
                result = c.number;
                text = QLatin1String(c.text);
                return;
            }
        }
        // An error kind that has no row still fails the check: it is reported as 1 with Qt's own
        // error text.
        result = 1;
        text = e.errorString();
        return;
    }
}

QString CertificateIssuerLine(const QSslCertificate& cert)
{
    return nameLine(cert, true);
}

QString CertificateSubjectLine(const QSslCertificate& cert)
{
    return nameLine(cert, false);
}

QString CertificateFingerprint(const QSslCertificate& cert)
{
    // A SHA-256 digest is 32 bytes, so toHex gives 64 lower-case characters and the result has 32
    // pairs, such as "ab:01:...".
    const QByteArray hex = cert.digest(QCryptographicHash::Sha256).toHex();
    QStringList pairs;
    // The i + 1 < size bound stops before a lone trailing character; toHex always yields an even
    // length, so every character is used.
    for (qsizetype i = 0; i + 1 < hex.size(); i += 2)
        pairs << QString::fromLatin1(hex.mid(i, 2));
    return pairs.join(QLatin1Char(':'));
}
