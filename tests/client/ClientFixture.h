#pragma once
// The main window with the transfer engine attached as the program attaches
// it, a project "Kunde" on one of the loopback servers (plain FTP, explicit
// FTPS or SFTP) whose server folder is a fresh one below the test user's
// home, and a local site folder. The two-pane client is started with F9.

#include "LoopbackProject.h"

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
#include "uikit/ProgressWindow.h"
#include "uikit/ServerTree.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTreeView>
#include <QTreeWidget>
#include <QtTest/QTest>

#include <memory>

enum class ServerKind { Ftp, Ftps, Sftp };

inline std::string KindName(const ::testing::TestParamInfo<ServerKind>& info)
{
    switch (info.param) {
    case ServerKind::Ftp: return "Ftp";
    case ServerKind::Ftps: return "Ftps";
    case ServerKind::Sftp: return "Sftp";
    }
    return "?";
}

class ClientFixture : public LoopbackProject {
public:
    ~ClientFixture() override { window.reset(); }

    // A file at `path`, below the site folder or the server folder.
    static void put(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(bytes);
    }
    void putLocal(const QString& relative, const QByteArray& bytes) { put(root() + QLatin1Char('/') + relative, bytes); }
    // After open(): the server folder is made there.
    void putServer(const QString& relative, const QByteArray& bytes)
    {
        ASSERT_FALSE(serverDir.isEmpty());
        put(serverDir + QLatin1Char('/') + relative, bytes);
    }

    // Prepares the project and the window; false when the server is not running.
    bool open(ServerKind kind)
    {
        if (!makeServerFolder(QStringLiteral("fx_client")))
            return false;
        home = QFileInfo(serverDir).path();
        // Plain FTP on the instance that offers UTF8 (and keeps names as sent).
        return storeProject(LoopbackServerSettings(kind == ServerKind::Ftp    ? LoopbackServer::FtpUtf8
                                                   : kind == ServerKind::Ftps ? LoopbackServer::FtpsExplicit
                                                                              : LoopbackServer::Sftp));
    }

    // The window as the program makes it, shown and active, the project loaded.
    void createWindow()
    {
        giveToUser();
        LoopbackProject::createWindow();
        showLoaded({1280, 800});
        client = window->Client;
    }

    // F9, then the tree's delayed selection report.
    bool startWithF9()
    {
        QAction* start = window->action(QStringLiteral("ActionStarteClient"));
        EXPECT_TRUE(start->isEnabled());
        QTest::keyClick(window.get(), Qt::Key_F9);
        settle();
        return window->ViewMode() == 1;
    }
    // Lets the delayed selection report and the idle pass run.
    void settle()
    {
        EXPECT_TRUE(WaitUntil([this] { return !client || !client->ServerChangePending(); }));
        QCoreApplication::processEvents();
        window->ApplicationEvents1Idle();
        QCoreApplication::processEvents();
        // The offscreen platform gives the activation back to no window when
        // the progress window closes; a desktop gives it to the main window.
        if (!QApplication::activeWindow())
            EXPECT_TRUE(ActivateAndWait(window.get()));
    }

    TMyTreeNode* child(TMyTreeNode* node, const QString& caption) const
    {
        for (int i = 0; node && i < node->childCount(); ++i)
            if (node->child(i)->text(0) == caption)
                return TMyTreeView::Node(node->child(i));
        return nullptr;
    }
    TMyTreeNode* rootNode() const { return TMyTreeView::Node(client->tvServer->topLevelItem(0)); }
    QStringList captions(QTreeWidget* list) const
    {
        QStringList out;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            out << list->topLevelItem(i)->text(0);
        return out;
    }
    QStringList childCaptions(TMyTreeNode* node) const
    {
        QStringList out;
        for (int i = 0; node && i < node->childCount(); ++i)
            out << node->child(i)->text(0);
        return out;
    }
    // A mouse click on a node of the server tree.
    void clickNode(QTreeWidgetItem* item)
    {
        QTreeWidget* tree = client->tvServer;
        tree->scrollToItem(item);
        const QRect rect = tree->visualItemRect(item);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, rect.center());
        settle();
    }
    // The LIST commands the FTP session sent (protocol lines "> LIST ...").
    int listCommands() const
    {
        return int(window->protocol().ProtokollLines().filter(QRegularExpression(QStringLiteral("ende +LIST"))).size());
    }

    ScriptedAnswers boxes{{}, mres::Yes};
    TClientView* client = nullptr;
    QString home;
};
