/*
 * Walks a folder tree breadth-first and reports folders and regular files to callbacks, filtering
 * files by attributes, name masks, size and modification time. The setters normalise the filters,
 * and FindFiles derives from them which tests run. ScanFolder reads one folder, sorts its names
 * and collects the subfolders, which FindFiles queues behind the folders already waiting. Each
 * entry is passed in one reused TSearchRec, which runs stat only when attributes, size or time are
 * asked for.
 */
#include "projects/MyFF.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <deque>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QDate kFirstDay(1980, 1, 1);
const QDate kLastDay(2099, 12, 31);

// name8 keeps the raw bytes, so the path given to system calls stays exact even when decoding
// loses information.
struct RawEntry {
    QString name;
    QByteArray name8;
    unsigned char type;
};

// Sorts case-insensitively with a case-sensitive tie-break, so "a" and "A" always come out in the
// same order.
bool lessByName(const RawEntry& a, const RawEntry& b)
{
    const int c = a.name.compare(b.name, Qt::CaseInsensitive);
    return c != 0 ? c < 0 : a.name < b.name;
}

bool isInside(const QString& canonical, const QString& folder)
{
    // The added "/" keeps "/data/bc" from counting as inside "/data/b".
    return canonical == folder || canonical.startsWith(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
}

} // namespace

// ------------------------------------------------------------------ TSearchRec

void TSearchRec::stat() const
{
    // The flag is set before the call, so a failed stat is not retried and leaves size, time and
    // the read-only bit at their defaults. ::stat follows links, so a link reports its target.
    if (statted_)
        return;
    statted_ = true;
    struct stat st {};
    if (::stat(path8_.constData(), &st) != 0)
        return;
    readOnly_ = (st.st_mode & S_IWUSR) == 0;
    size_ = S_ISDIR(st.st_mode) ? 0 : qint64(st.st_size);
    time_ = qint64(st.st_mtim.tv_sec);
}

quint32 TSearchRec::Attr() const
{
    stat();
    return attr_ | (readOnly_ ? faReadOnly : 0u);
}

qint64 TSearchRec::Size() const
{
    stat();
    return size_;
}

qint64 TSearchRec::TimeUtc() const
{
    stat();
    return time_;
}

QDateTime TSearchRec::LastWrite() const
{
    return QDateTime::fromSecsSinceEpoch(TimeUtc());
}

QString TSearchRec::FilePath() const
{
    return folder_ + Name;
}

// ------------------------------------------------------------------ TMyFF

TMyFF::TMyFF()
{
    // "*" yields an empty include list, which FileMatches treats as no name filter.
    setIncludeMasks(QStringLiteral("*"));
    setExcludeMasks(QString());
    minDate_ = clampDate(QDateTime(kFirstDay, QTime(0, 0)));
    maxDate_ = clampDate(QDateTime(kLastDay, QTime(0, 0)));
}

void TMyFF::setFilesInclude(bool on)
{
    filesInclude_ = on;
    if (on)
        filesExclude_ = false;
}

void TMyFF::setFilesExclude(bool on)
{
    filesExclude_ = on;
    if (on)
        filesInclude_ = false;
}

QStringList TMyFF::BuildMaskList(const QString& text) const
{
    QStringList masks;
    if (text.isEmpty())
        return masks;
    // Masks are lowercased unless CmpCaseSensitive is set, in the same way that nameMatches
    // lowercases the names.
    QString all = CmpCaseSensitive ? text : text.toLower();
    all.replace(QLatin1Char(','), QLatin1Char('\n'));
    all.replace(QLatin1Char(';'), QLatin1Char('\n'));
    for (QString entry : all.split(QLatin1Char('\n'))) {
        // A lone "*" anywhere drops the whole list, so no mask test is made at all.
        if (entry == QLatin1String("*"))
            return {};
        const bool star = entry.contains(QLatin1Char('*'));
        const bool dot = entry.contains(QLatin1Char('.'));
        // Bare text matches anywhere, so "log" becomes "*log*"; a star without a dot gets a
        // trailing star, so "a*b" becomes "a*b*".
        if (!star && !dot)
            entry = QLatin1Char('*') + entry + QLatin1Char('*');
        else if (star && !dot && !entry.endsWith(QLatin1Char('*')))
            entry += QLatin1Char('*');
        masks << entry;
    }
    masks.sort();
    return masks;
}

