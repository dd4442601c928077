// Numbers and texts of a file-list entry.

#include "projects/FileListEntry.h"

#include "platform/GermanFormat.h"

#include <algorithm>

namespace {

// Days from 01.01.1970 of a date of the proleptic Gregorian calendar.
qint64 daysFromCivil(qint64 y, unsigned m, unsigned d)
{
    // Counts years from March, so the leap day is the last day of a year and January and February
    // belong to the year before.
    y -= m <= 2;
    // A 400-year era has 146097 days; for negative years the subtraction makes the division round
    // down.
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // The offset makes 01.01.1970 day 0: y becomes 1969, era 4, yoe 369, doy (153*10+2)/5 = 306,
    // doe 135080, and 4*146097 + 135080 - 719468 = 0.
    return era * 146097 + qint64(doe) - 719468;
}

// The inverse of daysFromCivil: day 0 gives z 719468, era 4, doe 135080, yoe 369, doy 306, mp 10,
// and so 1970, 1, 1.
void civilFromDays(qint64 z, int& y, int& m, int& d)
{
    z += 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = int(doy - (153 * mp + 2) / 5 + 1);
    // mp counts months from March, so mp 10 and 11 are January and February, which belong to the
    // next year; hence the +1 below.
    m = int(mp < 10 ? mp + 3 : mp - 9);
    y = int(qint64(yoe) + era * 400 + (m <= 2));
}

// Writes value right-aligned and zero-padded into exactly width characters, then moves out past
// them; higher digits are dropped (12345 with width 4 gives 2345).
void putDigits(char16_t*& out, int value, int width)
{
    for (int i = width - 1; i >= 0; --i) {
        out[i] = char16_t(u'0' + value % 10);
        value /= 10;
    }
    out += width;
}

// The number of the digits text[from, from + n); -1 when one is not a digit.
int digitsAt(const QString& text, int from, int n)
{
    // The caller must supply at least from + n characters; DateStampFromText checks for 19.
    int v = 0;
    for (int i = from; i < from + n; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9')
            return -1;
        v = v * 10 + (c - u'0');
    }
    return v;
}

// Subtracting this maps column texts 2 to 5 to the KeptTexts slots 0 to 3.
constexpr int kFirstKept = 2; // column texts 2 to 5 may be kept

} // namespace

DateStamp DateStampOf(int year, int month, int day, int hour, int minute, int second)
{
    // Fields are not range-checked and roll over into the next unit: day 31 of month 2 lands on 2
    // or 3 March.
    return daysFromCivil(year, unsigned(month), unsigned(day)) * 86400 + qint64(hour) * 3600 + minute * 60 + second;
}

