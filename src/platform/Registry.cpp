/*
 * Keeps an in-memory copy of a text file in regedit format holding keys and values under
 * HKEY_CURRENT_USER, and answers reads and writes from it. Each public call first runs refresh(),
 * which re-parses the file only when its time stamp or size changed or an earlier read was
 * refused. Each change then rewrites the whole file through save(). Keys sit in a vector in file
 * order, with a hash from case-folded path to vector index beside it, and each value keeps its
 * data text exactly as the file had it. parse() serves both loading and importFile(), which parses
 * strictly and merges only below a given key.
 */
#include "platform/Registry.h"

#include "platform/RegularFile.h"
#include "platform/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>

#include <algorithm>

namespace {

// Stored key paths leave this prefix out; exportText() puts it back on every section header, and
// parse() skips sections that do not start with it.
const QString kRoot = QStringLiteral("HKEY_CURRENT_USER");
const QString kHeader5 = QStringLiteral("Windows Registry Editor Version 5.00");
const QString kHeader4 = QStringLiteral("REGEDIT4");

// Key paths and value names match without regard to case, so "Foo" and "foo" name the same value.
bool same(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QString escape(const QString& s)
{
    QString out = s;
    // Backslashes are doubled first so that the backslashes added for quotes and line breaks are
    // not doubled again; readQuoted() reverses this, e.g. a"b is written as a\"b.
    out.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    out.replace(QLatin1Char('"'), QLatin1String("\\\""));
    out.replace(QLatin1Char('\r'), QLatin1String("\\r"));
    out.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return out;
}

// Reads a quoted text starting at s[pos] == '"'; pos ends behind the closing quote.
bool readQuoted(const QString& s, qsizetype& pos, QString& out)
{
    out.clear();
    if (pos >= s.size() || s[pos] != QLatin1Char('"'))
        return false;
    for (++pos; pos < s.size(); ++pos) {
        const QChar c = s[pos];
        if (c == QLatin1Char('\\') && pos + 1 < s.size()) {
            // An escape takes the next character: r and n become CR and LF, anything else (a
            // quote, a backslash) stands for itself.
            const QChar n = s[++pos];
            out += n == QLatin1Char('r') ? QChar('\r') : n == QLatin1Char('n') ? QChar('\n') : n;
        } else if (c == QLatin1Char('"')) {
            ++pos;
            return true;
        } else {
            out += c;
        }
    }
    // Reaching the end without a closing quote fails, with pos left at s.size().
    return false;
}

// A value's data as the format has it: a quoted text with nothing behind,
// dword:<8 hex digits>, hex:/hex(n): with comma-separated bytes, or "-".
bool isValueData(const QString& raw)
{
    // "-" is the deletion marker that parse() turns into removing the value.
    if (raw == QLatin1String("-"))
        return true;
    if (raw.startsWith(QLatin1Char('"'))) {
        qsizetype pos = 0;
        QString text;
        // The quoted text must end the data: for "a"x, pos stops at 3 while the size is 4, so it
        // fails.
        return readQuoted(raw, pos, text) && pos == raw.size();
    }
    const auto isHex = [](QChar c) { return c.isDigit() || (c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f')); };
    if (raw.startsWith(QLatin1String("dword:"), Qt::CaseInsensitive)) {
        const QStringView digits = QStringView(raw).mid(6);
        // Exactly eight digits: dword:0000001f passes, dword:1f fails.
        return digits.size() == 8 && std::all_of(digits.begin(), digits.end(), isHex);
    }
    if (!raw.startsWith(QLatin1String("hex"), Qt::CaseInsensitive))
        return false;
    const qsizetype colon = raw.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return false;
    // kind is the text between "hex" and the colon: empty for hex:, "(2)" for hex(2):. When
    // present, it must be at least one hex digit in parentheses.
    const QStringView kind = QStringView(raw).mid(3, colon - 3);
    if (!kind.isEmpty()) {
        if (kind.size() < 3 || kind.front() != QLatin1Char('(') || kind.back() != QLatin1Char(')'))
            return false;
        const QStringView n = kind.mid(1, kind.size() - 2);
        if (!std::all_of(n.begin(), n.end(), isHex))
            return false;
    }
    const QStringView bytes = QStringView(raw).mid(colon + 1);
    // "hex:" with no bytes is a valid empty value.
    if (bytes.isEmpty())
        return true;
    // After trimming blanks, each piece must be two hex digits, so a trailing comma leaves an
    // empty piece and fails.
    for (QStringView b : bytes.split(QLatin1Char(','))) {
        b = b.trimmed();
        if (b.size() != 2 || !isHex(b[0]) || !isHex(b[1]))
            return false;
    }
    return true;
}

// A value line whose hex data goes on in the next line ("hex:01,02,\").
bool continuesHex(const QString& line)
{
    // Only a name (@ or quoted) directly followed by "=" and hex data qualifies; a text value
    // whose line ends in a backslash is never joined to the next line.
    if (!line.endsWith(QLatin1Char('\\')))
        return false;
    qsizetype pos = 0;
    QString name;
    if (line.startsWith(QLatin1Char('@')))
        pos = 1;
    else if (!readQuoted(line, pos, name))
        return false;
    if (pos >= line.size() || line[pos] != QLatin1Char('='))
        return false;
    return QStringView(line).mid(pos + 1).trimmed().startsWith(QLatin1String("hex"), Qt::CaseInsensitive);
}

// A line that carries on hex bytes: digits, commas, blanks and the final "\".
bool isHexContinuation(const QString& line)
{
    const QString t = line.trimmed();
    return !t.isEmpty() && std::all_of(t.begin(), t.end(), [](QChar c) {
        return c.isDigit() || (c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f'))
               || c == QLatin1Char(',') || c == QLatin1Char(' ') || c == QLatin1Char('\\');
    });
}

} // namespace

Registry::Registry(QString filePath)
    : path_(std::move(filePath))
{
}

// An unset or empty XDG_CONFIG_HOME falls back to ~/.config.
QString Registry::defaultFilePath()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/FTPFennoxer/registry.reg");
}

Registry& Registry::currentUser()
{
    // One shared instance, built on the first call and kept until the program ends.
    static Registry reg(defaultFilePath());
    return reg;
}

QString Registry::normalise(const QString& key)
{
    QString k = key;
    k.replace(QLatin1Char('/'), QLatin1Char('\\'));
    qsizetype from = 0;
    qsizetype to = k.size();
    while (from < to && k[from] == QLatin1Char('\\'))
        ++from;
    while (to > from && k[to - 1] == QLatin1Char('\\'))
        --to;
    k = k.mid(from, to - from);
    if (same(k.left(kRoot.size()), kRoot) && (k.size() == kRoot.size() || k[kRoot.size()] == QLatin1Char('\\')))
        k = k.mid(kRoot.size() + 1);
    if (same(k.left(5), QStringLiteral("HKCU\\")))
        k = k.mid(5);
    return k;
}

bool Registry::isBelow(const QString& path, const QString& root)
{
    if (root.isEmpty())
        return true;
    // A prefix counts only up to a backslash, so "Software\Xy" is not below "Software\X". An empty
    // root covers every path.
    return same(path, root) || (path.size() > root.size() && same(path.left(root.size()), root) && path[root.size()] == QLatin1Char('\\'));
}

void Registry::refresh()
{
    // A vanished file drops the loaded keys only if something had been loaded (loadedSize_ -1
    // means nothing was), and it clears any refusal.
    const auto missing = [this] {
        if (loadedSize_ != -1) {
            keys_.clear();
            index_.clear();
        }
        loadedSize_ = -1;
        refused_.clear();
    };
    const QFileInfo fi(path_);
    // A dangling symbolic link still goes on to ReadOwnFile, which decides whether it is missing
    // or refused.
    if (!fi.exists() && !fi.isSymLink())
        return missing();
    const QDateTime stamp = fi.lastModified();
    // The re-read is skipped only when nothing is refused and the stamp, size and regular-file
    // state all match what was loaded or saved last.
    if (refused_.isEmpty() && stamp == loadedStamp_ && fi.size() == loadedSize_ && fi.isFile())
        return;
    const OwnFile file = ReadOwnFile(path_);
    if (file.state == OwnFile::Missing)
        return missing();
    if (!file.usable()) {
        // Not read, and never written over: what was read before stays.
        refused_ = file.problem;
        error_ = file.problem;
        return;
    }
    refused_.clear();
    std::vector<Key> keys;
    std::vector<QString> deleted;
    QString err;
    // On a parse failure the keys read before stay, and the stamp is not recorded, so every later
    // call parses the file again.
    if (parse(QString::fromUtf8(file.bytes), keys, deleted, err)) {
        keys_ = std::move(keys);
        reindex();
        loadedStamp_ = stamp;
        loadedSize_ = fi.size();
    } else {
        error_ = err;
    }
}

QString Registry::fileProblem()
{
    refresh();
    return refused_;
}

bool Registry::save()
{
    // While the file is refused it is never written over, so keys it may hold are not lost.
    if (!refused_.isEmpty()) {
        error_ = refused_;
        return false;
    }
    QDir().mkpath(QFileInfo(path_).absolutePath());
    // An empty key exports the whole tree.
    const QByteArray bytes = exportText(QString()).toUtf8();
    QString reason;
    if (!WriteFileIfChanged(path_, bytes, &reason)) {
        error_ = WriteFailedMessage(path_, reason);
        return false;
    }
    const QFileInfo fi(path_);
    // The stamp and size of the written file are recorded so that the next refresh() does not
    // re-read its own output.
    loadedStamp_ = fi.lastModified();
    loadedSize_ = fi.size();
    return true;
}

Registry::Key* Registry::findKey(const QString& path)
{
    // The pointer points into keys_ and becomes invalid once keys_ grows or is erased from.
    const auto found = index_.constFind(path.toCaseFolded());
    return found == index_.cend() ? nullptr : &keys_[*found];
}

// Must follow every erase from keys_, since the stored indices shift.
void Registry::reindex()
{
    index_.clear();
    index_.reserve(qsizetype(keys_.size()));
    for (size_t n = 0; n < keys_.size(); ++n)
        index_.insert(keys_[n].path.toCaseFolded(), n);
}

Registry::Key& Registry::keyFor(const QString& path)
{
    if (Key* k = findKey(path))
        return *k;
    // Parents exist implicitly in the file format; create them so that
    // subKeys() finds them.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('\\'));
    if (slash > 0)
        keyFor(path.left(slash));
    // The parents were pushed first, so a new "A\B\C" in an empty tree adds "A", "A\B", "A\B\C" in
    // that order, and exportText() writes parents before children.
    index_.insert(path.toCaseFolded(), keys_.size());
    keys_.push_back(Key{path, {}});
    return keys_.back();
}

bool Registry::keyExists(const QString& key)
{
    refresh();
    return findKey(normalise(key)) != nullptr;
}

bool Registry::createKey(const QString& key)
{
    refresh();
    keyFor(normalise(key));
    return save();
}

bool Registry::deleteKey(const QString& key)
{
    refresh();
    const QString k = normalise(key);
    const auto before = keys_.size();
    // Removes the key and everything below it; an empty or root key removes everything. When
    // nothing matched, it succeeds without saving.
    std::erase_if(keys_, [&](const Key& x) { return isBelow(x.path, k); });
    if (keys_.size() == before)
        return true;
    reindex();
    return save();
}

QStringList Registry::subKeys(const QString& key)
{
    refresh();
    const QString k = normalise(key);
    QStringList out;
    for (const Key& x : keys_) {
        // Only keys one level below are listed (rest holds no backslash); keys deeper down that
        // have no key of their own on the level between do not appear.
        if (x.path.size() > k.size() && isBelow(x.path, k)) {
            const QString rest = k.isEmpty() ? x.path : x.path.mid(k.size() + 1);
            if (!rest.contains(QLatin1Char('\\')))
                out << rest;
        }
    }
    return out;
}

QStringList Registry::valueNames(const QString& key)
{
    refresh();
    QStringList out;
    if (Key* k = findKey(normalise(key)))
        for (const Value& v : k->values)
            out << v.name;
    return out;
}

bool Registry::valueExists(const QString& key, const QString& name)
{
    // Compares without case, like the lookups in readString().
    return valueNames(key).contains(name, Qt::CaseInsensitive);
}

QString Registry::readString(const QString& key, const QString& name, const QString& def)
{
    refresh();
    Key* k = findKey(normalise(key));
    if (!k)
        return def;
    for (const Value& v : k->values) {
        if (!same(v.name, name))
            continue;
        qsizetype pos = 0;
        QString out;
        // The first value of that name decides: dword or hex data gives def, as does a missing key
        // or name.
        if (readQuoted(v.raw, pos, out))
            return out;
        return def; // not a string value
    }
    return def;
}

bool Registry::writeString(const QString& key, const QString& name, const QString& value)
{
    refresh();
    Key& k = keyFor(normalise(key));
    const QString raw = QLatin1Char('"') + escape(value) + QLatin1Char('"');
    bool found = false;
    // An existing value keeps its place in the key and only its data changes; a new one goes last.
    // A missing key is created together with its parents.
    for (Value& v : k.values) {
        if (same(v.name, name)) {
            v.raw = raw;
            found = true;
            break;
        }
    }
    if (!found)
        k.values.push_back(Value{name, raw});
    return save();
}

bool Registry::deleteValue(const QString& key, const QString& name)
{
    refresh();
    Key* k = findKey(normalise(key));
    if (!k)
        return true;
    const auto before = k->values.size();
    std::erase_if(k->values, [&](const Value& v) { return same(v.name, name); });
    // A missing key or value counts as success and writes nothing.
    return k->values.size() == before ? true : save();
}

QString Registry::exportText(const QString& key)
{
    refresh();
    const QString root = normalise(key);
    QString out = kHeader5 + QLatin1String("\r\n\r\n");
    for (const Key& k : keys_) {
        if (!isBelow(k.path, root))
            continue;
        // The root key (empty path) is written as [HKEY_CURRENT_USER]; keys come in keys_ order
        // and value data as stored, with @ for the unnamed value.
        out += QLatin1Char('[') + kRoot + (k.path.isEmpty() ? QString() : QLatin1Char('\\') + k.path) + QLatin1String("]\r\n");
        for (const Value& v : k.values)
            out += (v.name.isEmpty() ? QStringLiteral("@") : QLatin1Char('"') + escape(v.name) + QLatin1Char('"'))
                + QLatin1Char('=') + v.raw + QLatin1String("\r\n");
        out += QLatin1String("\r\n");
    }
    return out;
}

bool Registry::exportKey(const QString& key, const QString& fileName)
{
    const QByteArray bytes = exportText(key).toUtf8();
    QString reason;
    // Unlike save(), this writes to any file name and does not touch the loaded stamp.
    if (!WriteFileSafely(fileName, bytes, &reason)) {
        error_ = WriteFailedMessage(fileName, reason);
        return false;
    }
    return true;
}

// Merges into the keys passed in: it strips a byte order mark, turns CRLF into LF, joins hex
// continuation lines and requires the header as the first non-empty line. Deleted sections are
// recorded in `deleted` as well as applied.
bool Registry::parse(const QString& input, std::vector<Key>& keys, std::vector<QString>& deleted, QString& error,
                     bool strict) const
{
    QString text = input;
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    const QStringList raw = text.split(QLatin1Char('\n'));
    // Only hex values go on in the next line (a trailing backslash after a
    // byte); every other line stands alone, whatever it ends with.
    QStringList lines;
    lines.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        QString line = raw[i].trimmed();
        while (continuesHex(line) && i + 1 < raw.size() && isHexContinuation(raw[i + 1])) {
            line.chop(1);
            line += raw[++i].trimmed();
        }
        lines.append(line);
    }
    qsizetype first = 0;
    while (first < lines.size() && lines[first].isEmpty())
        ++first;
    if (first >= lines.size() || (lines[first] != kHeader5 && lines[first] != kHeader4)) {
        error = QStringLiteral("Keine Registrierungsdatei");
        return false;
    }
    // Where each key stands in `keys`, by its path without case: one look-up
    // per section, however many keys the file holds.
    QHash<QString, size_t> where;
    for (size_t n = 0; n < keys.size(); ++n)
        where.insert(keys[n].path.toCaseFolded(), n);
    const auto refuse = [&](qsizetype line, const QString& why) {
        error = QStringLiteral("Zeile %1: ").arg(line + 1) + why;
        return false;
    };
    Key* current = nullptr;
    for (qsizetype i = first + 1; i < lines.size(); ++i) {
        const QString& line = lines[i];
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            QString name = line.mid(1, line.size() - 2);
            const bool del = name.startsWith(QLatin1Char('-'));
            if (del)
                name.remove(0, 1);
            current = nullptr;
            // A section of another hive clears current, so its values are skipped as well.
            if (!same(name.left(kRoot.size()), kRoot))
                continue; // another hive: not ours
            const QString path = normalise(name);
            const QString problem = keyPathProblem(path);
            if (!problem.isEmpty()) {
                if (strict)
                    return refuse(i, problem);
                continue; // its values go with it
            }
            if (del) {
                deleted.push_back(path);
                // The erase shifts indices, so `where` is rebuilt from scratch.
                std::erase_if(keys, [&](const Key& k) { return isBelow(k.path, path); });
                where.clear();
                for (size_t n = 0; n < keys.size(); ++n)
                    where.insert(keys[n].path.toCaseFolded(), n);
                continue;
            }
            const QString folded = path.toCaseFolded();
            const auto found = where.constFind(folded);
            if (found != where.cend()) {
                // A repeated section adds its values to the key read earlier.
                current = &keys[*found];
            } else {
                where.insert(folded, keys.size());
                keys.push_back(Key{path, {}});
                current = &keys.back();
            }
            continue;
        }
        // Values before the first section, or in a skipped one, are ignored.
        if (!current)
            continue;
        QString vname;
        qsizetype pos = 0;
        if (line.startsWith(QLatin1Char('@'))) {
            pos = 1;
        } else if (!readQuoted(line, pos, vname)) {
            if (strict)
                return refuse(i, QStringLiteral("keine gültige Zeile"));
            continue; // malformed line: skipped
        }
        if (pos >= line.size() || line[pos] != QLatin1Char('=')) {
            if (strict)
                return refuse(i, QStringLiteral("keine gültige Zeile"));
            continue;
        }
        const QString raw = line.mid(pos + 1).trimmed();
        // A stored value is kept as it stands; an imported one must have a
        // form the format knows, so that it reads back as it was written.
        if (strict && !isValueData(raw))
            return refuse(i, QStringLiteral("ungültiger Wert für ") +
                                 (vname.isEmpty() ? QStringLiteral("@") : QLatin1Char('"') + vname + QLatin1Char('"')));
        // A later line for the same name replaces the earlier one, and "-" removes it without
        // adding it back.
        std::erase_if(current->values, [&](const Value& v) { return same(v.name, vname); });
        if (raw != QLatin1String("-"))
            current->values.push_back(Value{vname, raw});
    }
    return true;
}

QString Registry::keyPathProblem(const QString& path)
{
    // An empty path is the root and always passes; the limits' values come from the class.
    if (path.size() > kMaxKeyPathLength)
        return QStringLiteral("Schlüsselpfad länger als %1 Zeichen").arg(kMaxKeyPathLength);
    if (path.isEmpty())
        return {};
    const QStringList steps = path.split(QLatin1Char('\\'));
    if (steps.size() > kMaxKeyDepth)
        return QStringLiteral("Schlüsselpfad tiefer als %1 Stufen").arg(kMaxKeyDepth);
    for (const QString& step : steps) {
        // A doubled backslash gives an empty step, e.g. "A\\B".
        if (step.isEmpty())
            return QStringLiteral("Schlüsselpfad mit leerem Namen");
        if (step.size() > kMaxKeyNameLength)
            return QStringLiteral("Schlüsselname länger als %1 Zeichen").arg(kMaxKeyNameLength);
    }
    return {};
}

bool Registry::importFile(const QString& fileName, const QString& onlyBelow)
{
    const OwnFile file = ReadOwnFile(fileName);
    if (file.state != OwnFile::Read) {
        error_ = file.state == OwnFile::Missing ? QStringLiteral("Die Datei \"%1\" fehlt.").arg(fileName) : file.problem;
        return false;
    }
    std::vector<Key> incoming;
    std::vector<QString> deleted;
    // The strict parse goes into empty vectors, so one bad line imports nothing, and its message
    // lands directly in error_.
    if (!parse(QString::fromUtf8(file.bytes), incoming, deleted, error_, true))
        return false;
    refresh();
    const QString limit = normalise(onlyBelow);
    // Deletions apply only within onlyBelow (everything when it is empty), and they apply before
    // additions. parse() has already removed incoming keys under a deleted section that came
    // before the deletion, so keys the file adds after a deletion survive it.
    for (const QString& d : deleted)
        if (isBelow(d, limit))
            std::erase_if(keys_, [&](const Key& k) { return isBelow(k.path, d); });
    reindex();
    for (const Key& in : incoming) {
        if (!isBelow(in.path, limit))
            continue;
        Key& k = keyFor(in.path);
        for (const Value& v : in.values) {
            // An incoming value replaces the one of the same name and goes to the end of the key's
            // values.
            std::erase_if(k.values, [&](const Value& x) { return same(x.name, v.name); });
            k.values.push_back(v);
        }
    }
    return save();
}
