// The commands joined to the two-pane view of the program's window: F9
// starts the client on the loopback server, the buttons, menus and drags
// of the view reach the transfers and server commands.
#include "ClientFixture.h"

#include "dialogs/FennoxerHotKey.h"
#include "mainwindow/ClientDragController.h"
#include "mainwindow/ClientView.h"
#include "uikit/ServerTree.h"

#include <QAction>
#include <QDateTime>
#include <QMenu>
#include <QPushButton>
#include <QTreeView>
#include <QTreeWidget>

namespace {

class ClientViewJoin : public ::testing::TestWithParam<ServerKind> {
protected:
    // Reads column 0 of each top-level item in list order, so the tests' comparisons depend on the
    // order the view sorts its rows.
    QStringList captions(const QTreeWidget* list) const
    {
        QStringList out;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            out << list->topLevelItem(i)->text(0);
        return out;
    }
    // Clears the selection, then selects each item exactly when its caption is in names; names
    // missing from the list are ignored, and an empty names list leaves nothing selected.
    void select(QTreeWidget* list, const QStringList& names) const
    {
        list->clearSelection();
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            list->topLevelItem(i)->setSelected(names.contains(list->topLevelItem(i)->text(0)));
    }
    // A file put into the server folder after the start, and the server
    // list read again to show it.
    void putOnServer(const QString& name, const QByteArray& bytes)
    {
        // The file lands straight in the server folder, so the pane knows nothing of it until the
        // selected server node is refreshed below and the events settle.
        WriteBytes(w.serverPath(name), bytes);
        w.giveToUser();
        w.window->Client->RefreshServerNode(w.window->Client->SelectedServerNode());
        w.settle();
    }
    // Separators come out as "-", so a comparison checks the menu's layout as well as its entries.
    static QStringList menuTexts(const QMenu* menu)
    {
        QStringList out;
        for (const QAction* a : menu->actions())
            out << (a->isSeparator() ? QStringLiteral("-") : a->text());
        return out;
    }
    // gtest builds a fresh fixture for each test and each server kind, so every test starts with
    // its own window.
    ClientWindow w;
};

} // namespace

// Only a.htm and c.htm are selected and sent; b.htm must stay off the server.
TEST_P(ClientViewJoin, SendenButtonUploadsTheSelectedLocalFilesIntoTheServerList)
{
    WriteBytes(w.localPath(QStringLiteral("a.htm")), "a\n");
    WriteBytes(w.localPath(QStringLiteral("b.htm")), "b\n");
    WriteBytes(w.localPath(QStringLiteral("c.htm")), Pattern(50000, 9));
    // A server or client that cannot start makes the test skip rather than fail, and the protocol
    // text shows why.
    if (!w.open(GetParam(), {}, true))
        GTEST_SKIP() << "loopback server not started or the client did not start: " << w.protocolText().toStdString();
    TClientView* view = w.window->Client;
    // These two preconditions pin the folders that the upload goes from and to.
    ASSERT_EQ(view->LocalFolder(), w.root());
    ASSERT_EQ(view->SelectedServerPath(), w.serverDir);
    select(view->lvLokalFiles, {QStringLiteral("a.htm"), QStringLiteral("c.htm")});
    view->lvLokalFiles->setFocus();
    QTest::mouseClick(view->BitBtnSenden, Qt::LeftButton);
    w.settle();
    // TreeOf compares the whole server folder, so an extra b.htm or a truncated c.htm fails here.
    EXPECT_EQ(TreeOf(w.serverDir),
              (std::map<QString, QByteArray>{{QStringLiteral("a.htm"), "a\n"}, {QStringLiteral("c.htm"), Pattern(50000, 9)}}))
        << w.protocolText().toStdString();
    // The server list shows the two new files without a manual refresh.
    EXPECT_EQ(captions(view->lvRemoteFiles), (QStringList{QStringLiteral("a.htm"), QStringLiteral("c.htm")}));
    // After the upload, no local file remains selected.
    EXPECT_TRUE(view->lvLokalFiles->selectedItems().isEmpty());

    // The server file dropped on the local folder tree comes down there.
    QDir().mkpath(w.localPath(QStringLiteral("unten")));
    // neu.htm is written on the server side and the node is refreshed so that it can be selected
    // in the server list.
    WriteBytes(w.serverPath(QStringLiteral("neu.htm")), "neu\n");
    w.giveToUser();
    view->RefreshServerNode(view->SelectedServerNode());
    w.settle();
    select(view->lvRemoteFiles, {QStringLiteral("neu.htm")});
    // Simulates dragging the selected server files from the server list onto the local folder
    // "unten".
    w.commands().ShellTree2DragDrop(ClientPane::ServerList, w.localPath(QStringLiteral("unten")));
    w.settle();
    EXPECT_EQ(ReadBytes(w.localPath(QStringLiteral("unten/neu.htm"))), "neu\n") << w.protocolText().toStdString();
    // After the drop, the local pane shows the target folder, which holds only the downloaded
    // file.
    EXPECT_EQ(view->LocalFolder(), w.localPath(QStringLiteral("unten")));
    EXPECT_EQ(captions(view->lvLokalFiles), QStringList{QStringLiteral("neu.htm")});
}

