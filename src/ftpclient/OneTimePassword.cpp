#include "ftpclient/OneTimePassword.h"

#include <QCryptographicHash>
#include <QRegularExpression>

namespace otp {

namespace {

// One hash step folded to 64 bits.
QByteArray foldedHash(Method method, const QByteArray& data)
{
    if (method == Method::Sha1) {
        const QByteArray d = QCryptographicHash::hash(data, QCryptographicHash::Sha1);
        // Five 32-bit words: w0 ^= w2, w1 ^= w3, w0 ^= w4; each word's bytes
        // go out lowest first, as the reference implementation lays them down.
        auto word = [&](int i) {
            return (quint32(quint8(d[i * 4])) << 24) | (quint32(quint8(d[i * 4 + 1])) << 16)
                   | (quint32(quint8(d[i * 4 + 2])) << 8) | quint32(quint8(d[i * 4 + 3]));
        };
        const quint32 w0 = word(0) ^ word(2) ^ word(4);
        const quint32 w1 = word(1) ^ word(3);
        QByteArray out(8, 0);
        for (int k = 0; k < 4; ++k) {
            out[k] = char((w0 >> (8 * k)) & 0xFF);
            out[4 + k] = char((w1 >> (8 * k)) & 0xFF);
        }
        return out;
    }
    const QByteArray d = QCryptographicHash::hash(
        data, method == Method::Md4 ? QCryptographicHash::Md4 : QCryptographicHash::Md5);
    QByteArray out(8, 0);
    for (int i = 0; i < 8; ++i)
        out[i] = char(d[i] ^ d[i + 8]);
    return out;
}

} // namespace

Challenge FindChallenge(const QString& reply)
{
    static const QRegularExpression re(QStringLiteral("otp-(md4|md5|sha1)\\s+(\\d+)\\s+([A-Za-z0-9]+)"),
                                       QRegularExpression::CaseInsensitiveOption);
    Challenge c;
    const QRegularExpressionMatch m = re.match(reply);
    if (!m.hasMatch())
        return c;
    const QString name = m.captured(1).toLower();
    c.method = name == QLatin1String("md4") ? Method::Md4 : name == QLatin1String("md5") ? Method::Md5 : Method::Sha1;
    c.sequence = m.captured(2).toInt();
    c.seed = m.captured(3);
    return c;
}

QString HexResponse(const Challenge& challenge, const QString& passPhrase)
{
    if (challenge.method == Method::None)
        return QString();
    QByteArray key = foldedHash(challenge.method, challenge.seed.toLower().toLatin1() + passPhrase.toLatin1());
    for (int i = 0; i < challenge.sequence; ++i)
        key = foldedHash(challenge.method, key);
    const QString hex = QString::fromLatin1(key.toHex().toUpper());
    return hex.mid(0, 4) + QLatin1Char(' ') + hex.mid(4, 4) + QLatin1Char(' ') + hex.mid(8, 4) + QLatin1Char(' ')
           + hex.mid(12, 4);
}

} // namespace otp
