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
};

// Reads what `folder` (ending with "/") holds into `items`. Links to
// folders, dangling links and special files (devices, pipes, sockets) are
// left out; a link to a file stands for that file. Returns false, with the
// system's error number in `error`, when the folder could not be read
// whole; `items` then holds what was read. `tick` is called now and then
// during long folders, so that the caller can keep the window responsive.
using FolderReader = std::function<bool(const QString& folder, std::vector<FolderItem>& items, int& error,
                                        const std::function<void()>& tick)>;

bool ReadLocalFolder(const QString& folder, std::vector<FolderItem>& items, int& error,
                     const std::function<void()>& tick);
