/*
 * Reads and writes a project's settings and file-list archives in its config folder through an
 * in-memory ZipBuffer, using the project name as the archive password. A read tries the archive
 * first, then its ".bkk" backup. A write zips the buffer into a ".tmp" file and reads it back to
 * compare. It then moves a readable current archive to the backup, renames the new file into place
 * and removes other case variants of the name. ArchiveSettingsStore adapts this to SettingsStore:
 * it fills the buffer before a write and empties it after a read.
 */
#include "projects/ProjectArchives.h"

#include "platform/SafeFile.h"
#include "projects/Folders.h"
#include "projects/ProjectName.h"
#include "projects/ZipServices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

const QString ProjectArchives::kSettingsArchive = QStringLiteral("Projekt.zip");
const QString ProjectArchives::kFileListArchive = QStringLiteral("Dateien.zip");
// These are the names as written to disk: writes use the lower-cased name, while reads find any
// case.
const QString ProjectArchives::kSettingsArchiveFile = QStringLiteral("projekt.zip");
const QString ProjectArchives::kFileListArchiveFile = QStringLiteral("dateien.zip");
const QString ProjectArchives::kBackupSuffix = QStringLiteral(".bkk");

namespace {

// This is the number of quiet reads before the final one whose error is kept, so up to three reads
// run in all.
constexpr int kReadQuietAttempts = 2;
constexpr int kWriteAttempts = 3;
const QString kTempSuffix = QStringLiteral(".tmp");

QString quoted(const QString& path)
{
    return QLatin1Char('"') + QDir::toNativeSeparators(path) + QLatin1Char('"');
}

// Every file of the folder whose name equals `name` without case, sorted.
QStringList caseVariants(const QString& folder, const QString& name)
{
    QStringList found;
    const QDir dir(folder);
    // Hidden and system files are included so that such a variant is found too; the result is
    // sorted by name.
    for (const QString& entry : dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name))
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            found << dir.filePath(entry);
    return found;
}

QString systemReason()
{
    // Gives the text for errno as it stands, so it is called right after the failing step.
    return FileErrorText(errno);
}

} // namespace

ProjectArchives::ProjectArchives()
{
    // The buffer stays open for reading and writing from construction on.
    ZipBuffer.open(QIODevice::ReadWrite);
}

void ProjectArchives::report(const QString& line)
{
    if (protokoll_)
        protokoll_(line);
}

void ProjectArchives::VCLUnZip1BadCRC()
{
    // The unzip component calls this on a checksum error; it stops the quiet retries in
    // readArchiveFile.
    ZipReadAborted = true;
}

void ProjectArchives::ClearZipBuffer()
{
    ZipBuffer.close();
    // The buffer is closed before setData and then reopened, which leaves it empty and positioned
    // at its start.
    ZipBuffer.setData(QByteArray());
    ZipBuffer.open(QIODevice::ReadWrite);
}

QString ProjectArchives::FindWithoutCase(const QString& folder, const QString& name)
{
    const QStringList variants = caseVariants(folder, name);
    // The exact lower-case name that writes use is preferred. Otherwise the first variant in name
    // order is returned, or empty when there is none. E.g. with "Projekt.zip" and "projekt.zip"
    // both present, "projekt.zip" is returned.
    for (const QString& v : variants)
        if (QFileInfo(v).fileName() == name.toLower())
            return v;
    return variants.isEmpty() ? QString() : variants.first();
}

bool ProjectArchives::readArchiveFile(const QString& path, const QString& project, QString& error)
{
    ZipComponent zc;
    zc.ZipName = path;
    zc.Password = project;
    zc.DoProcessMessages = false;
    zc.OnBadCRC = [this](const QString&) { VCLUnZip1BadCRC(); };
    QByteArray content;
    bool ok = false;
    // The quiet retries stop early on success or after a bad-CRC abort. If the read still fails,
    // one more attempt runs, and its LastError is what the caller sees.
    for (int attempt = 0; attempt < kReadQuietAttempts && !ok && !ZipReadAborted; ++attempt)
        ok = zc.UnZipToStream(content, project) == 1;
    if (!ok) // the last attempt; its failure is the one reported
        ok = zc.UnZipToStream(content, project) == 1;
    if (!ok) {
        error = zc.LastError;
        return false;
    }
    // Only a successful read replaces the buffer, which is left at position 0 for the reader.
    ZipBuffer.close();
    ZipBuffer.setData(content);
    ZipBuffer.open(QIODevice::ReadWrite);
    ZipBuffer.seek(0);
    return true;
}

