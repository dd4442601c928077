#pragma once
// The one ZIP component of the program, on libzip with zlib underneath:
// project archives, the configuration backup "Restore.zip" and the file
// backups all go through it.
//
// Archives are written with deflate at `PackLevel` and, when a password is
// set, with the traditional ZIP password method; the password is the
// Windows-1252 bytes of the text. Every operation opens and closes the
// archive itself, so no archive file stays open between calls. Failures
// come back as the operation's count plus a German `LastError`; nothing is
// thrown.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

class ZipComponent {
public:
    enum class Overwrite { Always, Never };

    // ---- settings
    QString ZipName;              // archive path
    QString Password;             // empty: no encryption
    int PackLevel = 9;            // deflate level 1..9; 0 stores
    bool StorePaths = false;      // entries keep the full path (without the leading "/")
    bool RelativePaths = false;   // entries keep the path below the first matching folder of RelativePathList
    QStringList RelativePathList; // folders for RelativePaths
    bool Recurse = false;         // masks of FilesList also match in subfolders
    QStringList NoCompressList;   // name masks stored without compression (e.g. "*.zip")
    bool DoProcessMessages = false; // handle pending events in the progress reports
    Overwrite OverwriteMode = Overwrite::Always; // existing entries (writing) or files (extracting)
    QStringList FilesList;        // writing: file paths or masks; extracting: entry names or masks
    QString DestDir;              // extraction target folder
    bool RecreateDirs = false;    // extraction keeps the entries' folders
    bool RetainAttributes = false; // extraction restores stored permissions and dates
    bool DoAll = false;           // extraction takes every entry, ignoring FilesList
    bool NewArchive = false;      // Zip() writes a new archive instead of adding to an existing one;
                                  // the existing file stays until the new one is complete

    // ---- events (percent 0..100); CancelTheOperation may be called from them
    std::function<void(const QString& name, int percent)> OnFilePercentDone;
    std::function<void(int percent)> OnTotalPercentDone;
    std::function<void(const QString& name)> OnBadCRC;

    // ---- operations
    // Writes `data` as the single entry `entryName` of a new archive at
    // ZipName (an existing file of that name is replaced). 1 on success.
    int ZipFromStream(const QByteArray& data, const QString& entryName);
    // Extracts the entry named `entryName` (found without case) into `out`.
    // 1 on success; 0 with LastError otherwise (`out` is then empty).
    int UnZipToStream(QByteArray& out, const QString& entryName);
    // The largest entry UnZipToStream reads into memory (stored or
    // unpacked size) and UnZip writes to disk: a file list of a million
    // entries with captions of full length fits; a larger entry is refused
    // as a damaged archive.
    static constexpr qint64 kMaxStreamEntrySize = qint64(1) << 30;
    // Adds the files of FilesList to the archive ZipName (created when
    // missing). Returns the number of files written; 0 when cancelled.
    int Zip();
    // Reads the archive's directory into Entries; returns the number of entries.
    int ReadZip();
    // Extracts the entries matching FilesList (or all with DoAll) into
    // DestDir. Names that are absolute or climb out of DestDir are refused
    // (listed in Refused). An entry whose declared size is above
    // kMaxStreamEntrySize or above the free space of its folder is not
    // written, and one whose data runs past (or stops short of) its
    // declared size fails without writing more than that size (both listed
    // in Failed). Returns the number of files extracted.
    int UnZip();
    // Asks the running operation to stop at its next progress report.
    void CancelTheOperation() { cancelRequested_ = true; }

    // ---- results
    QStringList Entries;     // entry names after ReadZip (or UnZip)
    QStringList Refused;     // entry names that UnZip refused
    QStringList Failed;      // entry names that UnZip chose but could not extract
    QString LastError;       // German text of the last failure; empty when none
    bool Cancelled() const { return cancelRequested_; }

    // Internal progress hooks used by the file reader of Zip().
    void reportFile(const QString& name, qint64 done, qint64 size);
    void reportTotal(qint64 done, qint64 total);
    bool cancelRequested() const { return cancelRequested_; }

private:
    void begin();
    bool passwordBytes(QByteArray& out);
    void addError(const QString& text);

    bool cancelRequested_ = false;
    int lastFilePercent_ = -1;
    int lastTotalPercent_ = -1;
};

// True when an entry name may be extracted below a target folder: not
// empty, not absolute (no leading "/" or "\", no drive letter) and without
// a ".." step.
bool IsSafeEntryName(const QString& name);
