#pragma once
// A project "Kunde" on one of the loopback servers, for window tests: a
// private program folder and configuration, a local site folder, a fresh
// server folder below the test user's home (owned by that user, as the
// sessions run as it), the project's settings stored as the program stores
// them, and the main window made as the program makes it, with the transfer
// engine attached.
#include "TempDir.h"
#include "TestServers.h"
#include "WindowWaits.h"

#include "mainwindow/EngineWiring.h"
#include "mainwindow/MainWindow.h"
#include "platform/Registry.h"
#include "projects/Folders.h"
#include "projects/PasswordScrambler.h"
#include "projects/ProjectArchives.h"
#include "projects/ProjectList.h"
#include "projects/SettingsStore.h"
#include "transfer/TransferEngine.h"
#include "uikit/ProgressWindow.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSize>
#include <QTimer>
#include <QtTest/QTest>

#include <memory>

enum class LoopbackServer { Ftp, FtpUtf8, FtpsExplicit, Sftp };

// The settings that bind a project to `server` ("url", "port", "usever" and
// for FTPS "SSLType"); empty when that server was not started.
inline QStringList LoopbackServerSettings(LoopbackServer server)
{
    const bool ssh = server == LoopbackServer::Sftp;
    const auto env = ReadServerEnv(ssh ? QStringLiteral("sshd") : QStringLiteral("vsftpd"));
    if (env.isEmpty())
        return {};
    const char* portKey = "FTP_PORT";
    if (server == LoopbackServer::FtpUtf8)
        portKey = "FTP_UTF8_PORT"; // the instance that offers UTF8 and keeps names as sent
    else if (server == LoopbackServer::FtpsExplicit)
        portKey = "FTPS_EXPLICIT_PORT";
    else if (ssh)
        portKey = "SSH_PORT";
    QStringList out{QStringLiteral("url=") + env.value(ssh ? QStringLiteral("SSH_HOST") : QStringLiteral("FTP_HOST")),
                    QStringLiteral("port=") + env.value(QLatin1String(portKey)),
                    ssh ? QStringLiteral("usever=3") : QStringLiteral("usever=1")};
    if (server == LoopbackServer::FtpsExplicit)
        out << QStringLiteral("SSLType=1");
    return out;
}

class LoopbackProject {
public:
    LoopbackProject()
    {
        qputenv("XDG_CONFIG_HOME", cfg.path().toLocal8Bit());
        qputenv("XDG_DATA_HOME", (cfg.path() + QStringLiteral("/data")).toLocal8Bit());
        SetProgramFolder(prog.path() + QLatin1Char('/'));
    }
    virtual ~LoopbackProject()
    {
        window.reset();
        SetProgramFolder(QString());
        for (const QString& folder : madeFolders_)
            QDir(folder).removeRecursively();
    }
    LoopbackProject(const LoopbackProject&) = delete;
    LoopbackProject& operator=(const LoopbackProject&) = delete;

