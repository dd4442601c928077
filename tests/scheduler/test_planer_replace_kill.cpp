// A download's replacement of a local page cut off at each of its steps (the
// process killed from outside right after each call that changes a name on
// disk, KillAtStep.h): the page's name holds the old or the new whole file,
// and the old one is never lost. The built program's next scheduled publish
// ("run once and end", "AutodelLost" on) takes the leftovers away when it
// opens the project, with a "+" line, deletes no page on the server and
// sends no temporary name and no kept copy. Ways of the download: from the
// temporary folder, beside the page (a hidden name of its own), from
// another file system; each with the desktop's trash and without one (the
// program's folder for replaced files).
#include "KillAtStep.h"
#include "ScheduledProject.h"

#include "projects/KeptFiles.h"
#include "projects/LocalFiles.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString kPage = QStringLiteral("startseite.htm");

enum class From { TempFolder, Beside, OtherFileSystem };

struct Way {
    const char* name;
    From from;
    bool trash;
};

const Way kWays[] = {
    {"temp-papierkorb", From::TempFolder, true},    {"temp-bak", From::TempFolder, false},
    {"daneben-papierkorb", From::Beside, true},     {"daneben-bak", From::Beside, false},
    {"fremd-papierkorb", From::OtherFileSystem, true}, {"fremd-bak", From::OtherFileSystem, false},
};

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

// Every file and folder below `folder`, hidden ones too.
QStringList everything(const QString& folder)
{
    QStringList all;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        all << it.next();
    return all;
}

QString helperProgram()
{
    return qEnvironmentVariable("FENNOXER_BINARY_DIR") + QStringLiteral("/tests/common/fennoxer_replace_once");
}

} // namespace