bool ProjectArchives::ReadProjectArchive(const QString& project, const QString& fileName)
{
    ClearZipBuffer();
    // Reset for each read so that an abort from an earlier archive does not cut these retries
    // short.
    ZipReadAborted = false;
    lastError_.clear();
    if (const QString problem = ProjectNameProblem(project); !problem.isEmpty()) {
        lastError_ = problem;
        report(QLatin1Char('!') + problem);
        return false;
    }
    const QString folder = GetConfigFolder(project);
    const QString path = FindWithoutCase(folder, fileName);
    // Both files are found regardless of case, so an archive written under another case of the
    // name is still read.
    const QString backup = FindWithoutCase(folder, fileName + kBackupSuffix);

    QString error;
    if (!path.isEmpty() && readArchiveFile(path, project, error))
        return true;
    if (backup.isEmpty()) {
        // No archive at all is the callers' to report; a broken one is said here.
        if (!path.isEmpty()) {
            lastError_ = error;
            report(QLatin1Char('!') + error);
        }
        return false;
    }
    // why names either the missing archive or the archive's read error. It is reported, and if the
    // backup read also fails it is joined to the backup's error by a carriage return.
    const QString why = path.isEmpty()
                            ? QStringLiteral("Das Archiv ") + quoted(folder + fileName) + QStringLiteral(" fehlt")
                            : error;
    report(QLatin1Char('!') + why + QStringLiteral("; die Sicherungskopie ") + quoted(backup) +
           QStringLiteral(" wird gelesen"));
    // Cleared again so that a bad CRC in the main archive does not cut short the backup's retries.
    ZipReadAborted = false;
    QString backupError;
    if (readArchiveFile(backup, project, backupError))
        return true;
    lastError_ = why + QLatin1Char('\r') + backupError;
    report(QStringLiteral("!Auch die Sicherungskopie ist nicht lesbar: ") + backupError);
    return false;
}

bool ProjectArchives::ReadArchiveFile(const QString& path, const QString& project, QByteArray& content,
                                      QString& error)
{
    // A single attempt, unlike readArchiveFile, and ZipBuffer is not touched.
    ZipComponent reader;
    reader.ZipName = path;
    reader.Password = project;
    if (reader.UnZipToStream(content, project) == 1)
        return true;
    error = reader.LastError;
    return false;
}

bool ProjectArchives::WriteArchiveFile(const QString& path, const QString& project, const QByteArray& data,
                                       QString& error)
{
    ZipComponent writer;
    writer.ZipName = path;
    writer.Password = project;
    // The highest pack level.
    writer.PackLevel = 9;
    writer.DoProcessMessages = false;
    if (writer.ZipFromStream(data, project) != 1) {
        error = writer.LastError;
        return false;
    }
    // The archive was synced to the disk before it got its name.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    // Read back what was written before it takes the place of an old archive.
    QByteArray back;
    if (!ReadArchiveFile(path, project, back, error))
        return false;
    // A read that succeeds but gives different bytes still fails the write, so this tmp file never
    // replaces the old archive.
    if (back != data) {
        error = QStringLiteral("Das geschriebene Archiv ") + quoted(path) +
                QStringLiteral(" enthält beim Nachlesen andere Daten");
        return false;
    }
    return true;
}

