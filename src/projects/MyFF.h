#pragma once
// TMyFF: the local file finder. Walks a start folder (and, with
// RecurseDirs, its sub-folders, breadth first) and reports every folder
// entry and every file that passes the name, attribute, size and date
// tests through its events.
//
// Use:
//   TMyFF ff;
//   ff.setIncludeMasks("*.htm;*.php");   // "," or ";" between masks; "*" = every name
//   ff.RecurseDirs = true;
//   ff.OnAddFile = [&](TMyFF& sender, const QString& Pfad, const TSearchRec& rec) {
//       use(Pfad + rec.Name, rec.Size());      // Pfad ends with "/"
//       sender.FindBreak = userCancelled();    // stops the walk after this entry
//   };
//   ff.FindFiles("/home/me/site");
//
// Order: each folder's entries sorted by name without case (ties by case),
// all files of a folder before any file of its sub-folders, sub-folders in
// the order they were met. Hidden entries (names beginning with ".") and
// everything below a hidden folder are left out unless DoHidden is set.
// Links to folders are reported through OnAddPath but never walked, so no
// link loop and no link out of the start folder is followed; a link to a
// file is reported only when its target lies inside the start folder.
// A missing or unreadable start folder reports nothing.

#include <QDateTime>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <functional>

// One entry met by the walk, as a directory search delivers it. The
// size, time and read-only bit are read from the disk when first asked.
class TSearchRec {
public:
    static constexpr quint32 faReadOnly = 0x01;
    static constexpr quint32 faHidden = 0x02;
    static constexpr quint32 faDirectory = 0x10;
    static constexpr quint32 faArchive = 0x20;
    static constexpr quint32 faSymLink = 0x400;

    QString Name;
    quint32 Attr() const;
    qint64 Size() const;          // 64-bit; 0 for folders
    qint64 TimeUtc() const;       // last write, seconds since 1970 (UTC)
    QDateTime LastWrite() const;  // the same instant
    QString FilePath() const;     // the folder with its "/" and the name
    QFileInfo Info() const { return QFileInfo(FilePath()); }
    bool isFolder() const { return (attr_ & faDirectory) != 0; }

private:
    friend class TMyFF;
    void stat() const;
    QByteArray path8_; // encoded full path
    QString folder_;   // with its trailing "/"
    quint32 attr_ = 0;
    mutable bool statted_ = false;
    mutable bool readOnly_ = false;
    mutable qint64 size_ = 0;
    mutable qint64 time_ = 0;
};

class TMyFF {
public:
    using tPathEvent = std::function<void(TMyFF& Sender, const QString& Pfad, const TSearchRec& rec)>;
    using tFileEvent = tPathEvent;
    using tFileEventOnly = std::function<void(TMyFF& Sender, const TSearchRec& rec)>;

    static constexpr qint32 kMaxSize = 2147483647;

    TMyFF();

    // Published members.
    quint32 Attributes = 0xFFFFFFFFu; // bits a file must carry when the attribute test is on
    bool FindBreak = false;           // set by a handler to stop the walk
    bool RecurseDirs = false;
    bool DoHidden = false;
    bool CmpCaseSensitive = false;    // set before the masks: they are lower-cased otherwise
    tPathEvent OnAddPath;             // every folder entry, "." and ".." included
    tFileEvent OnAddFile;             // every accepted file, unless OnAddFileonly is set
    tFileEventOnly OnAddFileonly;
    bool FilesInclude() const { return filesInclude_; }
    bool FilesExclude() const { return filesExclude_; }
    void setFilesInclude(bool on);    // true clears FilesExclude
    void setFilesExclude(bool on);    // true clears FilesInclude
    quint32 FilesFound() const { return filesFound_; }
    quint32 AllFiles() const { return allFiles_; }

    // Masks: "," and ";" separate them; a mask without "*" and "." matches
    // names containing it ("htm" is "*htm*"); "*" alone switches the test off.
    void setIncludeMasks(const QString& text);
    void setExcludeMasks(const QString& text);
    const QStringList& IncludeMasks() const { return include_; }
    const QStringList& ExcludeMasks() const { return exclude_; }

    // Date bounds (local time), clamped to 1980-01-01 .. 2099-12-31 and
    // rounded down to even seconds; setting either switches the date test on.
    void setMinDate(const QDateTime& local);
    void setMaxDate(const QDateTime& local);
    QDateTime MinDate() const;
    QDateTime MaxDate() const;
    // Size bounds in bytes (compared with the file's full size).
    qint64 MinSize = 0;
    qint64 MaxSize = kMaxSize;

    // The walk; returns when every folder was scanned or FindBreak was set.
    void FindFiles(const QString& startFolder);

    // The whole name against the whole mask: "*" any run, "?" one character.
    static bool MatchFileMask(QStringView name, QStringView mask);

private:
    QStringList BuildMaskList(const QString& text) const;
    void ScanFolder(const QString& folder);
    bool FileMatches(const TSearchRec& rec) const;
    bool nameMatches(const QString& name, const QStringList& masks) const;
    static qint64 clampDate(const QDateTime& local);

    QStringList include_;
    QStringList exclude_;
    bool filesInclude_ = false;
    bool filesExclude_ = false;
    qint64 minDate_ = 0; // UTC seconds
    qint64 maxDate_ = 0;
    bool dateSet_ = false;
    quint32 filesFound_ = 0;
    quint32 allFiles_ = 0;
    // Decided at the start of each walk.
    bool sizeTest_ = false, dateTest_ = false, attrTest_ = false, noFilter_ = true;
    QString startCanonical_;
    QStringList queue_;
};
