// Deleting local files to the trash and moving them into place.
#include "AsNobody.h"

#include "FullDisk.h"

#include "projects/BoxText.h"
#include "projects/Folders.h"
#include "projects/KeptFiles.h"
#include "projects/LocalFiles.h"
#include "projects/ProjectArchives.h"

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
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
        SetProgramFolder(dir.filePath(QStringLiteral("prog")));
    }
    void TearDown() override { SetProgramFolder({}); }
    QString replaced() const { return dir.filePath(QStringLiteral("prog/Ersetzt/")); }
    // Stores a project whose local root is `root`, as the program stores it.
    void addSite(const QString& name, const QString& root) const
    {
        const QString folder = GetConfigFolder(name);
        ASSERT_TRUE(QDir().mkpath(folder));
        QString error;
        ASSERT_TRUE(ProjectArchives::WriteArchiveFile(folder + ProjectArchives::kSettingsArchiveFile, name,
                                                      "root=" + QFile::encodeName(root) + "\r\n", error))
            << error.toStdString();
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
    EXPECT_EQ(LocalDeleteFailureText(result), QStringLiteral("Diese Datei konnte nicht gelöscht werden:\r") + BoxName(c)
                                                  + QStringLiteral(" (") + BoxName(QStringLiteral("keine Berechtigung"))
                                                  + QLatin1Char(')'));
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

// A download takes the place of the local file, which goes to the trash
// first (a second one beside the first there); a download that lies in the
// folder already (written there without the temporary file) takes its
// place the same way; without an old file nothing is kept.
TEST_F(LocalFilesTest, ReplacedFileGoesToTheTrash)
{
    const QString a = write(dir.filePath(QStringLiteral("site/a.htm")), "alt");
    QStringList inTrash;
    for (const QByteArray& next : {QByteArray("neu"), QByteArray("neuer")}) {
        const QString download = write(dir.filePath(QStringLiteral("temp/Fup.tmp")), next);
        const QByteArray before = read(a);
        KeptLocalFile kept;
        ASSERT_TRUE(ReplaceLocalFile(a, download, &kept));
        EXPECT_EQ(read(a), next);
        EXPECT_FALSE(QFileInfo::exists(download));
        EXPECT_TRUE(kept.inTrash);
        EXPECT_TRUE(kept.path.startsWith(dir.filePath(QStringLiteral("data/Trash/files/a.htm")))) << kept.path.toStdString();
        EXPECT_EQ(read(kept.path), before);
        // The trash records the page's own place, for the desktop's restore.
        const QString info = dir.filePath(QStringLiteral("data/Trash/info/")) + QFileInfo(kept.path).fileName()
                             + QStringLiteral(".trashinfo");
        EXPECT_TRUE(read(info).contains("\nPath=" + QFile::encodeName(a) + '\n')) << read(info).constData();
        inTrash << kept.path;
    }
    EXPECT_NE(inTrash[0], inTrash[1]);

    const QString beside = StagedDownloadName(a);
    EXPECT_TRUE(IsOwnTemporaryName(QFileInfo(beside).fileName()));
    write(beside, "daneben");
    KeptLocalFile kept;
    ASSERT_TRUE(ReplaceLocalFile(a, beside, &kept));
    EXPECT_EQ(read(a), "daneben");
    EXPECT_EQ(read(kept.path), "neuer");

    const QString fresh = dir.filePath(QStringLiteral("site/neu.htm"));
    ASSERT_TRUE(ReplaceLocalFile(fresh, write(dir.filePath(QStringLiteral("temp/Fup.tmp")), "n"), &kept));
    EXPECT_EQ(read(fresh), "n");
    EXPECT_TRUE(kept.path.isEmpty());
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("site"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{QStringLiteral("a.htm"), QStringLiteral("neu.htm")}));
    EXPECT_FALSE(QFileInfo::exists(replaced()));
}

