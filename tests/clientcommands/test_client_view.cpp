// The commands joined to the two-pane view of the program's window: F9
// starts the client on the loopback server, the buttons, menus and drags
// of the view reach the transfers and server commands.
#include "ClientFixture.h"

#include "mainwindow/ClientDragController.h"
#include "mainwindow/ClientView.h"
#include "uikit/ServerTree.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QTreeView>
#include <QTreeWidget>

namespace {

class ClientViewJoin : public ::testing::TestWithParam<ServerKind> {
protected:
    QStringList captions(const QTreeWidget* list) const
    {
        QStringList out;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            out << list->topLevelItem(i)->text(0);
        return out;
    }
    void select(QTreeWidget* list, const QStringList& names) const
    {
        list->clearSelection();
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            list->topLevelItem(i)->setSelected(names.contains(list->topLevelItem(i)->text(0)));
    }
    static QStringList menuTexts(const QMenu* menu)
    {
        QStringList out;
        for (const QAction* a : menu->actions())
            out << (a->isSeparator() ? QStringLiteral("-") : a->text());
        return out;
    }
    ClientWindow w;
};

} // namespace

TEST_P(ClientViewJoin, SendenButtonUploadsTheSelectedLocalFilesIntoTheServerList)
{
    WriteBytes(w.localPath(QStringLiteral("a.htm")), "a\n");
    WriteBytes(w.localPath(QStringLiteral("b.htm")), "b\n");
    WriteBytes(w.localPath(QStringLiteral("c.htm")), Pattern(50000, 9));
    if (!w.open(GetParam(), {}, true))
        GTEST_SKIP() << "loopback server not started or the client did not start: " << w.protocolText().toStdString();
    TClientView* view = w.window->Client;
    ASSERT_EQ(view->LocalFolder(), w.root());
    ASSERT_EQ(view->SelectedServerPath(), w.serverDir);
    select(view->lvLokalFiles, {QStringLiteral("a.htm"), QStringLiteral("c.htm")});
    view->lvLokalFiles->setFocus();
    QTest::mouseClick(view->BitBtnSenden, Qt::LeftButton);
    w.settle();
    EXPECT_EQ(TreeOf(w.serverDir),
              (std::map<QString, QByteArray>{{QStringLiteral("a.htm"), "a\n"}, {QStringLiteral("c.htm"), Pattern(50000, 9)}}))
        << w.protocolText().toStdString();
    EXPECT_EQ(captions(view->lvRemoteFiles), (QStringList{QStringLiteral("a.htm"), QStringLiteral("c.htm")}));
    EXPECT_TRUE(view->lvLokalFiles->selectedItems().isEmpty());

    // The server file dropped on the local folder tree comes down there.
    QDir().mkpath(w.localPath(QStringLiteral("unten")));
    WriteBytes(w.serverPath(QStringLiteral("neu.htm")), "neu\n");
    w.giveToUser();
    view->RefreshServerNode(view->SelectedServerNode());
    w.settle();
    select(view->lvRemoteFiles, {QStringLiteral("neu.htm")});
    w.commands().ShellTree2DragDrop(ClientPane::ServerList, w.localPath(QStringLiteral("unten")));
    w.settle();
    EXPECT_EQ(ReadBytes(w.localPath(QStringLiteral("unten/neu.htm"))), "neu\n") << w.protocolText().toStdString();
    EXPECT_EQ(view->LocalFolder(), w.localPath(QStringLiteral("unten")));
    EXPECT_EQ(captions(view->lvLokalFiles), QStringList{QStringLiteral("neu.htm")});
}

TEST_P(ClientViewJoin, MenusOfThePanesHoldTheCommands)
{
    if (!w.open(GetParam(), {}, true))
        GTEST_SKIP() << "loopback server not started or the client did not start";
    TClientView* view = w.window->Client;
    EXPECT_EQ(menuTexts(view->PopupRemoteFiles),
              (QStringList{QStringLiteral("Aktualisieren"), QStringLiteral("-"), QStringLiteral("Dateien empfangen"),
                           QStringLiteral("Dateien löschen"), QStringLiteral("Alle Einträge markieren"),
                           QStringLiteral("Markierte Datei umbenennen"), QStringLiteral("Attribute ändern"),
                           QStringLiteral("-"), QStringLiteral("Neue, leere Datei erstellen"), QStringLiteral("-"),
                           QStringLiteral("Ansehen - Editieren"), QStringLiteral("Rest einer Datei empfangen"),
                           QStringLiteral("Ordner abgleichen"), QStringLiteral("Groß/Kleinschreibung")}));
    const QStringList dirs = menuTexts(view->PopupRemoteDir);
    EXPECT_LT(dirs.indexOf(QStringLiteral("Zum Projekt-Stammordner wechseln")), dirs.indexOf(QStringLiteral("Neuen Ordner erstellen")));
    EXPECT_LT(dirs.indexOf(QStringLiteral("Ordner löschen")), dirs.indexOf(QStringLiteral("Umbenennen")));
    EXPECT_LT(dirs.indexOf(QStringLiteral("Ascii Directory anzeigen")),
              dirs.indexOf(QStringLiteral("Wieviel Platz belegt dieser Ordner?")));
    const QStringList local = menuTexts(view->PopupClient);
    EXPECT_EQ(local.indexOf(QStringLiteral("Dateien senden")) + 1, local.indexOf(QStringLiteral("Dateien löschen")));
    EXPECT_TRUE(local.contains(QStringLiteral("Rest einer Datei senden")));
    // The commands are on while the view is shown.
    for (const char* name : {"ActionClientUploadFile", "ActionmkDir", "ActionrmDir", "ActionAttributeFile"})
        EXPECT_TRUE(w.window->action(QLatin1String(name))->isEnabled()) << name;
}

INSTANTIATE_TEST_SUITE_P(Servers, ClientViewJoin, ::testing::Values(ServerKind::Ftp, ServerKind::Sftp),
                         [](const auto& info) { return std::string(KindName(info.param)); });
