// The main window on small screens: at 800x600 and 1024x600 (scale 1) and
// on a 1920x1080 screen at 200 % the whole window lies on the screen, the
// file list's name column keeps a readable width, and the protocol pane
// shows three rows, can be resized and reads long lines with its scroll bar.
// The screen is the offscreen platform's, set per case in a child run of
// this test program.

#include "TempDir.h"

#include "dialogs/ModalAnswers.h"
#include "mainwindow/MainWindow.h"
#include "platform/Registry.h"
#include "projects/Folders.h"
#include "projects/ProjectList.h"
#include "transfer/Protocol.h"

#include <gtest/gtest.h>

#include <QListView>
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QProcess>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QTreeView>

namespace {

void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Runs in the child: the screen is the one the parent configured.
TEST(WindowOnScreen, WholeWindowWithReadableNames)
{
    const QByteArray want = qgetenv("FENNOXER_FIT_SCREEN");
    if (want.isEmpty())
        GTEST_SKIP() << "runs as a child of WindowFit.FitsSmallScreens";
    const QList<QByteArray> wh = want.split('x');
    const QSize logical(wh.value(0).toInt(), wh.value(1).toInt());

    TestDir prog, cfg;
    qputenv("XDG_CONFIG_HOME", cfg.path().toLocal8Bit());
    SetProgramFolder(prog.path() + QLatin1Char('/'));
    ScriptedAnswers boxes{{}, mres::OK};
    {
        ProjectArchives archives;
        ArchiveSettingsStore store(archives);
        const QString root = prog.path() + QStringLiteral("/sites/Verein");
        for (const char* file : {"Über uns.html", "bilder/mannschaft-sommerfest.jpg", "index.html"})
            prog.write(QStringLiteral("sites/Verein/") + QString::fromUtf8(file), "x");
        ASSERT_TRUE(store.write(QStringLiteral("Verein"), ("root=" + root + "\r\nurl=example.org\r\n").toUtf8()));
        Registry::currentUser().writeString(kProjectListKey, QStringLiteral("Verein"), QStringLiteral("false"));
    }
    TForm1 w;
    ASSERT_TRUE(w.FormCreate());
    w.show();
    settle(200);
    w.ApplicationEvents1Idle(); // opens the project
    settle(300);
    ASSERT_GT(w.Dateien->model()->rowCount(), 0);

    const QRect area = w.screen()->availableGeometry();
    ASSERT_EQ(area.size(), logical) << "the offscreen screen was not set up as asked";
    // The whole window and its minimum fit on the screen.
    EXPECT_TRUE(area.contains(w.frameGeometry())) << w.frameGeometry().width() << "x" << w.frameGeometry().height();
    EXPECT_LE(w.minimumHeight(), area.height());
    EXPECT_LE(w.minimumWidth(), area.width());
    EXPECT_LE(w.minimumSizeHint().height(), area.height());
    EXPECT_LE(w.minimumSizeHint().width(), area.width());

    const auto nameIsReadable = [&w] {
        const QFontMetrics fm(w.Dateien->font());
        const int name = w.Dateien->header()->sectionSize(0);
        EXPECT_GE(name, fm.averageCharWidth() * 40);
        EXPECT_GE(name, fm.horizontalAdvance(QStringLiteral("..\\bilder\\mannschaft-sommerfest.jpg")));
    };
    nameIsReadable();
    // The status and date columns show their texts whole.
    const QFontMetrics fm(w.Dateien->font());
    EXPECT_GE(w.Dateien->header()->sectionSize(1), fm.horizontalAdvance(QStringLiteral("Wird vom Server gelöscht")));
    EXPECT_GE(w.Dateien->header()->sectionSize(4), fm.horizontalAdvance(QStringLiteral("31.12.2002-18:43:55")));

    // The protocol pane: three rows at the start, resizable, long lines
    // readable with the horizontal scroll bar.
    const int row = w.LVProtokoll->sizeHintForRow(0);
    ASSERT_GT(row, 0);
    EXPECT_GE(w.LVProtokoll->viewport()->height(), 3 * row);
    EXPECT_LE(w.pnlLogBuffer->height(), w.LogSplitter->height() / 3); // the rest is the file list's
    EXPECT_EQ(w.Panel2->width(), 185);                                 // the designed width of the left panel
    EXPECT_LT(w.pnlLogBuffer->minimumHeight(), w.pnlLogBuffer->height());
    EXPECT_GT(w.pnlLogBuffer->maximumHeight(), w.pnlLogBuffer->height());
    const int before = w.pnlLogBuffer->height();
    const QList<int> sizes = w.LogSplitter->sizes();
    w.LogSplitter->setSizes({sizes[0] - 60, sizes[1] + 60});
    settle(50);
    EXPECT_EQ(w.pnlLogBuffer->height(), before + 60);
    w.protocol().WriteProtokoll(QStringLiteral("+") + QString(40, QLatin1Char('-'))
                                + QStringLiteral(" /ein/sehr/langer/pfad/auf/dem/server/mit/vielen/ordnern/datei.html"));
    settle(50);
    EXPECT_TRUE(w.LVProtokoll->horizontalScrollBar()->isVisible());
    EXPECT_GT(w.LVProtokoll->gridSize().width(), w.LVProtokoll->viewport()->width());

    // Made as small as it may be, the names are still readable.
    w.resize(w.minimumSize());
    settle(100);
    nameIsReadable();
    EXPECT_TRUE(area.contains(w.frameGeometry()));
    SetProgramFolder(QString());
}

TEST(WindowFit, FitsSmallScreens)
{
    if (!qgetenv("FENNOXER_FIT_SCREEN").isEmpty())
        GTEST_SKIP() << "the child run";
    const struct {
        int width, height;
        const char* scale;
        QSize logical;
    } cases[] = {{800, 600, "1", {800, 600}}, {1024, 600, "1", {1024, 600}}, {1920, 1080, "2", {960, 540}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1x%2 at %3").arg(c.width).arg(c.height).arg(QLatin1String(c.scale)).toStdString());
        TestDir dir;
        dir.write(QStringLiteral("screen.json"),
                  QStringLiteral("{\"screens\": [{\"name\": \"Bildschirm\", \"x\": 0, \"y\": 0, \"width\": %1, "
                                 "\"height\": %2, \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}")
                      .arg(c.width)
                      .arg(c.height)
                      .toUtf8());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"),
                   QStringLiteral("offscreen:configfile=") + dir.path() + QStringLiteral("/screen.json"));
        env.insert(QStringLiteral("QT_SCALE_FACTOR"), QLatin1String(c.scale));
        env.insert(QStringLiteral("FENNOXER_FIT_SCREEN"),
                   QStringLiteral("%1x%2").arg(c.logical.width()).arg(c.logical.height()));
        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=WindowOnScreen.WholeWindowWithReadableNames")});
        ASSERT_TRUE(child.waitForFinished(60000));
        const QByteArray out = child.readAll();
        EXPECT_EQ(child.exitCode(), 0) << out.constData();
        EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.constData();
    }
}

} // namespace
