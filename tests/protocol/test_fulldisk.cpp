// Every file writer of the program on a full disk: the old file stays as it
// was, the failure comes back with its reason, no temporary file is left.

#include "ftpclient/KnownCertificates.h"
#include "platform/SafeFile.h"
#include "projects/SfxBuilder.h"
#include "projects/ZipServices.h"
#include "transfer/Protocol.h"
#include "transfer/SshKeys.h"
#include "transfer/TrustStores.h"
#include "projects/Folders.h"

#include "FullDisk.h"
#include "TempDir.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>

#include <functional>

#include <gtest/gtest.h>

namespace {

// Fixed time for the protocol so file names and stamps do not depend on the moment the test runs.
const QDateTime kNow(QDate(2026, 12, 10), QTime(14, 5, 9, 7));

// An ed25519 public key as OpenSSH writes it.
const QByteArray kHostKey = "AAAAC3NzaC1lZDI1NTE5AAAAIP68es0OHEbdJINAihf8durezuQmgai6LadABFaWvB8a";

// Returns "<missing>" when the file cannot be opened, so an absent file never equals real or empty
// content.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QString fullDiskReason(const FullDisk& disk)
{
    // The test expects the "no space left" text when FullDisk reports mounted() and the "file
    // becomes too large" text otherwise.
    return disk.mounted() ? QStringLiteral("kein Platz mehr auf dem Datenträger") : QStringLiteral("die Datei wird zu groß");
}

QStringList leftovers(const QString& folder)
{
    // Hidden files are listed too, so a leftover whose name starts with a dot is still caught.
    QStringList out;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
        if (IsSafeFileTemporaryName(name))
            out << name;
    return out;
}

// Writes a one-entry ZIP ("entry.txt") to path and returns its bytes; callers only need the file.
QByteArray zipOf(const QString& path, const QByteArray& data)
{
    ZipComponent zc;
    zc.ZipName = path;
    zc.ZipFromStream(data, QStringLiteral("entry.txt"));
    return readAll(path);
}

} // namespace

TEST(FullDisk, StoresSelfExtractorAndExtractionKeepTheOldFile)
{
    struct Writer {
        const char* name;
        QString file; // the file the writer replaces
        // Writes the file with content made from `seed`; false with `error` on failure.
        std::function<bool(const FullDisk& disk, const QByteArray& seed, QString& error)> write;
    };
    const std::vector<Writer> writers = {
        {"certificate store", QStringLiteral("known_certificates"),
         [](const FullDisk& disk, const QByteArray& seed, QString& error) {
             KnownCertificates store(disk.path());
             // The stored value is the seed in hex, so the second write changes the content.
             const bool ok = store.store(QStringLiteral("host:21"), QString::fromLatin1(seed.toHex()));
             error = store.lastError();
             return ok;
         }},
        {"host-key store", QStringLiteral("known_hosts"),
         [](const FullDisk& disk, const QByteArray& seed, QString& error) {
             KnownHostStore store(disk.path());
             // The host name includes the seed's length (5, then 204800), so the second call adds
             // a new entry.
             const bool ok = store.add(QStringLiteral("[host%1]:2222").arg(seed.size()),
                                       SshHostKey::fromBase64(QStringLiteral("ssh-ed25519"), kHostKey));
             error = store.lastError();
             return ok;
         }},
        {"ZIP writer", QStringLiteral("Projekt.zip"),
         [](const FullDisk& disk, const QByteArray& seed, QString& error) {
             ZipComponent zc;
             zc.ZipName = disk.file(QStringLiteral("Projekt.zip"));
             // ZipFromStream, Zip and UnZip report success as 1.
             const bool ok = zc.ZipFromStream(seed, QStringLiteral("Projekt")) == 1;
             error = zc.LastError;
             return ok;
         }},
        {"ZIP writer adding files", QStringLiteral("Sicherung.zip"),
         [](const FullDisk& disk, const QByteArray& seed, QString& error) {
             TestDir parts;
             ZipComponent zc;
             zc.ZipName = disk.file(QStringLiteral("Sicherung.zip"));
             zc.PackLevel = 0;
             zc.FilesList << parts.write(QStringLiteral("file%1.bin").arg(seed.size()), seed);
             const bool ok = zc.Zip() == 1;
             error = zc.LastError;
             return ok;
         }},
        {"self-extractor", QStringLiteral("Projekt.exe"),
         [](const FullDisk& disk, const QByteArray& seed, QString& error) {
             TestDir parts;
             const QString stub = parts.write(QStringLiteral("stub.exe"), "MZ" + seed);
             const QString zip = parts.file(QStringLiteral("a.zip"));
             zipOf(zip, seed);
             // Combines the stub, the ZIP and the header bytes into the target file; the returned
             // bool is the result.
             return MakeSfx(stub, zip, QByteArray("HEAD"), disk.file(QStringLiteral("Projekt.exe")), error);
         }},
        {"extraction", QStringLiteral("entry.txt"),
         [](const FullDisk& disk, const QByteArray& seed, QString& error) {
             TestDir parts;
             ZipComponent zc;
             zc.ZipName = parts.file(QStringLiteral("a.zip"));
             zipOf(zc.ZipName, seed);
             // The entry is extracted into the disk folder, so entry.txt is the file being
             // replaced.
             zc.DestDir = disk.path();
             zc.DoAll = true;
             const bool ok = zc.UnZip() == 1;
             error = zc.LastError;
             return ok;
         }},
    };
    for (const Writer& w : writers) {
        SCOPED_TRACE(w.name);
        FullDisk disk;
        QString error;
        // A small first write must succeed on free space; its content becomes the "old file" to
        // compare against.
        ASSERT_TRUE(w.write(disk, QByteArray("first"), error)) << error.toStdString();
        const QByteArray before = readAll(disk.file(w.file));
        ASSERT_FALSE(before.isEmpty());

        disk.fill();
        // 200 KiB of data, larger than the space the full disk leaves.
        QByteArray seed(200 * 1024, 0);
        for (qsizetype i = 0; i < seed.size(); ++i)
            seed[i] = char((i * 7919) >> 3); // compresses badly
        const bool ok = w.write(disk, seed, error);
        // The result is kept before release, so the write ran entirely on the full disk.
        disk.release();
        EXPECT_FALSE(ok);
        EXPECT_TRUE(error.contains(fullDiskReason(disk))) << error.toStdString();
        // The old content must survive intact, and no temporary file may remain.
        EXPECT_EQ(readAll(disk.file(w.file)), before);
        EXPECT_TRUE(leftovers(disk.path()).isEmpty());
    }
}

