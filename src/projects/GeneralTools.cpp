/*
 * String, path, number, date and wildcard helpers used across the program, plus thin wrappers that
 * pass straight on to the platform layer. The date helpers share one fixed 19-character text form,
 * "dd.mm.yyyy-hh:nn:ss". Field helpers split ";"-separated texts, and StrToIntDef parses the
 * pieces.
 */
#include "projects/GeneralTools.h"

#include "platform/DebugOutput.h"
#include "platform/GermanFormat.h"
#include "platform/Shell.h"
#include "platform/SystemInfo.h"
#include "projects/BuildInfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <cstdlib>
#include <unistd.h>

const QString kFalseText = QStringLiteral("False");
const QString kTrueText = QStringLiteral("True");

namespace {

// Adds c only when the text does not already end with it, so an empty text becomes just c.
QString withTrailing(const QString& text, QChar c)
{
    if (!text.isEmpty() && text.back() == c)
        return text;
    return text + c;
}

} // namespace

QString AddTrailingBackslash(const QString& text)
{
    return withTrailing(text, QLatin1Char('\\'));
}

QString AddTrailingSlash(const QString& text)
{
    return withTrailing(text, QLatin1Char('/'));
}

QString StripTrailingSlash(const QString& text)
{
    // Removes only one separator, so "a//" becomes "a/".
    if (!text.isEmpty() && (text.back() == QLatin1Char('\\') || text.back() == QLatin1Char('/')))
        return text.left(text.size() - 1);
    return text;
}

QString BackslashToSlash(const QString& text)
{
    QString out = text;
    return out.replace(QLatin1Char('\\'), QLatin1Char('/'));
}

QString SlashToBackslash(const QString& text)
{
    QString out = text;
    return out.replace(QLatin1Char('/'), QLatin1Char('\\'));
}

int LastSlashPos(const QString& text)
{
    // lastIndexOf gives -1 when there is no slash, so adding 1 yields 0 for none and a 1-based
    // position otherwise.
    return static_cast<int>(text.lastIndexOf(QLatin1Char('/'))) + 1;
}

int LastBackslashPos(const QString& text)
{
    return static_cast<int>(text.lastIndexOf(QLatin1Char('\\'))) + 1;
}

QString ExtractFolderPart(const QString& text)
{
    // The result keeps the backslash, so "a\b\c.txt" gives "a\b\", and a text without one gives
    // "".
    return text.left(LastBackslashPos(text));
}

QString QuoteIfBlank(const QString& text)
{
    if (text.contains(QLatin1Char(' ')))
        return QLatin1Char('"') + text + QLatin1Char('"');
    return text;
}

QString ReplaceAllRepeated(const QString& pattern, const QString& replacement, const QString& text)
{
    QString out = text;
    // When the replacement itself contains the pattern, repeating would rebuild the pattern every
    // time. An empty pattern takes this path too.
    if (pattern.isEmpty() || replacement.contains(pattern, Qt::CaseInsensitive))
        return out.replace(pattern, replacement, Qt::CaseInsensitive); // one pass only: repeating would never end
    // Repeats until a pass leaves no match. For example, "aaa" with pattern "aa" and replacement
    // "a" becomes "aa" and then "a".
    do {
        out.replace(pattern, replacement, Qt::CaseInsensitive);
    } while (out.contains(pattern, Qt::CaseSensitive));
    return out;
}

