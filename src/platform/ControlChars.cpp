/*
 * Escapes control characters in texts from outside and wraps paths in quotes, so that each
 * protocol line stays one line.
 */
#include "platform/ControlChars.h"

#include <algorithm>

QString EscapeControlChars(const QString& text)
{
    const auto isControl = [](QChar c) { return (c.unicode() < 32 && c != QLatin1Char('\t')) || c.unicode() == 127; };
    // A text without control characters is returned as it is; otherwise ESC (27), for example,
    // becomes "\x1b".
    if (std::none_of(text.begin(), text.end(), isControl))
        return text;
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        if (isControl(c))
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

QString QuotedPath(const QString& path)
{
    return QLatin1Char('"') + EscapeControlChars(path) + QLatin1Char('"');
}
