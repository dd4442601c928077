/*
 * Runs a TLS client session through OpenSSL over two memory buffers, so the caller moves the
 * encrypted bytes itself. Feed writes arrivals into the input buffer. pump drives the handshake
 * and decrypts records into plain_, and Read takes them from there. flushOutput drains the output
 * buffer into OnOutput. The phase gates each entry point: Start must come first, Write works only
 * once Established, and StartShutdown waits in ShuttingDown until the peer's close, an error or
 * ConnectionClosed settles it. After a clean two-way close the phase is Ended and bytes pass
 * through unchanged both ways.
 */
#include "ftpclient/TlsEngine.h"

#include "platform/SocketErrors.h"

#include <QHostAddress>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <climits>

namespace {

// Runs a handler that may throw (a user's event) without letting the
// exception cross OpenSSL's frames; its text becomes the failure.
template <typename F>
bool safely(F&& call, QString* message)
{
    // True when the call returns normally; any exception becomes the text in *message and false.
    try {
        call();
        return true;
    } catch (const std::exception& e) {
        *message = QString::fromLocal8Bit(e.what());
    } catch (...) {
        *message = QStringLiteral("unknown exception");
    }
    return false;
}

} // namespace

TlsEngine::TlsEngine() = default;

TlsEngine::~TlsEngine()
{
    if (ssl_)
        SSL_free(ssl_); // frees both buffers
    if (ctx_)
        SSL_CTX_free(ctx_);
}

QString TlsEngine::lastError(const QString& fallback)
{
    // Only the earliest queued OpenSSL error is reported; the rest is cleared so it cannot leak
    // into a later message. With an empty queue the fallback alone comes back.
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (!code)
        return fallback;
    // ERR_error_string_n cuts the text to fit and always terminates it, so 256 bytes cannot
    // overflow.
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return fallback + QStringLiteral(": ") + QString::fromLatin1(text);
}