    // The local site folder and a file below it.
    QString root() const { return prog.path() + QStringLiteral("/sites/Kunde"); }
    void put(const QString& relative, const QByteArray& bytes) const
    {
        const QString path = root() + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    // A fresh server folder "<tag>_<pid>_<n>" below the test user's home,
    // owned by the test user; false when no server script ran.
    bool makeServerFolder(const QString& tag)
    {
        const auto user = TestUser();
        if (user.isEmpty())
            return false;
        userName = user.value(QStringLiteral("FENNOXER_TEST_USER"));
        password_ = user.value(QStringLiteral("FENNOXER_TEST_PASSWORD"));
        serverDir = QFileInfo(user.value(QStringLiteral("FENNOXER_TEST_HOME"))).canonicalFilePath()
                    + QStringLiteral("/%1_%2_%3").arg(tag).arg(QCoreApplication::applicationPid()).arg(++serial_);
        QDir(serverDir).removeRecursively();
        QDir().mkpath(serverDir);
        madeFolders_ << serverDir;
        giveToUser();
        return true;
    }

    // Stores the project "Kunde" (the local root, the test user, the server
    // folder or "/" without one, the time-out `timeoutSeconds`, then
    // `serverSettings`) and
    // puts it into the project list; false when `serverSettings` is empty.
    bool storeProject(const QStringList& serverSettings)
    {
        if (serverSettings.isEmpty())
            return false;
        if (userName.isEmpty()) {
            const auto user = TestUser();
            userName = user.value(QStringLiteral("FENNOXER_TEST_USER"));
            password_ = user.value(QStringLiteral("FENNOXER_TEST_PASSWORD"));
        }
        QDir().mkpath(root());
        QString pw;
        EncodeStoredPassword(password_, pw);
        QStringList settings{QStringLiteral("root=") + root(), QStringLiteral("user=") + userName,
                             QStringLiteral("pw=") + pw, QStringLiteral("timeout=%1").arg(timeoutSeconds),
                             QStringLiteral("dir=") + (serverDir.isEmpty() ? QStringLiteral("/") : storedServerDir())};
        settings << serverSettings;
        ProjectArchives archives;
        ArchiveSettingsStore store(archives);
        EXPECT_TRUE(store.write(QStringLiteral("Kunde"),
                                (settings.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8()));
        Registry::currentUser().writeString(kProjectListKey, QStringLiteral("Kunde"), QStringLiteral("false"));
        return true;
    }

    // The account that storeProject stores, for a server of the test's own.
    void useAccount(const QString& user, const QString& password)
    {
        userName = user;
        password_ = password;
    }

    // The main window as the program makes it, with the progress window and
    // the engine; not shown, the project not yet loaded.
    void createWindow()
    {
        window = std::make_unique<TForm1>();
        EXPECT_TRUE(window->FormCreate());
        InstallProgressWindow(window.get());
        AttachTransferEngine(*window);
    }

    // Shows the window (at `size`, where given), lets the first idle pass
    // load the project as the program's loop runs it once the window shows,
    // and makes the window the active one: the project's check may have
    // opened its progress window, which takes the activation while open.
    void showLoaded(QSize size = {})
    {
        if (size.isValid())
            window->resize(size);
        window->show();
        window->ApplicationEvents1Idle();
        EXPECT_TRUE(ActivateAndWait(window.get()));
    }

    // The run command as the toolbar starts it; waits (handling events)
    // for the run's end.
    void runAndWait()
    {
        QAction* run = window->action(QStringLiteral("ActionDateiListeSenden"));
        ASSERT_TRUE(run->isEnabled());
        bool started = false;
        QTimer::singleShot(0, window.get(), [&] {
            started = true;
            run->trigger();
        });
        EXPECT_TRUE(WaitUntil([&] { return started && !window->engine->isRunning() && run->isEnabled(); }, 120000));
    }

    // The test writes as root; the server's user must own what it changes.
    void giveToUser() const
    {
        if (!serverDir.isEmpty())
            QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), userName, serverDir});
    }

    TestDir prog, cfg;
    std::unique_ptr<TForm1> window;
    // How the project stores its server folder: the full path, its name
    // below the test user's home (where the servers start the account), or
    // nothing (the start folder itself).
    enum class StoredDir { Full, BelowStart, Empty };
    QString storedServerDir() const
    {
        switch (storedDir) {
        case StoredDir::BelowStart:
            return QFileInfo(serverDir).fileName();
        case StoredDir::Empty:
            return QString();
        case StoredDir::Full:
            break;
        }
        return serverDir;
    }
    StoredDir storedDir = StoredDir::Full;
    QString serverDir, userName;
    // The project's time-out, as storeProject stores it.
    int timeoutSeconds = 10;

private:
    QString password_;
    int serial_ = 0;
    QStringList madeFolders_; // every server folder made, removed at the end
};
