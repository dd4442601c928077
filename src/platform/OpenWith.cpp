// The "open with" choice of the freedesktop desktops: MIME associations
// (mimeapps.list) and desktop entries, and starting an entry's Exec line.

#include "platform/OpenWith.h"

#include "platform/RegularFile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMimeDatabase>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>

namespace openwith {

namespace {

QString envOr(const char* name, const QString& fallback)
{
    const QString value = qEnvironmentVariable(name);
    return value.isEmpty() ? fallback : value;
}

QStringList pathList(const char* name, const QString& fallback)
{
    QStringList out;
    // Relative and empty entries are dropped, so "/usr/share::share" gives only /usr/share; the
    // fallback applies only when the variable is unset or empty.
    for (const QString& p : envOr(name, fallback).split(QLatin1Char(':'), Qt::SkipEmptyParts))
        if (QDir::isAbsolutePath(p))
            out << QDir::cleanPath(p);
    return out;
}

QString configHome()
{
    const QString home = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative or empty XDG_CONFIG_HOME is ignored in favour of ~/.config.
    return QDir::isAbsolutePath(home) ? QDir::cleanPath(home) : QDir::homePath() + QStringLiteral("/.config");
}

QString dataHome()
{
    const QString home = qEnvironmentVariable("XDG_DATA_HOME");
    return QDir::isAbsolutePath(home) ? QDir::cleanPath(home) : QDir::homePath() + QStringLiteral("/.local/share");
}

// The applications folders, the user's first.
QStringList applicationFolders()
{
    // The user's folder is always first, so its desktop files win the by-id lookup in
    // installedEntries.
    QStringList folders{dataHome() + QStringLiteral("/applications")};
    for (const QString& d : pathList("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share")))
        folders << d + QStringLiteral("/applications");
    return folders;
}

// The mimeapps.list files in the order they count: per folder the desktop's
// own file first, then the common one.
QStringList mimeappsFiles()
{
    QStringList desktops;
    // Desktop names are lowercased to form file names, e.g. XDG_CURRENT_DESKTOP "GNOME:Unity"
    // gives gnome-mimeapps.list before unity-mimeapps.list in each folder.
    for (const QString& d : qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts))
        desktops << d.toLower();
    QStringList folders{configHome()};
    folders << pathList("XDG_CONFIG_DIRS", QStringLiteral("/etc/xdg"));
    folders << applicationFolders();
    QStringList files;
    // With desktop "kde" and the default folders, the list starts ~/.config/kde-mimeapps.list,
    // ~/.config/mimeapps.list, /etc/xdg/kde-mimeapps.list, /etc/xdg/mimeapps.list; applicationsFor
    // consults the files in this order.
    for (const QString& f : folders) {
        for (const QString& d : desktops)
            files << f + QLatin1Char('/') + d + QStringLiteral("-mimeapps.list");
        files << f + QStringLiteral("/mimeapps.list");
    }
    return files;
}

// The escapes of a desktop-entry value: \s \n \t \r \\.
QString unescapeValue(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            out += c;
            continue;
        }
        const QChar n = value[++i];
        switch (n.unicode()) {
        case 's': out += QLatin1Char(' '); break;
        case 'n': out += QLatin1Char('\n'); break;
        case 't': out += QLatin1Char('\t'); break;
        case 'r': out += QLatin1Char('\r'); break;
        case '\\': out += QLatin1Char('\\'); break;
        default: out += QLatin1Char('\\'); out += n; break; // the Exec quoting reads the rest
        }
    }
    return out;
}

using Group = QHash<QString, QString>;

// The largest desktop entry or mimeapps.list that is read; the desktops'
// own are a few KB, the largest with all their translations some 100 KB.
constexpr qint64 kMaxListFileSize = 1 << 20;

// The groups of an INI-like file (desktop entry or mimeapps.list). A file
// that is not a regular one (a FIFO, a link to a device) or that is larger
// than the bound counts as empty.
QHash<QString, Group> readGroups(const QString& path)
{
    QHash<QString, Group> groups;
    const std::optional<QByteArray> content = ReadWholeRegularFile(path, kMaxListFileSize);
    if (!content)
        return groups;
    QString group;
    for (const QByteArray& raw : content->split('\n')) {
        // Each line is decoded as UTF-8 and trimmed, so indented keys and a CR before the LF do
        // not disturb parsing.
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        // A header switches the current group; "[Desktop Entry]" gives the group "Desktop Entry".
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            group = line.mid(1, line.size() - 2);
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Lines without "=", lines with nothing before it, and keys that come before any header
        // are skipped.
        if (eq <= 0 || group.isEmpty())
            continue;
        Group& g = groups[group];
        const QString key = line.left(eq).trimmed();
        if (!g.contains(key)) // the first of a repeated key counts
            g.insert(key, line.mid(eq + 1).trimmed());
    }
    return groups;
}

