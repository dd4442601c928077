#pragma once
// Runs a program to its end with the given input, outside any test folder's
// working directory; and the built self-extractor stub.

#include <QByteArray>
#include <QDir>
#include <QProcess>
#include <QString>
#include <QStringList>

struct ProgramResult {
    int exitCode = -1; // -1: not started, crashed or not ended in time
    QByteArray out;
    QByteArray err;
};

inline ProgramResult RunProgram(const QString& program, const QStringList& args, const QByteArray& input = {})
{
    QProcess p;
    p.setWorkingDirectory(QDir::tempPath());
    p.start(program, args);
    ProgramResult r;
    if (!p.waitForStarted(10000))
        return r;
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(60000);
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// The stub "sfx32pro.bin" as the build placed it beside the program.
inline QString BuiltSfxStub()
{
    return qEnvironmentVariable("FENNOXER_BINARY_DIR") + QStringLiteral("/src/app/sfx32pro.bin");
}
