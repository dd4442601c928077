#pragma once
// Shared by the tests that run the built program's scheduler in a temporary
// program folder: the test's own view of that folder, and what the runs of a
// project wrote into its protocol files.

#include "../mainwindow/ProgramFolderRun.h"

#include "projects/Folders.h"

#include <QDir>
#include <QFile>
#include <QString>

// The test's own view of the program folder, for the project stores.
class ProgramFolderScope {
public:
    explicit ProgramFolderScope(const TempProgramFolder& pf) { SetProgramFolder(pf.prog() + QLatin1Char('/')); }
    ~ProgramFolderScope() { SetProgramFolder(QString()); }
    ProgramFolderScope(const ProgramFolderScope&) = delete;
    ProgramFolderScope& operator=(const ProgramFolderScope&) = delete;
};

// Every protocol file (".ftplog") the project's runs wrote, one after the other.
inline QString ProjectProtocolText(const QString& project)
{
    QString all;
    const QDir folder(GetConfigFolder(project));
    for (const QString& name : folder.entryList({QStringLiteral("*.ftplog")}, QDir::Files, QDir::Name)) {
        QFile f(folder.filePath(name));
        if (f.open(QIODevice::ReadOnly))
            all += QString::fromUtf8(f.readAll());
    }
    return all;
}
