#include "platform/Shell.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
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