// Where no trash takes the file (the data folder lies on another file
// system, or cannot be made), it goes into the program's folder for
// replaced files under its name with a time stamp, never over a file there
// and never beside the page: a ".bak" the user has stays as it is, and the
// site holds nothing new. The working folder gets no makeshift trash.
TEST_F(LocalFilesTest, WithoutTrashTheReplacedFileGoesToTheFolderForReplacedFiles)
{
    QTemporaryDir shm(QStringLiteral("/dev/shm/fennoxer-XXXXXX"));
    ASSERT_TRUE(shm.isValid());
    const QString plainFile = write(dir.filePath(QStringLiteral("einfach")), "x");
    const QString cwd = dir.filePath(QStringLiteral("arbeit"));
    ASSERT_TRUE(QDir().mkpath(cwd));
    const QString oldCwd = QDir::currentPath();
    QDir::setCurrent(cwd);
    struct Case {
        const char* label;
        QString dataHome;
        QString downloadFolder; // the temporary download lies here
    };
    const Case cases[] = {
        {"data folder on another file system", shm.filePath(QStringLiteral("data")), dir.filePath(QStringLiteral("temp"))},
        {"data folder below a file", plainFile + QStringLiteral("/data"), shm.path()},
    };
    QStringList keptPaths;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        qputenv("XDG_DATA_HOME", QFile::encodeName(c.dataHome));
        const QString site = dir.filePath(QStringLiteral("site-") + QString::number(&c - cases));
        const QString b = write(site + QStringLiteral("/b.htm"), "bearbeitet");
        write(b + QStringLiteral(".bak"), "eigene Sicherung");
        const QByteArray downloads[] = {"neu 1", "neu 2"};
        const QByteArray replacedBytes[] = {"bearbeitet", "neu 1"};
        for (int n = 0; n < 2; ++n) {
            const QString download = write(c.downloadFolder + QStringLiteral("/Fup.tmp"), downloads[n]);
            KeptLocalFile kept;
            QString reason;
            ASSERT_TRUE(ReplaceLocalFile(b, download, &kept, &reason)) << reason.toStdString();
            EXPECT_FALSE(kept.inTrash);
            EXPECT_EQ(QFileInfo(kept.path).absolutePath() + QLatin1Char('/'), replaced()) << kept.path.toStdString();
            EXPECT_TRUE(QFileInfo(kept.path).fileName().startsWith(QStringLiteral("b.20"))) << kept.path.toStdString();
            EXPECT_TRUE(kept.path.endsWith(QStringLiteral(".htm"))) << kept.path.toStdString();
            EXPECT_FALSE(keptPaths.contains(kept.path));
            keptPaths << kept.path;
            EXPECT_EQ(read(kept.path), replacedBytes[n]);
            EXPECT_EQ(read(b), downloads[n]);
            EXPECT_FALSE(QFileInfo::exists(download));
        }
        EXPECT_EQ(read(b + QStringLiteral(".bak")), "eigene Sicherung");
        EXPECT_EQ(QDir(site).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  (QStringList{QStringLiteral("b.htm"), QStringLiteral("b.htm.bak")}));
    }
    EXPECT_EQ(QDir(replaced()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 4);
    EXPECT_TRUE(QDir(cwd).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    EXPECT_TRUE(QDir(shm.filePath(QStringLiteral("data/Trash/files"))).isEmpty());
    QDir::setCurrent(oldCwd);
}

// A download that cannot take the place of the local file leaves that file
// as it was and is removed: a folder of that name, a folder where no copy
// can be kept.
TEST_F(LocalFilesTest, ReplacementThatCannotKeepTheOldFileLeavesItAlone)
{
    RUN_AS_NOBODY_WHEN_ROOT();
    const QString plainFile = write(dir.filePath(QStringLiteral("einfach")), "x");
    qputenv("XDG_DATA_HOME", QFile::encodeName(plainFile + QStringLiteral("/data"))); // no trash
    const QString site = dir.filePath(QStringLiteral("site"));
    QDir().mkpath(site + QStringLiteral("/ordner.htm"));
    const QString c = write(site + QStringLiteral("/fest/c.htm"), "bearbeitet");
    ASSERT_TRUE(QFile::setPermissions(site + QStringLiteral("/fest"), QFile::ReadOwner | QFile::ExeOwner));
    struct Case {
        QString target;
        const char* reason;
    };
    const Case cases[] = {
        {site + QStringLiteral("/ordner.htm"), "das Ziel ist ein Ordner"},
        {c, "keine Berechtigung"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.target.toStdString());
        const QString download = write(dir.filePath(QStringLiteral("temp/Fup.tmp")), "neu");
        KeptLocalFile kept;
        QString reason;
        EXPECT_FALSE(ReplaceLocalFile(k.target, download, &kept, &reason));
        EXPECT_EQ(reason, QString::fromUtf8(k.reason));
        EXPECT_TRUE(kept.path.isEmpty());
        EXPECT_FALSE(QFileInfo::exists(download));
    }
    QFile::setPermissions(site + QStringLiteral("/fest"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_TRUE(QFileInfo(site + QStringLiteral("/ordner.htm")).isDir());
    EXPECT_EQ(read(c), "bearbeitet");
    EXPECT_EQ(QDir(site + QStringLiteral("/fest")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("c.htm")});
}

// A trash that lies in a site is no trash: a publish would send what it
// holds. A site that is the top of a file system of its own gets its trash
// ".Trash-<uid>" inside; the home trash may lie in a site too. The old page
// then goes to the folder for replaced files, which itself must lie outside
// every site: where the program folder lies in one, the common data folder
// takes it; where no place is left, the old page stays and the download is
// not put in its place.
TEST_F(LocalFilesTest, ATrashOrFolderInsideASiteIsNotUsed)
{
    FullDisk usb(8 << 20, [&] {
        const QString at = dir.filePath(QStringLiteral("usb"));
        QDir().mkpath(at);
        return at;
    }());
    enum class Where { Replaced, CommonData, Nowhere };
    struct Case {
        const char* label;
        QString site;    // the site root of a stored project
        QString page;    // the page replaced
        Where where;
    };
    const QString common = GetCommonDataFolder() + QStringLiteral("Ersetzt/");
    const QString home = dir.filePath(QStringLiteral("andere"));
    std::vector<Case> cases = {
        {"home trash inside a site", home, home + QStringLiteral("/seite/a.htm"), Where::Replaced},
        {"program folder inside a site", dir.filePath(QStringLiteral("prog")),
         dir.filePath(QStringLiteral("prog/seite/a.htm")), Where::CommonData},
        {"common data folder inside a site too", QFileInfo(GetCommonDataFolder()).absolutePath(),
         dir.filePath(QStringLiteral("prog/andere-seite/b.htm")), Where::Nowhere},
    };
    if (usb.mounted())
        cases.insert(cases.begin(), {"site at the top of a file system", usb.path(),
                                     usb.path() + QStringLiteral("/seite/a.htm"), Where::Replaced});
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        addSite(QStringLiteral("Projekt%1").arg(++n), c.site);
        // The home trash: in the site, or none at all.
        QString dataHome = dir.filePath(QStringLiteral("data"));
        if (c.site == home)
            dataHome = home + QStringLiteral("/data");
        else if (c.site != usb.path())
            dataHome = write(dir.filePath(QStringLiteral("einfach")), "x") + QStringLiteral("/data");
        qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome));
        write(c.page, "alt " + QByteArray(c.label));
        const QString download = write(dir.filePath(QStringLiteral("temp/Fup.tmp")), "neu");
        KeptLocalFile kept;
        QString reason;
        const bool ok = ReplaceLocalFile(c.page, download, &kept, &reason);
        EXPECT_FALSE(QFileInfo::exists(download));
        EXPECT_FALSE(QFileInfo::exists(QFileInfo(c.site).absoluteFilePath() + QStringLiteral("/.Trash-0")));
        EXPECT_EQ(QDir(QFileInfo(c.page).absolutePath()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{QFileInfo(c.page).fileName()});
        if (c.where == Where::Nowhere) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(reason, QStringLiteral("die bisherige Datei kann nicht aufbewahrt werden: kein Ordner für "
                                             "ersetzte Dateien außerhalb der Projektordner"));
            EXPECT_EQ(read(c.page), "alt " + QByteArray(c.label));
            EXPECT_TRUE(kept.path.isEmpty());
            continue;
        }
        ASSERT_TRUE(ok) << reason.toStdString();
        EXPECT_EQ(read(c.page), "neu");
        EXPECT_FALSE(kept.inTrash);
        EXPECT_EQ(QFileInfo(kept.path).absolutePath() + QLatin1Char('/'),
                  c.where == Where::Replaced ? replaced() : common)
            << kept.path.toStdString();
        EXPECT_EQ(read(kept.path), "alt " + QByteArray(c.label));
    }
    if (!usb.mounted())
        GTEST_SKIP() << "the site at the top of a file system was left out: no tmpfs could be mounted (CI runs as root)";
}

