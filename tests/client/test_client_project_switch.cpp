// The two-pane client's server side across switches of the project: the
// folder named above the server list and the list's count ("Server Dateien
// N") show what the list shows, for the open project only. Two projects on
// the loopback vsftpd: "Kunde" on a folder with a sub-folder and three
// files, "Zweites" on a folder with one file and no sub-folder (its root
// waits for a click). The projects are switched back and forth with the
// client started on each; and a switch asked for while the client reads a
// listing of the open project is refused, so that the listing is never
// shown for the next project.
#include "ClientFixture.h"

#include "mainwindow/ClientView.h"
#include "mainwindow/ProjectCombo.h"

#include <QHeaderView>
#include <QLabel>
#include <QTimer>

#include <optional>

namespace {

class ClientProjectSwitch : public ::testing::Test, public ClientFixture {
protected:
    // The second project, "Zweites": the settings of "Kunde" on `folder`
    // and a site folder of its own.
    void storeSecondProject(const QString& folder)
    {
        ProjectArchives archives;
        ArchiveSettingsStore store(archives);
        const std::optional<QByteArray> settings = store.read(QStringLiteral("Kunde"));
        ASSERT_TRUE(settings.has_value());
        QString text = QString::fromUtf8(*settings);
        text.replace(QStringLiteral("dir=") + serverDir, QStringLiteral("dir=") + folder);
        text.replace(QStringLiteral("root=") + root(), QStringLiteral("root=") + root() + QStringLiteral("2"));
        ASSERT_TRUE(QDir().mkpath(root() + QStringLiteral("2")));
        ASSERT_TRUE(store.write(QStringLiteral("Zweites"), text.toUtf8()));
        Registry::currentUser().writeString(kProjectListKey, QStringLiteral("Zweites"), QStringLiteral("false"));
    }

    // Chooses `project` in the selector as a click does.
    void choose(const QString& project)
    {
        const int index = window->CBaccount->indexOfProject(project);
        ASSERT_GE(index, 0);
        window->CBaccount->setCurrentIndex(index);
        emit window->CBaccount->activated(index);
    }

    // The label and the count show what the list shows: the files of
    // `folder` (`rows` of them), or with no folder nothing at all.
    void expectPaneShows(const QString& folder, int rows)
    {
        QTreeWidget* list = client->lvRemoteFiles;
        const QString header = list->headerItem()->text(0);
        const QString label = client->acLabelServer->text();
        EXPECT_EQ(list->topLevelItemCount(), rows) << label.toStdString();
        if (folder.isEmpty()) {
            EXPECT_EQ(header.toStdString(), "Datei");
            EXPECT_TRUE(label.isEmpty()) << label.toStdString();
            return;
        }
        EXPECT_EQ(header.toStdString(),
                  QStringLiteral("Server Dateien    %1").arg(list->topLevelItemCount()).toStdString());
        EXPECT_TRUE(label.endsWith(QStringLiteral("  Ordner: ") + folder)) << label.toStdString();
    }
};

} // namespace

