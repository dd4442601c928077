// Renames a project as the project manager does (RenameProject), for the
// tests that cut the rename off at each of its steps (KillAtStep.h). Prints
// why the rename failed, if it did.
//   fennoxer_rename_once <program folder> <registry file> <from> <to>
#include "platform/Registry.h"
#include "projects/Folders.h"
#include "projects/ProjectList.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 5)
        return 64;
    QCoreApplication app(argc, argv);
    QString folder = QFile::decodeName(argv[1]);
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    SetProgramFolder(folder);
    Registry registry(QFile::decodeName(argv[2]));
    QString error;
    const bool renamed = RenameProject(registry, QString::fromUtf8(argv[3]), QString::fromUtf8(argv[4]), error);
    if (!error.isEmpty())
        std::printf("%s\n", error.toLocal8Bit().constData());
    return !renamed ? 1 : error.isEmpty() ? 0 : 2;
}
