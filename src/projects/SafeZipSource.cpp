/*
 * Supplies libzip with a source callback that reads the archive in place through a QFile and
 * writes its replacement through SafeFile. OpenZipSafely allocates a SafeZipFile, wraps it in a
 * function source and opens the archive from it. libzip then drives the callback with commands:
 * reading first, and for a rewrite BEGIN_WRITE, writes and seeks, then COMMIT_WRITE or
 * ROLLBACK_WRITE. The SafeZipFile holds the state every command shares: the read handle, the
 * pending SafeFile and the last error, which libzip fetches through ZIP_SOURCE_ERROR. It belongs
 * to the source and is deleted on ZIP_SOURCE_FREE.
 */
#include "projects/SafeZipSource.h"

#include "platform/SafeFile.h"

#include <QFile>
#include <QFileInfo>

#include <zip.h>

#include <cerrno>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct SafeZipFile {
    explicit SafeZipFile(const QString& p) : path(p), in(p) { zip_error_init(&error); }
    ~SafeZipFile() { zip_error_fini(&error); }

    // Records the error for a later ZIP_SOURCE_ERROR and returns -1, libzip's failure value, so
    // each case can end with return s->failed(...).
    zip_int64_t failed(int zipCode, int systemCode)
    {
        zip_error_set(&error, zipCode, systemCode);
        return -1;
    }

    QString path;
    QFile in;                     // the archive as it stands, for reading
    std::unique_ptr<SafeFile> out; // the new archive while it is written
    zip_error_t error;
};

zip_int64_t safeZipCallback(void* userdata, void* data, zip_uint64_t len, zip_source_cmd_t cmd)
{
    auto* s = static_cast<SafeZipFile*>(userdata);
    switch (cmd) {
    case ZIP_SOURCE_OPEN:
        if (!s->in.open(QIODevice::ReadOnly))
            return s->failed(ZIP_ER_OPEN, errno);
        return 0;
    case ZIP_SOURCE_READ: {
        const qint64 n = s->in.read(static_cast<char*>(data), static_cast<qint64>(len));
        return n < 0 ? s->failed(ZIP_ER_READ, EIO) : n;
    }
    case ZIP_SOURCE_CLOSE:
        s->in.close();
        return 0;
    case ZIP_SOURCE_SEEK: {
        // The helper reads offset and whence from data and sets s->error itself on bad arguments,
        // so a negative result returns a bare -1.
        const zip_int64_t pos = zip_source_seek_compute_offset(static_cast<zip_uint64_t>(s->in.pos()),
                                                               static_cast<zip_uint64_t>(s->in.size()), data, len,
                                                               &s->error);
        if (pos < 0)
            return -1;
        return s->in.seek(pos) ? 0 : s->failed(ZIP_ER_SEEK, EIO);
    }
    case ZIP_SOURCE_TELL:
        return s->in.pos();
    case ZIP_SOURCE_STAT: {
        struct stat st {};
        // libzip takes a missing archive as one to create only when told so
        // by a read error with ENOENT.
        if (::stat(QFile::encodeName(s->path).constData(), &st) != 0)
            return s->failed(ZIP_ER_READ, errno);
        auto* zs = static_cast<zip_stat_t*>(data);
        zip_stat_init(zs);
        zs->size = static_cast<zip_uint64_t>(st.st_size);
        zs->mtime = st.st_mtime;
        zs->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
        // A STAT answer returns the size of the filled structure; only size and mtime are marked
        // valid.
        return sizeof(*zs);
    }
    case ZIP_SOURCE_BEGIN_WRITE:
        s->out = std::make_unique<SafeFile>(s->path);
        if (!s->out->open()) {
            // The error number is taken before reset destroys the SafeFile. out is cleared so that
            // later WRITE and COMMIT commands find no writer.
            const int err = s->out->errorNumber();
            s->out.reset();
            return s->failed(ZIP_ER_TMPOPEN, err);
        }
        return 0;
    case ZIP_SOURCE_WRITE:
        // A WRITE without an open writer reports EBADF. A full write returns len as the count of
        // bytes taken.
        if (!s->out || !s->out->write(static_cast<const char*>(data), static_cast<qint64>(len)))
            return s->failed(ZIP_ER_WRITE, s->out ? s->out->errorNumber() : EBADF);
        return static_cast<zip_int64_t>(len);
    case ZIP_SOURCE_SEEK_WRITE: {
        auto* args = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, len, &s->error);
        if (!args)
            return -1;
        if (!s->out || !s->out->seek(args->offset, args->whence))
            return s->failed(ZIP_ER_SEEK, s->out ? s->out->errorNumber() : EBADF);
        return 0;
    }
    case ZIP_SOURCE_TELL_WRITE:
        return s->out ? s->out->position() : s->failed(ZIP_ER_TELL, EBADF);
    case ZIP_SOURCE_COMMIT_WRITE: {
        if (!s->out)
            return s->failed(ZIP_ER_WRITE, EBADF);
        // Result and error are read before reset, which ends the writer whether the commit
        // succeeded or not.
        const bool ok = s->out->commit();
        const int err = s->out->errorNumber();
        s->out.reset();
        return ok ? 0 : s->failed(ZIP_ER_WRITE, err);
    }
    case ZIP_SOURCE_ROLLBACK_WRITE:
        s->out.reset(); // drops the temporary file
        return 0;
    case ZIP_SOURCE_REMOVE:
        // A missing archive counts as removed, so REMOVE succeeds when the file is already gone.
        if (::unlink(QFile::encodeName(s->path).constData()) != 0 && errno != ENOENT)
            return s->failed(ZIP_ER_REMOVE, errno);
        return 0;
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&s->error, data, len);
    case ZIP_SOURCE_FREE:
        // The source owns the SafeZipFile; s must not be touched after this.
        delete s;
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        // Lists every command handled above, with -1 ending the list; any other command reaches
        // default.
        return zip_source_make_command_bitmap(
            ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_STAT,
            ZIP_SOURCE_BEGIN_WRITE, ZIP_SOURCE_WRITE, ZIP_SOURCE_SEEK_WRITE, ZIP_SOURCE_TELL_WRITE,
            ZIP_SOURCE_COMMIT_WRITE, ZIP_SOURCE_ROLLBACK_WRITE, ZIP_SOURCE_REMOVE, ZIP_SOURCE_ERROR,
            ZIP_SOURCE_FREE, -1);
    default:
        return s->failed(ZIP_ER_OPNOTSUPP, 0);
    }
}

} // namespace

zip* OpenZipSafely(const QString& path, int flags, int& zipError, int& systemError)
{
    zipError = ZIP_ER_OK;
    systemError = 0;
    zip_error_t error;
    zip_error_init(&error);
    auto* file = new SafeZipFile(path);
    zip_source_t* src = zip_source_function_create(safeZipCallback, file, &error);
    // No source was made, so nothing owns file yet and it is deleted here.
    if (!src) {
        delete file;
    } else if (zip_t* za = zip_open_from_source(src, flags, &error)) {
        // On success the archive owns the source and, through it, the SafeZipFile.
        zip_error_fini(&error);
        return za;
    } else {
        zip_source_free(src); // frees `file`
    }
    // Both failure paths end here and copy their codes from the local error.
    zipError = zip_error_code_zip(&error);
    systemError = zip_error_code_system(&error);
    zip_error_fini(&error);
    return nullptr;
}
