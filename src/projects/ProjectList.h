#pragma once
// The registry project list: one string value per project below
// HKEY_CURRENT_USER "Software\Nuvik\Fennoxer\Projekte"; the value name is
// the project name, the data "true" when the scheduler runs the project.

#include <QString>
#include <QStringList>

class Registry;

extern const QString kProjectListKey; // "Software\Nuvik\Fennoxer\Projekte"

struct ProjectListContents {
    QStringList projects;       // every project, sorted without case
    QStringList planerProjects; // the ones marked "true" (any case), same order
};

// Reads the list; a missing key gives two empty lists.
ProjectListContents ReadProjectList(Registry& registry);
// The number of values of the key (0 when it is missing).
int CountProjects(Registry& registry);
// Sorts names alphabetically without regard to case (the selector's order).
void SortProjectNames(QStringList& names);

// The project named on the command line (parameters without the program
// path): the first trimmed, non-empty parameter that begins with neither
// "/" nor "-"; empty when there is none.
QString GetCommandLineProject(const QStringList& params);
