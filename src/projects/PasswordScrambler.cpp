/*
 * Turns a password into its stored text and back: the Windows-1252 bytes are XORed with a running
 * 16-bit key, then written as upper-case hex, and reading also accepts the older plain Base64
 * form. ScrambleText and UnscrambleText must be given the same seed. Both feed the scrambled byte,
 * not the plain one, into nextKey, so each stored byte depends on every byte before it.
 */
#include "projects/PasswordScrambler.h"

#include "platform/Cp1252.h"

namespace {

constexpr quint16 kMultiplier = 0x6C4B;
constexpr quint16 kAddend = 0x3B91;

// The next key comes from the current key and the byte as it appears in the stored form; the sum
// is widened to 32 bits before the multiply and only the low 16 bits are kept.
quint16 nextKey(quint16 key, quint8 scrambled)
{
    return static_cast<quint16>((static_cast<quint32>(key + scrambled) * kMultiplier + kAddend) & 0xFFFF);
}

} // namespace

QByteArray ScrambleText(const QByteArray& bytes, quint16 seed)
{
    QByteArray out(bytes.size(), '\0');
    quint16 key = seed;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // Only the key's high byte is mixed in. The scrambled byte o, not the input, moves the key
        // on, which lets UnscrambleText rebuild the same key sequence from the stored bytes alone.
        const quint8 o = static_cast<quint8>(bytes[i]) ^ static_cast<quint8>(key >> 8);
        out[i] = static_cast<char>(o);
        key = nextKey(key, o);
    }
    return out;
}

QByteArray UnscrambleText(const QByteArray& bytes, quint16 seed)
{
    QByteArray out(bytes.size(), '\0');
    quint16 key = seed;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const quint8 in = static_cast<quint8>(bytes[i]);
        out[i] = static_cast<char>(in ^ static_cast<quint8>(key >> 8));
        // The key advances on the stored byte in, just as ScrambleText advanced it on its output,
        // so both sides walk the same keys.
        key = nextKey(key, in);
    }
    return out;
}

QString BytesToHex(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex().toUpper());
}

bool IsHexText(const QString& text)
{
    // Odd-length text cannot be whole bytes, and lower-case digits are rejected, so only the form
    // BytesToHex writes counts as hex.
    if (text.isEmpty() || text.size() % 2 != 0)
        return false;
    for (QChar c : text)
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('A') && c <= QLatin1Char('F'))))
            return false;
    return true;
}

QByteArray HexToBytes(const QString& text)
{
    // Text that is not hex gives an empty array, never a partial decode.
    if (!IsHexText(text))
        return {};
    return QByteArray::fromHex(text.toLatin1());
}

int Base64CharValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= 'A' && u <= 'Z')
        return u - 'A';
    if (u >= 'a' && u <= 'z')
        return u - 'a' + 26;
    if (u >= '0' && u <= '9')
        return u - '0' + 52;
    if (u == '+')
        return 62;
    if (u == '/')
        return 63;
    return 0; // the decoder does not validate; anything else counts as 0
}

QByteArray Base64Decode(const QString& text)
{
    QByteArray out;
    // Whole groups of four only: a short tail is never read past its end.
    for (qsizetype i = 0; i + 4 <= text.size(); i += 4) {
        // Each group of four characters yields 24 bits, with the first character highest; e.g.
        // "TWFu" gives 19, 22, 5, 46 and the bytes 'M', 'a', 'n'.
        const quint32 v = (Base64CharValue(text[i]) << 18) | (Base64CharValue(text[i + 1]) << 12)
            | (Base64CharValue(text[i + 2]) << 6) | Base64CharValue(text[i + 3]);
        out += static_cast<char>((v >> 16) & 0xFF);
        // A "=" in third place means one byte in the group and a "=" in fourth place means two.
        // Decoding stops there, so anything after the padding is ignored.
        if (text[i + 2] == QLatin1Char('='))
            break;
        out += static_cast<char>((v >> 8) & 0xFF);
        if (text[i + 3] == QLatin1Char('='))
            break;
        out += static_cast<char>(v & 0xFF);
    }
    return out;
}

QString DecodeStoredPassword(const QString& stored)
{
    if (stored.isEmpty())
        return {};
    // Hex is tried first, so a stored text that is valid upper-case hex is always taken as the
    // scrambled form, even if it would also pass as Base64.
    if (IsHexText(stored))
        return cp1252::decode(UnscrambleText(HexToBytes(stored), kPasswordSeed));
    return cp1252::decode(Base64Decode(stored));
}

bool EncodeStoredPassword(const QString& password, QString& stored)
{
    stored.clear();
    QByteArray bytes;
    // When a character cannot be encoded, stored stays empty and false is returned.
    if (!cp1252::encode(password, bytes))
        return false;
    // An empty password leaves stored empty, and DecodeStoredPassword maps that back to an empty
    // password.
    if (!bytes.isEmpty())
        stored = BytesToHex(ScrambleText(bytes, kPasswordSeed));
    return true;
}
