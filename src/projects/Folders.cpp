/*
 * Resolves the program's folders, all returned with a trailing "/". ProgramFolder prefers an
 * override set by SetProgramFolder, then the application's directory, then the working directory.
 * The config folder and the common data folder build on it or on XDG variables, and
 * EnsureFolderExists creates missing folders level by level.
 */
#include "projects/Folders.h"

#include "projects/GeneralTools.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

QString& programFolderOverride()
{
    // Function-local static, so it is initialised before first use from any translation unit.
    // Empty means no override.
    static QString folder;
    return folder;
}

QString envFolder(const char* variable, const char* fallbackBelowHome)
{
    // An unset or empty variable both fall back to the folder below the home directory.
    QString base = qEnvironmentVariable(variable);
    if (base.isEmpty())
        base = QDir::homePath() + QLatin1Char('/') + QLatin1String(fallbackBelowHome);
    return AddTrailingSlash(base);
}

} // namespace

QString ProgramFolder()
{
    if (!programFolderOverride().isEmpty())
        return programFolderOverride();
    // Without a QCoreApplication, applicationDirPath cannot be used, so the working directory
    // serves instead.
    if (QCoreApplication::instance())
        return AddTrailingSlash(QCoreApplication::applicationDirPath());
    return AddTrailingSlash(QDir::currentPath());
}

void SetProgramFolder(const QString& folder)
{
    programFolderOverride() = folder.isEmpty() ? QString() : AddTrailingSlash(QDir::cleanPath(folder));
}

QString GetConfigFolder(const QString& project)
{
    QString folder = ProgramFolder() + QStringLiteral("Config/");
    if (!project.isEmpty())
        folder += project + QLatin1Char('/');
    return folder;
}

QString GetCommonDataFolder()
{
    // Static, so the environment is read only on the first call; later changes to XDG_DATA_HOME
    // have no effect.
    static const QString folder = envFolder("XDG_DATA_HOME", ".local/share") + QStringLiteral("FTPFennoxer/");
    return folder.isEmpty() ? GetConfigFolder() : folder;
}

QString GetUserDataFolder()
{
    return envFolder("XDG_CONFIG_HOME", ".config");
}

bool EnsureFolderExists(const QString& path)
{
    QString p = StripTrailingSlash(path);
    if (p.isEmpty())
        return false;
    if (QFileInfo(p).isDir())
        return true;
    // Each missing level is made owner-only: project folders hold archives
    // with passwords.
    const QStringList parts = QDir::cleanPath(QDir(p).absolutePath()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString current;
    for (const QString& part : parts) {
        current += QLatin1Char('/') + part;
        if (QFileInfo(current).isDir())
            continue;
        if (!QDir().mkdir(current))
            return false;
        QFile::setPermissions(current, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // The final check also covers a path that exists as a file rather than a folder.
    return QFileInfo(p).isDir();
}
