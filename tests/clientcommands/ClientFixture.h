#pragma once
// The main window with the engine attached, a project on one loopback
// server (FTP or SFTP) connected, and panes that show a local folder and a
// server folder as they are on disk (the test servers run on this machine).
#include "LoopbackProject.h"

#include "mainwindow/ClientCommands.h"
#include "mainwindow/ClientView.h"
#include "mainwindow/EngineWiring.h"
#include "mainwindow/MainWindow.h"
#include "platform/GermanFormat.h"
#include "platform/Registry.h"
#include "projects/Folders.h"
#include "projects/PasswordScrambler.h"
#include "projects/ProjectList.h"
#include "transfer/Protocol.h"
#include "transfer/TransferEngine.h"
#include "uikit/ProgressWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QtTest/QTest>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTreeWidget>

#include <map>
#include <memory>

inline QByteArray ReadBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

inline void WriteBytes(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

inline QByteArray Pattern(int n, int seed)
{
    QByteArray b(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i)
        b[i] = char((i * 131 + seed * 7 + i / 977) & 0xff);
    return b;
}


inline QString RightsText(const QFileInfo& fi)
{
    const auto p = fi.permissions();
    const auto bit = [&](QFile::Permission flag, char c) { return (p & flag) ? QLatin1Char(c) : QLatin1Char('-'); };
    QString t;
    t += bit(QFile::ReadOwner, 'r');
    t += bit(QFile::WriteOwner, 'w');
    t += bit(QFile::ExeOwner, 'x');
    t += QLatin1Char(' ');
    t += bit(QFile::ReadGroup, 'r');
    t += bit(QFile::WriteGroup, 'w');
    t += bit(QFile::ExeGroup, 'x');
    t += QLatin1Char(' ');
    t += bit(QFile::ReadOther, 'r');
    t += bit(QFile::WriteOther, 'w');
    t += bit(QFile::ExeOther, 'x');
    return t;
}

// Panes on disk: the local list shows the files of `localFolder`, the
// server list the files of the server folder (whose path on the server is
// its path on disk).
class DiskPanes : public ClientPanes {
public:
    QString localFolder;
    QSet<QString> localSelected;
    bool localFocus = true;
    QString serverFolder;
    QSet<QString> serverSelected;
    QStringList serverFolders; // selected folders (default: serverFolder)
    QString rootCaption;
    // Rows shown before the disk's files (names a hostile server may list).
    std::vector<ClientListItem> extraServerItems;
    int refreshes = 0, rebuilds = 0, reloads = 0;
    QStringList added, removed, deletedShown;

    static std::vector<ClientListItem> filesOf(const QString& folder, const QSet<QString>& selected)
    {
        std::vector<ClientListItem> out;
        for (const QFileInfo& fi : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name)) {
            ClientListItem item;
            item.caption = fi.fileName();
            item.sizeText = german::thousands(fi.size());
            item.rights = RightsText(fi);
            item.selected = selected.contains(item.caption);
            out.push_back(item);
        }
        return out;
    }

    QString selectedLocalFolder() const override { return localFolder; }
    std::vector<ClientListItem> localItems() const override { return filesOf(localFolder, localSelected); }
    void deselectLocal(int row) override { localSelected.remove(localItems().at(size_t(row)).caption); }
    bool localListFocused() const override { return localFocus; }
    void focusLocalList() override { localFocus = true; }
    void reloadLocalList() override { ++reloads; }
    void selectLocalFolder(const QString& folder) override { localFolder = folder; }

    bool serverFolderSelected() const override { return !serverFolder.isEmpty(); }
    QString selectedServerPath() const override { return serverFolder.isEmpty() ? QStringLiteral("\\") : serverFolder; }
    QStringList selectedServerFolders() const override
    {
        return serverFolders.isEmpty() && !serverFolder.isEmpty() ? QStringList{serverFolder} : serverFolders;
    }
    QString selectedServerFolderRights() const override { return RightsText(QFileInfo(selectedServerFolders().value(0))); }
    bool serverRootSelected() const override { return selectedServerFolders().contains(rootCaption); }
    QString serverRootCaption() const override { return rootCaption; }
    bool selectedFolderHasChildren() const override
    {
        return !QDir(selectedServerFolders().value(0)).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty();
    }
    bool ChildExists(const QString& name) const override { return QFileInfo(serverFolder + QLatin1Char('/') + name).isDir(); }
    std::vector<ClientListItem> serverItems() const override
    {
        std::vector<ClientListItem> out = extraServerItems;
        for (const ClientListItem& item : filesOf(serverFolder, serverSelected))
            out.push_back(item);
        return out;
    }
    void deselectServer(int row) override
    {
        const ClientListItem item = serverItems().at(size_t(row));
        serverSelected.remove(item.caption);
        if (row < int(extraServerItems.size()))
            extraServerItems[size_t(row)].selected = false;
    }
    void focusServerList() override { localFocus = false; }
    void RefreshServerNode(const QString&) override { ++refreshes; }
    void AddNewServerSubfolders(const QString& path) override { added << path; }
    void ActionGetServerFirstDir() override { ++rebuilds; }
    void RemoveServerNode(const QString& path) override { removed << path; }
    void ShowAfterFolderDelete(const QStringList& folders) override { deletedShown << folders; }
    // Drop positions: the folder a test put at the point.
    std::map<int, QString> serverFoldersAtY, localFoldersAtY;
    QString serverFolderAt(const QPoint& p) const override
    {
        const auto it = serverFoldersAtY.find(p.y());
        return it == serverFoldersAtY.end() ? QString() : it->second;
    }
    QString localFolderAt(const QPoint& p) const override
    {
        const auto it = localFoldersAtY.find(p.y());
        return it == localFoldersAtY.end() ? QString() : it->second;
    }
};

