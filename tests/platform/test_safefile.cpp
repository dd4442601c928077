/*
 * Tests the layer that writes a file through a private temporary file next to it, renamed over the
 * target on commit. A full-disk run puts every writer (WriteFileSafely, SafeFile, IniFile,
 * Registry and its export) through a first write and a failing second one. Further tests check the
 * temporary file's mode and name, the target's kept or given mode, that an uncommitted SafeFile
 * changes nothing, that the if-changed writers skip identical content, and that
 * RemoveUnlockedTemporaryFiles clears stray temporary files but not one still open.
 */
#include "platform/IniFile.h"
#include "platform/Registry.h"
#include "platform/SafeFile.h"

#include "FullDisk.h"
#include "TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>
#include <sys/stat.h>
#include <utime.h>

#include <gtest/gtest.h>

namespace {

// Returns a marker instead of an empty array when the file cannot be opened, so a vanished file
// never equals an empty old content.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Hidden entries are listed too, as the temporary names begin with a dot; only names
// IsSafeFileTemporaryName accepts count.
QStringList leftovers(const QString& folder)
{
    QStringList out;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
        if (IsSafeFileTemporaryName(name))
            out << name;
    return out;
}

// Gives the permission bits only, e.g. 0640 for a file set to 0640, or -1 when stat fails.
int modeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

// 64 KiB, enough that the second write cannot fit on the filled disk.
QByteArray big(char c) { return QByteArray(64 * 1024, c); }

} // namespace

// Each writer of this layer first writes its file, then tries again on the
// full disk: the old content must stay, the failure must come back with the
// reason, and no temporary file may be left.
TEST(SafeFile, EveryWriterOfThePlatformKeepsTheOldFileOnAFullDisk)
{
    struct Writer {
        const char* name;
        QString file;
        std::function<bool(const QString& path, const QByteArray& fill, QString& error)> write;
    };
    const std::vector<Writer> writers = {
        {"WriteFileSafely", QStringLiteral("plain.txt"),
         [](const QString& path, const QByteArray& fill, QString& error) {
             return WriteFileSafely(path, fill, &error);
         }},
        {"downloaded copy", QStringLiteral("page.html"),
         [](const QString& path, const QByteArray& fill, QString& error) {
             SafeFile f(path);
             f.setSyncOnlyWhenReplacing(true);
             const bool ok = f.open() && f.write(fill) && f.commit();
             error = f.errorString();
             return ok;
         }},
        {"IniFile", QStringLiteral("FTPFennoxer.ini"),
         [](const QString& path, const QByteArray& fill, QString& error) {
             IniFile ini(path);
             // Loading first means the second run rewrites the file holding the first run's
             // values, as a real save would.
             ini.load();
             ini.writeString(QStringLiteral("Planer"), QStringLiteral("Aktiv"), QStringLiteral("True"));
             ini.writeString(QStringLiteral("Planer"), QStringLiteral("Fill"), QString::fromLatin1(fill));
             const bool ok = ini.updateFile();
             error = ini.errorString();
             return ok;
         }},
        {"Registry", QStringLiteral("registry.reg"),
         [](const QString& path, const QByteArray& fill, QString& error) {
             Registry reg(path);
             const bool ok = reg.writeString(QStringLiteral("Software\\FTP-Fennoxer"), QStringLiteral("Fill"),
                                             QString::fromLatin1(fill));
             error = reg.lastError();
             return ok;
         }},
        {"Registry export", QStringLiteral("export.reg"),
         [](const QString& path, const QByteArray& fill, QString& error) {
             // The registry lives in a folder of its own so that only the exported file has to go
             // to the full disk.
             TestDir own;
             Registry reg(own.file(QStringLiteral("r.reg")));
             reg.writeString(QStringLiteral("Software\\FTP-Fennoxer"), QStringLiteral("Fill"), QString::fromLatin1(fill));
             const bool ok = reg.exportKey(QStringLiteral("Software\\FTP-Fennoxer"), path);
             error = reg.lastError();
             return ok;
         }},
    };
    for (const Writer& w : writers) {
        SCOPED_TRACE(w.name);
        FullDisk disk;
        const QString path = disk.file(w.file);
        QString error;
        // The first write must succeed while the disk has room; its content is the baseline the
        // failing write has to leave untouched.
        ASSERT_TRUE(w.write(path, QByteArray("first"), error)) << error.toStdString();
        const QByteArray before = readAll(path);
        ASSERT_FALSE(before.isEmpty());

        disk.fill();
        const bool ok = w.write(path, big('x'), error);
        // Released straight after the failing write, so the reads and folder listing below, and
        // the next writer, work on a disk with room again.
        disk.release();
        EXPECT_FALSE(ok);
        EXPECT_FALSE(error.isEmpty());
        // The expected reason depends on how FullDisk filled up: a mounted volume reports that no
        // space is left, otherwise the write fails because the file grows too large.
        EXPECT_TRUE(error.contains(disk.mounted() ? QStringLiteral("kein Platz mehr auf dem Datenträger")
                                                  : QStringLiteral("die Datei wird zu groß")))
            << error.toStdString();
        EXPECT_EQ(readAll(path), before);
        EXPECT_TRUE(leftovers(disk.path()).isEmpty()) << leftovers(disk.path()).join(' ').toStdString();
    }
}

