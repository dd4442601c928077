#pragma once
// Shared by the fuzz targets: a scratch folder of this process (on a memory
// file system where there is one) and a file written from the input.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <unistd.h>

inline QString FuzzScratch()
{
    static const QString folder = [] {
        const QString base = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
        const QString f = base + QStringLiteral("/fennoxer-fuzz-%1").arg(::getpid());
        QDir().mkpath(f);
        return f;
    }();
    return folder;
}

inline QString FuzzFile(const QString& name, const uint8_t* data, size_t size)
{
    const QString path = FuzzScratch() + QLatin1Char('/') + name;
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    return path;
}
