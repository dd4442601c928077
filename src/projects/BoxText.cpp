/*
 * Marks names from outside by wrapping them in two noncharacters, and splits a marked text back
 * into program text and names. ForEachBoxPart is the one parser: BoxTextUnmarked, BoxPlainText and
 * BoxHasMarkup each pass it a callback that drops the marks, strips the program's tags outside
 * names, or looks for them there. BoxName replaces any mark inside a name, so a name cannot end
 * its own marking early.
 */
#include "projects/BoxText.h"

namespace {

// Noncharacters: never meant to stand in text that is exchanged.
constexpr char16_t kNameStart = 0xFDD0;
constexpr char16_t kNameEnd = 0xFDD1;

const QLatin1String kTags[] = {QLatin1String("<b>"), QLatin1String("</b>"), QLatin1String("<i>"),
                               QLatin1String("</i>")};

} // namespace

QString BoxName(const QString& name)
{
    QString inner = name;
    // A name "a", U+FDD1, "b" becomes "a", U+FFFD, "b".
    inner.replace(QChar(kNameStart), QChar::ReplacementCharacter).replace(QChar(kNameEnd), QChar::ReplacementCharacter);
    return QChar(kNameStart) + inner + QChar(kNameEnd);
}

QString PlainToolTip(const QString& text)
{
    // What a tool tip may take for markup: a "<", or "&lt;" before any "<".
    if (!text.contains(QLatin1Char('<')) && !text.contains(QLatin1String("&lt;")))
        return text;
    // white-space:pre keeps the text's line breaks and runs of spaces once it is wrapped in a
    // paragraph.
    return QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

void ForEachBoxPart(const QString& text, const std::function<void(const QString& piece, bool isName)>& part)
{
    qsizetype at = 0;
    while (at < text.size()) {
        // Trace: "x", start mark, "n", end mark, "y" gives ("x", false), ("n", true), ("y",
        // false); a lone end mark outside a name passes as program text.
        const qsizetype start = text.indexOf(QChar(kNameStart), at);
        if (start < 0) {
            part(text.mid(at), false);
            return;
        }
        // Empty program text before a leading name or between two names is not reported.
        if (start > at)
            part(text.mid(at, start - at), false);
        // A name whose end mark is missing runs to the end of the text.
        qsizetype end = text.indexOf(QChar(kNameEnd), start + 1);
        if (end < 0)
            end = text.size();
        part(text.mid(start + 1, end - start - 1), true);
        // With the end mark missing, at becomes size + 1 and the loop ends.
        at = end + 1;
    }
}

QString BoxTextUnmarked(const QString& text)
{
    QString result;
    ForEachBoxPart(text, [&](const QString& piece, bool) { result += piece; });
    return result;
}

QString BoxPlainText(const QString& text)
{
    QString result;
    ForEachBoxPart(text, [&](const QString& piece, bool isName) {
        if (isName) {
            result += piece;
            return;
        }
        QString words = piece;
        // Only these four exact tags go, in any case: "<B>" is removed, "<b style=x>" stays.
        for (const QLatin1String& tag : kTags)
            words.remove(tag, Qt::CaseInsensitive);
        result += words;
    });
    return result;
}

bool BoxHasMarkup(const QString& text)
{
    bool found = false;
    ForEachBoxPart(text, [&](const QString& piece, bool isName) {
        // Only the opening tags are looked for.
        if (!isName)
            found = found || piece.contains(QLatin1String("<b>"), Qt::CaseInsensitive)
                    || piece.contains(QLatin1String("<i>"), Qt::CaseInsensitive);
    });
    return found;
}