TEST_P(ClientViewJoin, MenusOfThePanesHoldTheCommands)
{
    if (!w.open(GetParam(), {}, true))
        GTEST_SKIP() << "loopback server not started or the client did not start";
    TClientView* view = w.window->Client;
    // The server files' menu is checked in full: every entry, its order and its separators.
    EXPECT_EQ(menuTexts(view->PopupRemoteFiles),
              (QStringList{QStringLiteral("Aktualisieren"), QStringLiteral("-"), QStringLiteral("Dateien empfangen"),
                           QStringLiteral("Dateien löschen"), QStringLiteral("Alle Einträge markieren"),
                           QStringLiteral("Datei umbenennen"), QStringLiteral("Attribute ändern"),
                           QStringLiteral("-"), QStringLiteral("Neue, leere Datei erstellen"), QStringLiteral("-"),
                           QStringLiteral("Ansehen - Editieren"), QStringLiteral("Rest einer Datei empfangen"),
                           QStringLiteral("Ordner abgleichen"), QStringLiteral("Groß/Kleinschreibung")}));
    // The folder menu is checked only for the relative order of some entries, not for its full
    // contents.
    const QStringList dirs = menuTexts(view->PopupRemoteDir);
    EXPECT_LT(dirs.indexOf(QStringLiteral("Zum Projekt-Stammordner wechseln")), dirs.indexOf(QStringLiteral("Neuen Ordner erstellen")));
    EXPECT_LT(dirs.indexOf(QStringLiteral("Ordner löschen")), dirs.indexOf(QStringLiteral("Umbenennen")));
    EXPECT_LT(dirs.indexOf(QStringLiteral("Ascii Directory anzeigen")),
              dirs.indexOf(QStringLiteral("Wieviel Platz belegt dieser Ordner?")));
    const QStringList local = menuTexts(view->PopupClient);
    // "Dateien löschen" must come directly after "Dateien senden" in the local menu.
    EXPECT_EQ(local.indexOf(QStringLiteral("Dateien senden")) + 1, local.indexOf(QStringLiteral("Dateien löschen")));
    EXPECT_TRUE(local.contains(QStringLiteral("Rest einer Datei senden")));
    EXPECT_TRUE(dirs.contains(QStringLiteral("Attribute ändern")));
    // The folder menu's "Attribute ändern" is the command "Ordner Attribute
    // ändern", and the shortcut list names it so.
    EXPECT_EQ(w.window->action(QStringLiteral("ActionAttributeOrdner"))->text(), QStringLiteral("Ordner Attribute ändern"));
    // Collects every function bound to Strg+T; exactly one, the folder attributes command, may
    // hold it.
    QStringList ctrlT;
    for (const HotKeyRow& row : HotKeyRows(*w.window))
        if (row.keys == QLatin1String("Strg+T"))
            ctrlT << row.function;
    EXPECT_EQ(ctrlT, QStringList{QStringLiteral("Ordner Attribute ändern")});
    // The download command is "Markierte Dateien empfangen"; the server
    // files' menu names it "Dateien empfangen", follows its state and runs it.
    QAction* download = w.window->action(QStringLiteral("ActionClientDownload"));
    EXPECT_EQ(download->text(), QStringLiteral("Markierte Dateien empfangen"));
    // Index 2 skips "Aktualisieren" and the separator, reaching "Dateien empfangen"; value()
    // returns null if the menu is shorter, which the ASSERT catches.
    QAction* item = view->PopupRemoteFiles->actions().value(2);
    ASSERT_NE(item, nullptr);
    // The menu carries its own QAction instead of the window's download action, so its text can
    // differ.
    EXPECT_NE(item, download);
    putOnServer(QStringLiteral("menu.htm"), "m\n");
    // Opens the menu first with nothing selected and then with menu.htm selected; the item must be
    // disabled and then enabled. The last pass leaves menu.htm selected for the trigger below.
    for (const bool chosen : {false, true}) {
        select(view->lvRemoteFiles, chosen ? QStringList{QStringLiteral("menu.htm")} : QStringList());
        // Emitting the signal opens the menu as a right click at (5,5) would, without real mouse
        // input.
        emit view->lvRemoteFiles->customContextMenuRequested(QPoint(5, 5));
        EXPECT_EQ(item->isEnabled(), chosen);
        // The menu is hidden so that the next pass opens it afresh and its items are switched
        // again.
        view->PopupRemoteFiles->hide();
        w.settle();
    }
    item->trigger();
    w.settle();
    EXPECT_EQ(ReadBytes(w.localPath(QStringLiteral("menu.htm"))), "m\n") << w.protocolText().toStdString();
    // The server commands of the folder menu are on while the view is shown.
    for (const char* name : {"ActionmkDir", "ActionrmDir", "ActionAttributeFile"})
        EXPECT_TRUE(w.window->action(QLatin1String(name))->isEnabled()) << name;
}

