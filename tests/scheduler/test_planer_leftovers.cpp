// The sweeps of leftovers by the built program ("run once and end", then a
// publish). At the start it removes what a run killed while it saved left
// in the program folder, the registry folder and the data folder: the
// temporary files of its safe writes (settings, registry, protocol,
// journal, archives), however young, and the archives written but not yet
// put in place; a temporary file that a live write holds locked, and names
// that only look alike, stay. When it opens a project it takes only what it
// can know is its own, the program's verified temporary names (a partial
// download only when its process has ended), and moves it to the trash; a
// user's files whose names only look alike ("notes.fup-part", a folder
// ".fup-old-abc123", an old-style ".fup-new-68hw94") stay as they are and
// are published like any other file. The old page of a replacement that
// was cut off is kept in the trash, named by its own line, and not
// announced among the temporary files.
#include "ScheduledProject.h"

#include "platform/SafeFile.h"
#include "projects/KeptFiles.h"
#include "projects/LocalFiles.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>

#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>
#include <utime.h>

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<fehlt>");
}

void writeAll(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(data);
}

// Every file below `folder`, hidden ones too.
QStringList filesBelow(const QString& folder)
{
    QStringList all;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        all << it.next();
    return all;
}

struct UserFile {
    const char* path;
    QByteArray bytes;
};

const UserFile kUserFiles[] = {
    {"notes.fup-part", "Notizen des Nutzers\n"},
    {"unter/seite.htm.fup-part", "eine Fassung des Nutzers\n"},
    {".fup-old-abc123/notiz.txt", "ein eigener Ordner\n"},
    {".fup-old-abc123/index.html", "eine eigene Fassung der Startseite\n"},
    {".fup-new-68hw94", "eine eigene Datei\n"},
};

// Where a file of the start's sweep lies.
enum class Base { Program, Registry, Data, Site };

struct StartLeftover {
    Base base;
    const char* path;
    bool own;         // the program's own leftover: gone after the start
    int age = 0;      // seconds since the killed run last wrote it
    bool live = false; // held locked by a write that still runs (another process)
};

const StartLeftover kStartLeftovers[] = {
    // A run killed while it saved: the settings, the registry, the stores,
    // the protocol and the journal, an archive in the making and an
    // archive written but not yet in place; the next start comes at once
    // or an hour later.
    {Base::Program, ".FTPFennoxer.ini.q7Zr2K.fxtmp", true},
    {Base::Program, ".FTPFennoxer.ini.Hb40xT.fxtmp", true, 3600},
    {Base::Registry, ".registry.reg.w9Le3M.fxtmp", true},
    {Base::Data, ".known_certs.Jm2Q8s.fxtmp", true},
    {Base::Program, "Config/Kunde/.14-05-2025-10-00-00-000.ftplog.x9YzQ1.fxtmp", true},
    {Base::Program, "Config/Kunde/.14-05-2025-10-00-00-000.ftpsnd.k2L0pQ.fxtmp", true, 3600},
    {Base::Program, "Config/Kunde/.dateien.zip.tmp.Ab3dEf.fxtmp", true},
    {Base::Program, "Config/Kunde/dateien.zip.tmp", true},
    {Base::Program, "Config/Kunde/projekt.zip.tmp", true, 3600},
    {Base::Program, "Config/Alt/dateien.zip.tmp", true},
    // A write that still runs.
    {Base::Program, "Config/Kunde/.projekt.zip.L1v3Wr.fxtmp", false, 3600, true},
    // Names that only look alike.
    {Base::Program, "notes.fxtmp", false, 3600},
    {Base::Program, ".notizen.fxtmp", false, 3600},
    {Base::Program, ".FTPFennoxer.ini.ab-c12.fxtmp", false, 3600},
    {Base::Program, ".FTPFennoxer.ini.abc12.fxtmp", false, 3600},
    {Base::Program, "FTPFennoxer.ini.abc123.fxtmp", false, 3600},
    {Base::Program, "dateien.zip.tmp", false, 3600},
    {Base::Program, "Config/dateien.zip.tmp", false, 3600},
    {Base::Program, "Config/Kunde/alt/dateien.zip.tmp", false, 3600},
    {Base::Program, "Config/Kunde/Dateien.zip.tmp", false, 3600},
    {Base::Program, "Config/Kunde/dateien.zip.tmp.txt", false, 3600},
    {Base::Site, "dateien.zip.tmp", false, 3600},
    {Base::Registry, "notizen.fxtmp", false, 3600},
};

} // namespace