int KeepDigits(QString& text)
{
    int n = 0;
    // Digits are copied forward over non-digits in place. The text keeps its length, so characters
    // past the returned count are left over. For example, "1.234 kb" starts with "1234" and 4 is
    // returned.
    for (qsizetype i = 0; i < text.size(); ++i)
        if (text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'))
            text[n++] = text[i];
    return n;
}

qint64 DigitsToInt64(const QString& text)
{
    QString t = text;
    const int n = KeepDigits(t);
    bool ok = false;
    const qint64 v = t.left(n).toLongLong(&ok);
    // A text with no digits gives an empty string, which fails to convert and so yields 0.
    return ok ? v : 0;
}

QString CountText(qint64 n, const QString& text)
{
    QString t = text;
    // "[p]" becomes "en" for more than one and disappears otherwise. The text is appended directly
    // after the number, so any space must be in it, as in " Datei[p]".
    t.replace(QLatin1String("[p]"), n > 1 ? QStringLiteral("en") : QString(), Qt::CaseInsensitive);
    return german::thousands(n) + t;
}

QString MakeTempFileName(const QString& file)
{
    QString folder = QFileInfo(file).absolutePath();
    QByteArray templ = QFile::encodeName(folder + QStringLiteral("/~dbXXXXXX"));
    // mkstemp creates the file exclusively in the target's own folder. The file therefore exists,
    // empty, when its name is returned. An empty string means it could not be made.
    const int fd = mkstemp(templ.data());
    if (fd < 0)
        return {};
    close(fd);
    return QFile::decodeName(templ);
}

bool SelectInExplorer(const QString& path)
{
    return shell::selectInFileManager(path);
}

QString SizeToText64(qint64 bytes)
{
    // Binary steps of 1024: bytes, then kb with no decimals, then mb and gb with two decimals.
    if (bytes < 1024)
        return QString::number(bytes) + QStringLiteral("  byte");
    if (bytes < 1048576)
        return german::fixed(bytes / 1024.0, 0) + QStringLiteral(" kb");
    if (bytes < 1073741824)
        return german::fixed(bytes / 1048576.0, 2) + QStringLiteral(" mb");
    return german::fixed(bytes / 1073741824.0, 2) + QStringLiteral(" gb");
}

QString SizeToText(qint32 bytes)
{
    // Differs from SizeToText64 only below 1024, where the suffix is "  b".
    if (bytes < 1024)
        return QString::number(bytes) + QStringLiteral("  b");
    return SizeToText64(bytes);
}

QString FileTimeToText(const QDateTime& time)
{
    if (!time.isValid())
        return {};
    // The local time of that instant (its own offset, not today's).
    QDateTime local = time.toLocalTime();
    const QTime t = local.time();
    return DateTimeToText(QDateTime(local.date(), QTime(t.hour(), t.minute(), t.second() & ~1)));
}

QString FileTimeToText(qint64 msecsSinceEpoch)
{
    // The number is taken as milliseconds since the epoch in UTC, then shown in local time by the
    // overload above.
    return FileTimeToText(QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch, Qt::UTC));
}

QString DateTimeToText(const QDateTime& time)
{
    if (!time.isValid())
        return {};
    return DateTimeToText(time.date(), time.time());
}

QString DateTimeToText(const QDate& d, const QTime& t)
{
    // Zero-padded fields give exactly 19 characters: day 0-1, month 3-4, year 6-9, then the time
    // at 11-18.
    return QString::asprintf("%02d.%02d.%04d-%02d:%02d:%02d", d.day(), d.month(), d.year(), t.hour(), t.minute(), t.second());
}

QDateTime TextToDateTime(const QString& text)
{
    // Only the length is checked. Separators are not checked, and a non-numeric field reads as 0,
    // which makes the date or time invalid.
    if (text.size() != 19)
        return {};
    const QDate d(text.mid(6, 4).toInt(), text.mid(3, 2).toInt(), text.left(2).toInt());
    const QTime t(text.mid(11, 2).toInt(), text.mid(14, 2).toInt(), text.mid(17, 2).toInt());
    if (!d.isValid() || !t.isValid())
        return {};
    return QDateTime(d, t);
}

int CompareDateTexts(const QString& a, const QString& b)
{
    // Year, month and day first (characters 7-10, 4-5, 1-2), then the time.
    auto dayKey = [](const QString& s) { return s.mid(6, 4) + s.mid(3, 2) + s.mid(0, 2); };
    const int c = dayKey(a).compare(dayKey(b), Qt::CaseInsensitive);
    if (c != 0)
        return c;
    // Same day: the rest from the time onward decides.
    return a.mid(11).compare(b.mid(11), Qt::CaseInsensitive);
}