QStringList listValue(const QString& value)
{
    QStringList out;
    // Splits lists such as "text/plain;text/html;" and drops empty or blank items, so a trailing
    // ";" adds nothing.
    for (const QString& v : value.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        if (!v.trimmed().isEmpty())
            out << v.trimmed();
    return out;
}

bool programFound(const QString& program)
{
    // An absolute TryExec must be an executable file; a bare name is looked up on PATH.
    if (QDir::isAbsolutePath(program))
        return QFileInfo(program).isExecutable();
    return !QStandardPaths::findExecutable(program).isEmpty();
}

struct Entry {
    DesktopApp app;
    QStringList mimeTypes;
};

// Every desktop entry that can open files, by id; the first folder's wins.
QHash<QString, Entry> installedEntries(QStringList& order)
{
    QHash<QString, Entry> entries;
    for (const QString& folder : applicationFolders()) {
        QStringList found;
        // Subfolders count: a file kde/okular.desktop gets the id kde-okular.desktop below.
        QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next();
        // Sorting fixes the order within a folder, and this becomes the order in which
        // applicationsFor takes entries matched by MimeType.
        found.sort();
        for (const QString& path : found) {
            QString id = path.mid(folder.size() + 1);
            id.replace(QLatin1Char('/'), QLatin1Char('-'));
            // An id already seen in an earlier folder is skipped, so the user's folder overrides
            // the system ones.
            if (entries.contains(id))
                continue;
            const Group g = readGroups(path).value(QStringLiteral("Desktop Entry"));
            Entry e;
            e.app.id = id;
            e.app.desktopFile = path;
            e.app.exec = unescapeValue(g.value(QStringLiteral("Exec")));
            e.app.icon = g.value(QStringLiteral("Icon"));
            // Name[de_DE] is preferred, then Name[de], then the plain Name.
            e.app.name = unescapeValue(g.value(QStringLiteral("Name[de_DE]"),
                                               g.value(QStringLiteral("Name[de]"), g.value(QStringLiteral("Name")))));
            e.mimeTypes = listValue(g.value(QStringLiteral("MimeType")));
            const QString tryExec = g.value(QStringLiteral("TryExec"));
            // The Exec line is tried with the path "/": an entry whose Exec yields no program
            // (empty, or starting with a file field code) is not usable.
            const bool usable = g.value(QStringLiteral("Type")) == QLatin1String("Application")
                                && g.value(QStringLiteral("Hidden")) != QLatin1String("true")
                                && g.value(QStringLiteral("Terminal")) != QLatin1String("true")
                                && !commandFor(e.app.exec, QStringLiteral("/")).isEmpty()
                                && (tryExec.isEmpty() || programFound(unescapeValue(tryExec)));
            // An unusable entry still hides the same id in later folders.
            if (usable) {
                if (e.app.name.isEmpty())
                    e.app.name = id.chopped(8);
                order << id;
            }
            // An unusable id is stored as an empty Entry; its empty app.id makes take() in
            // applicationsFor pass over it.
            entries.insert(id, usable ? e : Entry{});
        }
    }
    return entries;
}

} // namespace

QString mimeTypeOf(const QString& path)
{
    return QMimeDatabase().mimeTypeForFile(path).name();
}

QList<DesktopApp> applicationsFor(const QString& mimeType)
{
    QStringList order;
    const QHash<QString, Entry> installed = installedEntries(order);
    QList<QHash<QString, Group>> lists;
    for (const QString& f : mimeappsFiles())
        if (QFileInfo::exists(f))
            lists << readGroups(f);

    // The type comes first, then its ancestors from the MIME database except
    // application/octet-stream, so specific handlers rank before generic ones; text/html is
    // followed by text/plain.
    QStringList types{mimeType};
    const QMimeType type = QMimeDatabase().mimeTypeForName(mimeType);
    if (type.isValid())
        for (const QString& parent : type.allAncestors())
            if (parent != QLatin1String("application/octet-stream") && !types.contains(parent))
                types << parent;

    QList<DesktopApp> apps;
    QSet<QString> taken;
    // take adds an installed, usable id only once; the first place where it is taken decides its
    // rank.
    const auto take = [&](const QString& id) {
        const auto it = installed.constFind(id);
        if (it == installed.cend() || it->app.id.isEmpty() || taken.contains(id))
            return;
        taken.insert(id);
        apps << it->app;
    };
    for (const QString& t : types) {
        // Removals for this type are gathered from all files first. A removal anywhere then hides
        // the id from added associations and MimeType matches for this type, but not from the
        // defaults.
        QSet<QString> removed;
        for (const auto& list : lists)
            for (const QString& id : listValue(list.value(QStringLiteral("Removed Associations")).value(t)))
                removed.insert(id);
        for (const auto& list : lists)
            for (const QString& id : listValue(list.value(QStringLiteral("Default Applications")).value(t)))
                take(id);
        for (const auto& list : lists)
            for (const QString& id : listValue(list.value(QStringLiteral("Added Associations")).value(t)))
                if (!removed.contains(id))
                    take(id);
        // Last come the usable entries whose MimeType lists this exact type, in the order
        // installedEntries found them.
        for (const QString& id : order)
            if (!removed.contains(id) && installed.value(id).mimeTypes.contains(t))
                take(id);
    }
    return apps;
}