bool ProjectArchives::putInPlace(const QString& folder, const QString& path, const QString& fileName,
                                 const QString& project, const QString& tmpPath, QString& error)
{
    // The backup name follows path, which is lower-case, not the name of the current archive that
    // was found.
    const QString backup = path + kBackupSuffix;
    const QString current = FindWithoutCase(folder, fileName);
    // Only a readable archive becomes the backup: after a read that fell
    // back to the backup, a broken archive must not push out the good copy.
    QByteArray ignored;
    ZipComponent check;
    check.ZipName = current;
    check.Password = project;
    // An empty current means there is no archive yet, and then no backup is made.
    const bool currentReadable = !current.isEmpty() && check.UnZipToStream(ignored, project) == 1;
    if (currentReadable) {
        // Every case variant of the old backup is removed, so only one backup remains after the
        // rename.
        for (const QString& old : caseVariants(folder, fileName + kBackupSuffix))
            QFile::remove(old);
        if (!RenameOver(current, backup)) {
            error = QStringLiteral("Das bisherige Archiv ") + quoted(current) +
                    QStringLiteral(" kann nicht in die Sicherungskopie umbenannt werden: ") + systemReason();
            return false;
        }
    }
    if (!RenameOver(tmpPath, path)) {
        error = QStringLiteral("Das neue Archiv kann nicht in ") + quoted(path) +
                QStringLiteral(" umbenannt werden: ") + systemReason();
        if (currentReadable)
            RenameOver(backup, current);
        return false;
    }
    // After success, only path remains among the case variants, so a later FindWithoutCase finds
    // this archive.
    for (const QString& other : caseVariants(folder, fileName))
        if (other != path)
            QFile::remove(other);
    return true;
}

bool ProjectArchives::WriteProjectArchive(const QString& project, const QString& fileName)
{
    lastError_.clear();
    // The buffer is taken and emptied before any check, so a failed write also leaves it empty.
    const QByteArray data = ZipBuffer.data();
    ClearZipBuffer();

    QString error;
    bool ok = false;
    const QString folder = GetConfigFolder(project);
    // The archive is written under the lower-cased name, which FindWithoutCase prefers.
    const QString path = folder + fileName.toLower();
    const QString tmpPath = path + kTempSuffix;
    if (const QString problem = ProjectNameProblem(project); !problem.isEmpty()) {
        lastError_ = problem;
        report(QLatin1Char('!') + problem);
        return false;
    }
    if (!EnsureFolderExists(folder)) {
        error = QStringLiteral("Der Projektordner ") + quoted(folder) + QStringLiteral(" kann nicht angelegt werden");
    } else {
        for (int attempt = 0; attempt < kWriteAttempts && !ok; ++attempt) {
            // Each failed attempt removes its partial tmp file before the next one.
            ok = WriteArchiveFile(tmpPath, project, data, error);
            if (!ok)
                QFile::remove(tmpPath);
        }
        if (ok)
            ok = putInPlace(folder, path, fileName, project, tmpPath, error);
        if (!ok)
            QFile::remove(tmpPath);
    }
    if (ok)
        return true;
    lastError_ = QStringLiteral("Das Archiv ") + quoted(path) + QStringLiteral(" konnte nicht geschrieben werden: ") + error;
    // Tells whether an archive of that name is still in the folder after the failure.
    if (!FindWithoutCase(folder, fileName).isEmpty())
        lastError_ += QStringLiteral("; das bisherige Archiv bleibt erhalten");
    // A save-failure handler, when one is set, takes the place of the protocol line.
    if (saveFailure_)
        saveFailure_(lastError_);
    else
        report(QLatin1Char('!') + lastError_);
    return false;
}

QStringList ProjectArchives::RemoveUnplacedArchives(const QString& configFolder)
{
    QStringList removed;
    if (configFolder.isEmpty())
        return removed;
    const QFileInfoList projects =
        QDir(configFolder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo& project : projects) {
        for (const QString& archive : {kSettingsArchiveFile, kFileListArchiveFile}) {
            const QString path = project.absoluteFilePath() + QLatin1Char('/') + archive + kTempSuffix;
            const QFileInfo fi(path);
            // Only plain leftover tmp files are removed, never links, and their paths are
            // returned.
            if (fi.isFile() && !fi.isSymLink() && QFile::remove(path))
                removed << path;
        }
    }
    return removed;
}

std::optional<QByteArray> ArchiveSettingsStore::read(const QString& project)
{
    if (!archives_.ReadSettingsArchive(project))
        return std::nullopt;
    // The text is taken out before the buffer is emptied.
    const QByteArray text = archives_.ZipBufferData();
    archives_.ClearZipBuffer();
    return text;
}

bool ArchiveSettingsStore::write(const QString& project, const QByteArray& text)
{
    archives_.ClearZipBuffer();
    // The text becomes the buffer's whole content, which WriteProjectArchive then takes.
    archives_.ZipBuffer.write(text);
    return archives_.WriteSettingsArchive(project);
}
