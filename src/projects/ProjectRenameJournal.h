#pragma once
// The note a project rename leaves in the program folder while it runs: the
// two names and the scheduler mark. It is written before the first step
// and removed after the last, so a note found at the next start names a
// rename that a crash, a kill or a power cut interrupted. What was done is
// read from the folders: once the project folder carries the new name the
// rename is completed, before that it is undone.
//
// While the archives are stored again for the new name, each copy waits
// beside its original as ".<file>.neuer-name", and an original that gives
// way to its copy is ".<file>.alter-name" until the copy is in place.

#include <QString>

#include <optional>

struct RenameJournal {
    QString from;
    QString to;
    QString mark; // the scheduler mark, the registry value's data
};

// ProgramFolder() + ".Projekt-Umbenennung".
QString RenameJournalPath();
bool WriteRenameJournal(const RenameJournal& journal, QString& error);
// Nothing when there is no note or it cannot be read.
std::optional<RenameJournal> ReadRenameJournal();
bool RemoveRenameJournal();

QString StagedArchiveName(const QString& fileName);   // ".<file>.neuer-name"
QString SetAsideArchiveName(const QString& fileName); // ".<file>.alter-name"