QStringList commandFor(const QString& exec, const QString& path)
{
    // Split as desktop entries quote: blanks separate, a double-quoted
    // argument keeps its blanks and reads \" \` \$ \\ as the character.
    struct Arg {
        QString text;
        bool quoted = false;
    };
    QList<Arg> args;
    Arg current;
    bool inQuotes = false, inArg = false;
    // This pass only splits the line; field codes are handled in the second pass, which leaves
    // quoted arguments untouched.
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (inQuotes) {
            // Inside quotes only these four characters can be escaped; a backslash before anything
            // else stays, so "a\b" gives a\b.
            if (c == QLatin1Char('\\') && i + 1 < exec.size()
                && QStringLiteral("\"`$\\").contains(exec[i + 1])) {
                current.text += exec[++i];
            } else if (c == QLatin1Char('"')) {
                inQuotes = false;
            } else {
                current.text += c;
            }
            continue;
        }
        // Blanks end an argument; a run of blanks produces no empty arguments.
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            if (inArg)
                args << current;
            current = Arg{};
            inArg = false;
            continue;
        }
        inArg = true;
        // A quote may open inside an argument: ab"c d" reads as the single argument "abc d",
        // marked quoted.
        if (c == QLatin1Char('"')) {
            inQuotes = true;
            current.quoted = true;
        } else {
            current.text += c;
        }
    }
    if (inArg)
        args << current;

    QStringList command;
    bool namesFile = false;
    for (const Arg& a : args) {
        if (a.quoted) { // field codes are not expanded inside quotes
            command << a.text;
            continue;
        }
        const QString& t = a.text;
        // first means no argument has been produced yet, so this one would be the program.
        const bool first = command.isEmpty();
        if (t == QLatin1String("%f") || t == QLatin1String("%F") || t == QLatin1String("%u")
            || t == QLatin1String("%U")) {
            if (first)
                return {}; // the file itself is no program
            command << path;
            namesFile = true;
            continue;
        }
        QString out;
        bool hadCode = false;
        for (qsizetype i = 0; i < t.size(); ++i) {
            // A lone "%" at the end of an argument is kept as text.
            if (t[i] != QLatin1Char('%') || i + 1 == t.size()) {
                out += t[i];
                continue;
            }
            const QChar code = t[++i];
            if (code == QLatin1Char('%')) {
                out += QLatin1Char('%');
            } else if (QStringLiteral("fFuU").contains(code)) {
                if (first)
                    return {};
                out += path;
                namesFile = true;
            } else {
                hadCode = true; // %i %c %k %d %D %n %N %v %m: dropped
            }
        }
        // An argument made only of dropped codes vanishes, as "%i" does; text beside a code stays,
        // so "--icon=%i" gives "--icon=".
        if (!out.isEmpty() || !hadCode)
            command << out;
    }
    // No program at all, or an empty first argument such as from "", gives an empty command.
    if (command.isEmpty() || command.first().isEmpty())
        return {};
    // Example: "gedit --new-window %U" with /home/a/b.txt gives gedit, --new-window,
    // /home/a/b.txt; a bare "vlc" gives vlc followed by the path appended here.
    if (!namesFile)
        command << path;
    return command;
}

bool launch(const DesktopApp& app, const QString& path)
{
    // An absolute path never reads as an option of the program.
    if (!QDir::isAbsolutePath(path))
        return false;
    // app.exec was already unescaped when installedEntries read the entry.
    QStringList command = commandFor(app.exec, path);
    if (command.isEmpty())
        return false;
    const QString program = command.takeFirst();
    // The entry's Path key, read again from its file, becomes the working folder; an empty value
    // leaves the child in the current folder.
    const QString folder = readGroups(app.desktopFile).value(QStringLiteral("Desktop Entry")).value(QStringLiteral("Path"));
    return QProcess::startDetached(program, command, folder);
}

} // namespace openwith
