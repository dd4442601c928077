// Puts a downloaded file in place of a local file as every download does
// (ReplaceLocalFile), for the tests that cut the replacement off at each of
// its steps (KillAtStep.h). Prints where the replaced file went, or why the
// replacement failed.
//   fennoxer_replace_once <target> <download> [<program folder>]
#include "projects/Folders.h"
#include "projects/LocalFiles.h"

#include <QFile>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4)
        return 64;
    if (argc == 4)
        SetProgramFolder(QFile::decodeName(argv[3]));
    KeptLocalFile kept;
    QString reason;
    const bool ok = ReplaceLocalFile(QFile::decodeName(argv[1]), QFile::decodeName(argv[2]), &kept, &reason);
    std::printf("%s\n", (ok ? kept.path : reason).toLocal8Bit().constData());
    return ok ? 0 : 1;
}
