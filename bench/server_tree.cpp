// The server folder browser's scan of a tree of 20,000 folders (200 with
// 100 below each, a file in every tenth) over FTP against the loopback
// vsftpd, beside `lftp -e "find"` on the same tree: wall time of each and
// the ratio. The browser runs in this process with its window offscreen;
// lftp as a whole process (its listing cache off: with it on, lftp slows
// down as the tree grows).
#include "BenchSupport.h"

#include "dialogs/FennoxerServerTree.h"
#include "platform/IniFile.h"
#include "projects/Folders.h"
#include "projects/PasswordScrambler.h"
#include "projects/ProjectArchives.h"
#include "transfer/EngineQuestion.h"
#include "transfer/TrustStores.h"

#include <QApplication>

using namespace bench;

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    LoopbackServers servers;
    if (!servers.ok()) {
        std::printf("could not start the loopback servers\n");
        return 2;
    }
    const Access& ftp = servers.ftp;
    const QString tree = FreshServerFolder(ftp, QStringLiteral("servertree"));
    for (int i = 0; i < 200; ++i)
        for (int j = 0; j < 100; ++j) {
            const QString folder = tree + QStringLiteral("/d%1/e%2").arg(i).arg(j);
            QDir().mkpath(folder);
            if (j % 10 == 0) {
                QFile f(folder + QStringLiteral("/index.html"));
                if (f.open(QIODevice::WriteOnly))
                    f.write(QByteArray(100 + j, 'x'));
            }
        }
    QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), ftp.user, tree});
    std::printf("tree: 20,200 folders, 2,000 files below %s (vsftpd on %s:%s)\n", qPrintable(tree),
                qPrintable(ftp.host), qPrintable(ftp.port));

    QTemporaryDir prog;
    SetProgramFolder(prog.path() + QLatin1Char('/'));
    QString pw;
    EncodeStoredPassword(ftp.password, pw);
    ProjectArchives archives;
    ArchiveSettingsStore store(archives);
    store.write(QStringLiteral("Bench"), QStringLiteral("url=%1\r\nport=%2\r\nuser=%3\r\npw=%4\r\nusever=1\r\n")
                                             .arg(ftp.host, ftp.port, ftp.user, pw)
                                             .toUtf8());
    IniFile ini(prog.filePath(QStringLiteral("FTPFennoxer.ini")));
    TrustStores stores(prog.path());
    double ours = 0;
    {
        TfrmServerTree browser(QStringLiteral("Bench"), ini, stores, BoxQuestions::instance());
        QElapsedTimer clock;
        clock.start();
        browser.CreateDirTree(tree);
        ours = clock.nsecsElapsed() / 1e9;
        std::printf("  ours: %d folders, %lld files\n", browser.NodeCount(), browser.FileCount());
    }
    const Measured lftp = RunMeasured(
        QStringLiteral("/usr/bin/lftp"),
        {QStringLiteral("-u"), ftp.user + QLatin1Char(',') + ftp.password, QStringLiteral("-p"), ftp.port,
         QStringLiteral("-e"),
         QStringLiteral("set ftp:passive-mode on; set ftp:ssl-allow no; set cache:enable no; find %1; quit").arg(tree), ftp.host});
    const int lftpEntries = int(lftp.output.count('\n'));
    std::printf("  lftp find: %d entries (exit %d)\n", lftpEntries, lftp.exitCode);
    std::printf("  %-34s %7.2f s   %5.2fx\n", "ours (server folder browser)", ours, lftp.seconds > 0 ? ours / lftp.seconds : 0.0);
    std::printf("  %-34s %7.2f s   %5.2fx\n", "lftp -e \"find\"", lftp.seconds, 1.0);
    QDir(tree).removeRecursively();
    SetProgramFolder(QString());
    return 0;
}
