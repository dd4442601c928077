#pragma once
// The name check for UNIX servers: which file names and folder paths hold
// only the characters every UNIX server takes as they are.

#include <QString>

// True when the name is empty or holds a character other than A-Z, a-z,
// 0-9, ".", "-" and "_".
bool IsBadUnixName(const QString& name);
// True when the path holds a character other than those and "/"; an empty
// path is fine.
bool IsBadUnixPath(const QString& path);
