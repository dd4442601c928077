#pragma once
// The two archives of a project folder: the settings archive "Projekt.zip"
// and the file-list archive "Dateien.zip". Each holds one entry named like
// the project, packed at level 9 and protected by the traditional ZIP
// password method with the project name (Windows-1252 bytes) as password.
//
// All reads and writes pass through one memory buffer, `ZipBuffer`: a read
// leaves the entry's bytes in it at position 0, a write takes its content
// from it and empties it afterwards.
//
// Writing never touches the stored archive until the new one is complete:
// the archive is written to a temporary file in the project folder, read
// back and compared, and only then renamed into place; the previous archive
// becomes "<name>.bkk" (a previous archive that cannot be read is replaced
// without taking the backup's place). Three attempts are made. A reader that finds the
// archive missing or unreadable reads the ".bkk" instead and says so in the
// protocol. Archive names are found without case; a write removes other
// case variants. No events are handled while an archive is read or written.

#include "projects/SettingsStore.h"

#include <QBuffer>
#include <QString>
#include <QStringList>
#include <functional>

class ProjectArchives {
public:
    static const QString kSettingsArchive;     // "Projekt.zip" (read)
    static const QString kFileListArchive;     // "Dateien.zip" (read)
    static const QString kSettingsArchiveFile; // "projekt.zip" (written)
    static const QString kFileListArchiveFile; // "dateien.zip" (written)
    static const QString kBackupSuffix;        // ".bkk"

    ProjectArchives();

    // The protocol writer (a message whose first character is its category,
    // "!" for errors). Without one, nothing is reported.
    using ProtokollWriter = std::function<void(const QString&)>;
    void SetProtokollWriter(ProtokollWriter writer) { protokoll_ = std::move(writer); }
    // Where a write that failed is said (the text without its category; the
    // old archive stays): a save failure of the program. Without one, it is
    // a "!" line through the protocol writer.
    void SetSaveFailureWriter(ProtokollWriter writer) { saveFailure_ = std::move(writer); }

    // The shared memory buffer; always open for reading and writing.
    QBuffer ZipBuffer;
    // Set when the last read met a bad checksum.
    bool ZipReadAborted = false;

    bool ReadProjectArchive(const QString& project, const QString& fileName);
    bool ReadSettingsArchive(const QString& project) { return ReadProjectArchive(project, kSettingsArchive); }
    bool ReadFileListArchive(const QString& project) { return ReadProjectArchive(project, kFileListArchive); }

    bool WriteProjectArchive(const QString& project, const QString& fileName);
    bool WriteSettingsArchive(const QString& project) { return WriteProjectArchive(project, kSettingsArchiveFile); }
    bool WriteFileListArchive(const QString& project) { return WriteProjectArchive(project, kFileListArchiveFile); }

    // The unzip component's bad-checksum report.
    void VCLUnZip1BadCRC();

    // Empties ZipBuffer (position 0).
    void ClearZipBuffer();
    // The buffer's whole content (whatever its position).
    QByteArray ZipBufferData() const { return ZipBuffer.data(); }

    // Why the last read or write failed (German); empty after success.
    QString LastError() const { return lastError_; }

    // The file of `folder` named `name` in any case: the variant spelled
    // exactly in lower case when there is one, else the first in sorted
    // order; empty when none exists.
    static QString FindWithoutCase(const QString& folder, const QString& name);

    // One archive file on its own, outside the buffer: its entry (named
    // like `project`, the password too) into `content`; false with the
    // German reason in `error`.
    static bool ReadArchiveFile(const QString& path, const QString& project, QByteArray& content, QString& error);
    // Writes `data` as the archive `path` of `project` (level 9, mode 0600)
    // and reads it back; false with `error` when it is not the same.
    static bool WriteArchiveFile(const QString& path, const QString& project, const QByteArray& data, QString& error);

    // Removes what a run killed while it saved left of its writes in the
    // project folders below `configFolder`: each archive written whole as
    // "<name>.tmp" ("projekt.zip.tmp", "dateien.zip.tmp") that never took
    // its place. Only those exact names, only in a folder of `configFolder`
    // itself; the stored archive or its ".bkk" is what the next read
    // finds. Call it only while no other instance can be saving (the
    // single-instance lock held, before the first save). Answers the
    // paths removed.
    static QStringList RemoveUnplacedArchives(const QString& configFolder);

private:
    bool readArchiveFile(const QString& path, const QString& project, QString& error);
    bool putInPlace(const QString& folder, const QString& path, const QString& fileName, const QString& project,
                    const QString& tmpPath, QString& error);
    void report(const QString& line);

    ProtokollWriter protokoll_;
    ProtokollWriter saveFailure_;
    QString lastError_;
};

// The open project's settings store on the settings archive: reading takes
// the text out of ZipBuffer at once, writing fills it and writes.
class ArchiveSettingsStore : public SettingsStore {
public:
    explicit ArchiveSettingsStore(ProjectArchives& archives) : archives_(archives) {}
    std::optional<QByteArray> read(const QString& project) override;
    bool write(const QString& project, const QByteArray& text) override;

private:
    ProjectArchives& archives_;
};