// What a replacement or move cut off by a crash left in a site goes when
// the project opens, into the trash (never deleted for good): the program's
// own temporary files (SafeFile's only when stale), and the hidden folders
// of set-aside files, where a second name of the page still in place is
// dropped and a file that differs from it is kept. Names of the user that
// only look alike, and a user's folder of such a name, stay as they are.
TEST_F(LocalFilesTest, TheSweepTakesOnlyItsOwnLeftoversAndDeletesNothingForGood)
{
    const QString site = dir.filePath(QStringLiteral("site"));
    const QString page = write(site + QStringLiteral("/a.htm"), "neu");
    const QString other = write(site + QStringLiteral("/unter/b.htm"), "b");
    const auto stale = [](const QString& path) {
        const struct utimbuf old {1700000000, 1700000000};
        EXPECT_EQ(::utime(QFile::encodeName(path).constData(), &old), 0);
        return path;
    };
    struct Own {
        QString path;
        QByteArray bytes;
    };
    const std::vector<Own> own{
        {write(site + QLatin1Char('/') + OwnTemporaryName(QStringLiteral(".fup-new-")), "staged"), "staged"},
        {write(site + QStringLiteral("/unter/") + OwnTemporaryName(QStringLiteral(".fup-move-")), "moved"), "moved"},
        {stale(write(site + QStringLiteral("/.a.htm.Qw3Er4.fxtmp"), "stale")), "stale"},
    };
    // A second name of the page still in place.
    const QString secondName = site + QStringLiteral("/unter/") + OwnTemporaryName(QStringLiteral(".fup-old-"));
    QDir().mkpath(secondName);
    ASSERT_EQ(::link(QFile::encodeName(other).constData(), QFile::encodeName(secondName + QStringLiteral("/b.htm")).constData()), 0);
    // A set-aside page that differs from the one in place.
    const QString differs = site + QLatin1Char('/') + OwnTemporaryName(QStringLiteral(".fup-old-"));
    write(differs + QStringLiteral("/a.htm"), "alt");
    QString wrongCheck = OwnTemporaryName(QStringLiteral(".fup-new-"));
    wrongCheck[wrongCheck.size() - 1] = wrongCheck.back() == QLatin1Char('a') ? QLatin1Char('b') : QLatin1Char('a');
    const QStringList stays{
        write(site + QStringLiteral("/notes.fup-part"), "u1"),
        write(site + QStringLiteral("/unter/b.htm.fup-part"), "u2"),
        write(site + QStringLiteral("/.fup-new-68hw94"), "u3"),
        write(site + QLatin1Char('/') + wrongCheck, "u4"),
        write(site + QStringLiteral("/.fup-old-abc123/notiz.txt"), "u5"), // a user's folder
        write(site + QStringLiteral("/.fup-old-x1Y2z3/a.htm"), "u6"),     // also when a page of that name exists
        write(site + QStringLiteral("/.b.htm.Ab12Cd.fxtmp"), "being written"),
    };

    const LocalLeftovers left = RemoveLocalLeftovers(site);
    QStringList expected{secondName};
    for (const Own& o : own)
        expected << o.path;
    expected.sort();
    QStringList got = left.removed;
    got.sort();
    EXPECT_EQ(got.join(QLatin1Char('\n')).toStdString(), expected.join(QLatin1Char('\n')).toStdString());
    for (const QString& path : expected + QStringList{differs})
        EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
    QByteArrayList inTrash;
    for (const QString& name : QDir(trashed({})).entryList(QDir::Files | QDir::Hidden))
        inTrash << read(trashed(name));
    for (const Own& o : own)
        EXPECT_TRUE(inTrash.contains(o.bytes)) << o.path.toStdString();
    for (const QString& path : stays)
        EXPECT_EQ(read(path).size(), QFileInfo(path).size()) << path.toStdString();
    EXPECT_EQ(read(page), "neu");
    EXPECT_EQ(read(other), "b");
    ASSERT_EQ(left.kept.size(), 1u);
    EXPECT_TRUE(left.kept[0].inTrash);
    EXPECT_EQ(read(left.kept[0].path), "alt");
    EXPECT_TRUE(read(trashed(QStringLiteral("../info/")) + QFileInfo(left.kept[0].path).fileName() + QStringLiteral(".trashinfo"))
                    .contains("\nPath=" + QFile::encodeName(page) + '\n'));
    EXPECT_TRUE(left.failed.empty());
    EXPECT_TRUE(RemoveLocalLeftovers(site).removed.isEmpty());
}