bool MatchWildcard(const QString& textIn, const QString& patternIn, bool caseSensitive)
{
    const QString text = caseSensitive ? textIn : textIn.toLower();
    const QString pat = caseSensitive ? patternIn : patternIn.toLower();
    const qsizetype tl = text.size(), pl = pat.size();
    // star is the pattern position after the last "*". resume is the text position just past where
    // the literal following it was last found, so a retry searches further on.
    qsizetype t = 0, p = 0, star = -1, resume = -1;
    bool afterStar = false; // next pass matches after a "*"

    for (;;) {
        if (!afterStar) {
            // Literal characters and "?" one by one, up to the next "*".
            if (p == pl) {
                if (t == tl)
                    return true;
                // At the end of the pattern with text left over, a retry is possible only after a
                // "*" whose literal has already been found.
                if (star < 0 || resume < 0)
                    return false;
                p = star; // going back
                t = resume;
                afterStar = true;
                continue;
            }
            const QChar c = pat[p++];
            if (c == QLatin1Char('*')) {
                star = p;
                afterStar = true;
                continue;
            }
            if (t == tl)
                return false;
            // Without any "*" a single mismatch is final. Otherwise matching restarts from the
            // saved star and resume.
            if (c == QLatin1Char('?') || text[t] == c) {
                ++t;
                continue;
            }
            if (star < 0 || resume < 0)
                return false;
            p = star;
            t = resume;
            afterStar = true;
            continue;
        }
        // After a "*" or when going back: skip further "*" and "?", then look
        // for the next literal character in the text.
        afterStar = false;
        QChar c;
        for (;;) {
            // A pattern that ends in "*" or "*?" matches any remaining text; each "?" still needs
            // one character.
            if (p == pl)
                return true;
            c = pat[p++];
            if (c == QLatin1Char('*')) {
                star = p;
                continue;
            }
            if (c == QLatin1Char('?')) {
                if (t == tl)
                    return false;
                ++t;
                continue;
            }
            break;
        }
        // Takes the next occurrence of the literal. For example, "abcbd" against "*b?d" first
        // tries the "b" at 1, fails at "d", and succeeds with the "b" at 3.
        const qsizetype found = text.indexOf(c, t);
        if (found < 0)
            return false;
        t = found + 1;
        resume = t;
    }
}

QString GetFieldDelim(const QString& text, int index, QChar delimiter)
{
    qsizetype pos = 0;
    // index is 0-based. For example, GetField("a;b;c", 1) gives "b"; too few separators give "".
    for (int i = 0; i < index; ++i) {
        const qsizetype d = text.indexOf(delimiter, pos);
        if (d < 0)
            return {};
        pos = d + 1;
    }
    // A field that starts at the very end, as in index 1 of "a;", is empty.
    if (pos >= text.size())
        return {};
    qsizetype end = text.indexOf(delimiter, pos);
    if (end < 0)
        end = text.size();
    // A field is cut to at most 1023 characters.
    return text.mid(pos, qMin<qsizetype>(end - pos, 1023));
}

QString GetField(const QString& text, int index)
{
    return GetFieldDelim(text, index, QLatin1Char(';'));
}

int StrToIntDef(const QString& text, int def)
{
    qsizetype i = 0;
    while (i < text.size() && text[i] == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+')))
        negative = text[i++] == QLatin1Char('-');
    // A text of only blanks or a sign has no digits and gives def.
    if (i >= text.size())
        return def;
    qint64 n = 0;
    for (; i < text.size(); ++i) {
        // Trailing blanks or any other non-digit also give def.
        if (text[i] < QLatin1Char('0') || text[i] > QLatin1Char('9'))
            return def;
        n = n * 10 + (text[i].unicode() - '0');
        // 2147483648 is allowed here so that "-2147483648" fits. The positive form is rejected
        // after the sign is applied.
        if (n > 2147483648LL)
            return def;
    }
    n = negative ? -n : n;
    if (n > 2147483647LL)
        return def;
    return static_cast<int>(n);
}

int GetFieldInt(const QString& text, int index, int def)
{
    return StrToIntDef(GetField(text, index), def);
}

QString GetWindowsVersionText()
{
    return sysinfo::osVersionText();
}

QString GetMemoryText()
{
    quint64 avail = 0, total = 0;
    if (!sysinfo::memory(avail, total))
        return {};
    // Adding half a MiB before dividing rounds to the nearest MiB instead of down.
    return QString::number((avail + 524288) / 1048576) + QStringLiteral(" MB frei von ")
        + QString::number((total + 524288) / 1048576) + QStringLiteral(" MB");
}

QString GetFileVersionText(int parts)
{
    const QStringList all = QString::fromLatin1(FILE_VERSION).split(QLatin1Char('.'));
    // parts is clamped to 1..4. For example, 2 keeps the first two dot-separated numbers of
    // FILE_VERSION.
    parts = qBound(1, parts, 4);
    return all.mid(0, parts).join(QLatin1Char('.'));
}

bool DriveHasPersistentAcls(const QString& path)
{
    return sysinfo::hasWindowsDateBehaviour(path);
}

void RestartProgram(bool start)
{
    shell::restartProgram(start);
}

void DebugOut(const QString& text)
{
    debugoutput::write(text);
}
