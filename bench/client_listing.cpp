// The two-pane client's server list with 5,000 files in one server folder
// on the loopback vsftpd: the main window offscreen with the engine attached
// as the program attaches it, the client started, then the folder selected
// for the first time. Prints the time from the listing's arrival (the 226
// reply in the protocol) until the list shows every entry and was painted,
// the whole selection, and curl's and lftp's listing of the same folder
// (ratio of our whole selection to each). The goal: shown within 1 s of the
// listing's arrival.
//
// Usage: bench_client_listing [files, default 5000]

#include "BenchSupport.h"

#include "mainwindow/ClientView.h"
#include "mainwindow/EngineWiring.h"
#include "mainwindow/MainWindow.h"
#include "platform/Registry.h"
#include "projects/Folders.h"
#include "projects/PasswordScrambler.h"
#include "projects/ProjectArchives.h"
#include "projects/ProjectList.h"
#include "projects/UiServices.h"
#include "transfer/Protocol.h"
#include "transfer/TransferEngine.h"
#include "uikit/ServerTree.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <cstdio>

namespace {

// Runs the peer program three times and answers the median wall time of the whole process; with
// three runs that is the middle value, e.g. 0.30, 0.25 and 0.90 s give 0.30 s, so one slow start
// does not count.
double peerListing(const QString& program, const QStringList& args)
{
    std::vector<double> runs;
    for (int i = 0; i < 3; ++i)
        runs.push_back(bench::RunMeasured(program, args).seconds);
    return bench::Median(runs);
}

} // namespace

