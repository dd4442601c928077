// The size a download of the two-pane client is held against is the one
// the server gives for this transfer, against vsftpd (its 150 reply names
// the byte count), pure-ftpd (it names none: SIZE tells) and sshd: a file
// that shrank on the server after the pane listed it comes whole without a
// refresh, and a resume whose local part is longer than the server's file
// fetches the file whole instead of keeping the longer local bytes.
#include "ClientFixture.h"

#include "mainwindow/ClientView.h"

#include <QAction>
#include <QPushButton>
#include <QTreeWidget>

namespace {

class DownloadSizes : public ::testing::TestWithParam<ServerKind> {
protected:
    // The size column of `name` in the server list of the view.
    QString listedSize(const QString& name) const
    {
        const QTreeWidget* list = w.window->Client->lvRemoteFiles;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            if (list->topLevelItem(i)->text(0) == name)
                return list->topLevelItem(i)->text(2);
        return QString();
    }
    QStringList failedLines() const
    {
        return w.window->protocol().ProtokollLines().filter(QStringLiteral("wurde nicht empfangen"));
    }
    ClientWindow w;
};

} // namespace

TEST_P(DownloadSizes, FileThatShrankSinceTheListingComesWhole)
{
    if (!w.open(GetParam(), {}, true))
        GTEST_SKIP() << "loopback server not started or the client did not start: " << w.protocolText().toStdString();
    TClientView* view = w.window->Client;
    const QString name = QStringLiteral("seite.htm");
    WriteBytes(w.serverPath(name), Pattern(5000, 1));
    w.giveToUser();
    view->RefreshServerNode(view->SelectedServerNode());
    w.settle();
    ASSERT_EQ(listedSize(name), QStringLiteral("5.000")) << w.protocolText().toStdString();

    // The file shrinks on the server; the pane still shows 5.000 bytes.
    const QByteArray now = Pattern(2000, 2);
    WriteBytes(w.serverPath(name), now);
    QTreeWidget* list = view->lvRemoteFiles;
    list->clearSelection();
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        list->topLevelItem(i)->setSelected(list->topLevelItem(i)->text(0) == name);
    w.settle();
    QTest::mouseClick(view->BitBtnEmpfangen, Qt::LeftButton);
    w.settle();

    EXPECT_EQ(ReadBytes(w.localPath(name)), now) << w.protocolText().toStdString();
    EXPECT_TRUE(failedLines().isEmpty()) << w.protocolText().toStdString();
    EXPECT_EQ(listedSize(name), QStringLiteral("5.000")); // the server list was not read again
}

TEST(ResumedDownloads, ResumePastTheServersEndFetchesTheFileWhole)
{
    for (const ServerKind kind : {ServerKind::Ftp, ServerKind::PureFtpd}) {
        SCOPED_TRACE(KindName(kind));
        ClientWindow w;
        if (!w.open(kind))
            GTEST_SKIP() << "loopback server not started";
        // The local part holds 4,000 bytes, the server's file only 1,024.
        const QString name = QStringLiteral("teil.bin");
        const QByteArray onServer = Pattern(1024, 3);
        const QByteArray localPart = Pattern(4000, 4);
        WriteBytes(w.serverPath(name), onServer);
        w.giveToUser();
        WriteBytes(w.localPath(name), localPart);
        w.panes.serverSelected = {name};
        w.window->ApplicationEvents1Idle(); // the idle pass switches the command by the selection
        w.window->action(QStringLiteral("iResume"))->trigger();

        // Never counted while the local file differs: it is the server's
        // file now, and the longer local bytes went to the trash.
        const QString protocol = w.protocolText();
        EXPECT_EQ(ReadBytes(w.localPath(name)), onServer) << protocol.toStdString();
        EXPECT_TRUE(w.window->protocol().ProtokollLines().filter(QStringLiteral("wurde nicht empfangen")).isEmpty())
            << protocol.toStdString();
        EXPECT_TRUE(protocol.contains(QStringLiteral("Die lokale Datei ist länger als die Datei auf dem Server, sie "
                                                     "wird ganz empfangen")))
            << protocol.toStdString();
        QSet<QByteArray> trashed;
        const QString trash = w.cfg.path() + QStringLiteral("/data/Trash/files");
        for (const QString& file : QDir(trash).entryList(QDir::Files))
            trashed.insert(ReadBytes(trash + QLatin1Char('/') + file));
        EXPECT_TRUE(trashed.contains(localPart)) << protocol.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, DownloadSizes,
                         ::testing::Values(ServerKind::Ftp, ServerKind::PureFtpd, ServerKind::Sftp),
                         [](const auto& info) { return std::string(KindName(info.param)); });