// Where no second name can be made for the old file (the file system
// refuses a hard link: here the page of another user under the kernel's
// protected hard links), it is copied aside, whole and with its
// permissions, before the new one takes its name; the copy goes to the
// trash and nothing is left beside the page.
TEST_F(LocalFilesTest, WithoutAHardLinkTheOldFileIsCopiedAside)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "root gives the page to another user";
    if (read(QStringLiteral("/proc/sys/fs/protected_hardlinks")).trimmed() != "1")
        GTEST_SKIP() << "the kernel does not protect hard links";
    QTemporaryDir box(QStringLiteral("/tmp/fennoxer-links-XXXXXX"));
    ASSERT_TRUE(box.isValid());
    const auto open = [](const QString& path) {
        return QFile::setPermissions(path, QFileDevice::Permissions(0x7777));
    };
    const QString site = box.filePath(QStringLiteral("site"));
    const QString data = box.filePath(QStringLiteral("data"));
    ASSERT_TRUE(QDir().mkpath(site) && QDir().mkpath(data));
    const QString page = write(site + QStringLiteral("/a.htm"), "alt");
    ASSERT_TRUE(QFile::setPermissions(page, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    const QString download = write(box.filePath(QStringLiteral("Fup.tmp")), "neu");
    const QString helper = box.filePath(QStringLiteral("fennoxer_replace_once"));
    ASSERT_TRUE(QFile::copy(qEnvironmentVariable("FENNOXER_BINARY_DIR") + QStringLiteral("/tests/common/fennoxer_replace_once"),
                            helper));
    for (const QString& path : {box.path(), site, data, download, helper})
        ASSERT_TRUE(open(path)) << path.toStdString();

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), data);
    env.insert(QStringLiteral("HOME"), box.path());
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(box.path());
    p.start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                                        QStringLiteral("--clear-groups"), helper, page, download});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QByteArray out = p.readAll();
    ASSERT_EQ(p.exitCode(), 0) << out.constData() << p.readAllStandardError().constData();
    EXPECT_EQ(read(page), "neu");
    const QString kept = data + QStringLiteral("/Trash/files/a.htm");
    EXPECT_EQ(out.trimmed(), QFile::encodeName(kept));
    EXPECT_EQ(read(kept), "alt");
    EXPECT_EQ(QFileInfo(kept).permissions() & 0x7077, QFileDevice::Permissions(0x6044)); // rw-r--r--
    EXPECT_EQ(QDir(site).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{QStringLiteral("a.htm")});
}

// A file this process marks as in use is locked for every other process too
// (another program folder's instance sweeping the same download folder),
// under its name and after a rename, until the mark ends.
TEST_F(LocalFilesTest, AFileInUseIsLockedForOtherProcesses)
{
    const QString staged = write(dir.filePath(QStringLiteral("dl/") + OwnTemporaryName(QStringLiteral(".fup-new-"))), "neu");
    const auto lockableElsewhere = [](const QString& path) {
        return QProcess::execute(QStringLiteral("flock"), {QStringLiteral("--nonblock"), QStringLiteral("--exclusive"),
                                                           path, QStringLiteral("true")})
               == 0;
    };
    ASSERT_TRUE(lockableElsewhere(staged));
    {
        const OwnFileInUse inUse(staged);
        EXPECT_FALSE(lockableElsewhere(staged));
        const QString renamed = dir.filePath(QStringLiteral("dl/b.htm"));
        ASSERT_TRUE(QFile::rename(staged, renamed));
        EXPECT_FALSE(lockableElsewhere(renamed));
        ASSERT_TRUE(QFile::rename(renamed, staged));
    }
    EXPECT_TRUE(lockableElsewhere(staged));
}
