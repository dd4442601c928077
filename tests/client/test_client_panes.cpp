// The two-pane client's panes driven through the window against the
// loopback vsftpd: the shared sort rule, the local list (texts, sorting by
// column clicks, rename, delete to the trash), the server list's sorting,
// the file renames and the case change, follow-me, the project root, the
// seams the engine calls, and the starts that must not happen.
#include "ClientFixture.h"

#include "mainwindow/ClientView.h"
#include "projects/GeneralTools.h"

#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>

namespace {

QTreeWidgetItem* row(const QString& name, const QString& date, const QString& size)
{
    auto* item = new QTreeWidgetItem;
    item->setText(0, name);
    item->setText(1, date);
    item->setText(2, size);
    return item;
}

void setTime(const QString& path, const QDateTime& time)
{
    QFile f(path);
    f.open(QIODevice::ReadWrite);
    f.setFileTime(time, QFileDevice::FileModificationTime);
}

class ClientPanes : public ::testing::Test, public ClientFixture {
protected:
    // The window on the FTP server, then the client started.
    void start()
    {
        createWindow();
        EXPECT_TRUE(startWithF9());
    }
    void clickHeader(QTreeWidget* list, int column, Qt::KeyboardModifiers mods = {})
    {
        QHeaderView* header = list->header();
        const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
        QTest::mouseClick(header->viewport(), Qt::LeftButton, mods, QPoint(x, header->height() / 2));
    }
    QTreeWidgetItem* localItem(const QString& name) const
    {
        const auto found = client->lvLokalFiles->findItems(name, Qt::MatchExactly);
        return found.value(0);
    }
    // Selects a local entry (with Ctrl: adds it to the selection).
    void selectLocal(const QString& name, bool add = false)
    {
        QTreeWidgetItem* item = localItem(name);
        ASSERT_NE(item, nullptr) << name.toStdString();
        if (!add)
            client->lvLokalFiles->clearSelection();
        client->lvLokalFiles->setCurrentItem(item, 0, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    void typeIntoEditor(QWidget* pane, const QString& text)
    {
        auto* editor = pane->findChild<QLineEdit*>();
        ASSERT_NE(editor, nullptr);
        editor->selectAll();
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        settle();
    }
    int renameCommands() const
    {
        return int(window->protocol().ProtokollLines().filter(QRegularExpression(QStringLiteral("ende +RNFR"))).size());
    }
};

} // namespace

TEST(ClientSort, CompareClientItemsByColumn)
{
    struct Case {
        int column;
        const char *a, *b; // texts of the column
        int expected;
    };
    const Case cases[] = {
        {0, "apfel.txt", "birne.txt", -1},
        {0, "b.txt", "b.txt", 0},
        {1, "02.01.2026-10:00:00", "01.02.2025-23:59:59", 1}, // by time, not by text
        {1, "01.01.2026-09:00:00", "01.01.2026-10:00:00", -1},
        {2, "999", "1.000", -1}, // the shorter text first
        {2, "1.234", "1.243", -1},
        {2, "10.000", "9.999", 1},
        {3, "a", "b", 0}, // any other column: equal
    };
    for (const Case& c : cases) {
        std::unique_ptr<QTreeWidgetItem> a(row(QString(), QString(), QString())), b(row(QString(), QString(), QString()));
        a->setText(c.column, QString::fromUtf8(c.a));
        b->setText(c.column, QString::fromUtf8(c.b));
        EXPECT_EQ(CompareClientItems(*a, *b, c.column, false), c.expected) << c.a << " / " << c.b;
        EXPECT_EQ(CompareClientItems(*a, *b, c.column, true), -c.expected) << c.a << " / " << c.b;
    }
}

TEST_F(ClientPanes, LocalListShowsSortsRenamesAndDeletes)
{
    putLocal(QStringLiteral("a.txt"), QByteArray(999, 'a'));
    putLocal(QStringLiteral("b.txt"), QByteArray(1000, 'b'));
    putLocal(QStringLiteral("c.txt"), QByteArray(1234, 'c'));
    putLocal(QStringLiteral("d.txt"), QByteArray(1243, 'd'));
    putLocal(QStringLiteral("Editor.lnk"), "link");
    QDir().mkpath(root() + QStringLiteral("/nur_ordner/unten"));
    setTime(root() + QStringLiteral("/a.txt"), QDateTime(QDate(2026, 3, 1), QTime(8, 0)));
    setTime(root() + QStringLiteral("/b.txt"), QDateTime(QDate(2025, 12, 24), QTime(18, 30, 5)));
    setTime(root() + QStringLiteral("/c.txt"), QDateTime(QDate(2026, 1, 2), QTime(9, 0)));
    setTime(root() + QStringLiteral("/d.txt"), QDateTime(QDate(2024, 7, 1), QTime(0, 0)));
    setTime(root() + QStringLiteral("/Editor.lnk"), QDateTime(QDate(2023, 1, 1), QTime(0, 0)));
    if (!open(ServerKind::Ftp))
        GTEST_SKIP() << "loopback vsftpd not started (CTest fixture ftp_servers)";
    putServer(QStringLiteral("x.html"), "x");
    putServer(QStringLiteral("y.html"), "yy");
    start();
    QTreeWidget* local = client->lvLokalFiles;
    EXPECT_EQ(captions(local), (QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("c.txt"),
                                            QStringLiteral("d.txt"), QStringLiteral("Editor.lnk")}));
    EXPECT_EQ(localItem(QStringLiteral("b.txt"))->text(1), QStringLiteral("24.12.2025-18:30:05"));
    EXPECT_EQ(localItem(QStringLiteral("b.txt"))->text(2), QStringLiteral("1.000"));