TEST(PlanerLeftovers, TheNextStartRemovesWhatAKilledSaveLeftAndNothingElse)
{
    Servers ftp;
    if (!ReadServers(ftp))
        GTEST_SKIP() << "vsftpd of the loopback kit is not running (fixture ftp_servers)";
    TempProgramFolder pf;
    ProgramFolderScope scope(pf);
    const ServerHomeFolder server(ftp, QStringLiteral("fx_start_reste"));
    addProject(pf, QStringLiteral("Kunde"), ftp.port,
               {QStringLiteral("url=") + ftp.host, QStringLiteral("user=") + ftp.user,
                QStringLiteral("pw=") + Stored(ftp.password), QStringLiteral("dir=") + QFileInfo(server.path).fileName(),
                QStringLiteral("timeout=10")});
    armScheduler(pf);
    const auto pathOf = [&](const StartLeftover& l) {
        const QString base = l.base == Base::Program    ? pf.prog()
                             : l.base == Base::Registry ? pf.config() + QStringLiteral("/FTPFennoxer")
                             : l.base == Base::Data     ? pf.config() + QStringLiteral("/data/FTPFennoxer")
                                                        : pf.root() + QStringLiteral("/sites/Kunde");
        return base + QLatin1Char('/') + QLatin1String(l.path);
    };
    std::vector<int> locks;
    for (const StartLeftover& l : kStartLeftovers) {
        const QString path = pathOf(l);
        writeAll(path, QByteArray("Inhalt von ") + l.path);
        if (l.age > 0) {
            utimbuf old{};
            old.actime = old.modtime = ::time(nullptr) - l.age;
            ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &old), 0);
        }
        if (l.live) {
            const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
            locks.push_back(fd);
        }
    }

    QByteArray errors;
    const int code = pf.run({}, &errors);
    for (const int fd : locks)
        ::close(fd);
    ASSERT_EQ(code, 0) << errors.constData() << protocolText(QStringLiteral("Kunde")).toStdString();
    const QString protocol = protocolText(QStringLiteral("Kunde"));
    // A user's file of such a name in the site is published like any other.
    for (const char* page : {"index.html", "dateien.zip.tmp"})
        EXPECT_EQ(readAll(server.path + QLatin1Char('/') + QLatin1String(page)),
                  readAll(pf.root() + QStringLiteral("/sites/Kunde/") + QLatin1String(page)))
            << page << protocol.toStdString();

    for (const StartLeftover& l : kStartLeftovers) {
        SCOPED_TRACE(l.path);
        const QString path = pathOf(l);
        if (l.own)
            EXPECT_FALSE(QFileInfo::exists(path));
        else
            EXPECT_EQ(readAll(path), QByteArray("Inhalt von ") + l.path);
    }
    // The run itself left no temporary file of its own.
    for (const QString& base : {pf.prog(), pf.config(), pf.root() + QStringLiteral("/sites")})
        for (const QString& path : filesBelow(base)) {
            const QString name = QFileInfo(path).fileName();
            const bool planted = std::any_of(std::begin(kStartLeftovers), std::end(kStartLeftovers),
                                             [&](const StartLeftover& l) { return pathOf(l) == path; });
            EXPECT_TRUE(planted || !(IsSafeFileTemporaryName(name) || name.endsWith(QLatin1String(".zip.tmp"))))
                << path.toStdString();
        }
}