// The transfer and deletion commands follow the selections of the two file
// lists, and so does the local list's acceptance of dragged server files;
// the context menus switch their items by the selection when they open.
TEST_P(ClientViewJoin, CommandsFollowTheSelections)
{
    WriteBytes(w.localPath(QStringLiteral("lokal.htm")), "l\n");
    if (!w.open(GetParam(), {}, true))
        GTEST_SKIP() << "loopback server not started or the client did not start";
    TClientView* view = w.window->Client;
    putOnServer(QStringLiteral("server.htm"), "s\n");
    ASSERT_EQ(captions(view->lvRemoteFiles), QStringList{QStringLiteral("server.htm")});
    // Looks up a window action by its object name and reports whether it is enabled.
    const auto enabled = [&](const char* name) { return w.window->action(QLatin1String(name))->isEnabled(); };
    // One selection case: the selected local and server names and the expected state of the
    // upload, download and sync commands.
    struct Row {
        QStringList local, server;
        bool upload, download, sync;
    };
    // Four cases, from no selection to both lists selected. Sync stays on in each case because
    // both lists hold a file.
    const std::vector<Row> rows{
        {{}, {}, false, false, true},
        {{QStringLiteral("lokal.htm")}, {}, true, false, true},
        {{}, {QStringLiteral("server.htm")}, false, true, true},
        {{QStringLiteral("lokal.htm")}, {QStringLiteral("server.htm")}, true, true, true},
    };
    for (const Row& row : rows) {
        // Labels failures by the selection, e.g. "lokal.htm | " for the second case.
        SCOPED_TRACE(row.local.join(QLatin1Char(',')).toStdString() + " | " + row.server.join(QLatin1Char(',')).toStdString());
        select(view->lvLokalFiles, row.local);
        select(view->lvRemoteFiles, row.server);
        w.settle();
        EXPECT_EQ(enabled("ActionClientUploadFile"), row.upload);
        EXPECT_EQ(enabled("ActionDeleteLokal"), row.upload);
        EXPECT_EQ(enabled("ActionClientDownload"), row.download);
        EXPECT_EQ(enabled("ActionDeleteFilesOnServer"), row.download);
        EXPECT_EQ(enabled("ActionClientSyncFiles"), row.sync);
        // The local list accepts dragged server files only while some server file is selected.
        EXPECT_EQ(w.commands().acceptsDrop(ClientPane::LocalList, ClientPane::ServerList), row.download);

        // The menus: opened, their items follow the selection; closed, the
        // keys and double clicks work again.
        emit view->lvRemoteFiles->customContextMenuRequested(QPoint(5, 5));
        // With the server menu open, these items follow the server selection.
        for (const char* name : {"ActionDeleteFilesOnServer", "ActionClientDownload", "ActionAttributeFile",
                                 "ActionRenameFile", "ActionViewIntern", "iResume"})
            EXPECT_EQ(enabled(name), row.download) << name;
        view->PopupRemoteFiles->hide();
        emit view->lvLokalFiles->customContextMenuRequested(QPoint(5, 5));
        // With the local menu open, these items follow the local selection.
        for (const char* name : {"ActionClientUploadFile", "ActionDeleteLokal", "iViewI", "iAppend"})
            EXPECT_EQ(enabled(name), row.upload) << name;
        view->PopupClient->hide();
        // Once the menus are closed, ActionViewIntern is on whatever the selection, while download
        // still follows the server selection.
        w.settle();
        EXPECT_TRUE(enabled("ActionViewIntern"));
        EXPECT_EQ(enabled("ActionClientDownload"), row.download);
    }
    // With both lists empty there is nothing to compare.
    view->lvLokalFiles->clear();
    // With both lists emptied, there is nothing to compare, so sync must switch off.
    view->lvRemoteFiles->clear();
    w.settle();
    EXPECT_FALSE(enabled("ActionClientSyncFiles"));

    // The focused pane shows the focus colour.
    w.window->activateWindow();
    (void)QTest::qWaitForWindowActive(w.window.get());
    // The window is activated first because a widget in an inactive window does not get focus.
    view->lvRemoteFiles->setFocus();
    (void)WaitUntil([&] { return view->lvRemoteFiles->hasFocus(); });
    // The focused pane's base colour is (247, 247, 255); the unfocused local pane must show a
    // different one.
    EXPECT_EQ(view->lvRemoteFiles->palette().color(QPalette::Base), QColor(247, 247, 255));
    EXPECT_NE(view->lvLokalFiles->palette().color(QPalette::Base), QColor(247, 247, 255));
}