    // "Größe": the shorter text first, then by text.
    clickHeader(local, 2);
    EXPECT_EQ(captions(local), (QStringList{QStringLiteral("Editor.lnk"), QStringLiteral("a.txt"), QStringLiteral("b.txt"),
                                            QStringLiteral("c.txt"), QStringLiteral("d.txt")}));
    // "Datum" twice: newest first.
    clickHeader(local, 1);
    clickHeader(local, 1);
    EXPECT_TRUE(window->SortDescending);
    EXPECT_EQ(captions(local), (QStringList{QStringLiteral("a.txt"), QStringLiteral("c.txt"), QStringLiteral("b.txt"),
                                            QStringLiteral("d.txt"), QStringLiteral("Editor.lnk")}));
    // Ctrl+click on "Datei": both lists by name, still descending (the
    // server root without sub-folders waits for its first click).
    clickNode(rootNode());
    clickHeader(local, 0, Qt::ControlModifier);
    EXPECT_EQ(captions(local).first(), QStringLiteral("Editor.lnk"));
    EXPECT_EQ(captions(local).last(), QStringLiteral("a.txt"));
    EXPECT_EQ(captions(client->lvRemoteFiles), (QStringList{QStringLiteral("y.html"), QStringLiteral("x.html")}));
    EXPECT_EQ(local->header()->sortIndicatorSection(), 0);
    EXPECT_EQ(local->header()->sortIndicatorOrder(), Qt::DescendingOrder);

    // Rename in place; a name that exists already is refused with the box.
    selectLocal(QStringLiteral("a.txt"));
    window->action(QStringLiteral("ActionLokalFileRename"))->trigger();
    typeIntoEditor(local, QStringLiteral("neu.txt"));
    EXPECT_TRUE(QFileInfo::exists(root() + QStringLiteral("/neu.txt")));
    EXPECT_FALSE(QFileInfo::exists(root() + QStringLiteral("/a.txt")));
    EXPECT_NE(localItem(QStringLiteral("neu.txt")), nullptr);
    selectLocal(QStringLiteral("b.txt"));
    window->action(QStringLiteral("ActionLokalFileRename"))->trigger();
    typeIntoEditor(local, QStringLiteral("c.txt"));
    ASSERT_FALSE(boxes.asked().empty());
    EXPECT_EQ(boxes.asked().back().message, QStringLiteral("b.txt  konnte nicht umbenannt werden"));
    EXPECT_NE(localItem(QStringLiteral("b.txt")), nullptr);
    EXPECT_EQ(QFile(root() + QStringLiteral("/c.txt")).size(), 1234);

    // Del with the local list focused: after the question the files go to the trash.
    selectLocal(QStringLiteral("b.txt"));
    selectLocal(QStringLiteral("d.txt"), true);
    local->setFocus();
    const size_t asked = boxes.asked().size();
    QTest::keyClick(local, Qt::Key_Delete);
    settle();
    ASSERT_GT(boxes.asked().size(), asked);
    EXPECT_EQ(boxes.asked()[asked].message, QStringLiteral("Sollen die lokalen Dateien gelöscht werden ?"));
    EXPECT_FALSE(QFileInfo::exists(root() + QStringLiteral("/b.txt")));
    EXPECT_FALSE(QFileInfo::exists(root() + QStringLiteral("/d.txt")));
    EXPECT_EQ(captions(local).size(), 3);