TEST(SafeFile, TemporaryFileIsPrivateUntilTheRenameAndTheTargetKeepsItsMode)
{
    TestDir dir;
    const QString path = dir.write(QStringLiteral("store"), "old");
    ::chmod(QFile::encodeName(path).constData(), 0640);
    {
        SafeFile f(path);
        ASSERT_TRUE(f.open());
        // While open, the temporary file is readable only by its owner, whatever mode the target
        // has.
        EXPECT_EQ(modeOf(f.temporaryName()), 0600);
        EXPECT_TRUE(IsSafeFileTemporaryName(QFileInfo(f.temporaryName()).fileName()));
        ASSERT_TRUE(f.write(QByteArray("new")));
        EXPECT_EQ(readAll(path), QByteArray("old")); // nothing changes before the commit
        ASSERT_TRUE(f.commit());
    }
    EXPECT_EQ(readAll(path), QByteArray("new"));
    // The replacement takes over the target's 0640 rather than the temporary file's 0600.
    EXPECT_EQ(modeOf(path), 0640);

    // An explicit mode overrides the kept one.
    ASSERT_TRUE(WriteFileSafely(path, "secret", nullptr, 0600));
    EXPECT_EQ(modeOf(path), 0600);

    {
        SafeFile dropped(path);
        ASSERT_TRUE(dropped.open());
        dropped.write(QByteArray("half"));
    } // never committed
    // Dropping a SafeFile without commit leaves the target as it was and removes its temporary
    // file.
    EXPECT_EQ(readAll(path), QByteArray("secret"));
    EXPECT_TRUE(leftovers(dir.path()).isEmpty());

    QString error;
    // A missing folder fails before anything is written, with the reason as German text.
    EXPECT_FALSE(WriteFileSafely(dir.file(QStringLiteral("no/folder/x")), "x", &error));
    EXPECT_EQ(error, QStringLiteral("Datei oder Ordner nicht gefunden"));
}

