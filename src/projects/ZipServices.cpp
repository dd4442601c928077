/*
 * Packs files or one memory buffer into a ZIP archive and unpacks entries into memory or a folder,
 * with libzip doing the archive work. Every public ZipComponent method starts with begin(), which
 * clears the cancel flag, the last percentages and LastError. Failures then pile up in LastError
 * through addError while the method goes on where it can. Written archives sit in an ArchivePtr,
 * which discards them on any early return; only commitArchive writes them. When packing, libzip
 * pulls file data through fileSourceCallback at zip_close; when unpacking, readEntry pushes each
 * block into a sink that checks the declared size, writes and reports progress.
 */
#include "projects/ZipServices.h"

#include "platform/Cp1252.h"
#include "platform/GermanFormat.h"
#include "platform/MessagePump.h"
#include "platform/SafeFile.h"
#include "projects/DeflateInPieces.h"
#include "projects/GeneralTools.h"
#include "projects/SafeZipSource.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <zip.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <sys/statvfs.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

// zlib allocates some 300 KB of tables for every entry and frees them
// after it. glibc hands freed memory at the top of the heap back to the
// system at once, so each entry faulted it in again: with many small files
// that took as long as the packing itself. Freed heap up to 64 MB is kept.
void keepHeapBetweenEntries()
{
#ifdef __GLIBC__
    // The static lambda runs mallopt on the first call only, and C++ makes that first run happen
    // once even across threads; 64 << 20 is 67,108,864 bytes.
    static const bool once = [] { return mallopt(M_TRIM_THRESHOLD, 64 << 20) == 1; }();
    Q_UNUSED(once);
#endif
}

// Builds a throwaway libzip error from a bare code only to ask whether that code carries a system
// errno, so callers can tell whether a saved errno belongs to it.
int systemTypeOf(int code)
{
    zip_error_t e;
    zip_error_init_with_code(&e, code);
    const int type = zip_error_system_type(&e);
    zip_error_fini(&e);
    return type;
}

// German text of a libzip error, with the system error where there is one.
QString zipErrorText(int zipErr, int sysErr)
{
    QString text;
    // Common codes get a German text; the default branch falls back to libzip's own message for
    // any code not listed.
    switch (zipErr) {
    case ZIP_ER_NOENT:
        text = QStringLiteral("Datei nicht gefunden");
        break;
    case ZIP_ER_NOZIP:
        text = QStringLiteral("keine ZIP-Datei");
        break;
    case ZIP_ER_INCONS:
        text = QStringLiteral("das Archiv ist beschädigt");
        break;
    case ZIP_ER_CRC:
        text = QStringLiteral("Prüfsummenfehler");
        break;
    case ZIP_ER_ZLIB:
        text = QStringLiteral("die gepackten Daten sind beschädigt");
        break;
    case ZIP_ER_WRONGPASSWD:
        text = QStringLiteral("falsches Passwort");
        break;
    case ZIP_ER_NOPASSWD:
        text = QStringLiteral("Passwort fehlt");
        break;
    case ZIP_ER_EOF:
        text = QStringLiteral("das Archiv ist unvollständig");
        break;
    case ZIP_ER_READ:
        text = QStringLiteral("Lesefehler");
        break;
    case ZIP_ER_WRITE:
        text = QStringLiteral("Schreibfehler");
        break;
    case ZIP_ER_OPEN:
        text = QStringLiteral("die Datei kann nicht geöffnet werden");
        break;
    case ZIP_ER_TMPOPEN:
        text = QStringLiteral("die temporäre Datei kann nicht angelegt werden");
        break;
    case ZIP_ER_RENAME:
        text = QStringLiteral("die temporäre Datei kann nicht umbenannt werden");
        break;
    case ZIP_ER_CLOSE:
        text = QStringLiteral("die Datei kann nicht geschlossen werden");
        break;
    case ZIP_ER_MEMORY:
        text = QStringLiteral("zu wenig Speicher");
        break;
    case ZIP_ER_COMPNOTSUPP:
        text = QStringLiteral("unbekanntes Packverfahren");
        break;
    case ZIP_ER_ENCRNOTSUPP:
        text = QStringLiteral("unbekanntes Verschlüsselungsverfahren");
        break;
    case ZIP_ER_CANCELLED:
        text = QStringLiteral("abgebrochen");
        break;
    case ZIP_ER_SEEK:
        text = QStringLiteral("Positionierfehler");
        break;
    default: {
        zip_error_t e;
        zip_error_init_with_code(&e, zipErr);
        text = QString::fromUtf8(zip_error_strerror(&e));
        zip_error_fini(&e);
        break;
    }
    }
    // The system error is appended only for codes libzip classes as system errors: ZIP_ER_OPEN
    // with an errno gets it in brackets, while ZIP_ER_NOZIP stays bare even when errno is
    // non-zero.
    if (sysErr != 0 && systemTypeOf(zipErr) == ZIP_ET_SYS)
        text += QStringLiteral(" (") + FileErrorText(sysErr) + QLatin1Char(')');
    return text;
}

QString zipErrorText(zip_error_t* e)
{
    // Reads both the libzip code and the system code out of a libzip error object.
    return zipErrorText(zip_error_code_zip(e), zip_error_code_system(e));
}