    // A folder with only sub-folders.
    ASSERT_TRUE(client->SelectLocalFolder(root() + QStringLiteral("/nur_ordner")));
    settle();
    EXPECT_EQ(local->topLevelItemCount(), 0);
    EXPECT_EQ(local->headerItem()->text(0), QStringLiteral("Lokale Dateien    0"));
}

TEST_F(ClientPanes, ServerFilesRenameSortAndFollow)
{
    if (!open(ServerKind::Ftp))
        GTEST_SKIP() << "loopback vsftpd not started (CTest fixture ftp_servers)";
    putServer(QStringLiteral("seite.html"), QByteArray(10, 's'));
    putServer(QStringLiteral("Mixed.TXT"), QByteArray(2000, 'm'));
    putServer(QStringLiteral("img/x/bild.png"), "p");
    putLocal(QStringLiteral("img/x/bild.png"), "p");
    start();
    QTreeWidget* list = client->lvRemoteFiles;
    EXPECT_EQ(captions(list), (QStringList{QStringLiteral("Mixed.TXT"), QStringLiteral("seite.html")}));

    // The first click on "Datei" right after the start sorts descending; "Datum" starts newest first.
    clickHeader(list, 0);
    EXPECT_EQ(captions(list), (QStringList{QStringLiteral("seite.html"), QStringLiteral("Mixed.TXT")}));
    clickHeader(list, 2);
    EXPECT_EQ(captions(list), (QStringList{QStringLiteral("seite.html"), QStringLiteral("Mixed.TXT")}));
    clickHeader(list, 2);
    EXPECT_EQ(captions(list), (QStringList{QStringLiteral("Mixed.TXT"), QStringLiteral("seite.html")}));

    // File rename in place: the rename goes out and the folder is read again.
    const auto select = [&](const QString& name) {
        list->clearSelection();
        QTreeWidgetItem* item = list->findItems(name, Qt::MatchExactly).value(0);
        ASSERT_NE(item, nullptr) << name.toStdString();
        list->setCurrentItem(item, 0, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    };
    select(QStringLiteral("seite.html"));
    window->action(QStringLiteral("ActionRenameFile"))->trigger();
    typeIntoEditor(list, QStringLiteral("start.html"));
    EXPECT_TRUE(QFileInfo::exists(serverDir + QStringLiteral("/start.html")));
    EXPECT_FALSE(QFileInfo::exists(serverDir + QStringLiteral("/seite.html")));
    EXPECT_TRUE(captions(list).contains(QStringLiteral("start.html")));
    // The same name, an empty name, or a name that is a path: nothing goes out.
    const int renames = renameCommands();
    select(QStringLiteral("start.html"));
    window->action(QStringLiteral("ActionRenameFile"))->trigger();
    typeIntoEditor(list, QStringLiteral("start.html"));
    select(QStringLiteral("start.html"));
    window->action(QStringLiteral("ActionRenameFile"))->trigger();
    typeIntoEditor(list, QStringLiteral("../start.html"));
    EXPECT_EQ(renameCommands(), renames);
    EXPECT_EQ(boxes.asked().back().message, QStringLiteral("start.html konnte nicht umbenannt werden"));
    EXPECT_TRUE(QFileInfo::exists(serverDir + QStringLiteral("/start.html")));

    // Lower case of the selected files.
    select(QStringLiteral("Mixed.TXT"));
    window->action(QStringLiteral("ActionRemoteLower"))->trigger();
    settle();
    EXPECT_TRUE(QFileInfo::exists(serverDir + QStringLiteral("/mixed.txt")));
    EXPECT_TRUE(captions(list).contains(QStringLiteral("mixed.txt")));

    // Follow-me (on by default): the local side follows the server folder.
    TMyTreeNode* img = child(rootNode(), QStringLiteral("img"));
    ASSERT_NE(img, nullptr);
    clickNode(img);
    TMyTreeNode* x = child(img, QStringLiteral("x"));
    ASSERT_NE(x, nullptr);
    clickNode(x);
    EXPECT_EQ(QDir(client->LocalFolder()).canonicalPath(), QDir(root() + QStringLiteral("/img/x")).canonicalPath());
    EXPECT_EQ(captions(client->lvLokalFiles), QStringList{QStringLiteral("bild.png")});
    // Switched off with the button, the local side stays.
    QTest::mouseClick(client->btnFolgen, Qt::LeftButton);
    EXPECT_EQ(client->btnFolgen->text(), QStringLiteral("&Folgt nicht"));
    EXPECT_FALSE(window->Folgen1->isChecked());
    clickNode(rootNode());
    settle();
    EXPECT_EQ(QDir(client->LocalFolder()).canonicalPath(), QDir(root() + QStringLiteral("/img/x")).canonicalPath());

    // Ctrl+H: back to the project's server folder after "Eine Ebene höher".
    QTest::mouseClick(client->btnCdUp, Qt::LeftButton);
    settle();
    EXPECT_EQ(rootNode()->Path, home);
    client->tvServer->setFocus();
    QTest::keyClick(client->tvServer, Qt::Key_H, Qt::ControlModifier);
    settle();
    EXPECT_EQ(rootNode()->Path, serverDir);

    // The engine's seams are set by the program: a deleted folder leaves the tree.
    TransferEngine* engine = window->engine;
    ASSERT_TRUE(engine->queue().RemoveServerTreeNode && engine->connection().CancelFolderFollow
                && engine->runs().RefreshLocalTree);
    ASSERT_NE(child(rootNode(), QStringLiteral("img")), nullptr);
    engine->queue().RemoveServerTreeNode(serverDir + QStringLiteral("/img"));
    EXPECT_EQ(child(rootNode(), QStringLiteral("img")), nullptr);
    client->FollowMePending = true;
    engine->connection().CancelFolderFollow();
    EXPECT_FALSE(client->FollowMePending);
}

TEST_F(ClientPanes, MissingLocalRootShowsTheTemporaryFolder)
{
    if (!open(ServerKind::Ftp))
        GTEST_SKIP() << "loopback vsftpd not started (CTest fixture ftp_servers)";
    createWindow();
    QDir(root()).removeRecursively();
    ASSERT_TRUE(startWithF9());
    EXPECT_EQ(QDir(client->LocalFolder()).canonicalPath(), QDir(QDir::tempPath()).canonicalPath());
}

// The view is built hidden; its buttons get their icons, and the button
// columns their width, when it is first shown.
TEST_F(ClientPanes, ButtonsShowTheirIconsAndWholeCaptions)
{
    if (!open(ServerKind::Ftp))
        GTEST_SKIP() << "loopback vsftpd not started (CTest fixture ftp_servers)";
    createWindow();
    ASSERT_TRUE(startWithF9());
    for (QPushButton* b : {client->BitBtn1, client->BitBtnSenden, client->BitBtnEmpfangen})
        EXPECT_FALSE(b->icon().isNull()) << qPrintable(b->objectName());
    for (QWidget* column : {client->fpTrees, client->fpFiles}) {
        EXPECT_GE(column->width(), 119);
        for (const QPushButton* b : column->findChildren<QPushButton*>())
            EXPECT_GE(column->width(), b->sizeHint().width() + 8) << qPrintable(b->objectName());
    }
}

TEST_F(ClientPanes, AFailedConnectStaysInTheListView)
{
    if (!open(ServerKind::Ftp))
        GTEST_SKIP() << "loopback vsftpd not started (CTest fixture ftp_servers)";
    // A port where nobody listens.
    ProjectArchives archives;
    ArchiveSettingsStore store(archives);
    const std::optional<QByteArray> stored = store.read(QStringLiteral("Kunde"));
    ASSERT_TRUE(stored.has_value());
    QByteArray settings = *stored;
    settings.replace(QByteArray("port="), QByteArray("port=1\r\nold_port="));
    ASSERT_TRUE(store.write(QStringLiteral("Kunde"), settings));
    boxes.push(mres::Cancel);
    createWindow();
    EXPECT_FALSE(startWithF9());
    EXPECT_EQ(window->ViewMode(), 0);
    EXPECT_TRUE(window->action(QStringLiteral("ActionStarteClient"))->isEnabled());
    EXPECT_FALSE(window->action(QStringLiteral("ActionDisConnect"))->isEnabled());
}
