#include "platform/Shell.h"

#include "platform/SafeFile.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QEventLoop>
#include <QTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <unistd.h>


namespace shell {

namespace {

const QString kFileManager = QStringLiteral("org.freedesktop.FileManager1");

// Calls a FileManager1 method with one URL when a file manager is running
// or can be started by the bus. Events are handled while the answer is
// awaited (at most 5 s), so that a service in this process can answer too.
bool callFileManager(const QString& method, const QString& url)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    bool available = bus.interface()->isServiceRegistered(kFileManager).value();
    if (!available) {
        const QDBusReply<QStringList> activatable =
            bus.interface()->call(QStringLiteral("ListActivatableNames"));
        available = activatable.isValid() && activatable.value().contains(kFileManager);
    }
    if (!available)
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(kFileManager, QStringLiteral("/org/freedesktop/FileManager1"),
                                                       kFileManager, method);
    call << QStringList{url} << QString();
    QDBusPendingCallWatcher watcher(bus.asyncCall(call, 5000));
    if (!watcher.isFinished()) {
        QEventLoop loop;
        QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(6000, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    return watcher.isFinished() && !watcher.isError();
}

} // namespace

bool showFolderInFileManager(const QString& folder)
{
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return false;
    return callFileManager(QStringLiteral("ShowFolders"),
                           QUrl::fromLocalFile(QFileInfo(folder).absoluteFilePath()).toString());
}

bool selectInFileManager(const QString& path)
{
    const QFileInfo fi(path);
    const QString url = QUrl::fromLocalFile(fi.absoluteFilePath()).toString();
    if (callFileManager(QStringLiteral("ShowItems"), url))
        return true;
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
    const QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=") + name +
                         QStringLiteral("\nExec=") + quotedExecArgument(program) + QStringLiteral("\nPath=") +
                         workingFolder + QStringLiteral("\nTerminal=false\n");
    const QString path = shortcutPath(place, name);
    if (!WriteFileSafely(path, text.toUtf8()))
        return false;
    // Executable for its owner, as desktops want of a launcher.
    QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner);
    return true;
}

bool removeShortcut(ShortcutPlace place, const QString& name)
{
    return QFile::remove(shortcutPath(place, name));
}

const char* const kRestartVariable = "FENNOXER_RESTARTED_FROM";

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
        // The new instance waits for this one to end before it takes the
        // single-instance guard.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QLatin1String(kRestartVariable), QString::number(QCoreApplication::applicationPid()));
        p.setProcessEnvironment(env);
        p.startDetached();
    }
    _exit(2);
}

bool startedByRestart()
{
    const bool restarted = qEnvironmentVariableIsSet(kRestartVariable);
    qunsetenv(kRestartVariable); // programs started from here are no restarts
    return restarted;
}

} // namespace shell