TEST(PlanerLeftovers, TheSweepTakesOnlyTheProgramsOwnLeftoversAndDeletesNothingForGood)
{
    Servers ftp;
    if (!ReadServers(ftp))
        GTEST_SKIP() << "vsftpd of the loopback kit is not running (fixture ftp_servers)";
    TempProgramFolder pf;
    ProgramFolderScope scope(pf);
    const ServerHomeFolder server(ftp, QStringLiteral("fx_reste"));
    const QString root = pf.root() + QStringLiteral("/sites/Kunde");
    addProject(pf, QStringLiteral("Kunde"), ftp.port,
               {QStringLiteral("url=") + ftp.host, QStringLiteral("user=") + ftp.user,
                QStringLiteral("pw=") + Stored(ftp.password), QStringLiteral("dir=") + QFileInfo(server.path).fileName(),
                QStringLiteral("timeout=10")});
    for (const UserFile& f : kUserFiles)
        writeAll(root + QLatin1Char('/') + QLatin1String(f.path), f.bytes);
    writeAll(root + QStringLiteral("/unter/seite.htm"), "neue Seite\n");
    // The program's own leftovers: a download cut off beside its page, a
    // second name of the start page still in place, and the old page of a
    // replacement whose new page is in place already.
    const QString staged = root + QLatin1Char('/') + OwnTemporaryName(QStringLiteral(".fup-new-"));
    writeAll(staged, "ein halber Download\n");
    const QString secondName = root + QLatin1Char('/') + OwnTemporaryName(QStringLiteral(".fup-old-"));
    ASSERT_TRUE(QDir().mkpath(secondName));
    ASSERT_EQ(::link(QFile::encodeName(root + QStringLiteral("/index.html")).constData(),
                     QFile::encodeName(secondName + QStringLiteral("/index.html")).constData()),
              0);
    const QString oldPage = root + QStringLiteral("/unter/") + OwnTemporaryName(QStringLiteral(".fup-old-"));
    writeAll(oldPage + QStringLiteral("/seite.htm"), "alte Seite\n");
    // The FTP client's part of a staged download, its process ended.
    QProcess ended;
    ended.start(QStringLiteral("true"), {});
    ASSERT_TRUE(ended.waitForStarted());
    const qint64 endedId = ended.processId();
    ASSERT_TRUE(ended.waitForFinished());
    const QString partial = root + QStringLiteral("/unter/.") + OwnTemporaryName(QStringLiteral(".fup-new-"))
                            + QStringLiteral(".%1.part").arg(endedId);
    writeAll(partial, "ein Teil eines Downloads\n");
    armScheduler(pf);

    QByteArray errors;
    ASSERT_EQ(pf.run({}, &errors), 0) << errors.constData() << protocolText(QStringLiteral("Kunde")).toStdString();
    const QString protocol = protocolText(QStringLiteral("Kunde"));

    // Nothing of the user's is gone, and it went to the server as it is.
    for (const UserFile& f : kUserFiles) {
        SCOPED_TRACE(f.path);
        EXPECT_EQ(readAll(root + QLatin1Char('/') + QLatin1String(f.path)), f.bytes);
        EXPECT_EQ(readAll(server.path + QLatin1Char('/') + QLatin1String(f.path)), f.bytes) << protocol.toStdString();
    }
    // The program's own leftovers left the site for the trash.
    for (const QString& gone : {staged, secondName, oldPage, partial})
        EXPECT_FALSE(QFileInfo::exists(gone)) << gone.toStdString();
    QByteArrayList inTrash;
    for (const QString& path : filesBelow(pf.config() + QStringLiteral("/data/Trash/files")))
        inTrash << readAll(path);
    EXPECT_TRUE(inTrash.contains("ein halber Download\n"));
    EXPECT_TRUE(inTrash.contains("alte Seite\n"));
    EXPECT_TRUE(inTrash.contains("ein Teil eines Downloads\n"));
    EXPECT_EQ(readAll(root + QStringLiteral("/index.html")), "<html>Start</html>\r\n");
    EXPECT_EQ(readAll(root + QStringLiteral("/unter/seite.htm")), "neue Seite\n");
    // The old page has its own line; the temporary files theirs, without it.
    const QStringList lines = protocol.split(QLatin1Char('\n'));
    EXPECT_EQ(lines.filter(QStringLiteral("Status  Die bisherige Datei liegt im Papierkorb: ")).size(), 1)
        << protocol.toStdString();
    const QStringList temporary = lines.filter(QStringLiteral("Status  Temporäre Dateien eines abgebrochenen Vorgangs entfernt: "));
    ASSERT_EQ(temporary.size(), 1) << protocol.toStdString();
    EXPECT_TRUE(temporary.first().contains(QLatin1Char('"') + staged + QLatin1Char('"')));
    EXPECT_TRUE(temporary.first().contains(QLatin1Char('"') + secondName + QLatin1Char('"')));
    EXPECT_TRUE(temporary.first().contains(QLatin1Char('"') + partial + QLatin1Char('"')));
    EXPECT_FALSE(temporary.first().contains(oldPage));
    // The server got none of the program's own names.
    for (const QString& path : filesBelow(server.path)) {
        const QFileInfo fi(path);
        EXPECT_FALSE(IsOwnTemporaryName(fi.fileName()) || IsOwnTemporaryName(fi.dir().dirName(), true))
            << path.toStdString();
    }
}