void TMyFF::setIncludeMasks(const QString& text)
{
    include_ = BuildMaskList(text);
}

void TMyFF::setExcludeMasks(const QString& text)
{
    exclude_ = BuildMaskList(text);
}

qint64 TMyFF::clampDate(const QDateTime& local)
{
    // An invalid time counts as kFirstDay. The range runs from kFirstDay to kLastDay, both at
    // midnight local time.
    QDateTime t = local.isValid() ? local : QDateTime(kFirstDay, QTime(0, 0));
    const QDateTime first(kFirstDay, QTime(0, 0));
    const QDateTime last(kLastDay, QTime(0, 0));
    if (t < first)
        t = first;
    if (t > last)
        t = last;
    // The DOS form keeps even seconds only.
    const QTime time = t.time();
    t = QDateTime(t.date(), QTime(time.hour(), time.minute(), time.second() & ~1));
    return t.toSecsSinceEpoch();
}

void TMyFF::setMinDate(const QDateTime& local)
{
    minDate_ = clampDate(local);
    dateSet_ = true;
}

void TMyFF::setMaxDate(const QDateTime& local)
{
    maxDate_ = clampDate(local);
    dateSet_ = true;
}

QDateTime TMyFF::MinDate() const
{
    return QDateTime::fromSecsSinceEpoch(minDate_).toLocalTime();
}

QDateTime TMyFF::MaxDate() const
{
    return QDateTime::fromSecsSinceEpoch(maxDate_).toLocalTime();
}

