// The two-pane client's folder transfers beside the program's own upload
// run, in the window of the program (offscreen), against the same loopback
// vsftpd and sshd: a folder of 2,000 small files uploaded by the run command
// ("Aufgaben erledigen  " after the check), then the same folder dropped on
// a server folder (the client's folder upload), then that server folder
// dropped on a local folder (the client's folder download). Prints the
// times and the ratios to the own upload run.
#include "mainwindow/ClientCommands.h"
#include "mainwindow/EngineWiring.h"
#include "mainwindow/MainWindow.h"
#include "platform/Registry.h"
#include "projects/Folders.h"
#include "projects/PasswordScrambler.h"
#include "projects/ProjectArchives.h"
#include "projects/ProjectList.h"
#include "projects/UiServices.h"
#include "transfer/TransferEngine.h"

#include "BenchPanes.h"
#include "BenchSupport.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>

using namespace bench;

namespace {

constexpr int kFiles = 2000;
constexpr int kFolders = 40;

struct Times {
    double own = 0, up = 0, down = 0;
    bool complete = true;
};

// One project "Bench" on the server, its window, the three transfers.
Times measure(const QString& work, const QString& site, const Access& a, bool sftp)
{
    Times t;
    const QString kind = sftp ? QStringLiteral("sftp") : QStringLiteral("ftp");
    const QString prog = work + QStringLiteral("/prog_") + kind;
    QDir().mkpath(prog);
    SetProgramFolder(prog + QLatin1Char('/'));
    const QString ownDir = FreshServerFolder(a, QStringLiteral("client_own_") + kind);
    const QString clientDir = FreshServerFolder(a, QStringLiteral("client_drop_") + kind);
    QString pw;
    EncodeStoredPassword(a.password, pw);
    const QStringList settings{QStringLiteral("root=") + site, QStringLiteral("url=") + a.host,
                               QStringLiteral("port=") + a.port, QStringLiteral("user=") + a.user,
                               QStringLiteral("pw=") + pw,       QStringLiteral("usever=") + (sftp ? "3" : "1"),
                               QStringLiteral("timeout=20"),     QStringLiteral("dir=") + ownDir};
    StoreBenchProject(settings);
    ScriptedAnswers yes({}, mres::Yes);
    TForm1 window;
    window.FormCreate();
    AttachTransferEngine(window);
    window.ApplicationEvents1Idle(); // loads the project

    QElapsedTimer clock;
    clock.start();
    window.action(QStringLiteral("ActionDateiListeAktualisieren"))->trigger();
    window.RunTransfer(RunKind::Jobs);
    t.own = clock.elapsed() / 1000.0;
    const auto local = SizesOf(site);
    t.complete = SizesOf(ownDir) == local;

    BenchPanes panes;
    window.clientCommands().panes = &panes;
    window.SetViewMode(1);
    window.engine->connection().ActionConnectToServerExecute();
    panes.local = site;
    panes.server = clientDir;
    clock.restart();
    window.clientCommands().tvServerDragDrop(ClientPane::LocalTree, clientDir);
    t.up = clock.elapsed() / 1000.0;
    t.complete = t.complete && SizesOf(clientDir + QStringLiteral("/site")) == local;

    const QString target = work + QStringLiteral("/down_") + kind;
    QDir().mkpath(target);
    panes.server = clientDir + QStringLiteral("/site");
    clock.restart();
    window.clientCommands().ShellTree2DragDrop(ClientPane::ServerTree, target);
    t.down = clock.elapsed() / 1000.0;
    t.complete = t.complete && SizesOf(target + QStringLiteral("/site")) == local;
    window.engine->connection().ClientAbortAsync();
    QDir(ownDir).removeRecursively();
    QDir(clientDir).removeRecursively();
    return t;
}

void row(const char* name, double seconds, double reference)
{
    std::printf("  %-40s %7.2f s   %5.2fx\n", name, seconds, reference > 0 ? seconds / reference : 0.0);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    LoopbackServers servers;
    if (!servers.ok()) {
        std::printf("could not start the loopback servers\n");
        return 2;
    }
    QTemporaryDir work;
    qputenv("XDG_CONFIG_HOME", work.filePath(QStringLiteral("cfg")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", work.filePath(QStringLiteral("data")).toLocal8Bit());
    const QString site = work.filePath(QStringLiteral("site"));
    const qint64 total = WriteSite(site, kFiles, kFolders, 200, 4 * 1024);
    std::printf("folder: %d small files in %d folders, %.1f MB; ratios to the program's own upload run\n", kFiles,
                kFolders, total / 1e6);
    for (const bool sftp : {false, true}) {
        const Times t = measure(work.path(), site, sftp ? servers.ssh : servers.ftp, sftp);
        std::printf("\n%s\n", sftp ? "SFTP (sshd)" : "FTP (vsftpd)");
        row("own upload run (check + run)", t.own, t.own);
        row("client: folder dropped on the server", t.up, t.own);
        row("client: server folder dropped locally", t.down, t.own);
        if (!t.complete)
            std::printf("  !! a tree differs from the folder\n");
    }
    return 0;
}
