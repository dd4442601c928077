// Active mode against a server that opens the data connection as soon as it
// gets PORT and answers the transfer command with "125 Data connection
// already open": the two-pane client's project download ("&Downloader")
// lists a server folder and fetches its file, and an upload sends a file,
// plain and over TLS, each on the connection the server opened at PORT. A
// connection from another address that comes before the server's is
// refused with a "!" line, and the server's own is taken all the same.
#include "ClientFixture.h"
#include "DownloadPaths.h"

#include "HostileFtp.h"

#include <QAction>

namespace {

struct PortCase {
    const char* mode;
    bool tls;
    bool intruder;
};

int CountOf(const QByteArray& log, const QByteArray& line)
{
    return int(log.count(line + '\n'));
}

} // namespace

TEST(ClientPortConnect, TransfersTakeTheConnectionTheServerOpenedAtPort)
{
    const PortCase cases[] = {
        {"connect-at-port", false, false},
        {"connect-at-port", true, false},
        {"connect-at-port-intruder", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + (c.tls ? " tls" : " plain"));
        ScriptedAnswers yes({}, mres::Yes); // the download question
        TestDir logs;
        const QString logFile = logs.file(QStringLiteral("server.log"));
        HostileFtpServer server(QLatin1String(c.mode), {}, logFile);
        ASSERT_FALSE(server.port().isEmpty());
        ClientWindow w;
        QStringList settings{QStringLiteral("usever=0")};
        if (c.tls)
            settings << QStringLiteral("SSLType=1");
        if (!w.open(ServerKind::Ftp, server.port(), false, settings))
            GTEST_SKIP() << "no test user (CTest fixture ftp_servers)";
        if (c.tls)
            ASSERT_TRUE(w.window->engine->connection().MainClient()->DataTls()) << w.protocolText().toStdString();

        // The folder "dl" lists index.htm, whose download gives "hello".
        DownloadByPath(w, DownloadPath::Downloader, QStringLiteral("dl"), QStringLiteral("index.htm"));
        EXPECT_EQ(ReadBytes(w.localPath(QStringLiteral("dl/index.htm"))), QByteArray("hello"))
            << w.protocolText().toStdString();

        const QByteArray upload = Pattern(300 * 1024 + 7, 4);
        WriteBytes(w.localPath(QStringLiteral("hoch.bin")), upload);
        w.panes.localFolder = w.root();
        w.panes.serverFolder = QStringLiteral("/dl");
        w.panes.localSelected = {QStringLiteral("hoch.bin")};
        w.panes.localFocus = true;
        w.window->ApplicationEvents1Idle(); // the idle pass switches the command by the selection
        w.window->action(QStringLiteral("ActionClientUploadFile"))->trigger();

        const QString protocol = w.protocolText();
        QFile logRead(logFile);
        ASSERT_TRUE(logRead.open(QIODevice::ReadOnly));
        const QByteArray log = logRead.readAll();
        EXPECT_EQ(CountOf(log, "stored /dl/hoch.bin " + QByteArray::number(upload.size())), 1)
            << log.constData() << protocol.toStdString();
        // Every transfer went over the connection made at PORT.
        const int opened = CountOf(log, "connected at PORT");
        EXPECT_GE(CountOf(log, "125 LIST"), 1) << log.constData();
        EXPECT_GE(CountOf(log, "125 RETR"), 1) << log.constData();
        EXPECT_EQ(CountOf(log, "125 STOR"), 1) << log.constData();
        EXPECT_EQ(CountOf(log, "125 LIST") + CountOf(log, "125 RETR") + CountOf(log, "125 STOR"), opened)
            << log.constData();
        // The intruder's connections were refused at once, each with a "!"
        // line naming it (also while the folder is listed after an unsized
        // download, whose other lines are no errors of the run); nothing
        // else failed.
        int refusals = 0, otherFaults = 0;
        for (const QString& line : w.window->protocol().ProtokollLines()) {
            if (line.contains(QStringLiteral("Datenverbindung von 127.0.0.2 abgewiesen")))
                refusals += Protocol::IsErrorLine(line) ? 1 : 0;
            else if (Protocol::IsErrorLine(line))
                ++otherFaults;
        }
        EXPECT_EQ(otherFaults, 0) << protocol.toStdString();
        EXPECT_EQ(refusals, c.intruder ? opened : 0) << protocol.toStdString();
        EXPECT_EQ(CountOf(log, "intruder refused"), c.intruder ? opened : 0) << log.constData();
        EXPECT_EQ(CountOf(log, "intruder kept"), 0) << log.constData();
        EXPECT_TRUE(w.window->engine->connection().SessionReady()) << protocol.toStdString();
    }
}
