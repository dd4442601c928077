/*
 * Turns a text file's bytes into UTF-8 for the editor and back. Decoding tries UTF-8 after a
 * byte-order mark, then plain UTF-8, then Windows-1252, and records which one matched so that
 * EncodeTextFile writes the same form back. IsValidUtf8 checks lead and continuation bytes by
 * hand, and FirstLineBreak reports the first line ending found.
 */
#include "dialogs/editor/EditorText.h"

#include "platform/Cp1252.h"

namespace {
const QByteArray kBom("\xEF\xBB\xBF", 3);
} // namespace

bool IsValidUtf8(const QByteArray& bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int more = 0;
        unsigned int cp = 0;
        unsigned int min = 0;
        if ((c & 0xE0) == 0xC0) {
            more = 1;
            cp = c & 0x1F;
            min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            more = 2;
            cp = c & 0x0F;
            min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            more = 3;
            cp = c & 0x07;
            min = 0x10000;
        } else {
            return false;
        }
        // The lead byte needs `more` continuation bytes at i+1 to i+more, so a sequence cut off at
        // the end fails; for example, a lone 0xC3 as the last byte gives i+1 == n.
        if (i + more >= n)
            return false;
        for (int k = 1; k <= more; ++k) {
            const unsigned char d = p[i + k];
            if ((d & 0xC0) != 0x80)
                return false;
            // Example: for 0xC3 0xA9, cp starts as 0x03 and becomes (0x03 << 6) | 0x29 = 0xE9,
            // which is at least 0x80 and so is accepted.
            cp = (cp << 6) | (d & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += more + 1;
    }
    return true;
}

EditorText DecodeTextFile(const QByteArray& bytes)
{
    EditorText t;
    // When a mark is followed by invalid bytes, the whole input is invalid too, so it falls
    // through to Windows-1252 with the mark decoded as text.
    if (bytes.startsWith(kBom) && IsValidUtf8(bytes.mid(3))) {
        t.utf8 = bytes.mid(3);
        t.encoding = TextEncoding::Utf8Bom;
    } else if (IsValidUtf8(bytes)) {
        t.utf8 = bytes;
        t.encoding = TextEncoding::Utf8;
    } else {
        t.utf8 = cp1252::decode(bytes).toUtf8();
        t.encoding = TextEncoding::Windows1252;
    }
    return t;
}

bool EncodeTextFile(const QByteArray& utf8, TextEncoding encoding, QByteArray& out)
{
    out.clear();
    switch (encoding) {
    case TextEncoding::Utf8:
        out = utf8;
        return true;
    case TextEncoding::Utf8Bom:
        out = kBom + utf8;
        return true;
    case TextEncoding::Windows1252:
        return cp1252::encode(QString::fromUtf8(utf8), out);
    }
    return false;
}

QByteArray FirstLineBreak(const QByteArray& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '\n')
            return QByteArrayLiteral("\n");
        if (text[i] == '\r')
            return i + 1 < text.size() && text[i + 1] == '\n' ? QByteArrayLiteral("\r\n") : QByteArrayLiteral("\r");
    }
    return QByteArrayLiteral("\r\n");
}
