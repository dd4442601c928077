// A scheduled run whose program folder fills up while it runs: the run
// sends its pages, but the file list, the journal and the protocol cannot be
// saved. Each failed save is a "!" line that reaches the user: on the
// program's error output (which cron and systemd keep) and in the error
// file where that can still grow; the stored file list stays the old whole
// one. The program folder is a small tmpfs (root), the server vsftpd.
#include "FullDisk.h"
#include "ScheduledProject.h"

#include "transfer/PlanerRun.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

constexpr int kPages = 40;

QMap<QString, QByteArray> pages(const QByteArray& content)
{
    QMap<QString, QByteArray> files;
    for (int i = 0; i < kPages; ++i)
        files.insert(QStringLiteral("seiten/seite%1.html").arg(i, 2, 10, QLatin1Char('0')),
                     "<html>" + content + " " + QByteArray::number(i) + "</html>\r\n");
    return files;
}

// The lines of `text` (a time stamp and a blank in front allowed) that
// begin with `start` and hold every one of `parts`.
int linesWith(const QString& text, const QString& start, const QStringList& parts)
{
    static const QRegularExpression stamp(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d "));
    int found = 0;
    for (QString line : text.split(QRegularExpression(QStringLiteral("\r?\n")))) {
        line.remove(stamp);
        if (line.startsWith(start)
            && std::all_of(parts.begin(), parts.end(), [&](const QString& part) { return line.contains(part); }))
            ++found;
    }
    return found;
}

constexpr const char* kFull = "kein Platz mehr auf dem Datenträger";

} // namespace

TEST(PlanerFullSave, FullProgramFolderDuringARunIsSaidOnTheErrorOutput)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the program folder that fills up needs a tmpfs mount (root)";
    Servers ftp;
    if (!ReadServers(ftp))
        GTEST_SKIP() << "vsftpd of the loopback kit is not running (fixture ftp_servers)";
    const struct Case {
        const char* what;
        // An error file of an earlier run whose last block still has room:
        // the lines fit into it on the full disk.
        bool errorFileHasRoom;
    } cases[] = {{"no error file yet", false}, {"error file with room in its last block", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ServerHomeFolder serverFolder(ftp, QStringLiteral("fx_fullsave"));
        TempProgramFolder pf;
        const qint64 exeSize = QFileInfo(TempProgramFolder::builtProgram()).size();
        FullDisk disk(exeSize + 2 * 1024 * 1024, pf.prog()); // hides the copy made before
        ASSERT_TRUE(disk.mounted());
        ASSERT_TRUE(QFile::copy(TempProgramFolder::builtProgram(), pf.exe()));
        ProgramFolderScope scope(pf);
        addProject(pf, QStringLiteral("web"), ftp.port,
                   {QStringLiteral("url=") + ftp.host, QStringLiteral("user=") + ftp.user,
                    QStringLiteral("pw=") + Stored(ftp.password), QStringLiteral("dir=") + serverFolder.path,
                    QStringLiteral("timeout=10")});
        writeSite(pf, QStringLiteral("web"), pages("alt"));
        armScheduler(pf);

        // The first run sends every page and stores its list.
        QByteArray errors;
        ASSERT_EQ(pf.run({}, &errors), 0) << errors.constData();
        const std::vector<FileState> before = savedFileStates(QStringLiteral("web"));
        ASSERT_EQ(before.size(), size_t(kPages + 1)) << errors.constData();
        const QString listPath = ProjectArchives::FindWithoutCase(GetConfigFolder(QStringLiteral("web")),
                                                                  ProjectArchives::kFileListArchive);
        QFile listFile(listPath);
        ASSERT_TRUE(listFile.open(QIODevice::ReadOnly));
        const QByteArray storedList = listFile.readAll();
        listFile.close();
        QFile::remove(pf.file(QStringLiteral("FTPFennoxer.fehler.txt")));
        if (c.errorFileHasRoom) {
            QFile earlier(pf.file(QStringLiteral("FTPFennoxer.fehler.txt")));
            ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
            earlier.write("01.01.2030 10:00:00 Projekt alt: ! Fehler eine frühere Zeile\r\n");
        }

        // Every page changed, and the settings differ from what the end
        // stores. The run is started as cron starts it (no variable that
        // makes every box answer itself); the disk fills up during the
        // scheduler's start delay.
        writeSite(pf, QStringLiteral("web"), pages("neu"));
        {
            IniFile ini(pf.file(QStringLiteral("FTPFennoxer.ini")));
            ASSERT_TRUE(ini.load());
            ini.writeString(QStringLiteral("Form1"), QStringLiteral("LastAccount"), QStringLiteral("anderes"));
            ASSERT_TRUE(ini.updateFile());
        }
        const QByteArray settings = pf.read(QStringLiteral("FTPFennoxer.ini"));
        QProcess p;
        pf.startAsTimer(p);
        ASSERT_TRUE(p.waitForStarted());
        QByteArray seen;
        ASSERT_TRUE(TempProgramFolder::waitForOutput(p, seen, "Startverzögerung")) << seen.constData();
        disk.fill();
        const int code = TempProgramFolder::waitForEnd(p, seen);
        const QString errorFile = QString::fromUtf8(pf.read(QStringLiteral("FTPFennoxer.fehler.txt")));
        disk.release();

        EXPECT_EQ(code, kExitRunHadErrors) << seen.constData();
        // The pages reached the server.
        QFile sent(serverFolder.path + QStringLiteral("/seiten/seite07.html"));
        ASSERT_TRUE(sent.open(QIODevice::ReadOnly)) << seen.constData();
        EXPECT_EQ(sent.readAll(), QByteArray("<html>neu 7</html>\r\n"));

        // Each failed save is one line on the error output, as the error
        // file holds it; there too where the error file has room.
        const QString output = QString::fromUtf8(seen);
        const QString full = QString::fromUtf8(kFull);
        const struct Save {
            const char* start;
            QStringList holds;
        } saves[] = {{"Projekt web: ! Fehler Das Archiv \"",
                      {QStringLiteral("dateien.zip\" konnte nicht geschrieben werden: "), full,
                       QStringLiteral("das bisherige Archiv bleibt erhalten")}},
                     {"Projekt web: ! Fehler Das Protokoll konnte nicht in die Datei ",
                      {full, QStringLiteral("Die Zeilen bleiben im Speicher.")}},
                     {"! Die Datei \"",
                      {QStringLiteral("FTPFennoxer.ini\" konnte nicht geschrieben werden: "), full}}};
        for (const Save& save : saves) {
            SCOPED_TRACE(save.start);
            EXPECT_EQ(linesWith(output, QString::fromUtf8(save.start), save.holds), 1) << seen.constData();
            if (c.errorFileHasRoom) {
                EXPECT_EQ(linesWith(errorFile, QString::fromUtf8(save.start), save.holds), 1)
                    << errorFile.toStdString();
            }
        }
        EXPECT_EQ(pf.read(QStringLiteral("FTPFennoxer.ini")), settings);

        // The stored list is the old whole one: the next run sends again.
        QFile after(listPath);
        ASSERT_TRUE(after.open(QIODevice::ReadOnly));
        EXPECT_EQ(after.readAll(), storedList);
        EXPECT_EQ(savedFileStates(QStringLiteral("web")), before);
    }
}
