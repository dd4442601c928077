// The window that a request outside a run opens while it waits for the
// server: its row "Warte auf Antwort vom Server" shows whole on a laptop
// screen, on 800x600 and at 200 %, and the window stays on the screen; the
// command it waits for shows whole where the screen has room for it. The
// scripted server leaves the download's transfer command without a reply,
// so that the window opens while a server folder dropped on a local folder
// is listed, or while a file with a long name is fetched for the editor;
// "Abbrechen" ends the request afterwards.
#include "DownloadPaths.h"
#include "HostileFtp.h"
#include "ScreenChildRun.h"
#include "TempDir.h"

#include "uikit/ScreenFit.h"

#include <QHeaderView>
#include <QPushButton>
#include <QScreen>
#include <QStyleOptionViewItem>
#include <QTimer>
#include <QTreeView>

namespace {

const QString kWaiting = QStringLiteral("Warte auf Antwort vom Server");

// What the open request window shows of its waiting row, read once.
struct WaitingRow {
    bool seen = false;
    QString action; // the row's command
    int needed = 0; // the width the task text needs in its cell
    int shown = 0;  // the width of the cell
    int actionNeeded = 0, actionShown = 0; // the same for the command
    bool insideScreen = false;
};

// Reads the waiting row of the open request window; false while there is none.
bool readWaitingRow(WaitingRow& row)
{
    TFormProgress* progress = FormProgress();
    if (!progress || !progress->isVisible())
        return false;
    QTreeView* list = progress->taskList();
    const QAbstractItemModel* model = list->model();
    for (int i = 0; i < model->rowCount(); ++i) {
        const QModelIndex task = model->index(i, 0);
        if (task.data().toString() != kWaiting)
            continue;
        QStyleOptionViewItem option;
        option.initFrom(list);
        option.widget = list;
        row.needed = list->itemDelegate()->sizeHint(option, task).width();
        row.shown = list->visualRect(task).width();
        const QModelIndex action = model->index(i, 1);
        row.actionNeeded = list->itemDelegate()->sizeHint(option, action).width();
        row.actionShown = list->visualRect(action).width();
        row.action = action.data().toString();
        row.insideScreen = progress->screen()->availableGeometry().contains(progress->frameGeometry());
        row.seen = true;
        return true;
    }
    return false;
}

// The waiting row of one download that the server leaves waiting.
WaitingRow waitFor(DownloadPath path, const QString& folder, const QString& file)
{
    TestDir logDir;
    HostileFtpServer server(QStringLiteral("pasv-hangs"), {}, logDir.path() + QStringLiteral("/server.log"));
    WaitingRow row;
    EXPECT_FALSE(server.port().isEmpty());
    if (server.port().isEmpty())
        return row;
    ClientWindow w;
    ScriptedAnswers yes({}, mres::Yes);
    w.put(folder + QLatin1Char('/') + file, "lokal\n");
    EXPECT_TRUE(w.open(ServerKind::Ftp, server.port())) << w.protocolText().toStdString();
    w.showLoaded();
    w.panes.extraServerItems = {{file, QStringLiteral("5"), QStringLiteral("rw- r-- r--"), true}};

    // Read once the waiting row is shown, then ended with "Abbrechen".
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!row.seen && readWaitingRow(row))
            FormProgress()->button()->click();
    });
    watch.start(20);
    DownloadByPath(w, path, folder, file);
    watch.stop();
    EXPECT_TRUE(row.seen) << w.protocolText().toStdString();
    return row;
}

} // namespace

// Runs in a child on the screen its parent configured.
TEST(ChildRunRequestWindow, WaitingRowShowsItsWholeText)
{
    if (ChildScreen().isEmpty())
        GTEST_SKIP() << "runs as a child of RequestWindow.WaitingRowWholeOnEveryScreen";
    ScreenFit::installOnApplication();
    // A server folder dropped on a local folder: the row waits for its listing.
    const WaitingRow listing = waitFor(DownloadPath::FolderDrop, QStringLiteral("abgelegt"), QStringLiteral("good.txt"));
    ASSERT_TRUE(listing.seen);
    EXPECT_TRUE(listing.action.startsWith(QStringLiteral("LIST"))) << listing.action.toStdString();
    EXPECT_GE(listing.shown, listing.needed) << "the row shows \"" << kWaiting.toStdString() << "\" cut";
    EXPECT_TRUE(listing.insideScreen);

    // A server file with a long name viewed in the editor: the row waits
    // for its RETR, shown whole on a laptop screen; on a small one the
    // window stays on it.
    const QString name = QStringLiteral("eine-seite-mit-einem-recht-langen-namen-wie-ihn-ein-")
                         + QStringLiteral("editor-aus-dem-titel-macht-2026.htm");
    const WaitingRow fetch = waitFor(DownloadPath::ViewInEditor, QStringLiteral("editor"), name);
    ASSERT_TRUE(fetch.seen);
    EXPECT_TRUE(fetch.action.startsWith(QStringLiteral("RETR"))) << fetch.action.toStdString();
    EXPECT_TRUE(fetch.action.endsWith(name)) << fetch.action.toStdString();
    EXPECT_GE(fetch.shown, fetch.needed) << "the row shows \"" << kWaiting.toStdString() << "\" cut";
    if (ChildScreen().width() >= 1366)
        EXPECT_GE(fetch.actionShown, fetch.actionNeeded) << "the command is cut: " << fetch.action.toStdString();
    EXPECT_TRUE(fetch.insideScreen);
}

TEST(RequestWindow, WaitingRowWholeOnEveryScreen)
{
    if (!ChildScreen().isEmpty())
        GTEST_SKIP() << "the child run";
    const struct {
        int width, height;
        const char* scale;
        QSize logical;
    } cases[] = {{1366, 768, "1", {1366, 768}}, {800, 600, "1", {800, 600}}, {1920, 1080, "2", {960, 540}}};
    for (const auto& c : cases)
        RunOnScreen(c.width, c.height, c.scale, c.logical,
                    QStringLiteral("ChildRunRequestWindow.WaitingRowShowsItsWholeText"), 1);
}
