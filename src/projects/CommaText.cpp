/*
 * Converts between a list of texts and one comma-separated text, and sorts lists without case.
 * ListToCommaText quotes only the entries that would otherwise split or lose characters, and
 * CommaTextToList reads quoted and bare entries alike, so a list written by the one reads back as
 * the same entries.
 */
#include "projects/CommaText.h"

#include <algorithm>

namespace {

constexpr QChar kQuote = QLatin1Char('"');
constexpr QChar kDelimiter = QLatin1Char(',');

bool isBlankOrControl(QChar c)
{
    // Code 0 is left out because CommaTextToList cuts the text at the first NUL, so no NUL ever
    // reaches this test.
    return c.unicode() >= 1 && c.unicode() <= 32;
}

bool needsQuotes(const QString& entry)
{
    for (QChar c : entry)
        if (c.unicode() <= 32 || c == kQuote || c == kDelimiter)
            return true;
    return false;
}

} // namespace

QString QuotedText(const QString& text)
{
    QString out = text;
    out.replace(kQuote, QStringLiteral("\"\""));
    return kQuote + out + kQuote;
}

QString ListToCommaText(const QStringList& list)
{
    // A lone empty entry would otherwise give an empty text, which reads back as an empty list.
    // Empty entries elsewhere need no quotes: ["a", ""] gives "a," and reads back whole.
    if (list.size() == 1 && list.first().isEmpty())
        return QStringLiteral("\"\"");
    QString out;
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (i > 0)
            out += kDelimiter;
        out += needsQuotes(list[i]) ? QuotedText(list[i]) : list[i];
    }
    return out;
}

QStringList CommaTextToList(const QString& source)
{
    const qsizetype nul = source.indexOf(QChar(0));
    const QStringView text = nul >= 0 ? QStringView(source).left(nul) : QStringView(source);
    QStringList out;
    qsizetype p = 0;
    const qsizetype n = text.size();
    auto skipBlanks = [&] {
        while (p < n && isBlankOrControl(text[p]))
            ++p;
    };
    skipBlanks();
    while (p < n) {
        QString entry;
        if (text[p] == kQuote) {
            ++p;
            while (p < n) {
                if (text[p] == kQuote) {
                    if (p + 1 < n && text[p + 1] == kQuote) {
                        entry += kQuote;
                        p += 2;
                        continue;
                    }
                    // A quote that is never closed runs to the end of the text.
                    ++p;
                    break;
                }
                entry += text[p++];
            }
        } else {
            const qsizetype start = p;
            // A bare entry also ends at a blank, so "a b" reads as two entries, and in "a,,b" the
            // second comma ends an empty one.
            while (p < n && text[p].unicode() > 32 && text[p] != kDelimiter)
                ++p;
            entry = text.mid(start, p - start).toString();
        }
        out.append(entry);
        skipBlanks();
        if (p < n && text[p] == kDelimiter) {
            if (p + 1 == n)
                out.append(QString());
            ++p;
            skipBlanks();
        }
    }
    return out;
}

QStringList SortedUniqueNoCase(const QStringList& list)
{
    QStringList out = list;
    // The stable sort keeps case-equal entries in their input order, so unique keeps the first
    // given: ["b","A","a"] becomes ["A","b"].
    std::stable_sort(out.begin(), out.end(),
                     [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    auto last = std::unique(out.begin(), out.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) == 0;
    });
    out.erase(last, out.end());
    return out;
}
