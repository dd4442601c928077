/*
 * Lists one folder in a single readdir pass and turns each entry into a FolderItem. Entries that
 * the directory marks as folders are taken as they are; every other entry is examined relative to
 * the open directory's descriptor, and symbolic links are followed to decide whether they are kept
 * and to resolve their target.
 */
#include "projects/LocalFolderReader.h"

#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

constexpr int kTickEvery = 512;

qint64 mtimeMsOf(const struct stat& st)
{
    // Milliseconds are truncated, not rounded: 5 s and 999,999,999 ns give 5999.
    return qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

} // namespace

bool ReadLocalFolder(const QString& folder, std::vector<FolderItem>& items, int& error,
                     const std::function<void()>& tick)
{
    items.clear();
    error = 0;
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir) {
        error = errno;
        return false;
    }
    const int fd = ::dirfd(dir);
    int seen = 0;
    for (;;) {
        // readdir returns null both at the end and on an error, and only errno, cleared here,
        // tells the two apart; at a normal end it stays 0.
        errno = 0;
        const dirent* d = ::readdir(dir);
        if (!d) {
            error = errno;
            break;
        }
        const char* name = d->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        if (tick && ++seen % kTickEvery == 0)
            tick();
        FolderItem item;
        // Entries marked as folders get no stat, so they carry no size or time; an unknown type
        // falls through to the stat below.
        if (d->d_type == DT_DIR) {
            item.folder = true;
        } else {
            struct stat st {};
            if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue; // vanished since the folder was listed
            if (S_ISLNK(st.st_mode)) {
                if (::fstatat(fd, name, &st, 0) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)))
                    continue; // dangling, or a special file
                // The name is appended directly, so `folder` must end with "/".
                char* resolved = ::realpath((QFile::encodeName(folder) + QByteArray(name)).constData(), nullptr);
                if (!resolved)
                    continue;
                item.link = true;
                item.linkTarget = QFile::decodeName(resolved);
                std::free(resolved);
                item.folder = S_ISDIR(st.st_mode);
            } else if (S_ISDIR(st.st_mode)) {
                item.folder = true;
            } else if (!S_ISREG(st.st_mode)) {
                continue;
            }
            if (!item.folder) {
                item.size = st.st_size;
                item.mtimeMs = mtimeMsOf(st);
            }
        }
        item.name = QFile::decodeName(name);
        // A name whose decoded text does not encode back to the same bytes cannot be used to reach
        // the file again.
        item.badName = QFile::encodeName(item.name) != QByteArrayView(name);
        items.push_back(std::move(item));
    }
    ::closedir(dir);
    return error == 0;
}
