#pragma once
// The main window with the transfer engine attached as the program attaches
// it, a project "Kunde" on one of the loopback servers (plain FTP, explicit
// FTPS or SFTP) whose server folder is a fresh one below the test user's
// home, and a local site folder. The two-pane client is started with F9.

#include "TempDir.h"
#include "TestServers.h"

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

class ClientFixture {
public:
    ClientFixture()
    {
        qputenv("XDG_CONFIG_HOME", cfg.path().toLocal8Bit());
        qputenv("XDG_DATA_HOME", (cfg.path() + QStringLiteral("/data")).toLocal8Bit());
        SetProgramFolder(prog.path() + QLatin1Char('/'));
    }
    ~ClientFixture()
    {
        window.reset();
        SetProgramFolder(QString());
        if (!serverDir.isEmpty())
            QDir(serverDir).removeRecursively();
    }

    // The local site folder and a file in it.
    QString root() const { return prog.path() + QStringLiteral("/sites/Kunde"); }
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
    // The server's user must own what the sessions change.
    void giveToUser() const { QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), user, serverDir}); }

    // Prepares the project and the window; false when the server is not running.
    bool open(ServerKind kind)
    {
        const auto users = TestUser();
        const auto ftp = ReadServerEnv(QStringLiteral("vsftpd"));
        const auto ssh = ReadServerEnv(QStringLiteral("sshd"));
        if (users.isEmpty() || (kind == ServerKind::Sftp ? ssh.isEmpty() : ftp.isEmpty()))
            return false;
        user = users.value(QStringLiteral("FENNOXER_TEST_USER"));
        home = QFileInfo(users.value(QStringLiteral("FENNOXER_TEST_HOME"))).canonicalFilePath();
        serverDir = home + QStringLiteral("/fx_client_%1_%2").arg(QCoreApplication::applicationPid()).arg(++serial_);
        QDir(serverDir).removeRecursively();
        QDir().mkpath(serverDir);
        QDir().mkpath(root());
        QString pw;
        EncodeStoredPassword(users.value(QStringLiteral("FENNOXER_TEST_PASSWORD")), pw);
        QStringList settings{QStringLiteral("root=") + root(), QStringLiteral("user=") + user,
                             QStringLiteral("pw=") + pw, QStringLiteral("timeout=10"),
                             QStringLiteral("dir=") + serverDir};
        switch (kind) {
        case ServerKind::Ftp:
            // The instance that offers UTF8 (and keeps names as sent).
            settings << QStringLiteral("url=") + ftp.value(QStringLiteral("FTP_HOST"))
                     << QStringLiteral("port=") + ftp.value(QStringLiteral("FTP_UTF8_PORT")) << QStringLiteral("usever=1");
            break;
        case ServerKind::Ftps:
            settings << QStringLiteral("url=") + ftp.value(QStringLiteral("FTP_HOST"))
                     << QStringLiteral("port=") + ftp.value(QStringLiteral("FTPS_EXPLICIT_PORT"))
                     << QStringLiteral("usever=1") << QStringLiteral("SSLType=1");
            break;
        case ServerKind::Sftp:
            settings << QStringLiteral("url=") + ssh.value(QStringLiteral("SSH_HOST"))
                     << QStringLiteral("port=") + ssh.value(QStringLiteral("SSH_PORT")) << QStringLiteral("usever=3");
            break;
        }
        ProjectArchives archives;
        ArchiveSettingsStore store(archives);
        EXPECT_TRUE(store.write(QStringLiteral("Kunde"),
                                (settings.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8()));
        Registry::currentUser().writeString(kProjectListKey, QStringLiteral("Kunde"), QStringLiteral("false"));
        return true;
    }

    // The window as the program makes it, shown and active, the project loaded.
    void createWindow()
    {
        giveToUser();
        window = std::make_unique<TForm1>();
        EXPECT_TRUE(window->FormCreate());
        InstallProgressWindow(window.get());
        AttachTransferEngine(*window);
        window->resize(1280, 800);
        window->show();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        window->ApplicationEvents1Idle(); // loads the project
        client = window->Client;
        // The project's check had its progress window in front.
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    // F9, then the 50 ms of the tree's selection report.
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
        QTest::qWait(60);
        QTest::qWaitFor([this] { return !client || !client->ServerChangePending(); }, 10000);
        QCoreApplication::processEvents();
        window->ApplicationEvents1Idle();
        QCoreApplication::processEvents();
        // The offscreen platform gives the activation back to no window when
        // the progress window closes; a desktop gives it to the main window.
        if (!QApplication::activeWindow()) {
            window->activateWindow();
            QTest::qWaitForWindowActive(window.get());
        }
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

    TestDir prog, cfg;
    ScriptedAnswers boxes{{}, mres::Yes};
    std::unique_ptr<TForm1> window;
    TClientView* client = nullptr;
    QString user, home, serverDir;
    static inline int serial_ = 0;
};