bool TlsEngine::Start(const Settings& settings, QString* error)
{
    // Once Start has run, the phase is never Idle again, so a session cannot be started twice on
    // one engine, even after a failure.
    if (phase_ != Phase::Idle) {
        *error = QStringLiteral("TLS already started on this connection");
        return false;
    }
    settings_ = settings;
    // Leftover errors from other OpenSSL users would otherwise be reported as this setup's
    // failure.
    ERR_clear_error();
    ctx_ = SSL_CTX_new(TLS_client_method());
    if (!ctx_) {
        *error = lastError(QStringLiteral("TLS library not available"));
        return false;
    }
    SSL_CTX_set_min_proto_version(ctx_, settings.Tls12OrLater ? TLS1_2_VERSION : TLS1_VERSION);
    QStringList suites13;
    QStringList older;
    // Names starting with "TLS_" go to the TLS 1.3 suite list, all others to the older cipher
    // list. For example, {"TLS_AES_128_GCM_SHA256", "ECDHE-RSA-AES128-GCM-SHA256"} puts one in
    // each, and each list is joined with ':'. An empty list leaves the library's default for that
    // side.
    for (const QString& name : settings.Ciphers)
        (name.startsWith(QLatin1String("TLS_")) ? suites13 : older) << name;
    if (!older.isEmpty() && SSL_CTX_set_cipher_list(ctx_, older.join(QLatin1Char(':')).toLatin1().constData()) != 1) {
        *error = lastError(QStringLiteral("no usable cipher"));
        return false;
    }
    if (!suites13.isEmpty()
        && SSL_CTX_set_ciphersuites(ctx_, suites13.join(QLatin1Char(':')).toLatin1().constData()) != 1) {
        *error = lastError(QStringLiteral("no usable TLS 1.3 cipher suite"));
        return false;
    }
    // The chain is checked by the owner once the handshake is done.
    SSL_CTX_set_verify(ctx_, SSL_VERIFY_NONE, nullptr);
    // Every session the server hands out is kept for the data connections.
    SSL_CTX_set_session_cache_mode(ctx_, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    // With the internal store off, the context keeps no sessions of its own; newSession is where
    // each ticket is captured.
    SSL_CTX_sess_set_new_cb(ctx_, &TlsEngine::newSession);
    SSL_CTX_set_client_cert_cb(ctx_, &TlsEngine::clientCertificate);

    ssl_ = SSL_new(ctx_);
    in_ = BIO_new(BIO_s_mem());
    out_ = BIO_new(BIO_s_mem());
    // On failure ctx_ and any ssl_ already made stay set, and the destructor frees them.
    if (!ssl_ || !in_ || !out_) {
        if (in_ && !ssl_)
            BIO_free(in_);
        if (out_ && !ssl_)
            BIO_free(out_);
        *error = lastError(QStringLiteral("TLS session not made"));
        return false;
    }
    // An empty buffer means "more to come", never the end of the stream.
    BIO_set_mem_eof_return(in_, -1);
    // SSL_read on an empty input buffer then reports SSL_ERROR_WANT_READ instead of an end of
    // stream.
    BIO_set_mem_eof_return(out_, -1);
    // From here ssl_ owns both buffers, and the destructor frees only ssl_.
    SSL_set_bio(ssl_, in_, out_);
    // The static callbacks find this engine through the app data.
    SSL_set_app_data(ssl_, this);
    SSL_set_connect_state(ssl_);
    if (!settings.PeerName.isEmpty() && QHostAddress(settings.PeerName).isNull())
        SSL_set_tlsext_host_name(ssl_, settings.PeerName.toUtf8().constData());
    phase_ = Phase::Handshake;
    // The first pump writes the ClientHello and hands it to OnOutput before Start returns, so the
    // handlers must be set before Start.
    pump();
    return true;
}

int TlsEngine::newSession(ssl_st* ssl, ssl_session_st* session)
{
    auto* self = static_cast<TlsEngine*>(SSL_get_app_data(ssl));
    // A call with no output buffer returns the needed length; the second call fills der.
    const int size = i2d_SSL_SESSION(session, nullptr);
    if (self && size > 0) {
        QByteArray der(size, Qt::Uninitialized);
        auto* p = reinterpret_cast<unsigned char*>(der.data());
        i2d_SSL_SESSION(session, &p);
        // Each new ticket replaces the previous one, so Session() gives the newest.
        self->session_ = der;
    }
    return 0; // no reference kept
}

int TlsEngine::clientCertificate(ssl_st* ssl, x509_st** x509, evp_pkey_st** pkey)
{
    auto* self = static_cast<TlsEngine*>(SSL_get_app_data(ssl));
    if (!self)
        return 0;
    // The settings are the defaults; the handler may replace either one through its references.
    QSslCertificate cert = self->settings_.LocalCertificate;
    QSslKey key = self->settings_.PrivateKey;
    if (self->OnCertificateRequest) {
        QString ignored;
        // A throwing handler means no certificate is sent; its message is dropped.
        if (!safely([&] { self->OnCertificateRequest(cert, key); }, &ignored))
            return 0;
    }
    if (cert.isNull() || key.isNull())
        return 0; // answered without a certificate
    // Qt gives the certificate as DER and the key as PEM, so each is parsed in that form.
    const QByteArray der = cert.toDer();
    const auto* p = reinterpret_cast<const unsigned char*>(der.constData());
    X509* c = d2i_X509(nullptr, &p, long(der.size()));
    const QByteArray pem = key.toPem();
    BIO* bio = BIO_new_mem_buf(pem.constData(), int(pem.size()));
    EVP_PKEY* k = bio ? PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr) : nullptr;
    if (bio)
        BIO_free(bio);
    // A missing or mismatched pair also sends none; both free calls accept null. Returning 1 hands
    // both objects to OpenSSL.
    if (!c || !k || X509_check_private_key(c, k) != 1) {
        X509_free(c);
        EVP_PKEY_free(k);
        ERR_clear_error();
        return 0;
    }
    *x509 = c;
    *pkey = k;
    return 1;
}

void TlsEngine::flushOutput()
{
    if (!out_)
        return;
    for (;;) {
        // Drains until the buffer is empty, passing each chunk to OnOutput in order.
        const int pending = int(BIO_ctrl_pending(out_));
        if (pending <= 0)
            return;
        QByteArray raw(pending, Qt::Uninitialized);
        const int n = BIO_read(out_, raw.data(), pending);
        if (n <= 0)
            return;
        raw.truncate(n);
        if (OnOutput)
            OnOutput(raw);
    }
}