// Settings written back unchanged leave the file alone (same inode); any
// difference in content or permissions writes it anew, and a link is
// replaced by a file as before.
TEST(SafeFile, UnchangedSettingsAreNotWrittenAgain)
{
    TestDir dir;
    const auto inode = [](const QString& path) {
        struct stat st {};
        // lstat measures a link itself, which the last part needs to tell a link from the file
        // that replaces it.
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? qint64(st.st_ino) : -1;
    };
    const QString path = dir.write(QStringLiteral("FTPFennoxer.ini"), "[Planer]\r\nA=1\r\n");
    ::chmod(QFile::encodeName(path).constData(), 0644);
    const qint64 first = inode(path);

    // Identical content: the file is left in place, so the inode stays.
    ASSERT_TRUE(WriteFileIfChanged(path, "[Planer]\r\nA=1\r\n"));
    EXPECT_EQ(inode(path), first);
    // Changed content goes through a new file renamed over the old one, hence a new inode.
    ASSERT_TRUE(WriteFileIfChanged(path, "[Planer]\r\nA=2\r\n"));
    EXPECT_NE(inode(path), first);
    EXPECT_EQ(readAll(path), QByteArray("[Planer]\r\nA=2\r\n"));
    const qint64 second = inode(path);
    // Same content but mode 0600 instead of 0644 still counts as a change.
    ASSERT_TRUE(WriteFileIfChanged(path, "[Planer]\r\nA=2\r\n", nullptr, 0600));
    EXPECT_NE(inode(path), second);
    EXPECT_EQ(modeOf(path), 0600);

    // The start writes the settings back to learn that it can: that write
    // happens whatever the content.
    IniFile ini(path);
    ASSERT_TRUE(ini.updateFile());
    const qint64 third = inode(path);
    // Right after updateFile the content is the same, so nothing is written; the second updateFile
    // writes again regardless.
    ASSERT_TRUE(ini.updateFileIfChanged());
    EXPECT_EQ(inode(path), third);
    ASSERT_TRUE(ini.updateFile());
    EXPECT_NE(inode(path), third);

    const QString link = dir.file(QStringLiteral("link.ini"));
    ASSERT_TRUE(QFile::link(path, link));
    // Though the content equals the link's target, the link is replaced by a regular file and no
    // temporary file is left behind.
    ASSERT_TRUE(WriteFileIfChanged(link, "[Planer]\r\nA=2\r\n"));
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(leftovers(dir.path()).isEmpty());
}

TEST(SafeFile, LeftTemporaryFilesAreRemovedButNotOnesInUse)
{
    TestDir dir;
    const auto age = [](const QString& path) {
        utimbuf old {};
        // Backdates access and modification time by an hour, so age alone would not keep a file.
        old.actime = old.modtime = ::time(nullptr) - 3600;
        ::utime(QFile::encodeName(path).constData(), &old);
    };
    const QString crashed = dir.write(QStringLiteral("Config/Projekt/.Projekt.ftplog.a1B2c3.fxtmp"), "lost");
    age(crashed);
    // A killed save's file is taken however young it is.
    const QString fresh = dir.write(QStringLiteral(".FTPFennoxer.ini.zzzzzz.fxtmp"), "left by a kill");
    const QString other = dir.write(QStringLiteral(".notours.fxtmp"), "keep");
    age(other);
    // Held open, so its temporary file exists and must survive both sweeps.
    SafeFile busy(dir.file(QStringLiteral("busy.ini")));
    ASSERT_TRUE(busy.open());
    age(busy.temporaryName());

    // Depth 0 searches only the folder itself: the one removal is the young top-level file, while
    // the aged one two folders down is out of reach.
    EXPECT_EQ(RemoveUnlockedTemporaryFiles(dir.path(), 0), 1); // the crashed one lies deeper
    EXPECT_FALSE(QFileInfo::exists(fresh));
    EXPECT_TRUE(QFileInfo::exists(crashed));
    // Depth 2 reaches Config/Projekt; the other aged file and the open one's temporary file stay.
    EXPECT_EQ(RemoveUnlockedTemporaryFiles(dir.path(), 2), 1);
    EXPECT_FALSE(QFileInfo::exists(crashed));
    EXPECT_TRUE(QFileInfo::exists(other));
    EXPECT_TRUE(QFileInfo::exists(busy.temporaryName()));
    // The sweeps did not disturb the open SafeFile: its write and commit still succeed.
    ASSERT_TRUE(busy.write(QByteArray("done")) && busy.commit());
    EXPECT_EQ(readAll(dir.file(QStringLiteral("busy.ini"))), QByteArray("done"));
}