int main(int argc, char** argv)
{
    // Must be set before QApplication is built, so the window runs without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // A non-numeric argument makes toInt answer 0, which gives an empty folder.
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 5000;
    bench::LoopbackServers servers;
    // Exit code 2 keeps "no servers" apart from a missed goal, which exits with 1.
    if (!servers.ok()) {
        std::printf("loopback servers could not be started\n");
        return 2;
    }
    const bench::Access& a = servers.ftp;
    const QString parent = bench::FreshServerFolder(a, QStringLiteral("client_listing"));
    const QString big = parent + QStringLiteral("/gross");
    QDir().mkpath(big);
    // Names are padded to five digits and sizes run from 100 to 999 bytes, e.g. i = 1234 gives
    // seite_01234.html with 100 + 334 = 434 bytes.
    for (int i = 0; i < count; ++i) {
        QFile f(big + QStringLiteral("/seite_%1.html").arg(i, 5, 10, QLatin1Char('0')));
        if (f.open(QIODevice::WriteOnly))
            f.write(QByteArray(100 + i % 900, 'x'));
    }
    // The files were written by this process, so they are handed to the test user who logs in to
    // list them.
    QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), a.user, parent});

    QTemporaryDir prog, cfg;
    // The program's config and data folders go into the temporary folder before the project is
    // stored.
    qputenv("XDG_CONFIG_HOME", cfg.path().toLocal8Bit());
    qputenv("XDG_DATA_HOME", (cfg.path() + QStringLiteral("/data")).toLocal8Bit());
    SetProgramFolder(prog.path() + QLatin1Char('/'));
    QDir().mkpath(prog.path() + QStringLiteral("/site"));
    QString pw;
    EncodeStoredPassword(a.password, pw);
    const QStringList settings{QStringLiteral("root=") + prog.path() + QStringLiteral("/site"),
                               QStringLiteral("url=") + a.host, QStringLiteral("port=") + a.port,
                               QStringLiteral("user=") + a.user, QStringLiteral("pw=") + pw,
                               QStringLiteral("usever=1"), QStringLiteral("timeout=20"),
                               QStringLiteral("dir=") + parent};
    // Stores the project "Bench" and lists it, as StoreBenchProject does, with the server folder
    // `parent` as its start folder.
    ProjectArchives archives;
    ArchiveSettingsStore store(archives);
    store.write(QStringLiteral("Bench"), (settings.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
    Registry::currentUser().writeString(kProjectListKey, QStringLiteral("Bench"), QStringLiteral("false"));
    // Kept until main ends, so boxes that come up during the run get mres::Yes.
    ScriptedAnswers boxes({}, mres::Yes);

    TForm1 window;
    window.FormCreate();
    AttachTransferEngine(window);
    window.resize(1280, 800);
    window.show();
    // Loads the project, which the client start below needs.
    window.ApplicationEvents1Idle();
    window.action(QStringLiteral("ActionStarteClient"))->trigger();
    TClientView* client = window.Client;
    TMyTreeNode* root = TMyTreeView::Node(client->tvServer->topLevelItem(0));
    TMyTreeNode* node = nullptr;
    // `node` stays null when there is no top-level item or no child named "gross".
    for (int i = 0; root && i < root->childCount(); ++i)
        if (root->child(i)->text(0) == QLatin1String("gross"))
            node = TMyTreeView::Node(root->child(i));
    // Prints the protocol so a failed login or a missing folder can be seen.
    if (window.ViewMode() != 1 || !node) {
        std::printf("the client did not start:\n%s\n", qPrintable(window.protocol().ProtokollLines().join('\n')));
        return 1;
    }

    // The start's own selection report first.
    QElapsedTimer wait;
    wait.start();
    // Waits at least 200 ms and while a server change is pending, for at most 5 s, so the start's
    // own selection is not timed with ours.
    while ((client->ServerChangePending() || wait.elapsed() < 200) && wait.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);

    // The listing's arrival: the protocol line of the 226 reply.
    QElapsedTimer clock;
    qint64 arrived = -1;
    // Only the first protocol line holding "226" counts; `arrived` stays -1 if none comes.
    QObject::connect(&window.protocol(), &Protocol::lineAdded, &window, [&](int row) {
        if (arrived < 0 && window.protocol().ProtokollLines().value(row).contains(QStringLiteral("226")))
            arrived = clock.nsecsElapsed();
    });
    clock.start();
    // The change, the forced repaint and one event pass run back to back, so `shown` includes
    // painting.
    client->tvServerChange(node);
    client->lvRemoteFiles->repaint();
    QApplication::processEvents();
    const qint64 shown = clock.nsecsElapsed();
    const int entries = client->lvRemoteFiles->topLevelItemCount();

    const double ourWhole = shown / 1e9;
    // For example, a line at 0.9 s and the list shown at 1.4 s give 0.5 s; -1 counts as missed.
    const double afterArrival = arrived < 0 ? -1 : (shown - arrived) / 1e9;
    // The trailing slash makes curl list the folder rather than fetch a file.
    const QString url = QStringLiteral("ftp://%1:%2%3/").arg(a.host, a.port, big);
    const QString userPw = a.user + QLatin1Char(':') + a.password;
    const double curl = peerListing(QStringLiteral("/usr/bin/curl"), {QStringLiteral("-s"), QStringLiteral("-o"),
                                                                      QStringLiteral("/dev/null"), QStringLiteral("-u"),
                                                                      userPw, url});
    const double lftp = peerListing(
        QStringLiteral("/usr/bin/lftp"),
        {QStringLiteral("-u"), a.user + QLatin1Char(',') + a.password, QStringLiteral("-p"), a.port, QStringLiteral("-e"),
         QStringLiteral("set ftp:ssl-allow no; cls -l %1 > /dev/null; quit").arg(big), a.host});

    std::printf("server folder with %d files, list shows %d entries\n", count, entries);
    std::printf("  shown after the listing arrived: %8.3f s  (goal: under 1 s) %s\n", afterArrival,
                afterArrival >= 0 && afterArrival < 1.0 ? "ok" : "MISSED");
    std::printf("  whole first selection (listing + list): %8.3f s\n", ourWhole);
    // With a peer time of 0 the ratio is printed as 0.
    std::printf("  curl listing (whole process):  %8.3f s   ratio ours/curl %.2f\n", curl, curl > 0 ? ourWhole / curl : 0);
    std::printf("  lftp cls -l (whole process):   %8.3f s   ratio ours/lftp %.2f\n", lftp, lftp > 0 ? ourWhole / lftp : 0);
    // Stops the engine before its server folder is removed.
    window.engine->cancel();
    QDir(parent).removeRecursively();
    SetProgramFolder(QString());
    // Exits 0 only when every file is listed and the list was shown within 1 s of the 226 reply.
    return entries == count && afterArrival >= 0 && afterArrival < 1.0 ? 0 : 1;
}
