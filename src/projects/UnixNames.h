#pragma once
// Names that a UNIX server takes without trouble: letters A-Z and a-z,
// digits, ".", "-" and "_" (and "/" between the folders of a path).

#include <QString>

// True when the file name is empty or holds another character.
bool IsBadUnixName(const QString& name);
// True when the server folder path holds a character other than those and
// "/"; an empty path is fine.
bool IsBadUnixPath(const QString& path);
