/*
 * Turns Qt certificates and cipher rules into OpenSSL objects where Qt gives no answer, and builds
 * the control connection's starting TLS configuration. Each Qt certificate goes to OpenSSL as DER
 * and comes back as an X509 held by a unique_ptr that frees it. FromChain fills a TX509Base in
 * order: the fingerprint from Qt, then names and serial from the parsed leaf. It then verifies the
 * leaf against the system store, with the remaining certificates as untrusted intermediates.
 */
#include "ftpclient/SslContext.h"

#include "ftpclient/FtpTypes.h"

#include <QCryptographicHash>
#include <QHostAddress>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <memory>

namespace {

// Lets unique_ptr release each OpenSSL object with that object's own free function, fixed at
// compile time.
template <typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { if (p) Free(p); }
};
using X509Ptr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

// Yields null when the DER does not parse (for example an empty certificate); FromChain turns a
// null leaf into X509_V_ERR_UNSPECIFIED.
X509Ptr fromDer(const QSslCertificate& cert)
{
    const QByteArray der = cert.toDer();
    const auto* p = reinterpret_cast<const unsigned char*>(der.constData());
    return X509Ptr(d2i_X509(nullptr, &p, long(der.size())));
}

QString oneLine(const X509_NAME* name)
{
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || !name)
        return QString();
    // Dropping ASN1_STRFLGS_ESC_MSB prints bytes above 0x7F raw instead of escaped, so UTF-8 names
    // survive the fromUtf8 below.
    X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_ONELINE & ~ASN1_STRFLGS_ESC_MSB);
    char* data = nullptr;
    // The memory BIO's data has no terminating NUL, so the returned length bounds the text.
    const long n = BIO_get_mem_data(bio.get(), &data);
    return QString::fromUtf8(data, n);
}

QString serialHex(const X509* x)
{
    const ASN1_INTEGER* serial = X509_get0_serialNumber(x);
    BIGNUM* bn = ASN1_INTEGER_to_BN(serial, nullptr);
    if (!bn)
        return QString();
    char* hex = BN_bn2hex(bn);
    const QString text = QString::fromLatin1(hex);
    OPENSSL_free(hex);
    BN_free(bn);
    return text;
}

// The system's trusted authorities, loaded once.
X509_STORE* systemStore()
{
    // Built on the first call (thread-safe static initialisation) and never freed, so every
    // verification shares one store.
    static X509_STORE* store = [] {
        X509_STORE* s = X509_STORE_new();
        X509_STORE_set_default_paths(s);
        return s;
    }();
    return store;
}

} // namespace

QString TlsLibraryVersionText()
{
    // The text Qt's OpenSSL layer gives for its library.
    const char* text = OpenSSL_version(OPENSSL_VERSION);
    return text ? QString::fromLatin1(text) : QString();
}

QList<QSslCipher> TSslContext::ExpandCipherList(const QString& rule, QString* error)
{
    QList<QSslCipher> out;
    // A throwaway client context; if OpenSSL rejects the rule, the list stays empty and the error
    // text below is set.
    std::unique_ptr<SSL_CTX, Deleter<SSL_CTX, SSL_CTX_free>> ctx(SSL_CTX_new(TLS_client_method()));
    if (ctx && SSL_CTX_set_cipher_list(ctx.get(), rule.toLatin1().constData()) == 1) {
        std::unique_ptr<SSL, Deleter<SSL, SSL_free>> ssl(SSL_new(ctx.get()));
        const STACK_OF(SSL_CIPHER)* list = ssl ? SSL_get_ciphers(ssl.get()) : nullptr;
        for (int i = 0; list && i < sk_SSL_CIPHER_num(list); ++i) {
            // A cipher unknown to Qt comes out null and is dropped, and a duplicate name is kept
            // once.
            const QSslCipher cipher(QString::fromLatin1(SSL_CIPHER_get_name(sk_SSL_CIPHER_value(list, i))));
            if (!cipher.isNull() && !out.contains(cipher))
                out << cipher;
        }
    }
    // Also reached when the rule is valid but yields no cipher that Qt knows.
    if (out.isEmpty() && error)
        *error = QStringLiteral("Die Cipher-Liste \"%1\" wählt kein Verfahren aus").arg(rule);
    return out;
}

