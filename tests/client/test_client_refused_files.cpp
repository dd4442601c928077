// Each file the server refuses to send is one failure in the project
// download ("&Downloader") of the two-pane client, on vsftpd, pure-ftpd and
// proftpd: one "!" line with the server's refusal and one error per file,
// and the other file of the folder arrives. The refused files are ones the
// server's user may not read: proftpd answers "550 ...: Permission denied"
// (as "550 ...: Not a regular file" for a device or a link to a folder) and
// resets the passive data connection that waited for the transfer just
// before its refusal goes out. A client that looks at its sockets in between
// sees the reset first; several refused files give it several chances.
#include "ClientFixture.h"
#include "ListingTree.h"

#include <QPushButton>

namespace {

class ClientRefusedFiles : public ::testing::TestWithParam<ListingServer>, public ClientFixture {};

} // namespace

TEST_P(ClientRefusedFiles, EachRefusedFileIsOneLineAndOneError)
{
    const QStringList server = ListingServerSettings(GetParam());
    if (server.isEmpty() || !makeServerFolder(QStringLiteral("fx_refused")))
        GTEST_SKIP() << "server not started (CTest fixtures ftp_servers, pureftpd_server, deflate_server)";
    QStringList refused;
    for (int i = 1; i <= 5; ++i)
        refused << QStringLiteral("gesperrt%1.htm").arg(i);
    putServer(QStringLiteral("index.htm"), "<html>Start</html>\n");
    for (const QString& name : refused)
        putServer(name, "geheim\n");
    giveToUser();
    for (const QString& name : refused)
        ASSERT_TRUE(QFile::setPermissions(serverDir + QLatin1Char('/') + name, {}));
    ASSERT_TRUE(storeProject(server));
    createWindow();
    Protocol& protocol = window->protocol();
    const auto text = [&] { return protocol.ProtokollLines().join(QLatin1Char('\n')).toStdString(); };
    ASSERT_TRUE(startWithF9()) << text();
    TMyTreeNode* top = rootNode();
    ASSERT_NE(top, nullptr) << text();
    clickNode(top);

    const int first = int(protocol.ProtokollLines().size());
    const int errors = protocol.ErrorCount();
    QTest::mouseClick(client->btnDownloader, Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return !window->engine->isRunning(); }));
    settle();

    EXPECT_EQ(TreeOf(root()), (std::map<QString, QByteArray>{{QStringLiteral("index.htm"), "<html>Start</html>\n"}}))
        << text();
    QStringList errorLines;
    for (const QString& line : protocol.ProtokollLines().mid(first))
        if (Protocol::IsErrorLine(line))
            errorLines << line;
    ASSERT_EQ(errorLines.size(), refused.size()) << text();
    for (const QString& name : refused) {
        const QStringList named = errorLines.filter(QLatin1Char('/') + name + QStringLiteral(" wurde nicht empfangen (550 "));
        EXPECT_EQ(named.size(), 1) << name.toStdString() << "\n" << text();
    }
    EXPECT_EQ(protocol.ErrorCount(), errors + refused.size()) << text();
}

INSTANTIATE_TEST_SUITE_P(Servers, ClientRefusedFiles, ::testing::ValuesIn(kListingServers),
                         [](const ::testing::TestParamInfo<ListingServer>& info) { return std::string(info.param.name); });
