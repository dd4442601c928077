#pragma once
// Where a local file that the program puts aside is kept, so that no
// publish ever takes it: the desktop's trash where that trash lies outside
// every site folder, else the program's own folder for replaced files
// ("Ersetzt" in the program folder), under a name that never replaces a
// file. Never beside the file it came from.
//
// API:
//   SiteFolders() -> every project's local root (canonical, no trailing
//       "/"), read from the settings archives of the project folders; read
//       again only when an archive changed.
//   LiesInside(path, folders) -> true when `path` is one of `folders` or
//       lies below one of them (canonical paths).
//   ReplacedFilesFolder(sites, &reason) -> the folder for replaced files:
//       "<program folder>Ersetzt/", or where that lies in a site,
//       "<common data folder>Ersetzt/"; made when missing; empty with
//       `reason` when neither lies outside every site or can be made.
//   TrashFolderFor(path) -> the desktop trash a file at `path` would go to
//       (the file system's own ".Trash/<uid>" or ".Trash-<uid>" at its top
//       when that is not the home folder's, else "$XDG_DATA_HOME/Trash").
//   MoveToTrashOutsideSites(path, sites) -> where in the trash the file
//       went; empty when no trash outside the sites took it (the file then
//       lies where it was).
//   KeepFile(path, origin, sites, &reason) -> KeptLocalFile
//       Moves the file `path` to the trash (outside the sites), else into
//       the folder for replaced files. `origin` is where the file lay for
//       the user (the trash record names it); the kept name is made from
//       its name and a time stamp. `path` empty with `reason`: the file
//       stays where it is.
//   IsDesktopTrashName(name) -> ".Trash" or ".Trash-<digits>".
//   IsFileSystemTop(folder) -> true when `folder` is the top of a mounted
//       file system (its own device, or a mount point of its own).
//   IsTopTrashFolder(parent, name) -> a trash folder at the top of a file
//       system: such a folder is never scanned, swept or sent.
//
//   OwnTemporaryName(prefix) -> prefix plus a random part and a check part
//   IsOwnTemporaryTag(name, prefix) -> true for a name that OwnTemporaryName
//       made with that prefix: a name a user does not make by accident and
//       the program can verify.

#include "projects/LocalFiles.h"

#include <QString>
#include <QStringList>

QStringList SiteFolders();
bool LiesInside(const QString& path, const QStringList& folders);
QString ReplacedFilesFolder(const QStringList& sites, QString* reason = nullptr);
QString TrashFolderFor(const QString& path);
// The record the trash keeps beside a trashed file: "<trash>/info/<name>.trashinfo".
QString TrashRecordOf(const QString& inTrash);
QString MoveToTrashOutsideSites(const QString& path, const QStringList& sites);
KeptLocalFile KeepFile(const QString& path, const QString& origin, const QStringList& sites,
                       QString* reason = nullptr);

bool IsDesktopTrashName(const QString& name);
bool IsFileSystemTop(const QString& folder);
bool IsTopTrashFolder(const QString& parent, const QString& name);

QString OwnTemporaryName(const QString& prefix);
bool IsOwnTemporaryTag(const QString& name, const QString& prefix);
