// The lock that keeps two instances of the built program from running one
// program folder at once, when it cannot be used (a FIFO, a folder, a link
// to /dev/zero or an oversized file in its place): a start by hand and two
// scheduled starts side by side each end with exit code 3 and a line that
// names the lock and what the user can do about it (remove what stands in
// its place once no other instance runs), no start logs in, and the lock
// stays as it was. A stale lock (its instance killed) is taken over as before.
#include "HostileFiles.h"
#include "ScheduledProject.h"

#include "transfer/PlanerRun.h"

#include <QDirIterator>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

namespace {

const QString kLockName = QStringLiteral("FTP-Fennoxer.lock");
const QByteArray kLockMessage = "FTP-Fennoxer kann nicht sicherstellen, dass es nur einmal läuft, und wird beendet.";

struct LockKind {
    const char* what;
    std::function<bool(const QString&)> make;
    const char* says;   // what the message tells of the file
    const char* remove; // what it tells the user to remove
};

const LockKind kUnusable[] = {
    {"FIFO", MakeFifo, "eine benannte Pipe (FIFO)", "die Datei"},
    {"folder", [](const QString& path) { return QDir().mkpath(path); }, "ein Ordner", "den Ordner"},
    {"link to /dev/zero", MakeZeroLink, "ein Gerät (Verweis auf \"/dev/zero\")", "den Verweis"},
    {"larger than a lock", [](const QString& path) { return MakeSparseFile(path, 64 * 1024 + 1); }, "größer als 64 KB",
     "die Datei"},
};

// What the box and the error file tell the user to do about the lock.
QByteArray adviceFor(const LockKind& kind, const QString& lock)
{
    return "Wenn keine andere Instanz von FTP-Fennoxer läuft, entfernen Sie bitte " + QByteArray(kind.remove) + " \""
           + QFile::encodeName(lock) + "\" und starten Sie FTP-Fennoxer danach erneut.";
}

// Every file below `folder`.
QStringList filesBelow(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next().mid(folder.size() + 1);
    files.sort();
    return files;
}

// A program that ends by itself, or (the fault) one that goes on to make
// its main window, which is then ended from outside: its exit code, or -1
// for one that went on.
int endedByItself(QProcess& p, QByteArray& seen)
{
    WaitUntil([&] {
        p.waitForReadyRead(50);
        seen += p.readAllStandardError();
        return p.state() == QProcess::NotRunning || seen.contains("fennoxer: FormCreate");
    });
    if (p.state() != QProcess::NotRunning) {
        TempProgramFolder::end(p, seen);
        return -1;
    }
    seen += p.readAllStandardError();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// A site of several pages for the project "web" on the loopback vsftpd.
void addSiteProject(const TempProgramFolder& pf, const Servers& ftp, const ServerHomeFolder& server)
{
    addProject(pf, QStringLiteral("web"), ftp.port,
               {QStringLiteral("url=") + ftp.host, QStringLiteral("user=") + ftp.user,
                QStringLiteral("pw=") + Stored(ftp.password), QStringLiteral("dir=") + QFileInfo(server.path).fileName(),
                QStringLiteral("timeout=10")});
    for (int i = 1; i <= 20; ++i) {
        QFile page(pf.root() + QStringLiteral("/sites/web/seite%1.html").arg(i));
        ASSERT_TRUE(page.open(QIODevice::WriteOnly));
        page.write("<html>Seite</html>\r\n");
    }
    armScheduler(pf);
}

} // namespace

TEST(PlanerLock, StartByHandWithAnUnusableLockEndsWithCode3)
{
    for (const LockKind& kind : kUnusable) {
        SCOPED_TRACE(kind.what);
        TempProgramFolder pf;
        const QString lock = pf.temp() + QLatin1Char('/') + kLockName;
        ASSERT_TRUE(kind.make(lock));
        const QString before = FileStanding(lock);
        QProcess p;
        pf.start(p);
        QByteArray seen;
        EXPECT_EQ(endedByItself(p, seen), kExitLockUnusable) << seen.constData();
        // The box (its text on the error output) names the lock and why.
        EXPECT_TRUE(seen.contains("[Fehler] " + kLockMessage)) << seen.constData();
        EXPECT_TRUE(seen.contains("\"" + QFile::encodeName(lock) + "\"")) << seen.constData();
        EXPECT_TRUE(seen.contains(QByteArray(kind.says))) << seen.constData();
        // It says what the user can do: remove what stands in the lock's place.
        EXPECT_TRUE(seen.contains(adviceFor(kind, lock))) << seen.constData();
        const QByteArray errorFile = pf.read(QStringLiteral("FTPFennoxer.fehler.txt"));
        EXPECT_TRUE(errorFile.contains("! " + kLockMessage)) << errorFile.constData();
        EXPECT_TRUE(errorFile.contains(adviceFor(kind, lock))) << errorFile.constData();
        EXPECT_EQ(FileStanding(lock), before);
    }
}

TEST(PlanerLock, TwoScheduledStartsWithAnUnusableLockNeitherLogsIn)
{
    Servers ftp;
    if (!ReadServers(ftp))
        GTEST_SKIP() << "vsftpd of the loopback kit is not running (fixture ftp_servers)";
    for (const LockKind& kind : kUnusable) {
        SCOPED_TRACE(kind.what);
        TempProgramFolder pf;
        ProgramFolderScope scope(pf);
        const ServerHomeFolder server(ftp, QStringLiteral("fx_sperre"));
        addSiteProject(pf, ftp, server);
        const QString lock = pf.temp() + QLatin1Char('/') + kLockName;
        ASSERT_TRUE(kind.make(lock));
        const QString before = FileStanding(lock);

        // Both at once, as two entries of a desktop's scheduler would.
        QProcess first, second;
        pf.start(first);
        pf.start(second);
        QByteArray firstSeen, secondSeen;
        EXPECT_EQ(TempProgramFolder::waitForEnd(first, firstSeen), kExitLockUnusable) << firstSeen.constData();
        EXPECT_EQ(TempProgramFolder::waitForEnd(second, secondSeen), kExitLockUnusable) << secondSeen.constData();

        // Nothing reached the server; no run began.
        EXPECT_EQ(filesBelow(server.path), QStringList());
        EXPECT_EQ(ProjectProtocolText(QStringLiteral("web")), QString());
        // Each start wrote its line to the error file, naming the lock.
        const QByteArray errorFile = pf.read(QStringLiteral("FTPFennoxer.fehler.txt"));
        EXPECT_EQ(errorFile.count("! " + kLockMessage), 2) << errorFile.constData();
        EXPECT_EQ(errorFile.count("\"" + QFile::encodeName(lock) + "\" ist"), 2) << errorFile.constData();
        EXPECT_EQ(errorFile.count(adviceFor(kind, lock)), 2) << errorFile.constData();
        EXPECT_EQ(FileStanding(lock), before);
    }
}

// The lock of an instance that was killed is stale: the next scheduled
// start takes it and sends the site.
TEST(PlanerLock, LockOfAKilledInstanceIsTakenOver)
{
    Servers ftp;
    if (!ReadServers(ftp))
        GTEST_SKIP() << "vsftpd of the loopback kit is not running (fixture ftp_servers)";
    TempProgramFolder pf;
    ProgramFolderScope scope(pf);
    const QString lock = pf.temp() + QLatin1Char('/') + kLockName;
    {
        QProcess killed;
        pf.start(killed);
        QByteArray seen;
        ASSERT_TRUE(TempProgramFolder::waitForOutput(killed, seen, "Instanz wartet")) << seen.constData();
        killed.kill();
        killed.waitForFinished();
    }
    ASSERT_TRUE(QFileInfo(lock).isFile());
    const ServerHomeFolder server(ftp, QStringLiteral("fx_sperre_alt"));
    addSiteProject(pf, ftp, server);
    QByteArray errors;
    ASSERT_EQ(pf.run({}, &errors), 0) << errors.constData();
    EXPECT_EQ(filesBelow(server.path).size(), 21) << filesBelow(server.path).join(QLatin1Char(' ')).toStdString();
    EXPECT_FALSE(pf.read(QStringLiteral("FTPFennoxer.fehler.txt")).contains(kLockMessage));
}
