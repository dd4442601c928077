// Deleting local files to the trash and moving them into place.
#include "AsNobody.h"

#include "projects/LocalFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

QString write(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(data);
    return path;
}

QByteArray read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<fehlt>");
}

class LocalFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(QStringLiteral("data"))));
    }
    QString trashed(const QString& name) const { return dir.filePath(QStringLiteral("data/Trash/files/") + name); }
    QTemporaryDir dir;
};

} // namespace

TEST_F(LocalFilesTest, ThreeFilesWhereOneSitsInAReadOnlyFolder)
{
    RUN_AS_NOBODY_WHEN_ROOT();
    const QString a = write(dir.filePath(QStringLiteral("site/a.htm")), "a");
    const QString b = write(dir.filePath(QStringLiteral("site/b.htm")), "b");
    const QString c = write(dir.filePath(QStringLiteral("site/fest/c.htm")), "c");
    const QString locked = dir.filePath(QStringLiteral("site/fest"));
    ASSERT_TRUE(QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner));
    const LocalDeleteResult result = DeleteLocalFiles({a, c, b});
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    EXPECT_EQ(result.deleted, (QStringList{a, b}));
    ASSERT_EQ(result.failed.size(), 1u);
    EXPECT_EQ(result.failed[0].path, c);
    EXPECT_EQ(result.failed[0].reason, QStringLiteral("keine Berechtigung"));
    EXPECT_TRUE(result.hasFailed(c));
    EXPECT_FALSE(result.hasFailed(a));
    EXPECT_FALSE(QFileInfo::exists(a));
    EXPECT_FALSE(QFileInfo::exists(b));
    EXPECT_EQ(read(c), "c");
    EXPECT_EQ(read(trashed(QStringLiteral("a.htm"))), "a");
    EXPECT_EQ(read(trashed(QStringLiteral("b.htm"))), "b");
    EXPECT_EQ(LocalDeleteFailureText(result),
              QStringLiteral("Diese Datei konnte nicht gelöscht werden:\r") + c + QStringLiteral(" (keine Berechtigung)"));
}

TEST_F(LocalFilesTest, SingleDeletions)
{
    const QString folder = dir.filePath(QStringLiteral("ordner"));
    write(folder + QStringLiteral("/innen.txt"), "i");
    QString reason = QStringLiteral("unberührt");
    EXPECT_TRUE(DeleteLocalFile(folder, &reason));
    EXPECT_EQ(reason, QStringLiteral("unberührt"));
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_EQ(read(trashed(QStringLiteral("ordner/innen.txt"))), "i");
    // Nothing there: nothing left to delete.
    EXPECT_TRUE(DeleteLocalFile(dir.filePath(QStringLiteral("fehlt.txt"))));
    // The same name twice goes to the trash twice, without a question.
    for (int i = 0; i < 2; ++i) {
        write(dir.filePath(QStringLiteral("gleich.txt")), QByteArray::number(i));
        EXPECT_TRUE(DeleteLocalFile(dir.filePath(QStringLiteral("gleich.txt"))));
    }
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("data/Trash/files"))).entryList({QStringLiteral("gleich*")}, QDir::Files).size(), 2);
    EXPECT_TRUE(InitOSCopy().Options.AllowUndo);
}