// "Ordner abgleichen" and local files dropped beside the server folders
// refuse while no server folder is selected: nothing goes to the server.
TEST_P(ClientViewJoin, NoServerFolderSelectedRefusesSyncAndDrop)
{
    WriteBytes(w.localPath(QStringLiteral("a.htm")), "a\n");
    WriteBytes(w.localPath(QStringLiteral("b.htm")), "b\n");
    if (!w.open(GetParam(), {}, true))
        GTEST_SKIP() << "loopback server not started or the client did not start";
    TClientView* view = w.window->Client;
    // Clearing the server tree's selection leaves no server folder selected, which the ASSERT
    // confirms.
    view->tvServer->clearSelection();
    w.settle();
    ASSERT_EQ(view->SelectedServerNode(), nullptr);
    // Answers each message box with Yes and records it, so the refusals can be counted afterwards.
    ScriptedAnswers boxes({}, mres::Yes);
    QTest::mouseClick(view->Button1, Qt::LeftButton); // "Ordner abgleichen"
    w.settle();
    select(view->lvLokalFiles, {QStringLiteral("a.htm"), QStringLiteral("b.htm")});
    view->lvLokalFiles->setFocus();
    // Local files dropped on the server tree with an empty target path, i.e. beside the folders.
    w.commands().tvServerDragDrop(ClientPane::LocalList, QString());
    w.settle();
    // Two boxes: one from the sync button and one from the drop.
    ASSERT_EQ(boxes.asked().size(), 2u);
    for (const ScriptedAnswers::Asked& box : boxes.asked())
        EXPECT_TRUE(box.message.startsWith(QStringLiteral("Für diese Aktion muss ein Ordner markiert sein!")))
            << box.message.toStdString();
    EXPECT_TRUE(TreeOf(w.serverDir).empty());
    // No STOR command in the protocol shows that no upload was even begun.
    EXPECT_FALSE(w.protocolText().contains(QStringLiteral("STOR"))) << w.protocolText().toStdString();
}

// "Empfangen" and a drop of server files on the local list replace the
// local file, whose newer edit goes to the trash first.
TEST_P(ClientViewJoin, DownloadKeepsTheReplacedLocalFileInTheTrash)
{
    if (!w.open(GetParam(), {}, true))
        GTEST_SKIP() << "loopback server not started or the client did not start";
    TClientView* view = w.window->Client;
    putOnServer(QStringLiteral("a.htm"), "vom Server\n");
    // The trash lives under the configuration folder.
    const QString trash = w.cfg.path() + QStringLiteral("/data/Trash/files");
    // Trashed files are matched by content, since their names in the trash are not known.
    const auto trashed = [&] {
        QSet<QByteArray> contents;
        for (const QString& name : QDir(trash).entryList(QDir::Files))
            contents.insert(ReadBytes(trash + QLatin1Char('/') + name));
        return contents;
    };
    // The first pass uses the Empfangen button, the second a drop. Each pass writes different
    // local text, so the second check cannot pass on the first pass's trashed copy.
    for (const bool drop : {false, true}) {
        SCOPED_TRACE(drop ? "drop on the local list" : "Empfangen");
        const QByteArray edit = drop ? "zweite lokale Bearbeitung\n" : "lokal bearbeitet\n";
        WriteBytes(w.localPath(QStringLiteral("a.htm")), edit);
        // The local folder is read again so the view sees the newer local edit before the download
        // replaces it.
        view->ClientAktualisiereLokalenOrdner();
        select(view->lvRemoteFiles, {QStringLiteral("a.htm")});
        w.settle();
        if (drop) {
            // The drop must be accepted before it is simulated, or the simulated call would prove
            // nothing.
            ASSERT_TRUE(w.commands().acceptsDrop(ClientPane::LocalList, ClientPane::ServerList));
            w.commands().lvLokalFilesDragDrop(ClientPane::ServerList);
        } else {
            QTest::mouseClick(view->BitBtnEmpfangen, Qt::LeftButton);
        }
        w.settle();
        EXPECT_EQ(ReadBytes(w.localPath(QStringLiteral("a.htm"))), "vom Server\n") << w.protocolText().toStdString();
        EXPECT_TRUE(trashed().contains(edit)) << w.protocolText().toStdString();
    }
    // The protocol names the trash copy of the replaced file.
    EXPECT_TRUE(w.protocolText().contains(QStringLiteral("Die bisherige Datei liegt im Papierkorb:")));
}

