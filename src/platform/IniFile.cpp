/*
 * Keeps a settings file in memory as ordered sections of ordered lines, decoded from Windows-1252
 * on load and encoded back on write. Sections and keys are matched case-insensitively, the first
 * match wins, and lines without a key are kept so that text() writes them back. A file that is
 * present but unreadable sets refused_ in load, and write then refuses. Values change only in
 * memory until updateFile or updateFileIfChanged writes them through WriteFileSafely or
 * WriteFileIfChanged.
 */
#include "platform/IniFile.h"

#include "platform/Cp1252.h"
#include "platform/RegularFile.h"
#include "platform/SafeFile.h"

#include <QFile>

namespace {

bool sameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

IniFile::IniFile(QString path)
    : path_(std::move(path))
{
}

bool IniFile::load()
{
    const OwnFile file = ReadOwnFile(path_);
    // A missing file is usable and simply starts empty.
    refused_ = !file.usable();
    if (refused_) {
        error_ = file.problem;
        return false;
    }
    if (file.state == OwnFile::Missing)
        sections_.clear();
    else
        setText(cp1252::decode(file.bytes));
    return true;
}

void IniFile::setText(const QString& text)
{
    sections_.clear();
    QString t = text;
    // CRLF is replaced first, so that it does not become two line breaks when lone CRs are
    // replaced next.
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QStringList lines = t.split(QLatin1Char('\n'));
    Section* current = nullptr;
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty())
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            // A repeated section name joins the existing section through sectionFor.
            current = &sectionFor(line.mid(1, line.size() - 2).trimmed());
            continue;
        }
        // Lines before any header go into a nameless section.
        if (!current)
            current = &sectionFor(QString());
        Line l;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // A line starting with '=' has no key, and lines starting with ';' stay keyless text even
        // when they hold '='. The value is not trimmed at its start: "a = b" gives key "a" and
        // value " b".
        if (eq > 0 && !line.startsWith(QLatin1Char(';'))) {
            l.key = line.left(eq).trimmed();
            l.value = line.mid(eq + 1);
            l.hasKey = true;
        } else {
            l.value = line;
        }
        current->lines.push_back(l);
    }
}

QString IniFile::text() const
{
    QString out;
    for (const Section& s : sections_) {
        // A nameless section gets no header only when it is first; every section is followed by a
        // blank line.
        if (!s.name.isEmpty() || &s != &sections_.front())
            out += QLatin1Char('[') + s.name + QLatin1String("]\r\n");
        for (const Line& l : s.lines)
            out += (l.hasKey ? l.key + QLatin1Char('=') + l.value : l.value) + QLatin1String("\r\n");
        out += QLatin1String("\r\n");
    }
    return out;
}

bool IniFile::updateFile()
{
    return write(false);
}

bool IniFile::updateFileIfChanged()
{
    return write(true);
}

bool IniFile::write(bool onlyWhenChanged)
{
    // A file that could not be read is never written over with what is
    // in memory (defaults).
    if (refused_)
        return false;
    QByteArray bytes;
    // The whole text is encoded first, so an unencodable character leaves the file untouched.
    if (!cp1252::encode(text(), bytes)) {
        error_ = QStringLiteral("Die Einstellungen enthalten Zeichen, die im Windows-Zeichensatz nicht darstellbar sind.");
        return false;
    }
    QString reason;
    const bool written = onlyWhenChanged ? WriteFileIfChanged(path_, bytes, &reason) : WriteFileSafely(path_, bytes, &reason);
    if (!written) {
        error_ = WriteFailedMessage(path_, reason);
        return false;
    }
    error_.clear();
    return true;
}

const IniFile::Section* IniFile::findSection(const QString& name) const
{
    for (const Section& s : sections_)
        if (sameName(s.name, name))
            return &s;
    return nullptr;
}

