/*
 * Converts between Windows-1252 bytes and text at one character per byte. Decoding looks bytes
 * 0x80..0x9F up in a 32-entry table and passes every other byte through as the code point of the
 * same value; encoding reverses this and fails on any character outside the page. canEncode and
 * firstUnencodable run the same per-character check, and unencodableMessage builds its German text
 * from the first character that fails it.
 */
#include "platform/Cp1252.h"

namespace cp1252 {
namespace {

// Bytes 0x80..0x9F; 0 marks the five bytes without a character of their own.
constexpr char16_t kHigh[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

char16_t charOf(unsigned char b)
{
    if (b >= 0x80 && b <= 0x9F && kHigh[b - 0x80] != 0)
        return kHigh[b - 0x80];
    // Bytes below 0x80, bytes 0xA0..0xFF and the undefined slots all map to the code point of the
    // same value.
    return b;
}

// -1 when the character has no byte.
int byteOf(char16_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return c;
    // A linear search of the 32 slots: the character is either a table entry, which gives its
    // byte, or the C1 control of an undefined slot.
    for (int i = 0; i < 32; ++i) {
        if (kHigh[i] == 0 && c == 0x80 + i)
            return c; // undefined bytes round-trip as their C1 control
        if (kHigh[i] != 0 && kHigh[i] == c)
            return 0x80 + i;
    }
    return -1;
}

} // namespace

QString decode(const QByteArray& bytes)
{
    QString out;
    out.resize(bytes.size());
    QChar* d = out.data();
    for (qsizetype i = 0; i < bytes.size(); ++i)
        d[i] = QChar(charOf(static_cast<unsigned char>(bytes[i])));
    return out;
}

bool encode(const QString& text, QByteArray& out)
{
    out.clear();
    QByteArray result;
    // Each character takes one byte, so the result has the text's length; on failure `out` stays
    // as cleared above.
    result.resize(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const int b = byteOf(text[i].unicode());
        if (b < 0)
            return false;
        result[i] = static_cast<char>(b);
    }
    out = result;
    return true;
}

bool canEncode(const QString& text)
{
    for (QChar c : text)
        if (byteOf(c.unicode()) < 0)
            return false;
    return true;
}

QString firstUnencodable(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (byteOf(text[i].unicode()) < 0) {
            // A character outside the Basic Multilingual Plane is a surrogate pair, so the high
            // surrogate and the unit after it are returned together.
            if (text[i].isHighSurrogate() && i + 1 < text.size())
                return text.mid(i, 2);
            return text.mid(i, 1);
        }
    }
    return {};
}

QString unencodableMessage(const QString& what, const QString& text)
{
    return QStringLiteral("%1 enthält das Zeichen \"%2\", das im Windows-Zeichensatz (1252) nicht darstellbar ist: \"%3\"")
        .arg(what, firstUnencodable(text), text);
}

} // namespace cp1252