// The journal is written before the protocol: with room for one small
// file the journal is on the disk and the protocol stays in memory with its
// error line; with none, the journal's failure is in the error file and in
// the protocol, which keeps every line.
TEST(FullDisk, JournalGoesFirstAndEveryFailureIsKept)
{
    struct Case {
        const char* what;
        qint64 freeBytes;
        bool journalWritten;
    };
    // Free bytes left after filling, and whether the small journal is then expected on disk.
    const Case cases[] = {{"a few KB free", 8 * 1024, true}, {"nothing free", 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestDir program;
        SetProgramFolder(program.path());
        // Restores the program folder even when an assertion or the skip below leaves the
        // iteration early.
        const auto reset = qScopeGuard([] { SetProgramFolder(QString()); });
        FullDisk disk;
        if (!disk.mounted() && c.freeBytes > 0)
            GTEST_SKIP() << "a few free KB need a small tmpfs (root)";
        Protocol protocol(nullptr, nullptr, [] { return kNow; });
        protocol.SetProject(QStringLiteral("Projekt"), disk.path());
        // 40 lines of about 2 KB each are far more than 8 KB, so the protocol cannot fit but the
        // short journal can.
        for (int i = 0; i < 40; ++i)
            protocol.WriteProtokoll(QStringLiteral("+Zeile %1 ").arg(i) + QString(2000, QLatin1Char('z')));
        const QByteArray journal = "10.12.2026-14:05:09 Fennoxer [Binary] /a.html\r\n";
        protocol.AddJournalText(QString::fromUtf8(journal));
        // The count before saving, so the error lines the save adds can be measured.
        const int errorsBefore = protocol.ErrorCount();

        disk.fill();
        if (c.freeBytes > 0) {
            QFile filler(disk.file(QStringLiteral(".filler")));
            // Shrinking the filler frees exactly freeBytes.
            ASSERT_TRUE(filler.resize(filler.size() - c.freeBytes));
        }
        // The save fails in both cases, because the protocol never fits.
        EXPECT_FALSE(protocol.SaveProtokolls());
        disk.release();

        const QStringList journals = QDir(disk.path()).entryList({QStringLiteral("*.ftpsnd")}, QDir::Files);
        const QStringList lines = protocol.ProtokollLines();
        const QByteArray errorFile = program.read(QStringLiteral("FTPFennoxer.fehler.txt"));
        if (c.journalWritten) {
            ASSERT_EQ(journals.size(), 1);
            EXPECT_EQ(readAll(disk.file(journals[0])), journal);
            // Once written, the journal buffer is emptied. Only the protocol's error line is added
            // (41 lines), and nothing goes to the error file.
            EXPECT_TRUE(protocol.SendJournal().isEmpty());
            EXPECT_EQ(protocol.LineCount(), 41);
            EXPECT_EQ(protocol.ErrorCount(), errorsBefore + 1);
            EXPECT_TRUE(errorFile.isEmpty()) << errorFile.constData();
        } else {
            EXPECT_TRUE(journals.isEmpty());
            // An unwritten journal stays in memory. Two error lines are added, the journal's at
            // index 40 just after the 40 content lines, and the error file names the project and
            // the reason.
            EXPECT_EQ(protocol.SendJournal(), QString::fromUtf8(journal));
            EXPECT_EQ(protocol.LineCount(), 42);
            EXPECT_EQ(protocol.ErrorCount(), errorsBefore + 2);
            const QString journalLine = lines.at(40);
            EXPECT_TRUE(Protocol::IsErrorLine(journalLine));
            EXPECT_TRUE(journalLine.contains(QStringLiteral("Übertragungsjournal"))) << journalLine.toStdString();
            EXPECT_TRUE(errorFile.contains("Projekt Projekt: Das Übertragungsjournal konnte nicht")) << errorFile.constData();
            EXPECT_TRUE(errorFile.contains(fullDiskReason(disk).toUtf8())) << errorFile.constData();
        }
        // In either case the protocol's own failure is the last line.
        const QString last = lines.last();
        EXPECT_TRUE(Protocol::IsErrorLine(last));
        EXPECT_TRUE(last.contains(QStringLiteral("Das Protokoll konnte nicht"))) << last.toStdString();
        EXPECT_TRUE(last.contains(fullDiskReason(disk))) << last.toStdString();
        // No partly written .ftplog may be left.
        EXPECT_TRUE(QDir(disk.path()).entryList({QStringLiteral("*.ftplog")}, QDir::Files).isEmpty());
        EXPECT_TRUE(leftovers(disk.path()).isEmpty());

        // With room again, everything is written.
        EXPECT_TRUE(protocol.SaveProtokolls());
        EXPECT_EQ(QDir(disk.path()).entryList({QStringLiteral("*.ftplog")}, QDir::Files).size(), 1);
        EXPECT_EQ(QDir(disk.path()).entryList({QStringLiteral("*.ftpsnd")}, QDir::Files).size(), 1);
        EXPECT_TRUE(protocol.SendJournal().isEmpty());
    }
}

// Moving the old host keys into a store on a full disk: the store stays
// whole (never a cut line) and so does the old file; the failure is reported.
TEST(FullDisk, OldHostKeysMoveWholeOrNotAtAll)
{
    // One current entry; the 400 old entries of about 100 bytes each come to roughly 40 KB, more
    // than the 8 KB left.
    const QByteArray current = "[a.example]:2222 ssh-ed25519 " + kHostKey + "\n";
    QByteArray old;
    for (int i = 0; i < 400; ++i)
        old += "[host" + QByteArray::number(i) + ".example]:2222 ssh-ed25519 " + kHostKey + "\n";
    FullDisk disk;
    QDir().mkpath(disk.file(QStringLiteral("SSH")));
    {
        QFile f(disk.file(QStringLiteral("SSH/known_hosts")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(current);
    }
    TestDir programFolder;
    const QString oldFile = programFolder.write(QStringLiteral("Config/known_hosts"), old);
    // The store's SSH/known_hosts lies under the disk folder.
    TrustStores stores(disk.path());

    disk.fill();
    {
        // Room for part of the merged store only.
        QFile filler(disk.file(QStringLiteral(".filler")));
        // Only a mounted disk gets 8 KB of room; otherwise nothing is freed.
        if (disk.mounted())
            ASSERT_TRUE(filler.resize(filler.size() - 8 * 1024));
    }
    QString error;
    EXPECT_FALSE(stores.moveOldHostKeys(oldFile, &error));
    disk.release();
    EXPECT_TRUE(error.contains(fullDiskReason(disk))) << error.toStdString();
    // Both files must be unchanged, and no temporary file may remain in the store's folder.
    EXPECT_EQ(readAll(disk.file(QStringLiteral("SSH/known_hosts"))), current);
    EXPECT_EQ(readAll(oldFile), old);
    EXPECT_TRUE(leftovers(disk.file(QStringLiteral("SSH"))).isEmpty());

    // With room again, everything moves.
    EXPECT_TRUE(stores.moveOldHostKeys(oldFile, &error)) << error.toStdString();
    // The old entries are appended after the current one, and the old file is removed.
    EXPECT_EQ(readAll(disk.file(QStringLiteral("SSH/known_hosts"))), current + old);
    EXPECT_FALSE(QFile::exists(oldFile));
}
