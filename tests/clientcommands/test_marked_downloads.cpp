// "Markierte Dateien jetzt downloaden" with several marked entries of the
// file list: every marked file comes in one run, from a folder of the site
// and from its top, over FTP and SFTP.
#include "DownloadPaths.h"

#include "dialogs/ModalAnswers.h"

#include <map>

TEST(MarkedDownloads, EveryMarkedFileComes)
{
    const struct {
        ServerKind server;
        const char* folder; // empty: the files lie at the top of the site
    } cases[] = {
        {ServerKind::Ftp, "zwei"},
        {ServerKind::Ftp, ""},
        {ServerKind::Sftp, "zwei"},
        {ServerKind::Sftp, ""},
    };
    for (const auto& c : cases) {
        const QString folder = QLatin1String(c.folder);
        SCOPED_TRACE(std::string(KindName(c.server)) + " folder '" + c.folder + "'");
        ScriptedAnswers yes({}, mres::Yes); // the host key of the loopback sshd
        ClientWindow w;
        const QString prefix = folder.isEmpty() ? QString() : folder + QLatin1Char('/');
        // Three entries, the middle one not marked: it stays as it is.
        const QStringList marked{prefix + QStringLiteral("eins.htm"), prefix + QStringLiteral("drei.htm")};
        const QString unmarked = prefix + QStringLiteral("zwei.htm");
        // The local files exist before the project opens, so that the list holds them.
        for (const QString& f : marked + QStringList{unmarked})
            w.put(f, "lokal\n");
        if (!w.open(c.server))
            GTEST_SKIP() << "loopback server not started (CTest fixtures ftp_servers, ssh_server)";
        std::map<QString, QByteArray> fromServer;
        int seed = 1;
        for (const QString& f : marked + QStringList{unmarked}) {
            fromServer[f] = Pattern(3000 + seed, seed);
            WriteBytes(w.serverPath(f), fromServer[f]);
            ++seed;
        }
        w.giveToUser();
        w.window->SetViewMode(0);

        MarkAndDownload(w, marked);

        const QString protocol = w.protocolText();
        for (const QString& f : marked)
            EXPECT_EQ(ReadBytes(w.localPath(f)), fromServer[f]) << f.toStdString() << '\n' << protocol.toStdString();
        EXPECT_EQ(ReadBytes(w.localPath(unmarked)), QByteArray("lokal\n"));
        EXPECT_EQ(w.window->protocol().RunErrorCount(), 0) << protocol.toStdString();
    }
}