// vsftpd, sshd, or pure-ftpd (on ::1; its 150 reply names no byte count).
enum class ServerKind { Ftp, Sftp, PureFtpd };

inline const char* KindName(ServerKind k)
{
    return k == ServerKind::Ftp ? "ftp" : k == ServerKind::Sftp ? "sftp" : "pureftpd";
}

// The project settings for `kind`; empty when its server was not started.
inline QStringList ClientServerSettings(ServerKind kind)
{
    if (kind != ServerKind::PureFtpd)
        return LoopbackServerSettings(kind == ServerKind::Ftp ? LoopbackServer::Ftp : LoopbackServer::Sftp);
    const auto env = ReadServerEnv(QStringLiteral("pureftpd"));
    if (env.isEmpty())
        return {};
    return {QStringLiteral("url=") + env.value(QStringLiteral("PUREFTPD_HOST")),
            QStringLiteral("port=") + env.value(QStringLiteral("PUREFTPD_PORT")), QStringLiteral("usever=1")};
}

// The window of the program with the project "Kunde" on one server.
class ClientWindow : public LoopbackProject {
public:
    ~ClientWindow() override
    {
        if (window && window->engine)
            window->engine->connection().ClientAbortAsync();
        window.reset();
    }

    // False when the server is not running. Connects the session; with
    // `view` the window is shown and F9 starts the two-pane client on its own
    // panes instead. With `ftpPort` the project is on a scripted FTP server
    // on that port, in its folder "/". The project's settings `settings`
    // go beside ("SSLType=1" for explicit TLS, "cbNoTemp=true").
    bool open(ServerKind kind, const QString& ftpPort = {}, bool view = false, const QStringList& settings = {})
    {
        QStringList server;
        if (!ftpPort.isEmpty())
            server = QStringList{QStringLiteral("url=127.0.0.1"), QStringLiteral("port=") + ftpPort,
                                 QStringLiteral("usever=1")}
                     + settings;
        else if (!makeServerFolder(QStringLiteral("fx_client_") + QLatin1String(KindName(kind))))
            return false;
        else if (const QStringList loopback = ClientServerSettings(kind); !loopback.isEmpty())
            server = loopback + settings;
        if (!storeProject(server))
            return false;
        createWindow();
        if (view)
            showLoaded({1280, 800});
        else
            window->ApplicationEvents1Idle(); // loads the project
        EXPECT_EQ(window->CurrentProject(), QStringLiteral("Kunde"));
        if (view) {
            {
                ScriptedAnswers yes({}, mres::Yes); // the host key of the loopback sshd
                window->action(QStringLiteral("ActionStarteClient"))->trigger();
                settle();
            }
            // An FTP root without sub-folders waits for a click.
            QTreeWidget* tree = window->findChild<QTreeWidget*>(QStringLiteral("tvServer"));
            if (tree && tree->topLevelItemCount() > 0 && tree->selectedItems().isEmpty()) {
                const QRect rect = tree->visualItemRect(tree->topLevelItem(0));
                QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, rect.center());
                settle();
            }
            return window->ViewMode() == 1 && window->engine->connection().SessionReady();
        }
        window->clientCommands().panes = &panes;
        window->SetViewMode(1);
        {
            // Connected as the client connects: the connect's progress
            // window and busy state end with it. A window left busy refuses
            // the file list's commands without a word.
            ScriptedAnswers yes({}, mres::Yes);
            window->engine->connectClient();
        }
        EXPECT_TRUE(window->engine->connection().SessionReady()) << protocolText().toStdString();
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_TRUE(window->isEnabled());
        panes.localFolder = root();
        panes.serverFolder = serverDir.isEmpty() ? QStringLiteral("/") : serverDir;
        panes.rootCaption = panes.serverFolder;
        return window->engine->connection().SessionReady();
    }

    // Lets the tree's delayed selection report and the idle pass run.
    void settle() const
    {
        EXPECT_TRUE(WaitUntil([this] { return !window->Client || !window->Client->ServerChangePending(); }));
        QCoreApplication::processEvents();
        window->ApplicationEvents1Idle();
        QCoreApplication::processEvents();
        if (!QApplication::activeWindow())
            EXPECT_TRUE(ActivateAndWait(window.get()));
    }

    QString serverPath(const QString& rel) const { return serverDir + QLatin1Char('/') + rel; }
    QString localPath(const QString& rel) const { return root() + QLatin1Char('/') + rel; }
    QString protocolText() const { return window ? window->protocol().ProtokollLines().join('\n') : QString(); }
    ClientCommands& commands() { return window->clientCommands(); }

    DiskPanes panes;
};
