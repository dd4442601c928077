#pragma once
// Shell services in place of the Windows shell: showing a file in the
// desktop's file manager and restarting the program.

#include <QString>

namespace shell {

// Opens the desktop's file manager on the path's folder with the path
// selected (freedesktop FileManager1 over the session bus), else opens the
// folder with xdg-open. True when one of them could be started.
bool selectInFileManager(const QString& path);

// Asks the desktop's file manager over the session bus (freedesktop
// FileManager1, running or activatable) to open a window on the folder, where
// the user searches with the file manager's own search. False when no file
// manager answers; nothing else is started then.
bool showFolderInFileManager(const QString& folder);

// Opens an address or a local path in the desktop's default program
// (xdg-open, the text as its one argument, no shell between). True when
// the opener could be started.
bool openDefault(const QString& urlOrPath);

// The program shortcut (a desktop entry "<name>.desktop") in the user's
// desktop folder or start-menu folder.
enum class ShortcutPlace { Desktop, StartMenu };
QString shortcutFolder(ShortcutPlace place);
QString shortcutPath(ShortcutPlace place, const QString& name);
bool shortcutExists(ShortcutPlace place, const QString& name);
// Writes the entry: the program without arguments, the working folder.
bool createShortcut(ShortcutPlace place, const QString& name, const QString& program, const QString& workingFolder);
bool removeShortcut(ShortcutPlace place, const QString& name);

// Starts the program again with the same arguments and working folder when
// `start` is true; in every case ends this process at once with exit code 2.
// The new instance is told so in its environment (see startedByRestart).
[[noreturn]] void restartProgram(bool start);
// True in an instance that restartProgram started (asked once: the mark is
// removed from the environment).
bool startedByRestart();

} // namespace shell