// Both lists are read afresh: the local list when the client opens again
// (sizes, dates and new files), the server list after the editor saved a
// file to the server.
TEST_P(ClientViewJoin, ListsAreReadAfresh)
{
    WriteBytes(w.localPath(QStringLiteral("a.htm")), "a\n");
    if (!w.open(GetParam(), {}, true))
        GTEST_SKIP() << "loopback server not started or the client did not start";
    TClientView* view = w.window->Client;
    putOnServer(QStringLiteral("s.htm"), "kurz\n");
    // Returns columns 1 and 2 of the named row joined by "|", or an empty string if no row has
    // that name.
    const auto row = [](QTreeWidget* list, const QString& name) {
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            if (list->topLevelItem(i)->text(0) == name)
                return list->topLevelItem(i)->text(1) + QLatin1Char('|') + list->topLevelItem(i)->text(2);
        return QString();
    };
    // Section 1 is column 2, the size: "a\n" is 2 bytes.
    ASSERT_EQ(row(view->lvLokalFiles, QStringLiteral("a.htm")).section(QLatin1Char('|'), 1), QStringLiteral("2"));

    // The editor saves a longer text to the server.
    const QByteArray longer(1500, 'x');
    // Stands in for the editor: it writes 1,500 bytes to the local copy and uploads it back to the
    // server path.
    w.window->ShowInternal = [&](const QString& serverPath, const QString& localPath) {
        WriteBytes(localPath, longer);
        EXPECT_TRUE(w.window->UploadSingleFile(localPath, serverPath)) << w.protocolText().toStdString();
    };
    select(view->lvRemoteFiles, {QStringLiteral("s.htm")});
    // Opens s.htm in the editor, which saves and uploads it.
    w.commands().ActionViewInternExecute();
    w.settle();
    EXPECT_EQ(ReadBytes(w.serverPath(QStringLiteral("s.htm"))), longer);
    // After the save, the server list is read again and shows the new size, 1500 bytes, as "1.500"
    // with a "." thousands separator.
    EXPECT_EQ(row(view->lvRemoteFiles, QStringLiteral("s.htm")).section(QLatin1Char('|'), 1), QStringLiteral("1.500"));

    // Closed and opened again after the site changed on disk.
    w.window->action(QStringLiteral("ActionDisConnect"))->trigger();
    // The client is closed before the local files change on disk.
    w.settle();
    // a.htm now has 2048 bytes and the fixed modification time set below.
    WriteBytes(w.localPath(QStringLiteral("a.htm")), QByteArray(2048, 'a'));
    {
        QFile changed(w.localPath(QStringLiteral("a.htm")));
        ASSERT_TRUE(changed.open(QIODevice::ReadWrite));
        ASSERT_TRUE(changed.setFileTime(QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)), QFileDevice::FileModificationTime));
    }
    WriteBytes(w.localPath(QStringLiteral("neu.htm")), "neu\n");
    {
        // Answers Yes to every question asked while the client starts again.
        ScriptedAnswers yes({}, mres::Yes);
        w.window->action(QStringLiteral("ActionStarteClient"))->trigger();
        w.settle();
    }
    ASSERT_EQ(w.window->ViewMode(), 1);
    EXPECT_EQ(captions(view->lvLokalFiles), (QStringList{QStringLiteral("a.htm"), QStringLiteral("neu.htm")}));
    // The row is shown as "dd.MM.yyyy-hh:mm:ss|size", here with the reopened file's date and 2.048
    // bytes.
    EXPECT_EQ(row(view->lvLokalFiles, QStringLiteral("a.htm")), QStringLiteral("06.05.2024-07:08:09|2.048"));
}

// Each test runs once against FTP and once against SFTP, with the test named by KindName.
INSTANTIATE_TEST_SUITE_P(Servers, ClientViewJoin, ::testing::Values(ServerKind::Ftp, ServerKind::Sftp),
                         [](const auto& info) { return std::string(KindName(info.param)); });