TEST(PlanerReplaceKill, ACutOffReplacementNeitherDeletesThePageNorPublishesATemporaryName)
{
    Servers ftp;
    if (!ReadServers(ftp))
        GTEST_SKIP() << "vsftpd of the loopback kit is not running (fixture ftp_servers)";
    QTemporaryDir otherFileSystem(QStringLiteral("/dev/shm/fennoxer-XXXXXX"));
    ASSERT_TRUE(otherFileSystem.isValid());
    TempProgramFolder pf;
    ProgramFolderScope scope(pf);
    const ServerHomeFolder server(ftp, QStringLiteral("fx_ersetzt"));
    const QString& serverFolder = server.path;

    const QString root = pf.root() + QStringLiteral("/sites/Kunde");
    const QString trashHome = pf.config() + QStringLiteral("/data");
    const auto helperEnv = [&](const Way& way) {
        QProcessEnvironment env = pf.environment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), way.trash ? trashHome : otherFileSystem.filePath(QStringLiteral("data")));
        return env;
    };
    const auto downloadFor = [&](const Way& way, const QString& target, const QString& tag) {
        switch (way.from) {
        case From::TempFolder:
            return pf.temp() + QStringLiteral("/Fup-") + tag + QStringLiteral(".tmp");
        case From::Beside:
            return QFileInfo(target).absolutePath() + QLatin1Char('/') + OwnTemporaryName(QStringLiteral(".fup-new-"));
        case From::OtherFileSystem:
            break;
        }
        return otherFileSystem.filePath(QStringLiteral("Fup-") + tag + QStringLiteral(".tmp"));
    };

    // How many steps each way takes: one replacement run to its end beside
    // the site (the trash made on the way).
    std::map<QString, int> steps;
    for (const Way& way : kWays) {
        const QString target = pf.root() + QStringLiteral("/probe/") + QLatin1String(way.name) + QLatin1Char('/') + kPage;
        writeAll(target, "alt");
        const QString download = downloadFor(way, target, QStringLiteral("probe"));
        writeAll(download, "neu");
        const StepRun run = RunKilledAfterStep(helperProgram(), {target, download, pf.prog()}, helperEnv(way), 0);
        ASSERT_TRUE(run.started);
        ASSERT_EQ(run.exitCode, 0) << way.name;
        ASSERT_EQ(readAll(target), "neu") << way.name;
        ASSERT_GT(run.steps, 2) << way.name;
        steps[QLatin1String(way.name)] = run.steps;
    }

    // The site: one page per way and step, all published by a first run.
    const auto folderOf = [](const Way& way, int step) {
        return QLatin1String(way.name) + QLatin1Char('-') + QString::number(step);
    };
    const auto oldContent = [&](const Way& way, int step) { return "alt " + folderOf(way, step).toUtf8() + '\n'; };
    const auto newContent = [&](const Way& way, int step) {
        return "neu vom Server " + folderOf(way, step).toUtf8() + " <html></html>\n";
    };
    for (const Way& way : kWays)
        for (int step = 1; step <= steps[QLatin1String(way.name)]; ++step)
            writeAll(root + QLatin1Char('/') + folderOf(way, step) + QLatin1Char('/') + kPage, oldContent(way, step));
    addProject(pf, QStringLiteral("Kunde"), ftp.port,
               {QStringLiteral("url=") + ftp.host, QStringLiteral("user=") + ftp.user,
                QStringLiteral("pw=") + Stored(ftp.password), QStringLiteral("dir=") + QFileInfo(serverFolder).fileName(),
                QStringLiteral("timeout=10"), QStringLiteral("AutodelLost=true")});
    QFile::remove(root + QStringLiteral("/index.html")); // only the pages of the ways
    armScheduler(pf);
    QByteArray errors;
    ASSERT_EQ(pf.run({}, &errors), 0) << errors.constData() << protocolText(QStringLiteral("Kunde")).toStdString();
    for (const Way& way : kWays)
        for (int step = 1; step <= steps[QLatin1String(way.name)]; ++step)
            ASSERT_EQ(readAll(serverFolder + QLatin1Char('/') + folderOf(way, step) + QLatin1Char('/') + kPage),
                      oldContent(way, step));

    // Each page's download killed after one step of its replacement.
    int killed = 0;
    for (const Way& way : kWays) {
        for (int step = 1; step <= steps[QLatin1String(way.name)]; ++step) {
            SCOPED_TRACE(folderOf(way, step).toStdString());
            const QString target = root + QLatin1Char('/') + folderOf(way, step) + QLatin1Char('/') + kPage;
            const QString download = downloadFor(way, target, folderOf(way, step));
            writeAll(download, newContent(way, step));
            const StepRun run = RunKilledAfterStep(helperProgram(), {target, download, pf.prog()}, helperEnv(way), step);
            ASSERT_TRUE(run.started);
            killed += run.killed ? 1 : 0;
            const QByteArray now = readAll(target);
            EXPECT_TRUE(now == oldContent(way, step) || now == newContent(way, step)) << now.constData();
        }
    }
    EXPECT_GT(killed, 20);

    const QString vsftpdLog = TestServersDir() + QStringLiteral("/vsftpd/plain.log");
    const qint64 logStart = QFileInfo(vsftpdLog).size();
    ASSERT_EQ(pf.run({}, &errors), 0) << errors.constData() << protocolText(QStringLiteral("Kunde")).toStdString();
    const QString protocol = protocolText(QStringLiteral("Kunde"));

    // The leftovers went when the project opened, named in a status line.
    EXPECT_TRUE(protocol.contains(QStringLiteral("Status  Temporäre Dateien eines abgebrochenen Vorgangs entfernt: ")))
        << protocol.toStdString();
    // The site holds the pages and nothing else.
    for (const QString& path : everything(root)) {
        const QFileInfo fi(path);
        EXPECT_TRUE(fi.isDir() ? !fi.fileName().startsWith(QLatin1Char('.')) : fi.fileName() == kPage)
            << path.toStdString();
    }
    // Every page is on the server as it is here, the old or the new one
    // whole; nothing else went there.
    QByteArrayList kept;
    for (const QString& path : everything(trashHome + QStringLiteral("/Trash/files"))
                                   + everything(pf.prog() + QStringLiteral("/Ersetzt")))
        if (QFileInfo(path).isFile())
            kept << readAll(path);
    for (const Way& way : kWays) {
        for (int step = 1; step <= steps[QLatin1String(way.name)]; ++step) {
            SCOPED_TRACE(folderOf(way, step).toStdString());
            const QString local = root + QLatin1Char('/') + folderOf(way, step) + QLatin1Char('/') + kPage;
            const QByteArray now = readAll(local);
            EXPECT_EQ(readAll(serverFolder + QLatin1Char('/') + folderOf(way, step) + QLatin1Char('/') + kPage), now);
            // A replaced page lies in the trash or in the folder for
            // replaced files, never in the site.
            if (now == newContent(way, step)) {
                EXPECT_TRUE(kept.contains(oldContent(way, step)));
            }
        }
    }
    for (const QString& path : everything(serverFolder)) {
        const QFileInfo fi(path);
        EXPECT_TRUE(fi.isDir() || fi.fileName() == kPage) << path.toStdString();
        EXPECT_FALSE(fi.fileName().startsWith(QLatin1Char('.'))) << path.toStdString();
    }
    // The server saw no deletion of a page and no temporary name.
    QFile log(vsftpdLog);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    log.seek(logStart);
    const QByteArray lines = log.readAll();
    EXPECT_TRUE(lines.contains('/' + kPage.toUtf8() + "\"\n")) << "the run's lines are not in the log";
    for (const QByteArray& line : lines.split('\n')) {
        EXPECT_FALSE(line.contains("DELE") && line.contains(kPage.toUtf8())) << line.constData();
        EXPECT_FALSE(line.contains(".fup-")) << line.constData();
    }
}
