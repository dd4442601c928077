#pragma once
// Shell services in place of the Windows shell: showing a file in the
// desktop's file manager and restarting the program.

#include <QString>

namespace shell {

// Opens the desktop's file manager on the path's folder with the path
// selected (freedesktop FileManager1 over the session bus), else opens the
// folder with xdg-open. True when one of them could be started.
bool selectInFileManager(const QString& path);

// Starts the program again with the same arguments and working folder when
// `start` is true; in every case ends this process at once with exit code 2.
[[noreturn]] void restartProgram(bool start);

} // namespace shell
