#pragma once
// One enumeration of a local folder for the scan of the file list: names,
// sizes and last-write times of its files and the names of its subfolders,
// from one pass over the folder (no file is opened).

#include <QString>
#include <functional>
#include <vector>

struct FolderItem {
    QString name;
    bool folder = false;
    qint64 size = 0;
    qint64 mtimeMs = 0; // last-write time, milliseconds since 1970 (UTC)
    bool badName = false; // the name's bytes are no valid text: `name` cannot lead back to the file
    // A symbolic link: the absolute path of what it finally points to (all
    // links resolved). `folder` tells whether that is a folder.
    bool link = false;
    QString linkTarget;
};

// Reads what `folder` (ending with "/") holds into `items`. Dangling links
// and special files (devices, pipes, sockets) are left out; a link to a file
// or folder is marked as a link with its resolved target (the scan decides
// whether it may stand for its target). Returns false, with the
// system's error number in `error`, when the folder could not be read
// whole; `items` then holds what was read. `tick` is called now and then
// during long folders, so that the caller can keep the window responsive.
using FolderReader = std::function<bool(const QString& folder, std::vector<FolderItem>& items, int& error,
                                        const std::function<void()>& tick)>;

bool ReadLocalFolder(const QString& folder, std::vector<FolderItem>& items, int& error,
                     const std::function<void()>& tick);