TEST_F(LocalFilesTest, MovesReplaceInOneStep)
{
    struct Case {
        const char* label;
        QString from;
        QString destination;
        QString expectedTarget; // empty: the move fails
    };
    QTemporaryDir shm(QStringLiteral("/dev/shm/fennoxer-XXXXXX")); // another file system where there is one
    const QString site = dir.filePath(QStringLiteral("site/"));
    QDir().mkpath(site + QStringLiteral("unter/index.htm")); // a folder where a file should go
    const Case cases[] = {
        {"onto an existing file", write(dir.filePath(QStringLiteral("Fup.tmp")), "neu"), site + QStringLiteral("a.htm"),
         site + QStringLiteral("a.htm")},
        {"into a folder by its slash", write(dir.filePath(QStringLiteral("b.htm")), "neu"), site, site + QStringLiteral("b.htm")},
        {"into an existing folder", write(dir.filePath(QStringLiteral("c.htm")), "neu"), site + QStringLiteral("unter"),
         site + QStringLiteral("unter/c.htm")},
        {"across file systems", write((shm.isValid() ? shm.path() : dir.path()) + QStringLiteral("/x.tmp"), "neu"),
         site + QStringLiteral("d.htm"), site + QStringLiteral("d.htm")},
        {"onto a folder's name", write(dir.filePath(QStringLiteral("e.tmp")), "neu"), site + QStringLiteral("unter/index.htm/"),
         site + QStringLiteral("unter/index.htm/e.tmp")},
        {"a missing source", dir.filePath(QStringLiteral("fehlt.tmp")), site + QStringLiteral("f.htm"), QString()},
    };
    write(site + QStringLiteral("a.htm"), "alt");
    write(site + QStringLiteral("d.htm"), "alt");
    for (const Case& c : cases) {
        QString reason;
        const bool moved = MoveLocalFile(c.destination, c.from, &reason);
        EXPECT_EQ(moved, !c.expectedTarget.isEmpty()) << c.label << ": " << reason.toStdString();
        EXPECT_TRUE(InitOSCopy().Options.RenameOnCollision) << c.label;
        if (!moved)
            continue;
        EXPECT_EQ(read(c.expectedTarget), "neu") << c.label;
        EXPECT_FALSE(QFileInfo::exists(c.from)) << c.label;
    }
    // A file cannot replace a folder of its name, nor go into a missing
    // folder: it stays where it was.
    const QString g = write(dir.filePath(QStringLiteral("g.tmp")), "g");
    QDir().mkpath(site + QStringLiteral("g.tmp"));
    QString reason;
    EXPECT_FALSE(MoveLocalFile(site, g, &reason));
    EXPECT_EQ(reason, QStringLiteral("das Ziel ist ein Ordner"));
    EXPECT_FALSE(MoveLocalFile(site + QStringLiteral("fehlt/"), g, &reason));
    EXPECT_EQ(reason, QStringLiteral("nicht gefunden"));
    EXPECT_EQ(read(g), "g");
    EXPECT_EQ(QDir(site).entryList({QStringLiteral(".fup-move-*")}, QDir::Files | QDir::Hidden).size(), 0);
}

// A file that a download is about to replace goes to the trash; where no
// trash can take it (the data folder cannot hold one), it stays beside as
// "<name>.bak", an older ".bak" giving way.
TEST_F(LocalFilesTest, SetAsideGoesToTheTrashElseBesideAsBak)
{
    RUN_AS_NOBODY_WHEN_ROOT();
    const QString a = write(dir.filePath(QStringLiteral("site/a.htm")), "alt");
    QString keptAs = QStringLiteral("?");
    EXPECT_TRUE(SetAsideLocalFile(a, &keptAs));
    EXPECT_TRUE(keptAs.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(a));
    EXPECT_EQ(read(trashed(QStringLiteral("a.htm"))), "alt");
    EXPECT_TRUE(SetAsideLocalFile(a, &keptAs)); // nothing there: nothing to do

    const QString data = dir.filePath(QStringLiteral("gesperrt"));
    ASSERT_TRUE(QDir().mkpath(data));
    ASSERT_TRUE(QFile::setPermissions(data, QFile::ReadOwner | QFile::ExeOwner));
    qputenv("XDG_DATA_HOME", QFile::encodeName(data));
    const QString b = write(dir.filePath(QStringLiteral("site/b.htm")), "neu bearbeitet");
    write(b + QStringLiteral(".bak"), "älter");
    EXPECT_TRUE(SetAsideLocalFile(b, &keptAs));
    QFile::setPermissions(data, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(keptAs, b + QStringLiteral(".bak"));
    EXPECT_FALSE(QFileInfo::exists(b));
    EXPECT_EQ(read(b + QStringLiteral(".bak")), "neu bearbeitet");
}
