// Active and passive mode against pyftpdlib, the server that opens an
// active data connection as soon as it gets PORT and answers the transfer
// command with "125 Data connection already open": through the program's
// window, the project download ("&Downloader") of a server tree brings
// every file byte for byte, and the project's run sends a site whole, each
// without a "!" line.
#include "ClientFixture.h"

#include <QPushButton>

#include <map>

namespace {

struct ModeCase {
    const char* name;
    bool passive;
};

const ModeCase kModes[] = {{"Active", false}, {"Passive", true}};

void PrintTo(const ModeCase& c, std::ostream* os)
{
    *os << c.name;
}

// A tree of 30 files in a few folders; some are larger than what the
// network holds for a connection at once.
std::map<QString, QByteArray> SiteTree()
{
    std::map<QString, QByteArray> files;
    const QStringList folders{QString(), QStringLiteral("css"), QStringLiteral("bilder"),
                              QStringLiteral("bilder/gross"), QStringLiteral("docs/alt")};
    for (int i = 0; i < 30; ++i) {
        const QString folder = folders.at(i % folders.size());
        const QString name = QStringLiteral("datei%1.%2").arg(i, 2, 10, QLatin1Char('0')).arg(i % 3 ? "htm" : "bin");
        const int size = i % 7 == 3 ? 3 * 1024 * 1024 + i : i % 3 == 0 ? 300 * 1024 + i : 100 + i * 37;
        QByteArray bytes(size, Qt::Uninitialized);
        for (int n = 0; n < size; ++n)
            bytes[n] = char((n * 131 + i * 7 + n / 977) & 0xff);
        files[folder.isEmpty() ? name : folder + QLatin1Char('/') + name] = bytes;
    }
    return files;
}

class ClientModes : public ::testing::TestWithParam<ModeCase>, public ClientFixture {
protected:
    // The project on pyftpdlib in the case's mode, the tree written on the
    // server's side or the local one, and the window made; false when the
    // server was not started.
    bool openOnPyftpdlib(const QString& tag, bool treeOnServer)
    {
        const auto env = ReadServerEnv(QStringLiteral("pyftpdlib"));
        if (env.isEmpty() || !makeServerFolder(tag))
            return false;
        home = QFileInfo(serverDir).path();
        if (!storeProject({QStringLiteral("url=") + env.value(QStringLiteral("PYFTPDLIB_HOST")),
                           QStringLiteral("port=") + env.value(QStringLiteral("PYFTPDLIB_PORT")),
                           QStringLiteral("usever=") + (GetParam().passive ? QStringLiteral("1") : QStringLiteral("0"))}))
            return false;
        for (const auto& [path, bytes] : files)
            put((treeOnServer ? serverDir : root()) + QLatin1Char('/') + path, bytes);
        createWindow();
        return true;
    }
    const std::map<QString, QByteArray> files = SiteTree();
    QStringList lines() const { return window->protocol().ProtokollLines(); }
    QString text() const { return lines().join(QLatin1Char('\n')); }
    // The protocol's "!" lines.
    std::string errorLines() const
    {
        QStringList out;
        for (const QString& line : lines())
            if (Protocol::IsErrorLine(line))
                out << line;
        return out.join(QLatin1Char('\n')).toStdString();
    }
    // The data connections went the case's way: in active mode the server
    // had its connection open when the command came.
    void expectMode() const
    {
        const std::string protocol = text().toStdString();
        EXPECT_EQ(text().contains(QStringLiteral("PORT ")), !GetParam().passive) << protocol;
        if (!GetParam().passive)
            EXPECT_TRUE(text().contains(QStringLiteral("125 Data connection already open"))) << protocol;
    }
};

} // namespace

TEST_P(ClientModes, ProjectDownloadOfAServerTreeBringsEveryFile)
{
    if (!openOnPyftpdlib(QStringLiteral("fx_modes_down"), true))
        GTEST_SKIP() << "pyftpdlib not started (CTest fixture pyftpdlib_server)";
    ASSERT_TRUE(startWithF9()) << text().toStdString();
    TMyTreeNode* top = rootNode();
    ASSERT_NE(top, nullptr) << text().toStdString();
    ASSERT_EQ(top->Path, serverDir);
    clickNode(top);

    QTest::mouseClick(client->btnDownloader, Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return !window->engine->isRunning(); }));
    settle();
    EXPECT_TRUE(TreeOf(root()) == files) << text().toStdString();
    EXPECT_EQ(errorLines(), "") << text().toStdString();
    expectMode();
}

TEST_P(ClientModes, RunSendsTheSiteWhole)
{
    if (!openOnPyftpdlib(QStringLiteral("fx_modes_up"), false))
        GTEST_SKIP() << "pyftpdlib not started (CTest fixture pyftpdlib_server)";
    window->action(QStringLiteral("ActionDateiListeAktualisieren"))->trigger();
    runAndWait();
    EXPECT_TRUE(TreeOf(serverDir) == files) << text().toStdString();
    EXPECT_EQ(errorLines(), "") << text().toStdString();
    expectMode();
}

INSTANTIATE_TEST_SUITE_P(Pyftpdlib, ClientModes, ::testing::ValuesIn(kModes),
                         [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });
