// Every file writer of the program on a full disk: the old file stays as it
// was, the failure comes back with its reason, no temporary file is left.

#include "ftpclient/KnownCertificates.h"
#include "platform/SafeFile.h"
#include "projects/SfxBuilder.h"
#include "projects/ZipServices.h"
#include "transfer/Protocol.h"
#include "transfer/SshKeys.h"

#include "FullDisk.h"
#include "TempDir.h"

#include <QDir>
#include <QFile>

#include <functional>

#include <gtest/gtest.h>

namespace {

const QDateTime kNow(QDate(2026, 12, 10), QTime(14, 5, 9, 7));

// An ed25519 public key as OpenSSH writes it.
const QByteArray kHostKey = "AAAAC3NzaC1lZDI1NTE5AAAAIP68es0OHEbdJINAihf8durezuQmgai6LadABFaWvB8a";

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QString fullDiskReason(const FullDisk& disk)
{
    return disk.mounted() ? QStringLiteral("kein Platz mehr auf dem Datenträger") : QStringLiteral("die Datei wird zu groß");
}

QStringList leftovers(const QString& folder)
{
    QStringList out;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
        if (IsSafeFileTemporaryName(name))
            out << name;
    return out;
}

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
             const bool ok = store.store(QStringLiteral("host:21"), QString::fromLatin1(seed.toHex()));
             error = store.lastError();
             return ok;
         }},
        {"host-key store", QStringLiteral("known_hosts"),
         [](const FullDisk& disk, const QByteArray& seed, QString& error) {
             KnownHostStore store(disk.path());
             const bool ok = store.add(QStringLiteral("[host%1]:2222").arg(seed.size()),
                                       SshHostKey::fromBase64(QStringLiteral("ssh-ed25519"), kHostKey));
             error = store.lastError();
             return ok;
         }},
        {"ZIP writer", QStringLiteral("Projekt.zip"),
         [](const FullDisk& disk, const QByteArray& seed, QString& error) {
             ZipComponent zc;
             zc.ZipName = disk.file(QStringLiteral("Projekt.zip"));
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
             return MakeSfx(stub, zip, QByteArray("HEAD"), disk.file(QStringLiteral("Projekt.exe")), error);
         }},
        {"extraction", QStringLiteral("entry.txt"),
         [](const FullDisk& disk, const QByteArray& seed, QString& error) {
             TestDir parts;
             ZipComponent zc;
             zc.ZipName = parts.file(QStringLiteral("a.zip"));
             zipOf(zc.ZipName, seed);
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
        ASSERT_TRUE(w.write(disk, QByteArray("first"), error)) << error.toStdString();
        const QByteArray before = readAll(disk.file(w.file));
        ASSERT_FALSE(before.isEmpty());

        disk.fill();
        QByteArray seed(200 * 1024, 0);
        for (qsizetype i = 0; i < seed.size(); ++i)
            seed[i] = char((i * 7919) >> 3); // compresses badly
        const bool ok = w.write(disk, seed, error);
        disk.release();
        EXPECT_FALSE(ok);
        EXPECT_TRUE(error.contains(fullDiskReason(disk))) << error.toStdString();
        EXPECT_EQ(readAll(disk.file(w.file)), before);
        EXPECT_TRUE(leftovers(disk.path()).isEmpty());
    }
}

TEST(FullDisk, ProtocolAndJournalStayInMemoryWithAnErrorLine)
{
    FullDisk disk;
    Protocol protocol(nullptr, nullptr, [] { return kNow; });
    protocol.SetProject(QStringLiteral("Projekt"), disk.path());
    for (int i = 0; i < 40; ++i)
        protocol.WriteProtokoll(QStringLiteral("+Zeile %1 ").arg(i) + QString(2000, QLatin1Char('z')));
    protocol.AddJournalText(QStringLiteral("14:05 gesendet a.html\r\n"));
    const int errorsBefore = protocol.ErrorCount();

    disk.fill();
    EXPECT_FALSE(protocol.SaveProtokolls());
    disk.release();
    EXPECT_EQ(protocol.LineCount(), 41);
    EXPECT_EQ(protocol.ErrorCount(), errorsBefore + 1);
    const QString last = protocol.ProtokollLines().last();
    EXPECT_TRUE(Protocol::IsErrorLine(last));
    EXPECT_TRUE(last.contains(fullDiskReason(disk))) << last.toStdString();
    EXPECT_FALSE(protocol.SendJournal().isEmpty());
    EXPECT_TRUE(QDir(disk.path()).entryList({QStringLiteral("*.ftplog"), QStringLiteral("*.ftpsnd")}, QDir::Files).isEmpty());
    EXPECT_TRUE(leftovers(disk.path()).isEmpty());

    // With room again, everything is written.
    EXPECT_TRUE(protocol.SaveProtokolls());
    EXPECT_EQ(QDir(disk.path()).entryList({QStringLiteral("*.ftplog")}, QDir::Files).size(), 1);
    EXPECT_TRUE(protocol.SendJournal().isEmpty());
}