QString archiveText(const QString& path)
{
    return QStringLiteral("Das Archiv \"") + QDir::toNativeSeparators(path) + QLatin1Char('"');
}

// Entry names as this component writes them: "/" between folders.
QString entryNameFor(const ZipComponent& zc, const QString& filePath)
{
    // Paths are made absolute and cleaned first, so "./a/../b.txt" and its absolute form give the
    // same name. With RelativePaths the first listed root that prefixes the file wins: root
    // "/home/u/proj" and file "/home/u/proj/src/a.c" give "src/a.c". The trailing slash keeps root
    // "/data/a" from matching "/data/ab/x".
    const QString clean = QDir::cleanPath(QFileInfo(filePath).absoluteFilePath());
    if (zc.RelativePaths) {
        for (const QString& root : zc.RelativePathList) {
            const QString r = AddTrailingSlash(QDir::cleanPath(QFileInfo(root).absoluteFilePath()));
            if (clean.startsWith(r))
                return clean.mid(r.size());
        }
    }
    // A file under no listed root, or any file with StorePaths, keeps its whole path; otherwise
    // only the file name is used, so "/tmp/x/a.c" becomes "a.c".
    if (zc.StorePaths || zc.RelativePaths) {
        QString name = clean;
        // Leading slashes are stripped so the entry name is never absolute: "/home/u/other/b.c"
        // becomes "home/u/other/b.c".
        while (name.startsWith(QLatin1Char('/')))
            name.remove(0, 1);
        return name;
    }
    return QFileInfo(clean).fileName();
}

bool matchesAny(const QString& name, const QStringList& masks)
{
    // True at the first matching mask; an empty list matches nothing.
    for (const QString& m : masks)
        if (MatchWildcard(name, m))
            return true;
    return false;
}

