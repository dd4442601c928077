#include "transfer/FtpDirParser.h"

#include "platform/GermanFormat.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

// Positions 1 to 12 English, 13 to 24 German (months 1 to 12 again).
const char16_t* const kMonths[24] = {u"jan", u"feb", u"mar", u"apr", u"may", u"jun", u"jul", u"aug",
                                     u"sep", u"oct", u"nov", u"dec", u"jan", u"feb", u"mär", u"apr",
                                     u"mai", u"jun", u"jul", u"aug", u"sep", u"okt", u"nov", u"dez"};

QChar asciiLower(QChar c)
{
    return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ? QChar(c.unicode() + 32) : c;
}

// True when the three characters of `text` at `pos` are the month `m`.
bool monthAt(const QString& text, qsizetype pos, const char16_t* m)
{
    if (pos < 0 || pos + 3 > text.size())
        return false;
    for (int k = 0; k < 3; ++k)
        if (asciiLower(text[pos + k]) != QChar(m[k]))
            return false;
    return true;
}

// 1 to 12, or 0 when the three characters at `pos` are no month.
int monthNumberAt(const QString& text, qsizetype pos)
{
    for (int i = 0; i < 24; ++i)
        if (monthAt(text, pos, kMonths[i]))
            return i % 12 + 1;
    return 0;
}

bool allDigits(const QString& s)
{
    if (s.isEmpty())
        return false;
    for (QChar c : s)
        if (!c.isDigit() || c.unicode() > 127)
            return false;
    return true;
}

bool isDigitAt(const QString& s, qsizetype pos)
{
    return pos >= 0 && pos < s.size() && s[pos] >= QLatin1Char('0') && s[pos] <= QLatin1Char('9');
}

// The next word from `pos` on (blanks skipped); `pos` ends after it.
QString nextWord(const QString& line, qsizetype& pos)
{
    while (pos < line.size() && line[pos] == QLatin1Char(' '))
        ++pos;
    const qsizetype start = pos;
    while (pos < line.size() && line[pos] != QLatin1Char(' '))
        ++pos;
    return line.mid(start, pos - start);
}

bool isTimeWord(const QString& w)
{
    return w.size() == 5 && w[2] == QLatin1Char(':') && allDigits(w.left(2)) && allDigits(w.mid(3));
}

// The blank in front of the real month column: the leftmost place where a
// size, a month name, a day and a time or year follow each other. A name
// that holds a month name between blanks (or an owner or group that looks
// like one) does not move the column. Falls back to FindMonthColumn.
int findDateColumn(const QString& line)
{
    for (qsizetype i = 1; i + 4 < line.size(); ++i) {
        if (line[i] != QLatin1Char(' ') || line[i + 4] != QLatin1Char(' ') || !isDigitAt(line, i - 1)
            || monthNumberAt(line, i + 1) == 0)
            continue;
        qsizetype pos = i + 4;
        const QString day = nextWord(line, pos);
        const QString last = nextWord(line, pos);
        if (day.size() <= 2 && allDigits(day) && (isTimeWord(last) || (last.size() == 4 && allDigits(last))))
            return int(i);
    }
    return FindMonthColumn(line);
}

QString groupedSize(const QString& word)
{
    bool ok = false;
    const qint64 n = word.toLongLong(&ok);
    return german::thousands(ok ? n : 0);
}

// "mm-dd-yy hh:mmAM" (or a four-digit year, or a 24-hour time) of a DOS
// listing as "dd.mm.yyyy-hh:nn"; empty when it cannot be read. Two-digit
// years fall into the 100 years from 50 years before `today`.
QString readDosDate(const QString& date, const QString& time, const QDate& today)
{
    const QStringList parts = date.split(QLatin1Char('-'));
    if (parts.size() != 3 || !allDigits(parts[0]) || !allDigits(parts[1]) || !allDigits(parts[2]))
        return {};
    int year = parts[2].toInt();
    if (parts[2].size() <= 2) {
        const int base = today.year() - 50;
        year += base / 100 * 100;
        if (year < base)
            year += 100;
    } else if (parts[2].size() != 4) {
        return {};
    }
    const QDate d(year, parts[0].toInt(), parts[1].toInt());
    if (!d.isValid())
        return {};

    QString t = time.toUpper();
    int addHours = -1; // -1: 24-hour time
    if (t.endsWith(QLatin1String("AM")) || t.endsWith(QLatin1String("PM"))) {
        addHours = t.endsWith(QLatin1String("PM")) ? 12 : 0;
        t.chop(2);
    }
    const qsizetype colon = t.indexOf(QLatin1Char(':'));
    if (colon < 1 || !allDigits(t.left(colon)) || t.size() - colon - 1 != 2 || !allDigits(t.mid(colon + 1)))
        return {};
    int hour = t.left(colon).toInt();
    const int minute = t.mid(colon + 1).toInt();
    if (addHours >= 0) {
        if (hour < 1 || hour > 12)
            return {};
        hour = hour % 12 + addHours;
    }
    if (hour > 23 || minute > 59)
        return {};
    return QString::asprintf("%02d.%02d.%04d-%02d:%02d", d.day(), d.month(), d.year(), hour, minute);
}