// Only the last star is remembered. On a mismatch that star takes one more character and matching
// resumes after it; for "ab.txt" against "*.txt", the star grows to "ab" before ".txt" matches.
// '?' takes any one character, and every other character must match exactly.
bool TMyFF::MatchFileMask(QStringView name, QStringView mask)
{
    qsizetype n = 0, m = 0;
    qsizetype starMask = -1, starName = 0;
    while (n < name.size()) {
        if (m < mask.size() && mask[m] == QLatin1Char('*')) {
            starMask = m++;
            starName = n;
        } else if (m < mask.size() && (mask[m] == QLatin1Char('?') || mask[m] == name[n])) {
            ++m;
            ++n;
        } else if (starMask >= 0) {
            // Retry with the star taking one more character.
            m = starMask + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    // Trailing stars match an empty rest, so "abc" matches "abc**".
    while (m < mask.size() && mask[m] == QLatin1Char('*'))
        ++m;
    return m == mask.size();
}

bool TMyFF::nameMatches(const QString& name, const QStringList& masks) const
{
    const QString prepared = CmpCaseSensitive ? name : name.toLower();
    for (const QString& mask : masks)
        if (MatchFileMask(prepared, mask))
            return true;
    return false;
}

bool TMyFF::FileMatches(const TSearchRec& rec) const
{
    // Every bit in Attributes must be set on the file.
    if (attrTest_ && (rec.Attr() & Attributes) != Attributes)
        return false;
    // An empty name skips the include test but not the exclude test.
    if (!include_.isEmpty() && !rec.Name.isEmpty() && !nameMatches(rec.Name, include_))
        return false;
    if (!exclude_.isEmpty() && nameMatches(rec.Name, exclude_))
        return false;
    if (sizeTest_ && (rec.Size() < MinSize || rec.Size() > MaxSize))
        return false;
    if (dateTest_ && (rec.TimeUtc() < minDate_ || rec.TimeUtc() > maxDate_))
        return false;
    return true;
}

void TMyFF::FindFiles(const QString& startFolder)
{
    allFiles_ = 0;
    filesFound_ = 0;
    FindBreak = false;
    if (minDate_ > maxDate_)
        std::swap(minDate_, maxDate_);
    if (MinSize > MaxSize)
        std::swap(MinSize, MaxSize);
    sizeTest_ = MinSize > 0 || MaxSize < kMaxSize;
    dateTest_ = dateSet_;
    attrTest_ = (filesInclude_ || filesExclude_) && Attributes != 0;
    // With no test active, ScanFolder skips FileMatches, so no stat is made just for filtering.
    noFilter_ = !attrTest_ && include_.isEmpty() && exclude_.isEmpty() && !sizeTest_ && !dateTest_;

    QString start = startFolder;
    while (start.size() > 1 && start.endsWith(QLatin1Char('/')))
        start.chop(1);
    std::deque<QString> queue;
    if (!start.isEmpty() && QFileInfo(start).isDir()) {
        // The link test in ScanFolder follows a file link only when its target lies inside this
        // folder.
        startCanonical_ = QFileInfo(start).canonicalFilePath();
        queue.push_back(start);
    }
    while (!queue.empty() && !FindBreak) {
        // queue_ gathers the subfolders of the one folder being scanned; appending them behind the
        // others gives level-by-level order.
        queue_.clear();
        ScanFolder(queue.front());
        queue.pop_front();
        for (QString& sub : queue_)
            queue.push_back(std::move(sub));
    }
    queue_.clear();
}

void TMyFF::ScanFolder(const QString& folder)
{
    const QString Pfad = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    const QByteArray pfad8 = QFile::encodeName(Pfad);
    DIR* dir = ::opendir(pfad8.constData());
    if (!dir)
        return;
    std::vector<RawEntry> entries;
    while (const dirent* d = ::readdir(dir)) {
        QByteArray name8(d->d_name);
        entries.push_back({QFile::decodeName(name8), std::move(name8), d->d_type});
    }
    ::closedir(dir);
    std::sort(entries.begin(), entries.end(), lessByName);

    TSearchRec rec;
    rec.folder_ = Pfad;
    for (RawEntry& e : entries) {
        if (FindBreak)
            break;
        const bool dotEntry = e.name == QLatin1String(".") || e.name == QLatin1String("..");
        const bool hidden = !dotEntry && e.name.startsWith(QLatin1Char('.'));
        if (hidden && !DoHidden)
            continue;
        rec.Name = std::move(e.name);
        rec.path8_ = pfad8 + e.name8;
        // rec is reused for every entry, so its stat has to be marked as not yet done.
        rec.statted_ = false;
        rec.attr_ = hidden ? TSearchRec::faHidden : 0u;
        unsigned char type = e.type;
        if (type == DT_UNKNOWN) {
            struct stat st {};
            if (::lstat(rec.path8_.constData(), &st) != 0)
                continue;
            // An entry of unknown type needs an lstat; types other than folder, link and regular
            // file stay unknown and are dropped below.
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
        }
        bool walk = type == DT_DIR;
        if (type == DT_LNK) {
            // A link: folders are not walked; files only from inside the start folder.
            rec.attr_ |= TSearchRec::faSymLink;
            const QFileInfo target(rec.FilePath());
            if (!target.exists())
                continue;
            if (target.isDir()) {
                type = DT_DIR;
                // Linked folders are reported but never walked, so a cycle of links cannot make
                // the walk loop.
                walk = false;
            } else if (isInside(target.canonicalFilePath(), startCanonical_)) {
                type = DT_REG;
            } else {
                continue;
            }
        }
        if (type == DT_DIR) {
            rec.attr_ |= TSearchRec::faDirectory;
            if (OnAddPath)
                OnAddPath(*this, Pfad, rec);
            // "." and ".." reach OnAddPath but are never queued.
            if (walk && RecurseDirs && !dotEntry)
                queue_ << Pfad + rec.Name;
            continue;
        }
        if (type != DT_REG)
            continue; // devices, sockets and pipes are no files to report
        rec.attr_ |= TSearchRec::faArchive;
        // allFiles_ counts every regular file before filtering; filesFound_ counts only those that
        // pass.
        ++allFiles_;
        if (!noFilter_ && !FileMatches(rec))
            continue;
        ++filesFound_;
        // When OnAddFileonly is set, OnAddFile is not called.
        if (OnAddFileonly)
            OnAddFileonly(*this, rec);
        else if (OnAddFile)
            OnAddFile(*this, Pfad, rec);
    }
}