// Expands FilesList into existing files, in list order, without doubles.
QStringList expandFiles(const ZipComponent& zc, QStringList& unreadable)
{
    // The set keeps the first place a path was seen, so a file named twice, or once plainly and
    // once through a mask, is packed once at its first position.
    QStringList files;
    QSet<QString> seen;
    const auto add = [&](const QString& f) {
        if (!seen.contains(f)) {
            seen.insert(f);
            files << f;
        }
    };
    for (const QString& item : zc.FilesList) {
        const QString path = BackslashToSlash(item);
        const QFileInfo fi(path);
        const bool isMask = fi.fileName().contains(QLatin1Char('*')) || fi.fileName().contains(QLatin1Char('?'));
        if (!isMask) {
            // A plain item that is missing or is a folder is dropped without a message; only an
            // existing file that cannot be read is reported.
            if (fi.isFile() && !fi.isReadable())
                unreadable << fi.absoluteFilePath();
            else if (fi.isFile())
                add(fi.absoluteFilePath());
            continue;
        }
        const QString mask = fi.fileName();
        // Hidden and system files are included; with Recurse, the subfolders of the mask's folder
        // are searched too and each file is matched by its name alone.
        QDirIterator it(fi.absolutePath(), QDir::Files | QDir::Hidden | QDir::System,
                        zc.Recurse ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
        QStringList found;
        while (it.hasNext()) {
            it.next();
            if (!MatchWildcard(it.fileName(), mask))
                continue;
            if (it.fileInfo().isReadable())
                found << it.filePath();
            else
                unreadable << it.filePath();
        }
        // Files found through one mask are sorted by full path, so their order does not depend on
        // the order of the directory listing.
        found.sort();
        for (const QString& f : found)
            add(f);
    }
    return files;
}

// A file read by libzip through our own source, so that every block
// reports progress and a cancel request stops the write.
struct FileSource {
    // Size and modification time are taken when the entry is queued; the file itself is opened
    // only when libzip asks for it, which for a written archive is at zip_close.
    FileSource(ZipComponent* o, const QString& n, const QFileInfo& fi, qint64* td, qint64 t)
        : owner(o), name(n), file(fi.absoluteFilePath()), size(fi.size()), totalDone(td), total(t),
          mtime(static_cast<time_t>(fi.lastModified().toSecsSinceEpoch()))
    {
        zip_error_init(&error);
    }
    ~FileSource() { zip_error_fini(&error); }

    ZipComponent* owner;
    QString name;
    QFile file;
    qint64 size;
    // Bytes read since the last open of this source.
    qint64 done = 0;
    // Points to the counter shared by all sources of one Zip call; total is the sum of all file
    // sizes taken before packing.
    qint64* totalDone;
    qint64 total;
    time_t mtime;
    zip_error_t error;
};

// Answers libzip's commands for one FileSource; returning -1 makes libzip fetch the reason with
// ZIP_SOURCE_ERROR, which copies what error holds.
zip_int64_t fileSourceCallback(void* userdata, void* data, zip_uint64_t len, zip_source_cmd_t cmd)
{
    auto* s = static_cast<FileSource*>(userdata);
    switch (cmd) {
    case ZIP_SOURCE_OPEN:
        if (!s->file.open(QIODevice::ReadOnly)) {
            zip_error_set(&s->error, ZIP_ER_OPEN, 0);
            return -1;
        }
        *s->totalDone -= s->done;
        s->done = 0;
        s->owner->reportFile(s->name, 0, s->size);
        return 0;
    case ZIP_SOURCE_READ: {
        // Checked before every block; the failure makes zip_close fail, which Zip reports as a
        // cancel.
        if (s->owner->cancelRequested()) {
            zip_error_set(&s->error, ZIP_ER_CANCELLED, 0);
            return -1;
        }
        // A read of 0 at the end of the file is passed on as 0, which tells libzip the data is
        // complete.
        const qint64 n = s->file.read(static_cast<char*>(data), static_cast<qint64>(len));
        if (n < 0) {
            zip_error_set(&s->error, ZIP_ER_READ, EIO);
            return -1;
        }
        s->done += n;
        *s->totalDone += n;
        s->owner->reportFile(s->name, s->done, s->size);
        s->owner->reportTotal(*s->totalDone, s->total);
        return n;
    }
    case ZIP_SOURCE_CLOSE:
        s->file.close();
        return 0;
    case ZIP_SOURCE_STAT: {
        // Declares the size and time taken at queue time; the other stat fields stay unset.
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        st->size = static_cast<zip_uint64_t>(s->size);
        st->mtime = s->mtime;
        st->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
        return sizeof(*st);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&s->error, data, len);
    case ZIP_SOURCE_FREE:
        // FREE is the last command libzip sends, so from a successful zip_source_function on the
        // source owns s and deletes it here.
        delete s;
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        // The list of commands ends with -1; seeking is not among them.
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
        zip_error_set(&s->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

struct ArchiveCloser {
    // zip_discard frees the archive without writing it, so a written archive dropped on an early
    // return leaves the file on disk as it was.
    void operator()(zip_t* z) const
    {
        if (z)
            zip_discard(z);
    }
};
using ArchivePtr = std::unique_ptr<zip_t, ArchiveCloser>;

ArchivePtr openArchive(const QString& path, int flags, QString& error)
{
    // errno is read right after zip_open so no later call can change it; the write branch gets
    // both codes from OpenZipSafely.
    int err = 0;
    int sysErr = 0;
    zip_t* z = nullptr;
    if (flags & ZIP_RDONLY) {
        z = zip_open(QFile::encodeName(path).constData(), flags, &err);
        sysErr = errno;
    } else {
        // Written archives replace the file only when complete.
        z = OpenZipSafely(path, flags, err, sysErr);
    }
    if (!z) {
        error = archiveText(path) + QStringLiteral(" kann nicht geöffnet werden: ") + zipErrorText(err, sysErr);
        return {};
    }
    return ArchivePtr(z);
}

// Closes an archive that was written; false with the reason on failure (the
// archive is then discarded and the file left as it was).
bool commitArchive(ArchivePtr& za, const QString& path, QString& error)
{
    // A successful zip_close has already freed the archive, so the pointer is released to keep
    // ArchivePtr from discarding it again; after a failure the archive is still open, its error is
    // read here and the caller's ArchivePtr discards it later.
    if (zip_close(za.get()) == 0) {
        za.release();
        return true;
    }
    error = archiveText(path) + QStringLiteral(" kann nicht geschrieben werden: ") + zipErrorText(zip_get_error(za.get()));
    return false;
}

// The names an entry may be known by: the decoded name (UTF-8 flag or
// code page 437) and its raw bytes read as Windows-1252 or UTF-8.
QStringList entryNames(zip_t* za, zip_uint64_t index)
{
    // Up to three names, possibly equal; UnZipToStream compares against each, so an entry written
    // without the UTF-8 flag by a Windows tool is found by its Windows-1252 spelling even though
    // the guessed decoding reads it as code page 437.
    QStringList names;
    if (const char* guess = zip_get_name(za, index, ZIP_FL_ENC_GUESS))
        names << QString::fromUtf8(guess);
    if (const char* raw = zip_get_name(za, index, ZIP_FL_ENC_RAW)) {
        names << cp1252::decode(QByteArray(raw)) << QString::fromUtf8(raw);
    }
    return names;
}

QString displayName(zip_t* za, zip_uint64_t index)
{
    // An empty text stands for an entry libzip has no name for.
    const char* n = zip_get_name(za, index, ZIP_FL_ENC_GUESS);
    return n ? QString::fromUtf8(n) : QString();
}

bool isEncrypted(const zip_stat_t& st)
{
    // Counts as encrypted only when libzip filled in the encryption method.
    return (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
}

// Reads an opened entry block by block into `sink` until its end. False on a
// cancel, a read error (`failure` gets libzip's code) or a sink that refused;
// `why` says which. `cancel` is read before every block, so that a progress
// event called from the sink can stop the reading. A wrong password passes
// the one check byte of the traditional encryption once in 256 tries; the
// bytes it decrypts then fail to unpack or to match their checksum, so such
// a failure of an `encrypted` entry names the password first.
bool readEntry(zip_file_t* zf, bool encrypted, const bool& cancel,
               const std::function<bool(const char*, qint64, QString&)>& sink, int& failure, QString& why)
{
    // 64 KB on the stack per call; each block is handed to the sink before the next is read.
    char block[65536];
    for (;;) {
        if (cancel) {
            why = zipErrorText(ZIP_ER_CANCELLED, 0);
            return false;
        }
        // zip_fread returns 0 only at the end of the entry, which is the single successful exit.
        const zip_int64_t n = zip_fread(zf, block, sizeof block);
        if (n < 0) {
            failure = zip_error_code_zip(zip_file_get_error(zf));
            why = zipErrorText(zip_file_get_error(zf));
            if (encrypted && (failure == ZIP_ER_ZLIB || failure == ZIP_ER_CRC))
                why = zipErrorText(ZIP_ER_WRONGPASSWD, 0) + QStringLiteral(" oder ") + why;
            return false;
        }
        if (n == 0)
            return true;
        // A sink that refuses fills in why itself; failure then keeps its earlier value.
        if (!sink(block, n, why))
            return false;
    }
}

// The bytes an unprivileged writer may still put into `folder`'s file
// system; -1 when that cannot be told.
qint64 freeBytesIn(const QString& folder)
{
    struct statvfs st {};
    // Free space for unprivileged writers is f_bavail blocks of f_frsize bytes: 1,000,000 blocks
    // of 4,096 bytes give 4,096,000,000.
    if (::statvfs(QFile::encodeName(folder).constData(), &st) != 0)
        return -1;
    const unsigned long long free = static_cast<unsigned long long>(st.f_bavail) * st.f_frsize;
    // The product is clamped so that it cannot wrap to a negative qint64.
    return free > static_cast<unsigned long long>(INT64_MAX) ? INT64_MAX : static_cast<qint64>(free);
}

QString megabytes(qint64 bytes)
{
    // Rounds up to whole megabytes: 1 byte gives 1, 1,048,576 gives 1 and 1,048,577 gives 2.
    return german::thousands((bytes + (1 << 20) - 1) >> 20) + QStringLiteral(" MB");
}

// Why an entry of the declared size may not be written into `folder`:
// larger than the limit of one entry, or larger than the free space there.
// Empty when it may.
QString extractionBoundProblem(qint64 declared, const QString& folder)
{
    // The entry limit is tested first, so an entry over it is refused for its size even when the
    // disk has room.
    if (declared > ZipComponent::kMaxStreamEntrySize)
        return zipErrorText(ZIP_ER_INCONS, 0) +
               QStringLiteral(" (größer als %1 MB)").arg(ZipComponent::kMaxStreamEntrySize >> 20);
    const qint64 free = freeBytesIn(folder);
    // When the free space cannot be told (-1), only the entry limit applies.
    if (free >= 0 && declared > free)
        return FileErrorText(ENOSPC) + QStringLiteral(" (der Eintrag braucht ") + megabytes(declared) +
               QStringLiteral(", frei sind ") + megabytes(free) + QLatin1Char(')');
    return {};
}

} // namespace

// Refuses names that could leave the target folder: empty, starting with "/", with a colon as
// second character (so "C:x" and also "a:b.txt"), with any ".." step even one that stays inside
// ("a/../b"), or with a control character below 0x20. Backslashes count as separators, so "..\x"
// is refused too.
bool IsSafeEntryName(const QString& name)
{
    if (name.isEmpty())
        return false;
    const QString n = BackslashToSlash(name);
    if (n.startsWith(QLatin1Char('/')))
        return false;
    if (n.size() >= 2 && n[1] == QLatin1Char(':'))
        return false;
    for (const QString& step : n.split(QLatin1Char('/')))
        if (step == QLatin1String(".."))
            return false;
    for (QChar c : n)
        if (c.unicode() < 0x20)
            return false;
    return true;
}

void ZipComponent::begin()
{
    // A cancel left over from an earlier call is cleared, and both percentages are set to -1 so
    // that the first report of this call always reaches the handlers.
    cancelRequested_ = false;
    lastFilePercent_ = -1;
    lastTotalPercent_ = -1;
    LastError.clear();
}

void ZipComponent::addError(const QString& text)
{
    // Messages are joined with a carriage return, so LastError holds every failure of the call in
    // order.
    if (!LastError.isEmpty())
        LastError += QLatin1Char('\r');
    LastError += text;
}

// An empty password gives empty bytes, which every caller reads as no encryption. The bytes reach
// libzip as a C string, so a NUL would end the password early; it is refused instead, as are
// characters Windows-1252 cannot encode.
bool ZipComponent::passwordBytes(QByteArray& out)
{
    out.clear();
    if (Password.isEmpty())
        return true;
    if (!cp1252::encode(Password, out)) {
        // The password itself is never shown.
        addError(QStringLiteral("Das Passwort enthält ein Zeichen, das im Windows-Zeichensatz (1252) nicht darstellbar ist"));
        return false;
    }
    if (out.contains('\0')) {
        addError(QStringLiteral("Das Passwort enthält ein Nullzeichen"));
        return false;
    }
    return true;
}

void ZipComponent::reportFile(const QString& name, qint64 done, qint64 size)
{
    // A file of size 0 counts as 100 percent. Handlers are called only when the whole percent
    // changes: with size 200,000, 65,536 bytes give 32, and a later read that still gives 32 calls
    // no handler.
    const int percent = size > 0 ? static_cast<int>(done * 100 / size) : 100;
    if (percent != lastFilePercent_) {
        lastFilePercent_ = percent;
        if (OnFilePercentDone)
            OnFilePercentDone(name, percent);
    }
    // Pending events are processed on every call, even when the percent is unchanged, so the user
    // interface stays live during long files.
    if (DoProcessMessages)
        pump::processPending();
}

void ZipComponent::reportTotal(qint64 done, qint64 total)
{
    // Capped at 100 because the done count can pass the total, for example when a file grew after
    // the sizes were summed.
    int percent = total > 0 ? static_cast<int>(done * 100 / total) : 100;
    percent = IntMin(percent, 100);
    if (percent != lastTotalPercent_) {
        lastTotalPercent_ = percent;
        if (OnTotalPercentDone)
            OnTotalPercentDone(percent);
    }
}

// Writes data as the only entry of a new, truncated archive at ZipName; returns 1 on success and 0
// otherwise.
int ZipComponent::ZipFromStream(const QByteArray& data, const QString& entryName)
{
    begin();
    QByteArray pw;
    if (!passwordBytes(pw))
        return 0;
    QString error;
    ArchivePtr za = openArchive(ZipName, ZIP_CREATE | ZIP_TRUNCATE, error);
    if (!za) {
        addError(error);
        return 0;
    }
    // The entry gets the current time, since the content has no file of its own.
    const time_t mtime = static_cast<time_t>(QDateTime::currentSecsSinceEpoch());
    // Levels above 9 are capped; a level of 0 or below stores the data unpacked.
    const int level = IntMin(PackLevel, 9);
    zip_source_t* src = nullptr;
    // Large content is packed here on several threads; libzip then only
    // encrypts and writes it.
    if (level > 0 && data.size() > kDeflatePieceSize) {
        if (std::optional<DeflatedData> packed = DeflateInPieces(data, level))
            src = PackedZipSource(za.get(), std::move(*packed), level, mtime);
    }
    // Used when the data is small, the level is 0, or packing in pieces gave nothing. The buffer
    // source is told not to free the data, which stays valid because zip_close runs before this
    // method returns.
    if (!src)
        src = zip_source_buffer(za.get(), data.constData(), static_cast<zip_uint64_t>(data.size()), 0);
    const QByteArray name = entryName.toUtf8();
    const zip_int64_t index = src ? zip_file_add(za.get(), name.constData(), src, ZIP_FL_ENC_UTF_8) : -1;
    if (index < 0) {
        // libzip owns a source only after zip_file_add succeeds, so a refused one is freed here.
        if (src)
            zip_source_free(src);
        addError(archiveText(ZipName) + QStringLiteral(": der Eintrag kann nicht angelegt werden: ") +
                 zipErrorText(zip_get_error(za.get())));
        return 0;
    }
    const auto idx = static_cast<zip_uint64_t>(index);
    zip_set_file_compression(za.get(), idx, level > 0 ? ZIP_CM_DEFLATE : ZIP_CM_STORE,
                             static_cast<zip_uint32_t>(IntMax(level, 0)));
    zip_file_set_mtime(za.get(), idx, mtime, 0);
    // A regular file readable and writable by the owner only, in the upper 16 bits where Unix
    // attributes live.
    zip_file_set_external_attributes(za.get(), idx, 0, ZIP_OPSYS_UNIX, (S_IFREG | 0600u) << 16);
    if (!pw.isEmpty() && zip_file_set_encryption(za.get(), idx, ZIP_EM_TRAD_PKWARE, pw.constData()) < 0) {
        addError(archiveText(ZipName) + QStringLiteral(": ") + zipErrorText(zip_get_error(za.get())));
        return 0;
    }
    // This report processes pending events, which gives a cancel the chance to arrive before
    // anything is written.
    reportFile(entryName, 0, data.size());
    if (cancelRequested_) {
        // Nothing is written: the archive file stays as it was.
        addError(archiveText(ZipName) + QStringLiteral(": abgebrochen"));
        return 0;
    }
    if (!commitArchive(za, ZipName, error)) {
        addError(error);
        return 0;
    }
    // Reported only after zip_close, which is where libzip actually writes the data.
    reportFile(entryName, data.size(), data.size());
    reportTotal(1, 1);
    return 1;
}

int ZipComponent::UnZipToStream(QByteArray& out, const QString& entryName)
{
    begin();
    out.clear();
    QByteArray pw;
    if (!passwordBytes(pw))
        return 0;
    QString error;
    ArchivePtr za = openArchive(ZipName, ZIP_RDONLY, error);
    if (!za) {
        addError(error);
        return 0;
    }
    const zip_int64_t count = zip_get_num_entries(za.get(), 0);
    zip_int64_t found = -1;
    // The first entry with any name equal to entryName, ignoring case, is taken; later matches are
    // not looked at.
    for (zip_int64_t i = 0; i < count && found < 0; ++i)
        for (const QString& n : entryNames(za.get(), static_cast<zip_uint64_t>(i)))
            if (n.compare(entryName, Qt::CaseInsensitive) == 0) {
                found = i;
                break;
            }
    if (found < 0) {
        addError(archiveText(ZipName) + QStringLiteral(" enthält keinen Eintrag \"") + entryName + QLatin1Char('"'));
        return 0;
    }
    const auto idx = static_cast<zip_uint64_t>(found);
    zip_stat_t st;
    zip_stat_init(&st);
    zip_stat_index(za.get(), idx, 0, &st);
    // An undeclared size counts as 0, so any data at all then fails the bound below and only an
    // empty entry can be read.
    const qint64 size = (st.valid & ZIP_STAT_SIZE) ? static_cast<qint64>(qMin<zip_uint64_t>(st.size, INT64_MAX)) : 0;
    const qint64 stored = (st.valid & ZIP_STAT_COMP_SIZE) ? static_cast<qint64>(qMin<zip_uint64_t>(st.comp_size, INT64_MAX)) : 0;
    // Used by the size check below; it returns 0 so the caller can return its result directly.
    const auto refuseTooLarge = [&] {
        addError(archiveText(ZipName) + QStringLiteral(": der Eintrag \"") + entryName +
                 QStringLiteral("\" kann nicht entpackt werden: ") + zipErrorText(ZIP_ER_INCONS, 0) +
                 QStringLiteral(" (größer als %1 MB)").arg(kMaxStreamEntrySize >> 20));
        return 0;
    };
    // Sizes an archive declares are checked before anything is read; the
    // reading stops where the data runs past the declared size.
    if (size > kMaxStreamEntrySize || stored > kMaxStreamEntrySize)
        return refuseTooLarge();

    zip_file_t* zf = zip_fopen_index_encrypted(za.get(), idx, 0, pw.isEmpty() ? nullptr : pw.constData());
    if (!zf) {
        addError(archiveText(ZipName) + QStringLiteral(": der Eintrag \"") + entryName +
                 QStringLiteral("\" kann nicht gelesen werden: ") + zipErrorText(zip_get_error(za.get())));
        return 0;
    }
    QByteArray data;
    // The reserve is capped at 1 << 26, that is 67,108,864 bytes, whatever the header declares.
    data.reserve(static_cast<qsizetype>(qMin<qint64>(size, 1 << 26))); // the stored size is not trusted
    int failure = 0;
    QString failureText;
    bool ok = readEntry(zf, isEncrypted(st), cancelRequested_, [&](const char* block, qint64 n, QString& why) {
        // Data past the declared size stops the read at once: with size 100, a block that would
        // bring the count to 128 fails.
        if (data.size() + n > size) {
            why = zipErrorText(ZIP_ER_INCONS, 0);
            return false;
        }
        data.append(block, static_cast<qsizetype>(n));
        reportFile(entryName, data.size(), size);
        reportTotal(data.size(), size);
        return true;
    }, failure, failureText);
    zip_fclose(zf);
    // Data shorter than declared is inconsistent as well, so only an exact match succeeds.
    if (ok && size != data.size()) {
        ok = false;
        failureText = zipErrorText(ZIP_ER_INCONS, 0);
    }
    if (!ok) {
        // The handler fires only when libzip reported a checksum error, not for size mismatches.
        if (failure == ZIP_ER_CRC && OnBadCRC)
            OnBadCRC(entryName);
        addError(archiveText(ZipName) + QStringLiteral(": der Eintrag \"") + entryName +
                 QStringLiteral("\" kann nicht entpackt werden: ") + failureText);
        return 0;
    }
    // out is filled only on success; on any failure it stays empty from the clear above.
    out = data;
    return 1;
}

int ZipComponent::Zip()
{
    begin();
    keepHeapBetweenEntries();
    QByteArray pw;
    if (!passwordBytes(pw))
        return 0;
    QStringList unreadable;
    const QStringList files = expandFiles(*this, unreadable);
    for (const QString& f : unreadable)
        addError(QStringLiteral("Die Datei \"") + f + QStringLiteral("\" kann nicht gelesen werden"));
    // Unreadable files are reported but do not stop the others; with nothing left to pack, no
    // archive is opened and 0 is returned.
    if (files.isEmpty())
        return 0;
    QString error;
    // NewArchive replaces the archive's contents; otherwise the files are added to an existing
    // archive, or a new one is made.
    ArchivePtr za = openArchive(ZipName, NewArchive ? ZIP_CREATE | ZIP_TRUNCATE : ZIP_CREATE, error);
    if (!za) {
        addError(error);
        return 0;
    }
    qint64 total = 0;
    // Sizes are summed before any file is read, as the base of the total percentage.
    for (const QString& f : files)
        total += QFileInfo(f).size();
    qint64 totalDone = 0;
    QStringList written;
    for (const QString& f : files) {
        const QString name = entryNameFor(*this, f);
        const QByteArray utf8 = name.toUtf8();
        // zip_name_locate also sees entries queued earlier in this call: without StorePaths,
        // "a/x.c" and "b/x.c" both become "x.c", so under Never the second is skipped, and
        // otherwise ZIP_FL_OVERWRITE lets it replace the first.
        if (OverwriteMode == Overwrite::Never && zip_name_locate(za.get(), utf8.constData(), 0) >= 0)
            continue;
        const QFileInfo fi(f);
        // s passes to the source on success; only when zip_source_function fails is it deleted
        // here.
        auto* s = new FileSource(this, name, fi, &totalDone, total);
        zip_source_t* src = zip_source_function(za.get(), fileSourceCallback, s);
        if (!src) {
            delete s;
            addError(archiveText(ZipName) + QStringLiteral(": ") + zipErrorText(zip_get_error(za.get())));
            return 0;
        }
        const zip_int64_t index = zip_file_add(za.get(), utf8.constData(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (index < 0) {
            // Freeing the unused source sends it ZIP_SOURCE_FREE, which deletes s.
            zip_source_free(src);
            addError(QStringLiteral("Die Datei \"") + f + QStringLiteral("\" kann nicht aufgenommen werden: ") +
                     zipErrorText(zip_get_error(za.get())));
            continue;
        }
        const auto idx = static_cast<zip_uint64_t>(index);
        // Stored unpacked when packing is off or the bare file name matches a NoCompressList mask.
        const bool store = PackLevel <= 0 || matchesAny(fi.fileName(), NoCompressList);
        zip_set_file_compression(za.get(), idx, store ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                                 store ? 0 : static_cast<zip_uint32_t>(IntMin(PackLevel, 9)));
        // Qt's owner, group and other permission flags become Unix mode bits: a file readable and
        // writable by its owner and readable by all gives S_IFREG | 0644.
        const auto perms = static_cast<zip_uint32_t>(QFile::permissions(f));
        zip_uint32_t mode = S_IFREG;
        if (perms & QFile::ReadOwner) mode |= 0400;
        if (perms & QFile::WriteOwner) mode |= 0200;
        if (perms & QFile::ExeOwner) mode |= 0100;
        if (perms & QFile::ReadGroup) mode |= 0040;
        if (perms & QFile::WriteGroup) mode |= 0020;
        if (perms & QFile::ExeGroup) mode |= 0010;
        if (perms & QFile::ReadOther) mode |= 0004;
        if (perms & QFile::WriteOther) mode |= 0002;
        if (perms & QFile::ExeOther) mode |= 0001;
        zip_file_set_external_attributes(za.get(), idx, 0, ZIP_OPSYS_UNIX, mode << 16);
        // A failure here ends the call; the ArchivePtr discards the archive, so nothing queued so
        // far is written.
        if (!pw.isEmpty() && zip_file_set_encryption(za.get(), idx, ZIP_EM_TRAD_PKWARE, pw.constData()) < 0) {
            addError(archiveText(ZipName) + QStringLiteral(": ") + zipErrorText(zip_get_error(za.get())));
            return 0;
        }
        // A name replaced through ZIP_FL_OVERWRITE is counted once.
        if (!written.contains(name))
            written << name;
    }
    // Nothing queued means nothing written; the archive is discarded unchanged.
    if (written.isEmpty())
        return 0;
    // All file data is read at this point, through fileSourceCallback; a cancel during that
    // reading makes zip_close fail and is reported as a cancel instead of libzip's error.
    if (!commitArchive(za, ZipName, error)) {
        addError(cancelRequested_ ? archiveText(ZipName) + QStringLiteral(": abgebrochen") : error);
        return 0;
    }
    reportTotal(total, total);
    // The count is of distinct entry names queued, not of files found.
    return static_cast<int>(written.size());
}

int ZipComponent::ReadZip()
{
    // Lists every entry name, folders included, into Entries and returns how many there are; no
    // password is needed because no data is read.
    begin();
    Entries.clear();
    QString error;
    ArchivePtr za = openArchive(ZipName, ZIP_RDONLY, error);
    if (!za) {
        addError(error);
        return 0;
    }
    const zip_int64_t count = zip_get_num_entries(za.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i)
        Entries << displayName(za.get(), static_cast<zip_uint64_t>(i));
    return static_cast<int>(Entries.size());
}

int ZipComponent::UnZip()
{
    begin();
    keepHeapBetweenEntries();
    Entries.clear();
    Refused.clear();
    Failed.clear();
    QByteArray pw;
    if (!passwordBytes(pw))
        return 0;
    QString error;
    ArchivePtr za = openArchive(ZipName, ZIP_RDONLY, error);
    if (!za) {
        addError(error);
        return 0;
    }
    // The trailing slash makes the prefix test below exact: with dest "/out/", a target
    // "/outside/x" does not pass.
    const QString dest = AddTrailingSlash(QDir::cleanPath(QFileInfo(DestDir).absoluteFilePath()));

    // Choose the entries first, so that the total is known.
    struct Chosen {
        zip_uint64_t index;
        QString name;
        qint64 size;
        bool encrypted;
    };
    std::vector<Chosen> chosen;
    qint64 total = 0;
    const zip_int64_t count = zip_get_num_entries(za.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto idx = static_cast<zip_uint64_t>(i);
        const QString name = displayName(za.get(), idx);
        // Entries receives every name, including folders and entries that are not wanted or are
        // refused.
        Entries << name;
        const QString slashed = BackslashToSlash(name);
        if (slashed.endsWith(QLatin1Char('/')))
            continue; // folder entries: folders come with their files
        const QString fileName = slashed.mid(slashed.lastIndexOf(QLatin1Char('/')) + 1);
        // With DoAll every entry is wanted; otherwise a mask containing "/" is matched against the
        // whole entry path and any other mask against the file name alone, so "*.txt" also selects
        // "docs/a.txt".
        bool wanted = DoAll;
        for (const QString& m : FilesList) {
            const QString mask = BackslashToSlash(m);
            if (MatchWildcard(mask.contains(QLatin1Char('/')) ? slashed : fileName, mask))
                wanted = true;
        }
        if (!wanted)
            continue;
        // Without RecreateDirs every file goes straight into dest, so entries from different
        // folders with the same file name share one target.
        const QString target = QDir::cleanPath(dest + (RecreateDirs ? slashed : fileName));
        // Both the entry name and the cleaned target are checked; either failing puts the entry in
        // Refused, not Failed.
        if (!IsSafeEntryName(slashed) || !target.startsWith(dest)) {
            Refused << name;
            addError(QStringLiteral("Der Eintrag \"") + name +
                     QStringLiteral("\" liegt außerhalb des Zielordners und wird nicht entpackt"));
            continue;
        }
        zip_stat_t st;
        zip_stat_init(&st);
        zip_stat_index(za.get(), idx, 0, &st);
        // An entry without a declared size may hold nothing.
        const qint64 size = (st.valid & ZIP_STAT_SIZE) ? static_cast<qint64>(qMin<zip_uint64_t>(st.size, INT64_MAX)) : 0;
        chosen.push_back({idx, slashed, size, isEncrypted(st)});
        total += size;
    }

    int extracted = 0;
    qint64 totalDone = 0;
    for (const Chosen& c : chosen) {
        // A cancel is also seen between entries; entries not yet reached are neither extracted nor
        // listed in Failed.
        if (cancelRequested_)
            break;
        const QString fileName = c.name.mid(c.name.lastIndexOf(QLatin1Char('/')) + 1);
        const QString target = QDir::cleanPath(dest + (RecreateDirs ? c.name : fileName));
        // Under Never an existing target is skipped silently; it is neither counted nor listed in
        // Failed.
        if (QFileInfo::exists(target) && OverwriteMode == Overwrite::Never)
            continue;
        if (!QDir().mkpath(QFileInfo(target).absolutePath())) {
            Failed << c.name;
            addError(QStringLiteral("Der Ordner für \"") + target + QStringLiteral("\" kann nicht angelegt werden"));
            continue;
        }
        // The declared size is checked before anything is written, and the
        // writing stops where the data runs past it.
        if (const QString problem = extractionBoundProblem(c.size, QFileInfo(target).absolutePath());
            !problem.isEmpty()) {
            Failed << c.name;
            addError(QStringLiteral("Der Eintrag \"") + c.name + QStringLiteral("\" kann nicht entpackt werden: ") +
                     problem);
            continue;
        }
        zip_file_t* zf = zip_fopen_index_encrypted(za.get(), c.index, 0, pw.isEmpty() ? nullptr : pw.constData());
        if (!zf) {
            Failed << c.name;
            addError(QStringLiteral("Der Eintrag \"") + c.name + QStringLiteral("\" kann nicht gelesen werden: ") +
                     zipErrorText(zip_get_error(za.get())));
            continue;
        }
        SafeFile out(target);
        bool ok = out.open();
        QString why = ok ? QString() : out.errorString();
        int failure = 0;
        qint64 done = 0;
        reportFile(c.name, 0, c.size);
        // The && skips readEntry when the open failed, so why keeps the open error and failure
        // stays 0.
        ok = ok && readEntry(zf, c.encrypted, cancelRequested_, [&](const char* block, qint64 n, QString& failed) {
            // As in UnZipToStream, writing stops at the first block that would pass the declared
            // size.
            if (done + n > c.size) {
                failed = zipErrorText(ZIP_ER_INCONS, 0);
                return false;
            }
            if (!out.write(block, n)) {
                failed = out.errorString();
                return false;
            }
            done += n;
            totalDone += n;
            reportFile(c.name, done, c.size);
            reportTotal(totalDone, total);
            return true;
        }, failure, why);
        zip_fclose(zf);
        // A short entry fails too, so a committed file always has exactly the declared size.
        if (ok && done != c.size) {
            ok = false;
            why = zipErrorText(ZIP_ER_INCONS, 0);
        }
        // The file is committed only after all data arrived and matched.
        if (ok && !out.commit()) {
            ok = false;
            why = out.errorString();
        }
        if (!ok) {
            // On any failure the SafeFile is cancelled before the entry goes to Failed.
            out.cancel();
            Failed << c.name;
            if (failure == ZIP_ER_CRC && OnBadCRC)
                OnBadCRC(c.name);
            addError(QStringLiteral("Der Eintrag \"") + c.name + QStringLiteral("\" kann nicht entpackt werden: ") + why);
            continue;
        }
        // Done only after a successful commit, so attributes land on the finished file.
        if (RetainAttributes) {
            zip_uint8_t opsys = 0;
            zip_uint32_t attr = 0;
            // Only Unix attributes with a mode in the upper 16 bits are used, and only the 0777
            // permission bits are applied: a stored 0100755 gives 0755.
            if (zip_file_get_external_attributes(za.get(), c.index, 0, &opsys, &attr) == 0 &&
                opsys == ZIP_OPSYS_UNIX && (attr >> 16) != 0) {
                ::chmod(QFile::encodeName(target).constData(), static_cast<mode_t>((attr >> 16) & 0777));
            }
            zip_stat_t st;
            zip_stat_init(&st);
            // The time is set through the file opened for reading and writing; if that open fails
            // the time is left as written.
            if (zip_stat_index(za.get(), c.index, 0, &st) == 0 && (st.valid & ZIP_STAT_MTIME)) {
                QFile f(target);
                if (f.open(QIODevice::ReadWrite))
                    f.setFileTime(QDateTime::fromSecsSinceEpoch(st.mtime), QFileDevice::FileModificationTime);
            }
        }
        ++extracted;
    }
    // The result counts files written; skipped, refused and failed entries are not included.
    return extracted;
}