void TlsEngine::fail(const QString& message)
{
    // The phase changes first, so Feed and Write called from OnOutput or OnFailure already find
    // the session failed.
    phase_ = Phase::Failed;
    flushOutput(); // the alert
    if (OnFailure)
        OnFailure(message);
}

void TlsEngine::finishShutdown(int error)
{
    if (phase_ != Phase::ShuttingDown)
        return;
    // Error 0 ends in Ended and makes held_ readable after the already decrypted data; any other
    // error discards held_.
    phase_ = error ? Phase::Failed : Phase::Ended;
    if (!error) {
        // From here the connection carries plain bytes.
        plain_.append(held_);
    }
    held_.clear();
    if (OnShutdownDone)
        OnShutdownDone(error);
}

void TlsEngine::pump()
{
    // pumping_ keeps a handler called from inside pump (OnOutput, OnHandshakeDone) from nesting
    // another pump; fed bytes wait in the input buffer.
    if (pumping_ || !ssl_)
        return;
    pumping_ = true;
    ERR_clear_error();
    if (phase_ == Phase::Handshake) {
        const int r = SSL_do_handshake(ssl_);
        // Flushing before OnHandshakeDone sends the final handshake message first. pumping_ is
        // cleared before fail so failure handlers may pump again.
        if (r == 1) {
            phase_ = Phase::Established;
            flushOutput();
            if (OnHandshakeDone) {
                QString message;
                if (!safely([&] { OnHandshakeDone(); }, &message)) {
                    pumping_ = false;
                    fail(message);
                    return;
                }
            }
        } else {
            const int e = SSL_get_error(ssl_, r);
            // OpenSSL needs more input; whatever it wrote so far is sent.
            if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
                flushOutput();
            } else {
                pumping_ = false;
                fail(lastError(QStringLiteral("TLS handshake failed")));
                return;
            }
        }
    }
    // Falls into reading in the same call, so application data that arrived with the last
    // handshake records is decrypted at once.
    while ((phase_ == Phase::Established || phase_ == Phase::ShuttingDown) && !peerClosed_) {
        // 16384 is the largest TLS record payload; the loop repeats until the input is used up.
        char buffer[16384];
        const int r = SSL_read(ssl_, buffer, int(sizeof buffer));
        if (r > 0) {
            plain_.append(buffer, r);
            continue;
        }
        const int e = SSL_get_error(ssl_, r);
        if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE)
            break;
        if (e == SSL_ERROR_ZERO_RETURN) {
            // The peer's TLS close: what follows it is no longer TLS.
            peerClosed_ = true;
            // Bytes still in the input buffer after the close are plain data and move to held_.
            const int rest = int(BIO_ctrl_pending(in_));
            if (rest > 0) {
                QByteArray tail(rest, Qt::Uninitialized);
                const int n = BIO_read(in_, tail.data(), rest);
                if (n > 0)
                    held_.append(tail.constData(), n);
            }
            // Our close was already sent by StartShutdown; this call completes the two-way
            // exchange.
            if (phase_ == Phase::ShuttingDown) {
                SSL_shutdown(ssl_);
                flushOutput();
                pumping_ = false;
                finishShutdown(0);
                return;
            }
            // In Established the close is only noted: later Feed bytes go to held_, and a later
            // StartShutdown ends at once.
            break;
        }
        // During a shutdown the error is reported as 1 through OnShutdownDone; otherwise the
        // session fails.
        pumping_ = false;
        if (phase_ == Phase::ShuttingDown) {
            ERR_clear_error();
            flushOutput();
            finishShutdown(1);
        } else {
            fail(lastError(QStringLiteral("TLS record failed")));
        }
        return;
    }
    flushOutput();
    pumping_ = false;
}

void TlsEngine::Feed(const QByteArray& raw)
{
    if (raw.isEmpty())
        return;
    switch (phase_) {
    // After the shutdown the bytes are already plain.
    case Phase::Ended:
        plain_.append(raw);
        return;
    case Phase::Idle:
    case Phase::Failed:
        return;
    default:
        break;
    }
    // Bytes after the peer's close wait until our shutdown ends; a clean end makes them readable.
    if (peerClosed_) {
        held_.append(raw);
        return;
    }
    // A memory buffer grows as needed, so the write takes all bytes.
    BIO_write(in_, raw.constData(), int(raw.size()));
    pump();
}