QSslConfiguration TSslContext::ControlConfiguration() const
{
    QString error;
    const QList<QSslCipher> ciphers = ExpandCipherList(CipherList, &error);
    if (ciphers.isEmpty())
        throw FtpException(error);
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.setProtocol(QSsl::SecureProtocols);
    conf.setCiphers(ciphers);
    // No trusted authority here, so the chain is judged by FromChain rather than by Qt.
    conf.setCaCertificates({});
    conf.setPeerVerifyMode(QSslSocket::VerifyPeer);
    conf.setPeerVerifyDepth(0);
    conf.setSessionTicket(QByteArray());
    // Keeps session persistence on, so data connections can reuse this session.
    conf.setSslOption(QSsl::SslOptionDisableSessionPersistence, false);
    return conf;
}

TX509Base TX509Base::FromChain(const QList<QSslCertificate>& chain, const QString& hostName, int verifyDepth)
{
    TX509Base info;
    // An empty chain leaves Certificate null, so IsNull() is true for the result.
    if (chain.isEmpty()) {
        info.VerifyResult = X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT;
        info.VerifyErrMsg = QStringLiteral("no peer certificate");
        return info;
    }
    info.Certificate = chain.first();
    info.Chain = chain;
    // Hex pairs from Qt, for example "AB:01:...", available even when OpenSSL cannot parse the
    // certificate.
    info.Sha256Fingerprint =
        QString::fromLatin1(info.Certificate.digest(QCryptographicHash::Sha256).toHex(':').toUpper());
    X509Ptr leaf = fromDer(info.Certificate);
    if (!leaf) {
        info.VerifyResult = X509_V_ERR_UNSPECIFIED;
        info.VerifyErrMsg = QString::fromLatin1(X509_verify_cert_error_string(info.VerifyResult));
        return info;
    }
    info.IssuerOneLine = oneLine(X509_get_issuer_name(leaf.get()));
    info.SubjectOneLine = oneLine(X509_get_subject_name(leaf.get()));
    info.SerialNumHex = serialHex(leaf.get());

    // owned keeps the parsed intermediates alive while the stack only borrows them; sk_X509_free
    // releases the stack alone. Intermediates that fail to parse are skipped.
    std::vector<X509Ptr> owned;
    STACK_OF(X509)* untrusted = sk_X509_new_null();
    for (qsizetype i = 1; i < chain.size(); ++i) {
        owned.push_back(fromDer(chain.at(i)));
        if (owned.back())
            sk_X509_push(untrusted, owned.back().get());
    }
    X509_STORE_CTX* ctx = X509_STORE_CTX_new();
    int result = X509_V_ERR_UNSPECIFIED;
    if (ctx && X509_STORE_CTX_init(ctx, systemStore(), leaf.get(), untrusted) == 1) {
        X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx);
        // A depth of 0 or below falls back to 9.
        X509_VERIFY_PARAM_set_depth(param, verifyDepth > 0 ? verifyDepth : 9);
        if (!hostName.isEmpty()) {
            // A host given as an address literal is matched against the certificate's IP entries,
            // anything else as a DNS name.
            if (QHostAddress(hostName).isNull())
                X509_VERIFY_PARAM_set1_host(param, hostName.toUtf8().constData(), 0);
            else
                X509_VERIFY_PARAM_set1_ip_asc(param, hostName.toLatin1().constData());
        }
        // If the context cannot be made or initialised, result stays X509_V_ERR_UNSPECIFIED.
        result = X509_verify_cert(ctx) == 1 ? X509_V_OK : X509_STORE_CTX_get_error(ctx);
    }
    X509_STORE_CTX_free(ctx);
    sk_X509_free(untrusted);
    info.VerifyResult = result;
    info.VerifyErrMsg = QString::fromLatin1(X509_verify_cert_error_string(result));
    return info;
}