IniFile::Section& IniFile::sectionFor(const QString& name)
{
    for (Section& s : sections_)
        if (sameName(s.name, name))
            return s;
    // New sections are appended at the end.
    sections_.push_back(Section{name, {}});
    return sections_.back();
}

const IniFile::Line* IniFile::findLine(const Section& s, const QString& key)
{
    for (const Line& l : s.lines)
        if (l.hasKey && sameName(l.key, key))
            return &l;
    return nullptr;
}

bool IniFile::sectionExists(const QString& section) const
{
    return findSection(section) != nullptr;
}

bool IniFile::valueExists(const QString& section, const QString& key) const
{
    const Section* s = findSection(section);
    return s && findLine(*s, key);
}

QStringList IniFile::sections() const
{
    QStringList out;
    for (const Section& s : sections_)
        if (!s.name.isEmpty())
            out << s.name;
    return out;
}

QStringList IniFile::readSection(const QString& section) const
{
    QStringList out;
    if (const Section* s = findSection(section))
        for (const Line& l : s->lines)
            if (l.hasKey)
                out << l.key;
    return out;
}

QStringList IniFile::readSectionValues(const QString& section) const
{
    QStringList out;
    if (const Section* s = findSection(section))
        for (const Line& l : s->lines)
            if (l.hasKey)
                out << l.key + QLatin1Char('=') + l.value;
    return out;
}

QString IniFile::readString(const QString& section, const QString& key, const QString& def) const
{
    const Section* s = findSection(section);
    const Line* l = s ? findLine(*s, key) : nullptr;
    return l ? l->value : def;
}

int IniFile::readInteger(const QString& section, const QString& key, int def) const
{
    bool ok = false;
    // Text that is not a number gives the default.
    const int v = readString(section, key).trimmed().toInt(&ok);
    return ok ? v : def;
}

bool IniFile::readBool(const QString& section, const QString& key, bool def) const
{
    // A missing or empty value gives the default; anything other than "true" or "1", in any case,
    // gives false, so "yes" gives false.
    const QString v = readString(section, key).toLower();
    if (v.isEmpty())
        return def;
    return v == QLatin1String("true") || v == QLatin1String("1");
}

bool IniFile::writeString(const QString& section, const QString& key, const QString& value)
{
    // Section, key and value are all checked, and nothing changes when one fails.
    if (!cp1252::canEncode(value) || !cp1252::canEncode(key) || !cp1252::canEncode(section)) {
        error_ = cp1252::unencodableMessage(QStringLiteral("Der Wert von \"%1\"").arg(key), value);
        return false;
    }
    QString v = value;
    // Line breaks become spaces, so that the value stays on its line.
    v.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    Section& s = sectionFor(section);
    for (Line& l : s.lines) {
        if (l.hasKey && sameName(l.key, key)) {
            l.value = v;
            return true;
        }
    }
    // New keys are appended at the end of their section.
    s.lines.push_back(Line{key, v, true});
    return true;
}

void IniFile::writeInteger(const QString& section, const QString& key, int value)
{
    writeString(section, key, QString::number(value));
}

void IniFile::writeBool(const QString& section, const QString& key, bool value)
{
    // readBool reads these back through toLower.
    writeString(section, key, value ? QStringLiteral("True") : QStringLiteral("False"));
}

void IniFile::deleteKey(const QString& section, const QString& key)
{
    for (Section& s : sections_) {
        if (!sameName(s.name, section))
            continue;
        for (auto it = s.lines.begin(); it != s.lines.end(); ++it) {
            if (it->hasKey && sameName(it->key, key)) {
                // Only the first matching line is removed.
                s.lines.erase(it);
                return;
            }
        }
    }
}

void IniFile::eraseSection(const QString& section)
{
    for (auto it = sections_.begin(); it != sections_.end(); ++it) {
        if (sameName(it->name, section)) {
            // Removes the whole section, its keyless lines included.
            sections_.erase(it);
            return;
        }
    }
}
