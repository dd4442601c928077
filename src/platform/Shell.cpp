#include "platform/Shell.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <unistd.h>


namespace shell {

bool selectInFileManager(const QString& path)
{
    const QFileInfo fi(path);
    const QString url = QUrl::fromLocalFile(fi.absoluteFilePath()).toString();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        QDBusInterface fm(QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
                          QStringLiteral("org.freedesktop.FileManager1"), bus);
        if (fm.isValid()) {
            const QDBusMessage reply = fm.call(QStringLiteral("ShowItems"), QStringList { url }, QString());
            if (reply.type() != QDBusMessage::ErrorMessage)
                return true;
        }
    }
    const QString folder = fi.isDir() ? fi.absoluteFilePath() : fi.absolutePath();
    return QProcess::startDetached(QStringLiteral("xdg-open"), { folder });
}

bool openDefault(const QString& urlOrPath)
{
    if (urlOrPath.isEmpty())
        return false;
    return QProcess::startDetached(QStringLiteral("xdg-open"), {urlOrPath});
}

QString shortcutFolder(ShortcutPlace place)
{
    return QStandardPaths::writableLocation(place == ShortcutPlace::Desktop ? QStandardPaths::DesktopLocation
                                                                            : QStandardPaths::ApplicationsLocation);
}

QString shortcutPath(ShortcutPlace place, const QString& name)
{
    return shortcutFolder(place) + QLatin1Char('/') + name + QStringLiteral(".desktop");
}

bool shortcutExists(ShortcutPlace place, const QString& name)
{
    return QFileInfo::exists(shortcutPath(place, name));
}

namespace {
// A value of a desktop entry's Exec or Path key: quoted, with the
// characters the format reserves escaped, so that a path stays one argument.
QString quotedExecArgument(const QString& path)
{
    QString out;
    for (const QChar c : path) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        if (c == QLatin1Char('%'))
            out += QLatin1Char('%');
        out += c;
    }
    // Inside the desktop entry a backslash itself is written doubled.
    out.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return QLatin1Char('"') + out + QLatin1Char('"');
}
} // namespace

bool createShortcut(ShortcutPlace place, const QString& name, const QString& program, const QString& workingFolder)
{
    const QString folder = shortcutFolder(place);
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return false;
    if (program.contains(QLatin1Char('\n')) || workingFolder.contains(QLatin1Char('\n')))
        return false;
    QFile f(shortcutPath(place, name));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=") + name +
                         QStringLiteral("\nExec=") + quotedExecArgument(program) + QStringLiteral("\nPath=") +
                         workingFolder + QStringLiteral("\nTerminal=false\n");
    const bool ok = f.write(text.toUtf8()) >= 0 && f.flush();
    f.close();
    f.setPermissions(f.permissions() | QFile::ExeOwner);
    return ok;
}

bool removeShortcut(ShortcutPlace place, const QString& name)
{
    return QFile::remove(shortcutPath(place, name));
}

void restartProgram(bool start)
{
    if (start && QCoreApplication::instance()) {
        QStringList args = QCoreApplication::arguments();
        const QString program = QCoreApplication::applicationFilePath();
        if (!args.isEmpty())
            args.removeFirst();
        QProcess p;
        p.setProgram(program);
        p.setArguments(args);
        p.setWorkingDirectory(QDir::currentPath());
        p.startDetached();
    }
    _exit(2);
}

} // namespace shell