qint64 TlsEngine::Read(char* buffer, qint64 maxLen)
{
    // For example, with 10 bytes buffered, Read(…, 4) then Read(…, 10) return 4 and 6, and the
    // second call empties the buffer.
    const qint64 n = qMin(maxLen, Available());
    if (n <= 0)
        return 0;
    memcpy(buffer, plain_.constData() + plainPos_, size_t(n));
    plainPos_ += n;
    // Resetting once all is read keeps plain_ from growing without end.
    if (plainPos_ >= plain_.size()) {
        plain_.clear();
        plainPos_ = 0;
    }
    return n;
}

bool TlsEngine::Write(const char* data, qint64 length)
{
    if (phase_ == Phase::Ended) {
        if (OnOutput && length > 0)
            OnOutput(QByteArray(data, length));
        return true;
    }
    if (phase_ != Phase::Established || peerClosed_)
        return false;
    ERR_clear_error();
    while (length > 0) {
        // SSL_write takes an int, so large writes go in chunks of at most INT_MAX/2. The memory
        // buffer never blocks, so any r <= 0 is a failure.
        const int chunk = int(qMin<qint64>(length, INT_MAX / 2));
        const int r = SSL_write(ssl_, data, chunk);
        if (r <= 0) {
            fail(lastError(QStringLiteral("TLS write failed")));
            return false;
        }
        data += r;
        length -= r;
    }
    flushOutput();
    return true;
}

bool TlsEngine::StartShutdown()
{
    if (phase_ != Phase::Established)
        return false;
    phase_ = Phase::ShuttingDown;
    ERR_clear_error();
    // Returns 0 once our close is sent but the peer's has not arrived, and 1 when both are done.
    const int r = SSL_shutdown(ssl_);
    flushOutput();
    // If the peer's close came earlier, the exchange is already complete.
    if (r == 1 || peerClosed_) {
        finishShutdown(0);
        return true;
    }
    if (r < 0) {
        const int e = SSL_get_error(ssl_, r);
        if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) {
            ERR_clear_error();
            finishShutdown(1);
            return true;
        }
    }
    // The peer's close may be waiting among the bytes already received.
    pump();
    // True means a shutdown began; its outcome arrives through OnShutdownDone.
    return true;
}

void TlsEngine::CloseNotify()
{
    if (phase_ != Phase::Established)
        return;
    ERR_clear_error();
    // The result is ignored; only our close alert goes out.
    SSL_shutdown(ssl_);
    flushOutput();
    ERR_clear_error();
    phase_ = Phase::Failed; // nothing more goes through this session
}

void TlsEngine::ConnectionClosed(int error)
{
    // Error 0 becomes WSAECONNRESET, so a dropped connection is never reported as a clean end.
    // Other phases ignore the close.
    if (phase_ == Phase::ShuttingDown)
        finishShutdown(error ? error : sockerr::WSAECONNRESET);
}

QList<QSslCertificate> TlsEngine::PeerChain() const
{
    QList<QSslCertificate> chain;
    if (!ssl_)
        return chain;
    // The stack is null before the handshake, which gives an empty list; certificates that fail to
    // encode are skipped.
    const STACK_OF(X509)* stack = SSL_get_peer_cert_chain(ssl_);
    for (int i = 0; stack && i < sk_X509_num(stack); ++i) {
        X509* x = sk_X509_value(stack, i);
        const int size = i2d_X509(x, nullptr);
        if (size <= 0)
            continue;
        QByteArray der(size, Qt::Uninitialized);
        auto* p = reinterpret_cast<unsigned char*>(der.data());
        i2d_X509(x, &p);
        chain << QSslCertificate(der, QSsl::Der);
    }
    return chain;
}

QString TlsEngine::CipherName() const
{
    // Empty before a cipher is negotiated.
    const SSL_CIPHER* cipher = ssl_ ? SSL_get_current_cipher(ssl_) : nullptr;
    return cipher ? QString::fromLatin1(SSL_CIPHER_get_name(cipher)) : QString();
}
