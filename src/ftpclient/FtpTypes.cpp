/*
 * Implements the free helpers the FTP client uses on reply text. They name the connection states,
 * split a server's text into escaped lines, read numbers, quoted strings and words from replies,
 * look up local file sizes, and convert date-time values (days since 30.12.1899, with the time of
 * day as the fraction) to and from 14-digit stamps. All readers take a start position, skip
 * leading blanks and return the position after what they consumed, so calls can be chained along
 * one reply. Every number reader goes through readNumber.
 */
#include "ftpclient/FtpTypes.h"

#include <limits>

#include <algorithm>

#include <QDate>
#include <QFileInfo>

#include <cmath>

QStringList EscapedLines(const QString& text)
{
    QString joined = text;
    // CR LF is replaced first so that it becomes one break and not two; a lone CR then becomes LF
    // as well.
    joined.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = joined.split(QLatin1Char('\n'));
    // Empty or whitespace-only lines are dropped from the end only; blank lines inside the text
    // stay. An empty text gives an empty list.
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    for (QString& line : lines)
        line = EscapeControlChars(line);
    return lines;
}

QString FtpStateToStr(int state)
{
    switch (state) {
    case ftpNotConnected: return QStringLiteral("Not Connected");
    case ftpReady: return QStringLiteral("Ready");
    case ftpInternalReady: return QStringLiteral("Internal Ready");
    case ftpDnsLookup: return QStringLiteral("DNS Lookup");
    case ftpConnected: return QStringLiteral("Connected");
    case ftpAbort: return QStringLiteral("Abort");
    case ftpInternalAbort: return QStringLiteral("Internal Abort");
    case ftpWaitingBanner: return QStringLiteral("Waiting Banner");
    case ftpWaitingResponse: return QStringLiteral("Waiting Response");
    case ftpPasvReady: return QStringLiteral("PASV Ready");
    default: return QStringLiteral("unknown");
    }
}

namespace {

qsizetype skipBlanks(const QString& text, qsizetype pos)
{
    // Only the space character counts as a blank; a tab ends the skip.
    while (pos < text.size() && text.at(pos) == QLatin1Char(' '))
        ++pos;
    return pos;
}

// Reads an optionally signed decimal number. A number past the type's range
// gives its largest (smallest) value and sets `overflow`; it never wraps.
template <typename T>
qsizetype readNumber(const QString& text, qsizetype pos, T& number, bool* overflow = nullptr)
{
    pos = skipBlanks(text, pos);
    bool negative = false;
    // The sign must follow the blanks directly. A sign with no digits after it yields 0, and the
    // returned position is just past the sign.
    if (pos < text.size() && (text.at(pos) == QLatin1Char('-') || text.at(pos) == QLatin1Char('+'))) {
        negative = text.at(pos) == QLatin1Char('-');
        ++pos;
    }
    using U = std::make_unsigned_t<T>;
    // The two's-complement range is uneven, so after '-' the magnitude may be one larger. For int
    // the limit is 2147483648 after '-' and 2147483647 otherwise.
    const U limit = negative ? U(std::numeric_limits<T>::max()) + 1u : U(std::numeric_limits<T>::max());
    U value = 0;
    bool tooLarge = false;
    // Only ASCII digits are accepted; other Unicode digits end the number.
    while (pos < text.size() && text.at(pos).isDigit() && text.at(pos).unicode() < 128) {
        const U digit = U(text.at(pos).unicode() - '0');
        // Tests value*10+digit <= limit without overflowing U. For int "2147483648", value is
        // 214748364 at the last digit and (2147483647-8)/10 is 214748363, so the number is too
        // large. Later digits are still consumed, so the returned position lies past the whole
        // run.
        if (tooLarge || value > (limit - digit) / 10)
            tooLarge = true;
        else
            value = value * 10 + digit;
        ++pos;
    }
    if (tooLarge)
        value = limit;
    if (overflow)
        *overflow = tooLarge;
    // Negates value-1 and then subtracts 1, so the smallest value is built without negating a
    // magnitude that does not fit in T. For int, 2147483648 becomes -2147483647-1.
    number = negative ? (value == 0 ? T(0) : T(-T(value - 1) - 1)) : T(value);
    return pos;
}

} // namespace

qsizetype GetInteger(const QString& text, qsizetype pos, int& number)
{
    return readNumber<int>(text, pos, number);
}

qsizetype GetInt64(const QString& text, qsizetype pos, qint64& number)
{
    return readNumber<qint64>(text, pos, number);
}