bool parseUnix(TftpDirRec& rec, const QDate& today, int previousYear)
{
    const QString& line = rec.Line;
    rec.DateColumn = findDateColumn(line);
    qsizetype sizeStart = rec.DateColumn;
    while (sizeStart > 0 && isDigitAt(line, sizeStart - 1))
        --sizeStart;
    if (sizeStart <= 10)
        return false;

    qsizetype pos = sizeStart;
    QString words[4];
    for (QString& w : words) {
        w = nextWord(line, pos);
        if (w.isEmpty())
            return false;
    }

    rec.Size = words[0].size() <= 3 ? words[0] : groupedSize(words[0]);
    rec.Month = MonthToNumberText(words[1]);
    const QString dayText = (words[2].size() == 1 ? QLatin1String("0") + words[2] : words[2]) + QLatin1Char('.');
    rec.Date = dayText + rec.Month;
    const QString key = rec.Month + dayText;
    if (words[3].size() == 5) {
        const QString todayKey = today.toString(QStringLiteral("MM.dd."));
        const QString year = key.compare(todayKey, Qt::CaseInsensitive) <= 0 ? rec.Year : QString::number(previousYear);
        rec.Date += year + QLatin1Char('-') + words[3];
    } else {
        rec.Date += words[3] + QLatin1String("-00:00");
    }

    rec.NameColumn = int(pos < line.size() ? pos + 1 : line.size());
    rec.Name = line.mid(rec.NameColumn);
    const QChar type = line[0];
    rec.IsLink = type == QLatin1Char('l') || type == QLatin1Char('L');
    if (rec.IsLink) {
        // "name -> target": the entry's name is the part in front of the
        // arrow. A name may hold an arrow of its own; a link's size is the
        // length of its target in bytes, so the arrow whose rest has that
        // length ends the name, and only where none has, the first does.
        const QLatin1String separator(" -> ");
        const qint64 targetLength = words[0].toLongLong();
        qsizetype arrow = rec.Name.indexOf(separator);
        for (qsizetype at = arrow; at >= 0; at = rec.Name.indexOf(separator, at + 1))
            if (QStringView(rec.Name).mid(at + separator.size()).toUtf8().size() == targetLength) {
                arrow = at;
                break;
            }
        if (arrow >= 0)
            rec.Name.truncate(arrow);
    }
    rec.IsEntry = IsSafeListingName(rec.Name);
    rec.Rights = line.mid(1, 3) + QLatin1Char(' ') + line.mid(4, 3) + QLatin1Char(' ') + line.mid(7, 3);

    if (type == QLatin1Char('d') || type == QLatin1Char('D'))
        return true;
    if (rec.IsLink)
        return rec.Size == QLatin1String("0");
    return false;
}

bool parseDos(TftpDirRec& rec, const QDate& today)
{
    const QString& line = rec.Line;
    rec.Rights = QStringLiteral(".");
    rec.Name = line.mid(39, 255);
    const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString third = words.value(2);
    bool folder = false;
    if (third == QLatin1String("<DIR>")) {
        rec.Size = QStringLiteral("0");
        folder = true;
    } else {
        rec.Size = groupedSize(third);
    }
    const QString date = readDosDate(words.value(0), words.value(1), today);
    if (!date.isEmpty())
        rec.Date = date;
    rec.IsEntry = IsSafeListingName(rec.Name);
    return folder;
}

} // namespace

bool IsSafeListingName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (QChar c : name)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char('\r') || c == QLatin1Char('\n')
            || c.unicode() == 0)
            return false;
    return true;
}

qint64 ListedByteCount(const QString& sizeText)
{
    static const QRegularExpression count(QStringLiteral("^(\\d+|\\d{1,3}(\\.\\d{3})+)$"));
    const QString text = sizeText.trimmed();
    if (!count.match(text).hasMatch())
        return -1;
    bool ok = false;
    const qint64 n = QString(text).remove(QLatin1Char('.')).toLongLong(&ok);
    return ok ? n : -1;
}

QString MonthToNumberText(const QString& name)
{
    const int m = monthNumberAt(name, 0);
    return QString::asprintf("%02d.", m == 0 ? 13 : m);
}

int FindMonthColumn(const QString& line)
{
    for (const char16_t* m : kMonths) {
        for (qsizetype i = 0; i + 4 < line.size(); ++i)
            if (line[i] == QLatin1Char(' ') && line[i + 4] == QLatin1Char(' ') && monthAt(line, i + 1, m))
                return int(i);
    }
    return 0;
}

bool ParseFtpDirLine(TftpDirRec& rec)
{
    return ParseFtpDirLine(rec, QDate::currentDate());
}

bool ParseFtpDirLine(TftpDirRec& rec, const QDate& today)
{
    rec.Name.clear();
    rec.Year = QString::number(today.year());
    rec.IsEntry = false;
    rec.IsLink = false;

    bool result = false;
    const QChar first = rec.Line.isEmpty() ? QChar() : rec.Line[0];
    if (QStringLiteral("-dDfFlL").contains(first) && !first.isNull())
        result = parseUnix(rec, today, today.year() - 1);
    else if (isDigitAt(rec.Line, 0))
        result = parseDos(rec, today);

    return result || rec.Name == QLatin1String(".") || rec.Name == QLatin1String("..");
}

QString GetFtpDirField(const TftpDirRec& rec, int index)
{
    switch (index) {
    case 0: return rec.Line;
    case 1: return rec.Name;
    case 2: return rec.Date;
    case 3: return rec.Size;
    case 4: return rec.Rights;
    case 5: return rec.Year;
    case 6: return rec.Month;
    default: return {};
    }
}

void SetFtpDirField(TftpDirRec& rec, int index, const QString& value)
{
    switch (index) {
    case 0: rec.Line = value; break;
    case 1: rec.Name = value; break;
    case 2: rec.Date = value; break;
    case 3: rec.Size = value; break;
    case 4: rec.Rights = value; break;
    case 5: rec.Year = value; break;
    case 6: rec.Month = value; break;
    default: break;
    }
}
