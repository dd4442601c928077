#pragma once
// The program's data folders. All settings and data live in the folder of
// the executable; folder texts end with "/" (the stored formats, written on
// Windows, end them with "\").

#include <QString>

// The folder of the executable, with a trailing "/". Tests point it elsewhere.
QString ProgramFolder();
void SetProgramFolder(const QString& folder); // empty: the executable's folder again

// ProgramFolder() + "Config/", plus the project name + "/" when one is given.
QString GetConfigFolder(const QString& project = {});
// The common application-data folder ($XDG_DATA_HOME, else ~/.local/share)
// + "FTPFennoxer/", computed once; GetConfigFolder() when there is none.
QString GetCommonDataFolder();
// The user's application-data folder ($XDG_CONFIG_HOME, else ~/.config) with "/".
QString GetUserDataFolder();
// Removes one trailing "/" or "\"; creates the folder with every missing
// parent when it does not exist (mode 0700 for folders it makes). No error
// is reported; the result says whether the folder exists afterwards.
bool EnsureFolderExists(const QString& path);