bool ParseReplyInt64(const QString& text, qsizetype pos, qint64& number)
{
    const qsizetype start = skipBlanks(text, pos);
    bool overflow = false;
    const qsizetype end = readNumber<qint64>(text, start, number, &overflow);
    // A lone sign also makes end > start, so the last consumed character must be a digit.
    const bool digits = end > start && text.at(end - 1).isDigit();
    return digits && !overflow;
}

qsizetype GetQuotedString(const QString& text, qsizetype pos, QString& result)
{
    result.clear();
    pos = skipBlanks(text, pos);
    // Without an opening quote the result stays empty and the position after the blanks is
    // returned.
    if (pos >= text.size() || text.at(pos) != QLatin1Char('"'))
        return pos;
    ++pos;
    while (pos < text.size()) {
        if (text.at(pos) == QLatin1Char('"')) {
            // A doubled quote inside the string stands for one quote character and does not end
            // it; "a""b" gives a"b.
            if (pos + 1 < text.size() && text.at(pos + 1) == QLatin1Char('"')) {
                result += QLatin1Char('"');
                pos += 2;
                continue;
            }
            return pos + 1;
        }
        result += text.at(pos);
        ++pos;
    }
    // Without a closing quote the rest of the text becomes the result and the end of the text is
    // returned.
    return pos;
}

qsizetype GetNextString(const QString& text, qsizetype pos, QString& result)
{
    pos = skipBlanks(text, pos);
    const qsizetype start = pos;
    while (pos < text.size() && text.at(pos) != QLatin1Char(' '))
        ++pos;
    // At the end of the text the result is empty.
    result = text.mid(start, pos - start);
    return pos;
}

qint64 GetLocalFileSize(const QString& fileName)
{
    const QFileInfo info(fileName);
    // A directory counts as not found.
    if (!info.exists() || info.isDir())
        return -1;
    return info.size();
}

double FtpEncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec)
{
    const QDate date(year, month, day);
    // Dates before the base date give a negative day count. For example, 1 January 1900 at 12:00
    // is 2 days plus 0.5, which is 2.5.
    const qint64 days = QDate(1899, 12, 30).daysTo(date);
    const double fraction = ((hour * 60.0 + minute) * 60.0 + second + msec / 1000.0) / 86400.0;
    return double(days) + fraction;
}

QString FtpDateTimeStamp(double dateTime)
{
    const double whole = std::floor(dateTime);
    const QDate date = QDate(1899, 12, 30).addDays(qint64(whole));
    // Milliseconds are rounded to whole seconds. A fraction close enough to 1 rounds to 86400 and
    // is held at 23:59:59, so the date never has to roll over. For example, 2.5 gives
    // 19000101120000.
    qint64 secs = qint64(std::llround((dateTime - whole) * 86400.0));
    if (secs >= 86400)
        secs = 86399;
    return QStringLiteral("%1%2%3%4%5%6")
        .arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'))
        .arg(secs / 3600, 2, 10, QLatin1Char('0'))
        .arg((secs / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(secs % 60, 2, 10, QLatin1Char('0'));
}

double FtpParseTimeStamp(const QString& text)
{
    // Every rejected text gives 0.
    if (text.size() < 14)
        return 0;
    for (int i = 0; i < 14; ++i)
        if (!text.at(i).isDigit())
            return 0;
    auto num = [&](int from, int len) { return text.mid(from, len).toInt(); };
    const int year = num(0, 4), month = num(4, 2), day = num(6, 2);
    const int hour = num(8, 2), minute = num(10, 2), second = num(12, 2);
    // Rejects values such as month 13, 30 February, hour 24 or second 60.
    if (!QDate::isValid(year, month, day) || hour > 23 || minute > 59 || second > 59)
        return 0;
    int msec = 0;
    // size > 15 requires at least one character after the dot. Up to three digits are read and
    // padded on the right: ".5" gives 500 ms and ".05" gives 50 ms. Anything else after the 14
    // digits is ignored.
    if (text.size() > 15 && text.at(14) == QLatin1Char('.')) {
        QString frac;
        for (qsizetype i = 15; i < text.size() && i < 18 && text.at(i).isDigit(); ++i)
            frac += text.at(i);
        if (!frac.isEmpty())
            msec = (frac + QStringLiteral("00")).left(3).toInt();
    }
    return FtpEncodeDateTime(year, month, day, hour, minute, second, msec);
}