QString DateStampText(DateStamp stamp)
{
    if (stamp == kNoDate)
        return {};
    // Rounds down for stamps before 1970: stamp -1 gives days 0 and rest -1, corrected to day -1
    // and rest 86399, which is 31.12.1969-23:59:59.
    qint64 days = stamp / 86400;
    qint64 rest = stamp % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    int y = 0, m = 0, d = 0;
    civilFromDays(days, y, m, d);
    // Years that do not fit four digits give the empty text, the same as kNoDate.
    if (y < 0 || y > 9999)
        return {};
    QString text(19, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    putDigits(out, d, 2);
    *out++ = u'.';
    putDigits(out, m, 2);
    *out++ = u'.';
    putDigits(out, y, 4);
    *out++ = u'-';
    putDigits(out, int(rest / 3600), 2);
    *out++ = u':';
    putDigits(out, int(rest / 60 % 60), 2);
    *out++ = u':';
    putDigits(out, int(rest % 60), 2);
    return text;
}

DateStamp DateStampFromText(const QString& text, bool* exact)
{
    // Only the empty text is an exact kNoDate. A short or malformed text also reads as kNoDate but
    // is not exact, so the caller keeps it.
    if (exact)
        *exact = text.isEmpty();
    if (text.size() < 19)
        return kNoDate;
    // Only the digit fields are read. The separators at 2, 5, 10, 13 and 16 are caught by the
    // round trip below.
    const int d = digitsAt(text, 0, 2), m = digitsAt(text, 3, 2), y = digitsAt(text, 6, 4);
    const int h = digitsAt(text, 11, 2), n = digitsAt(text, 14, 2), s = digitsAt(text, 17, 2);
    if (d < 1 || d > 31 || m < 1 || m > 12 || y < 0 || h < 0 || h > 23 || n < 0 || n > 59 || s < 0 || s > 59)
        return kNoDate;
    const DateStamp stamp = DateStampOf(y, m, d, h, n, s);
    // Exact only when the text comes back character for character, so other separators, characters
    // after position 19 and rolled-over dates such as 31.02.2023 (read as 03.03.2023) are not
    // exact.
    if (exact)
        *exact = DateStampText(stamp) == text;
    return stamp;
}

QString FileSizeText(qint64 size)
{
    if (size < 0)
        return german::thousands(size);
    // Built from the end: 1234567 gives 7, 6, 5, then a dot before every fourth digit, ending as
    // 1.234.567. The do-while makes zero give 0.
    char16_t buffer[32];
    char16_t* end = buffer + 32;
    char16_t* p = end;
    int digits = 0;
    quint64 v = quint64(size);
    do {
        if (digits > 0 && digits % 3 == 0)
            *--p = u'.';
        *--p = char16_t(u'0' + v % 10);
        v /= 10;
        ++digits;
    } while (v);
    return QString(reinterpret_cast<const QChar*>(p), end - p);
}

void FileListEntry::setSize(qint64 size)
{
    Size = size;
    keepText(2, nullptr);
}

void FileListEntry::setScanDate(DateStamp stamp)
{
    ScanDate = stamp;
    keepText(3, nullptr);
}

void FileListEntry::setSentDate(DateStamp stamp)
{
    SentDate = stamp;
    keepText(4, nullptr);
}

void FileListEntry::setTransferTime(DateStamp stamp)
{
    TransferTime = stamp;
    keepText(5, nullptr);
}

QString FileListEntry::columnText(int index) const
{
    // A kept text wins over the number, so the list is shown and written back as it was read.
    if (index >= kFirstKept && index <= 5 && kept_ && kept_->kept[index - kFirstKept])
        return kept_->text[index - kFirstKept];
    switch (index) {
    case 0: return StatusText;
    case 2: return FileSizeText(Size);
    case 3: return DateStampText(ScanDate);
    case 4: return DateStampText(SentDate);
    case 5: return DateStampText(TransferTime);
    default: return {};
    }
}

void FileListEntry::setColumnText(int index, const QString& text)
{
    bool exact = true;
    switch (index) {
    case 0:
        StatusText = text;
        return;
    case 2: {
        qint64 value = 0;
        // Takes only ASCII digits and skips all else, so 1.234 and 1,234 both give 1234; only
        // 1,234 differs from FileSizeText and is kept.
        for (const QChar c : text)
            if (c.isDigit() && c.unicode() < 128) {
                // Stops before passing the qint64 maximum; the size keeps the digits read so far
                // and the text is kept.
                if (value > (std::numeric_limits<qint64>::max() - 9) / 10) {
                    exact = false;
                    break;
                }
                value = value * 10 + (c.unicode() - '0');
            }
        Size = value;
        // An empty text gives size 0, whose text is 0, so the empty text is kept.
        exact = exact && FileSizeText(value) == text;
        break;
    }
    case 3: ScanDate = DateStampFromText(text, &exact); break;
    case 4: SentDate = DateStampFromText(text, &exact); break;
    case 5: TransferTime = DateStampFromText(text, &exact); break;
    default: return;
    }
    // Index is 2 to 5 here, because the other cases have returned.
    keepText(index, exact ? nullptr : &text);
}

void FileListEntry::keepText(int index, const QString* text)
{
    const int k = index - kFirstKept;
    // With nothing to drop and nothing to keep, it returns without copying.
    if (!text && !(kept_ && kept_->kept[k]))
        return;
    // The block is shared by copies of the entry and is const, so a change builds a new block
    // instead of writing into it.
    auto next = kept_ ? std::make_shared<KeptTexts>(*kept_) : std::make_shared<KeptTexts>();
    next->kept[k] = text != nullptr;
    next->text[k] = text ? *text : QString();
    // With no slot kept the pointer goes back to null, so such entries compare through the fast
    // path of operator==.
    if (std::none_of(std::begin(next->kept), std::end(next->kept), [](bool b) { return b; }))
        kept_.reset();
    else
        kept_ = std::move(next);
}

bool FileListEntry::operator==(const FileListEntry& other) const
{
    if (Caption != other.Caption || StatusText != other.StatusText || State != other.State || Data != other.Data)
        return false;
    if (kept_ == other.kept_)
        return Size == other.Size && ScanDate == other.ScanDate && SentDate == other.SentDate
               && TransferTime == other.TransferTime;
    // Different blocks: the visible texts decide, whatever numbers lie behind kept texts.
    for (int i = kFirstKept; i <= 5; ++i)
        if (columnText(i) != other.columnText(i))
            return false;
    return true;
}
