#pragma once
// The one check of a project name. A project name is a folder name below
// "Config", the entry name and the password of its archives, so a name that
// could leave that folder or that the archives cannot hold is refused
// wherever a name is given.

#include <QString>

// Empty when the name is usable; otherwise a German sentence saying why not.
// Refused: an empty name, "." and "..", names holding "/", "\", ":" or a
// control character, and names the Windows code page cannot hold.
QString ProjectNameProblem(const QString& name);

inline bool IsValidProjectName(const QString& name)
{
    return ProjectNameProblem(name).isEmpty();
}
