// A real mouse drag on an X server: xdotool moves the pointer onto a file of
// the local list, presses, moves onto the server list and lets go, as a user
// does; Qt's own drag and drop carries it, the drop starts the upload.
#include "../clientcommands/ClientFixture.h"

#include "mainwindow/ClientView.h"

#include <QGuiApplication>
#include <QStandardPaths>
#include <QTreeWidget>

TEST(ClientRealDrag, MouseDragFromTheLocalListToTheServerListUploads)
{
    // The drag is driven through the X pointer, so the test runs only on the xcb platform with
    // xdotool on the path.
    if (QGuiApplication::platformName() != QLatin1String("xcb") || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "needs an X server (tests/common/with_xvfb.sh) and xdotool";
    ClientWindow w;
    WriteBytes(w.localPath(QStringLiteral("a.htm")), "<html>gezogen</html>\n");
    // b.htm stays beside a.htm in the local list, so the server side can show that only the
    // dragged file went up.
    WriteBytes(w.localPath(QStringLiteral("b.htm")), "bleibt lokal\n");
    if (!w.open(ServerKind::Ftp, {}, true))
        GTEST_SKIP() << "loopback vsftpd not started or the client did not start";
    TClientView* view = w.window->Client;
    QTreeWidget* local = view->lvLokalFiles;
    QTreeWidget* remote = view->lvRemoteFiles;
    QTreeWidgetItem* item = nullptr;
    // If no row is named a.htm, item stays null and the assertion below ends the test.
    for (int i = 0; i < local->topLevelItemCount(); ++i)
        if (local->topLevelItem(i)->text(0) == QLatin1String("a.htm"))
            item = local->topLevelItem(i);
    ASSERT_NE(item, nullptr);
    // Both points are mapped to global screen coordinates, the ones xdotool moves the pointer in.
    const QPoint from = local->viewport()->mapToGlobal(local->visualItemRect(item).center());
    const QPoint to = remote->viewport()->mapToGlobal(remote->viewport()->rect().center());
    const auto n = [](int v) { return QString::number(v); };
    QProcess mouse;
    // QProcess::start returns at once; the short step of 12,6 after the press and the pauses give
    // the view a press and a move to start its drag, and the drop is made slightly off centre
    // after an idle moment.
    mouse.start(QStringLiteral("xdotool"),
                {QStringLiteral("mousemove"), n(from.x()), n(from.y()), QStringLiteral("sleep"), QStringLiteral("0.5"),
                 QStringLiteral("mousedown"), QStringLiteral("1"), QStringLiteral("sleep"), QStringLiteral("0.3"),
                 QStringLiteral("mousemove"), n(from.x() + 12), n(from.y() + 6), QStringLiteral("sleep"), QStringLiteral("0.3"),
                 QStringLiteral("mousemove"), n((from.x() + to.x()) / 2), n((from.y() + to.y()) / 2), QStringLiteral("sleep"),
                 QStringLiteral("0.3"), QStringLiteral("mousemove"), n(to.x()), n(to.y()), QStringLiteral("sleep"),
                 QStringLiteral("0.3"), QStringLiteral("mousemove"), n(to.x() + 4), n(to.y() + 2), QStringLiteral("sleep"),
                 QStringLiteral("0.5"), QStringLiteral("mouseup"), QStringLiteral("1")});
    // qWaitFor keeps the event loop turning while xdotool runs, which lets Qt carry the drag and
    // the upload; the wait ends once a.htm is on the server, or after 30 seconds.
    const bool arrived = QTest::qWaitFor([&] { return QFileInfo::exists(w.serverPath(QStringLiteral("a.htm"))); }, 30000);
    mouse.waitForFinished(10000);
    ASSERT_TRUE(arrived) << w.protocolText().toStdString();
    // The server list fills only after the upload, so the checks on its rows wait for it.
    WaitUntil([&] { return remote->topLevelItemCount() > 0; });
    EXPECT_EQ(ReadBytes(w.serverPath(QStringLiteral("a.htm"))), "<html>gezogen</html>\n");
    EXPECT_FALSE(QFileInfo::exists(w.serverPath(QStringLiteral("b.htm"))));
    ASSERT_EQ(remote->topLevelItemCount(), 1);
    EXPECT_EQ(remote->topLevelItem(0)->text(0), QStringLiteral("a.htm"));
}
