/*
 * Reads and writes key=value lines kept in a QStringList, and converts that list to and from text.
 * Every accessor goes through FindSettingLine, which compares the part before the first '='
 * without case and returns the first match, so later duplicates of a key are neither read nor
 * changed. Readers trim or parse the raw value after that '=' and fall back on a default. Writers
 * replace the value in place or append a new line at the end.
 */
#include "projects/SettingsList.h"

#include "projects/GeneralTools.h"

namespace {

// The stored value of the first line with the key; false when no line has it.
bool rawValue(const SettingsList& list, const QString& key, QString& value)
{
    const qsizetype i = FindSettingLine(list, key);
    if (i < 0)
        return false;
    const QString& line = list[i];
    // FindSettingLine returns only lines holding an '=', so the value is everything after the
    // first one: "url=a=b" gives "a=b".
    value = line.mid(line.indexOf(QLatin1Char('=')) + 1);
    return true;
}

bool isTrimmed(QChar c)
{
    // Space and every code unit below it count as blanks; Unicode spaces above 32 are kept.
    return c.unicode() <= 32;
}

// Sets the value of the first line with the key, appending "key=" first when
// no line has it; the stored spelling of the key is kept.
void setValue(SettingsList& list, const QString& key, const QString& value)
{
    qsizetype i = FindSettingLine(list, key);
    if (i < 0) {
        list.append(key + QLatin1Char('='));
        i = list.size() - 1;
    }
    // The key part is kept as stored: writing "port" over "Port=21" gives "Port=" followed by the
    // new value.
    const QString stored = list[i].left(list[i].indexOf(QLatin1Char('=')));
    list[i] = stored + QLatin1Char('=') + value;
}

} // namespace

qsizetype FindSettingLine(const SettingsList& list, const QString& key)
{
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QString& line = list[i];
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        // The key is compared untrimmed, so " port=21" does not match "port".
        if (QStringView(line).left(eq).compare(key, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QString ReadSettingStr(const SettingsList& list, const QString& key, const QString& def)
{
    QString v;
    if (!rawValue(list, key, v))
        return def;
    const QString trimmed = TrimSetting(v);
    // A value made only of blanks reads like a missing key.
    return trimmed.isEmpty() ? def : trimmed;
}

QString TrimSetting(const QString& v)
{
    qsizetype b = 0, e = v.size();
    while (b < e && isTrimmed(v[b]))
        ++b;
    while (e > b && isTrimmed(v[e - 1]))
        --e;
    return v.mid(b, e - b);
}

bool ReadSettingBool(const SettingsList& list, const QString& key, bool def)
{
    QString v;
    // The value is compared untrimmed after ASCII lowering: "TRUE" and "1" give true, an empty
    // value gives the default, and any other text, " true" included, gives false.
    if (!rawValue(list, key, v) || v.isEmpty())
        return def;
    QString lower = v;
    for (QChar& c : lower)
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + 32);
    return lower == QLatin1String("true") || lower == QLatin1String("1");
}

int ReadSettingInt(const SettingsList& list, const QString& key, int def)
{
    QString v;
    if (!rawValue(list, key, v))
        return def;
    return StrToIntDef(v, def);
}

void WriteSettingStr(SettingsList& list, const QString& key, const QString& text)
{
    // Empty text removes the first line with the key rather than storing "key=".
    if (text.isEmpty()) {
        const qsizetype i = FindSettingLine(list, key);
        if (i >= 0)
            list.removeAt(i);
        return;
    }
    setValue(list, key, text);
}

void WriteSettingInt(SettingsList& list, const QString& key, int value)
{
    setValue(list, key, QString::number(value));
}

void WriteSettingBool(SettingsList& list, const QString& key, bool value)
{
    setValue(list, key, value ? QStringLiteral("true") : QStringLiteral("false"));
}

SettingsList SettingsFromText(const QString& text)
{
    SettingsList out;
    const qsizetype nul = text.indexOf(QChar(0));
    const QStringView t = nul >= 0 ? QStringView(text).left(nul) : QStringView(text);
    qsizetype start = 0;
    for (qsizetype i = 0; i < t.size(); ++i) {
        if (t[i] == QLatin1Char('\r') || t[i] == QLatin1Char('\n')) {
            out.append(t.mid(start, i - start).toString());
            // A CR LF pair ends one line: "a\r\nb" gives a and b, while "a\r\rb" gives a, an empty
            // line and b.
            if (t[i] == QLatin1Char('\r') && i + 1 < t.size() && t[i + 1] == QLatin1Char('\n'))
                ++i;
            start = i + 1;
        }
    }
    // A last line without an ending is kept; a text ending in a line break adds no empty line
    // after it.
    if (start < t.size())
        out.append(t.mid(start).toString());
    return out;
}

QString SettingsToText(const SettingsList& list)
{
    QString out;
    for (const QString& line : list)
        out += line + QLatin1String("\r\n");
    return out;
}