TEST_F(ClientProjectSwitch, LabelAndCountFollowTheProject)
{
    if (!open(ServerKind::Ftp))
        GTEST_SKIP() << "loopback vsftpd not started (CTest fixture ftp_servers)";
    const QString first = serverDir;
    for (int i = 0; i < 3; ++i)
        putServer(QStringLiteral("a%1.txt").arg(i), "a");
    putServer(QStringLiteral("unter/u1.txt"), "u");
    putServer(QStringLiteral("unter/u2.txt"), "u");
    ASSERT_TRUE(makeServerFolder(QStringLiteral("fx_client_zweites")));
    const QString second = serverDir;
    put(second + QStringLiteral("/b.txt"), "b");
    giveToUser();
    serverDir = first;
    giveToUser();
    storeSecondProject(second);
    createWindow();
    ASSERT_EQ(window->CurrentProject(), QStringLiteral("Kunde"));

    ASSERT_TRUE(startWithF9());
    expectPaneShows(first, 3);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        choose(QStringLiteral("Zweites"));
        settle();
        ASSERT_EQ(window->CurrentProject(), QStringLiteral("Zweites"));
        if (window->ViewMode() != 1)
            ASSERT_TRUE(startWithF9());
        // The root without sub-folders waits for a click: no folder yet.
        expectPaneShows(QString(), 0);
        clickNode(client->tvServer->topLevelItem(0));
        expectPaneShows(second, 1);

        choose(QStringLiteral("Kunde"));
        settle();
        ASSERT_EQ(window->CurrentProject(), QStringLiteral("Kunde"));
        if (window->ViewMode() != 1)
            ASSERT_TRUE(startWithF9());
        expectPaneShows(first, 3);
    }

    // A switch asked for while the listing of "unter" is read.
    bool asked = false, duringListing = false;
    const QMetaObject::Connection watch =
        QObject::connect(&window->protocol(), &Protocol::lineAdded, window.get(), [&](int row) {
            const QString line = window->protocol().ProtokollLines().value(row);
            if (asked || !line.contains(QRegularExpression(QStringLiteral("ende +LIST"))))
                return;
            asked = true;
            QTimer::singleShot(0, window.get(), [&] {
                duringListing = client->ServerTreeBusy;
                choose(QStringLiteral("Zweites"));
            });
        });
    clickNode(child(rootNode(), QStringLiteral("unter")));
    QObject::disconnect(watch);
    ASSERT_TRUE(asked);
    EXPECT_TRUE(WaitUntil([&] { return !client->ServerTreeBusy; }));
    settle();
    // The switch lands while the listing is read (its LIST just went out);
    // where the listing ended first, there was nothing to refuse.
    if (duringListing) {
        EXPECT_EQ(window->CurrentProject().toStdString(), "Kunde");
        EXPECT_EQ(window->CBaccount->currentText().toStdString(), "Kunde");
        expectPaneShows(first + QStringLiteral("/unter"), 2);
    }
}

// Over SFTP too, choosing another project ends the client and brings back
// the file list, and the status panel counts the project opened: "Kunde"
// with three local files, "Zweites" with one.
TEST_F(ClientProjectSwitch, StatusPanelCountsTheProjectOpenedWhileTheClientShows)
{
    if (!open(ServerKind::Sftp))
        GTEST_SKIP() << "loopback sshd not started (CTest fixture ssh_server)";
    const QString first = serverDir;
    ASSERT_TRUE(makeServerFolder(QStringLiteral("fx_client_zweites")));
    const QString second = serverDir;
    giveToUser();
    serverDir = first;
    giveToUser();
    for (int i = 0; i < 3; ++i)
        putLocal(QStringLiteral("k%1.html").arg(i), "k");
    storeSecondProject(second);
    put(root() + QStringLiteral("2/z.html"), "zz");
    createWindow();
    ASSERT_EQ(window->CurrentProject(), QStringLiteral("Kunde"));
    const auto shown = [this](const QString& label) {
        for (int i = 0; i < window->StatusMemo->topLevelItemCount(); ++i)
            if (window->StatusMemo->topLevelItem(i)->text(0) == label)
                return window->StatusMemo->topLevelItem(i)->text(1);
        return QString();
    };
    EXPECT_EQ(shown(QStringLiteral("Dateien")).toStdString(), "3");

    ASSERT_TRUE(startWithF9());
    choose(QStringLiteral("Zweites"));
    settle();
    ASSERT_EQ(window->CurrentProject(), QStringLiteral("Zweites"));
    EXPECT_EQ(window->ViewMode(), 0);
    EXPECT_EQ(window->CBaccount->currentText().toStdString(), "Zweites");
    EXPECT_EQ(shown(QStringLiteral("Dateien")).toStdString(), "1");
    EXPECT_EQ(shown(QStringLiteral("Aufgaben")).toStdString(), "1");

    choose(QStringLiteral("Kunde"));
    settle();
    ASSERT_EQ(window->CurrentProject(), QStringLiteral("Kunde"));
    EXPECT_EQ(window->ViewMode(), 0);
    EXPECT_EQ(shown(QStringLiteral("Dateien")).toStdString(), "3");
    EXPECT_EQ(shown(QStringLiteral("Aufgaben")).toStdString(), "3");
}
