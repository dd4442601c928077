#pragma once
// The program's window as the folder benchmarks drive it: the project
// "Bench" on one FTP server, the two-pane client's commands counted, a
// server folder dropped on a local folder as the user drops it.
#include "mainwindow/ClientCommands.h"
#include "mainwindow/EngineWiring.h"
#include "mainwindow/MainWindow.h"
#include "ftpclient/SslFtpClient.h"
#include "projects/Folders.h"
#include "projects/PasswordScrambler.h"
#include "projects/UiServices.h"
#include "transfer/Connection.h"
#include "transfer/TransferEngine.h"

#include "BenchPanes.h"
#include "BenchSupport.h"

#include <QElapsedTimer>

#include <memory>

namespace bench {

// The program's window on the project "Bench" for one server, its client's
// commands counted; a server folder is dropped on a local folder as the user
// drops it.
class OurClient {
public:
    OurClient(const QString& work, const QString& name, const Access& a, const QString& serverDir)
    {
        const QString prog = work + QStringLiteral("/prog_") + name;
        QDir().mkpath(prog);
        SetProgramFolder(prog + QLatin1Char('/'));
        QString pw;
        EncodeStoredPassword(a.password, pw);
        const QString site = work + QStringLiteral("/site_") + name;
        QDir().mkpath(site);
        const QStringList settings{QStringLiteral("root=") + site, QStringLiteral("url=") + a.host,
                                   QStringLiteral("port=") + a.port, QStringLiteral("user=") + a.user,
                                   QStringLiteral("pw=") + pw,       QStringLiteral("usever=1"),
                                   QStringLiteral("timeout=20"),     QStringLiteral("dir=") + serverDir};
        StoreBenchProject(settings);
        window_ = std::make_unique<TForm1>();
        window_->FormCreate();
        AttachTransferEngine(*window_);
        window_->ApplicationEvents1Idle(); // loads the project
        panes_.hasChildren = false;
        window_->clientCommands().panes = &panes_;
        window_->SetViewMode(1);
        window_->engine->connection().ActionConnectToServerExecute();
        client_ = window_->engine->connection().MainClient();
        previous_ = client_->OnCommand;
        client_->OnCommand = [this](TCustomFtpCli* sender, QString& cmd, bool connected) {
            ++commands;
            if (cmd.startsWith(QLatin1String("LIST"), Qt::CaseInsensitive))
                ++listings;
            if (previous_)
                previous_(sender, cmd, connected);
        };
    }
    ~OurClient()
    {
        client_->OnCommand = previous_;
        window_->engine->connection().ClientAbortAsync();
    }
    // Drops the server folder `serverDir` on the local folder `target`;
    // answers the seconds it took.
    double drop(const QString& serverDir, const QString& target)
    {
        panes_.server = serverDir;
        QElapsedTimer clock;
        clock.start();
        window_->clientCommands().ShellTree2DragDrop(ClientPane::ServerTree, target);
        return clock.elapsed() / 1000.0;
    }
    int commands = 0;
    int listings = 0; // LIST commands

private:
    ScriptedAnswers yes_{{}, mres::Yes};
    std::unique_ptr<TForm1> window_;
    BenchPanes panes_;
    TSslFtpClient* client_ = nullptr;
    TFtpCommand previous_;
};

} // namespace bench
