#pragma once
// Helpers of the archive tests: running Info-ZIP and Python's zipfile as
// independent writers and readers, and small tmpfs mounts for write
// failures (root only).

#include "platform/Cp1252.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>

#include <sys/mount.h>
#include <unistd.h>

struct ToolResult {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

inline ToolResult RunTool(const QString& program, const QStringList& args, const QString& workDir = {})
{
    QProcess p;
    if (!workDir.isEmpty())
        p.setWorkingDirectory(workDir);
    p.start(program, args);
    ToolResult r;
    if (!p.waitForStarted(10000))
        return r;
    p.waitForFinished(60000);
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// The password goes to Info-ZIP as raw bytes (here the project name in
// Windows-1252), through a file and the shell, so that no text conversion
// of the command line touches it.
inline QByteArray Cp1252Bytes(const QString& text)
{
    QByteArray b;
    cp1252::encode(text, b);
    return b;
}

inline ToolResult RunWithPasswordFile(const QByteArray& password, const QString& script, const QStringList& args)
{
    QTemporaryFile pw;
    pw.open();
    pw.write(password);
    pw.flush();
    return RunTool(QStringLiteral("/bin/sh"),
                   QStringList{QStringLiteral("-c"), script, QStringLiteral("sh"), pw.fileName()} + args);
}

// unzip -P <password> -p <archive> <entry>
inline ToolResult UnzipPrint(const QByteArray& password, const QString& archive, const QString& entry)
{
    return RunWithPasswordFile(password, QStringLiteral("exec unzip -P \"$(cat \"$1\")\" -p \"$2\" \"$3\""),
                               {archive, entry});
}

// zip -9 -P <password> <archive> <file> in the folder of the file.
inline ToolResult ZipWithPassword(const QByteArray& password, const QString& folder, const QString& archive,
                                  const QString& file)
{
    return RunWithPasswordFile(password, QStringLiteral("cd \"$2\" && exec zip -q -9 -P \"$(cat \"$1\")\" \"$3\" \"$4\""),
                               {folder, archive, file});
}

// Text shaped like a stored file list: long, with much repeated between
// lines and a little changing in each.
inline QByteArray ListLikeText(qsizetype size)
{
    QByteArray text;
    text.reserve(size + 100);
    for (int i = 0; text.size() < size; ++i)
        text += QByteArray("..\\ordner") + QByteArray::number(i / 50) + "\\seite" + QByteArray::number(i) +
                ".htm\x06" "Senden\x04" + QByteArray::number(1000 + i * 37 % 9000) + "\x13" "12.11.2026-10:" +
                QByteArray::number(10 + i % 50) + ":00\r\n";
    text.truncate(size);
    return text;
}

// Bytes that deflate cannot make smaller (the same every run).
inline QByteArray IncompressibleBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(4711);
    for (char& c : bytes)
        c = static_cast<char>(generator.bounded(256));
    return bytes;
}

// unzip -P <password> -t <archive>
inline ToolResult UnzipTest(const QByteArray& password, const QString& archive)
{
    return RunWithPasswordFile(password, QStringLiteral("exec unzip -P \"$(cat \"$1\")\" -t \"$2\""), {archive});
}

// A small tmpfs mounted on a folder for the life of the object.
class ScopedTmpfs {
public:
    ScopedTmpfs(const QString& folder, const QString& size)
        : folder_(folder)
    {
        if (::geteuid() != 0)
            return;
        QDir().mkpath(folder);
        const QByteArray options = ("size=" + size + ",mode=0700").toUtf8();
        mounted_ = ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, options.constData()) == 0;
    }
    ~ScopedTmpfs()
    {
        if (mounted_)
            ::umount2(QFile::encodeName(folder_).constData(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    bool remountReadOnly()
    {
        return mounted_ && ::mount(nullptr, QFile::encodeName(folder_).constData(), nullptr,
                                   MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

private:
    QString folder_;
    bool mounted_ = false;
};
