// Data-connection endings that a real server shows only by chance, against
// a scripted control connection with a data listener of its own: the order
// of the final reply and the close, a reset data connection, an upload
// whose connection the server ends early; and the passive address and the
// statistics line.
#include "FtpTestTools.h"
#include "FtpTransferTools.h"

#include "TempDir.h"

#include "ftpclient/FtpSocket.h"

#include <QElapsedTimer>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <QSocketNotifier>

#include <cerrno>
#include <functional>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// What the data listener does with the connection the client makes.
enum class DataEnd { CloseAtOnce, CloseLate, Reset, ReadSomeThenClose };

class DataServer : public QObject {
public:
    explicit DataServer(DataEnd end) : end_(end)
    {
        listener_.listen(QHostAddress::LocalHost, 0);
        connect(&listener_, &QTcpServer::newConnection, this, [this] {
            QTcpSocket* s = listener_.nextPendingConnection();
            s->setParent(this);
            switch (end_) {
            case DataEnd::CloseAtOnce:
                s->write("abc");
                s->disconnectFromHost();
                break;
            case DataEnd::CloseLate:
                s->write("abc");
                s->flush();
                QTimer::singleShot(400, s, [s] { s->disconnectFromHost(); });
                break;
            case DataEnd::Reset: {
                s->write("abc");
                s->flush();
                QTimer::singleShot(50, s, [s] {
                    const linger hard{1, 0};
                    ::setsockopt(int(s->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
                    s->abort();
                });
                break;
            }
            case DataEnd::ReadSomeThenClose:
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    received += s->readAll().size();
                    if (received > 1000)
                        s->abort();
                });
                break;
            }
            closedAt.start();
        });
    }
    QByteArray PasvReply() const
    {
        const quint16 p = listener_.serverPort();
        return QStringLiteral("227 Entering Passive Mode (127,0,0,1,%1,%2).\r\n").arg(p >> 8).arg(p & 255).toLatin1();
    }
    qint64 received = 0;
    QElapsedTimer closedAt;

private:
    DataEnd end_;
    QTcpServer listener_;
};

// Takes an upload on a bare descriptor (Qt's socket would close its side as
// soon as the client's data ends): reads to the end, then closes at once or
// 400 ms later.
class UploadSink : public QTcpServer {
public:
    explicit UploadSink(bool closeLate) : closeLate_(closeLate) { listen(QHostAddress::LocalHost, 0); }
    ~UploadSink() override
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    QByteArray PasvReply() const
    {
        const quint16 p = serverPort();
        return QStringLiteral("227 Entering Passive Mode (127,0,0,1,%1,%2).\r\n").arg(p >> 8).arg(p & 255).toLatin1();
    }
    qint64 received = 0;
    bool sawEnd = false;

protected:
    void incomingConnection(qintptr descriptor) override
    {
        fd_ = int(descriptor);
        auto* reader = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
        connect(reader, &QSocketNotifier::activated, this, [this, reader] {
            char block[65536];
            const ssize_t n = ::recv(fd_, block, sizeof block, MSG_DONTWAIT);
            if (n > 0) {
                received += n;
                return;
            }
            if (n < 0 && errno == EAGAIN)
                return;
            reader->setEnabled(false);
            sawEnd = true;
            QTimer::singleShot(closeLate_ ? 400 : 0, this, [this] {
                ::close(fd_);
                fd_ = -1;
            });
        });
    }

private:
    bool closeLate_;
    int fd_ = -1;
};

void LogInScripted(TFtpClient& client, ScriptedServer& server)
{
    server.replies["USER"] = {"230 Logged in\r\n"};
    client.HostName = QStringLiteral("127.0.0.1");
    client.Port = server.portText();
    client.UserName = QStringLiteral("anna");
    client.SetPassive(true);
    ASSERT_TRUE(client.Open());
    ASSERT_TRUE(client.User());
}

// A client logged in to `server`, set to upload a pattern file of `size`
// bytes ("datei.bin" in `dir`) through the data port that `pasvReply`
// names; the server answers a STOR with 150.
void ReadyToUpload(TFtpClient& client, ScriptedServer& server, const QByteArray& pasvReply, const TestDir& dir,
                   qint64 size)
{
    server.replies["PASV"] = {pasvReply};
    server.replies["STOR"] = {"150 Ok to send data\r\n"};
    const QString local = dir.file(QStringLiteral("datei.bin"));
    ASSERT_TRUE(WritePattern(local, size));
    LogInScripted(client, server);
    client.LocalFileName = local;
    client.HostFileName = QStringLiteral("datei.bin");
}

// The server's 226, sent once `ready` holds (looked at every `ms`).
void ConfirmWhen(QTimer& timer, ScriptedServer& server, const std::function<bool()>& ready, int ms)
{
    QObject::connect(&timer, &QTimer::timeout, [&timer, &server, ready] {
        if (ready() && server.socket()) {
            server.socket()->write("226 Transfer complete\r\n");
            timer.stop();
        }
    });
    timer.start(ms);
}

// Exposes the protected parts that have no server-side effect.
class OpenClient : public TFtpClient {
public:
    using TCustomFtpCli::ReadPasvAddress;
    using TCustomFtpCli::TransferStats;
    using TCustomFtpCli::NowMs;
    void SetPasvReply(const QString& reply) { pasvReply_ = reply; }
    void SetServerAddress(const QString& address) { controlSocket_->Addr = address; }
    void SetCounts(qint64 bytes, qint64 startTick) { byteCount_ = bytes; startTick_ = startTick; }
};

} // namespace

TEST(DataEndings, DownloadEndsAtTheLaterOfReplyAndClose)
{
    // (A reset data connection reads like a close at the socket layer; the
    // server's reply tells the failure.)
    struct Case {
        const char* name;
        DataEnd end;
        QByteArray reply;
        bool ok;
    };
    const Case cases[] = {
        {"close before 226", DataEnd::CloseAtOnce, "226 Done\r\n", true},
        {"226 before close", DataEnd::CloseLate, "226 Done\r\n", true},
        {"reset connection", DataEnd::Reset, "426 Connection closed; transfer aborted.\r\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataServer data(c.end);
        ScriptedServer server;
        server.replies["PASV"] = {data.PasvReply()};
        server.replies["RETR"] = {"150 Opening\r\n", c.reply};
        server.replies["LIST"] = {"150 Opening\r\n", c.reply};
        server.pauseMs = 100;
        TestDir dir;
        TFtpClient client;
        LogInScripted(client, server);
        client.LocalFileName = dir.file(QStringLiteral("x.txt"));
        client.HostFileName = QStringLiteral("x.txt");
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(client.Get(), c.ok) << client.ErrorMessage().toStdString();
        if (c.ok) {
            EXPECT_EQ(dir.read(QStringLiteral("x.txt")), QByteArray("abc"));
            EXPECT_EQ(client.ByteCount(), 3);
            if (c.end == DataEnd::CloseLate) {
                EXPECT_GE(clock.elapsed(), 350); // waited for the close, not only for the 226
            }
        } else {
            EXPECT_EQ(client.StatusCode(), 426);
            EXPECT_EQ(client.ErrorMessage(), QString::fromLatin1(c.reply).trimmed());
        }

        // A listing that ends the same way: a failed transfer is a failed listing.
        DataServer listData(c.end);
        server.replies["PASV"] = {listData.PasvReply()};
        client.DisplayFileFlag = true;
        client.HostFileName.clear();
        client.DisplayFileStream().clear();
        if (!client.Connected())
            LogInScripted(client, server);
        EXPECT_EQ(client.Dir(), c.ok);
        if (c.ok) {
            EXPECT_EQ(client.DisplayFileStream(), QByteArray("abc"));
        }
    }
}

TEST(DataEndings, UploadCutShortByTheServerFails)
{
    DataServer data(DataEnd::ReadSomeThenClose);
    ScriptedServer server;
    TestDir dir;
    TFtpClient client;
    ReadyToUpload(client, server, data.PasvReply(), dir, 16 << 20);
    // The server confirms once it ended the data connection.
    QTimer confirm;
    ConfirmWhen(confirm, server, [&] { return data.received > 1000 && data.closedAt.isValid(); }, 100);
    EXPECT_FALSE(client.Put());
    EXPECT_NE(client.StatusCode(), 226);
    EXPECT_LT(client.ByteCount(), 16 << 20);
    EXPECT_EQ(client.ResumeAt, 0);
}

TEST(DataEndings, UploadEndsAtTheLaterOfReplyAndClose)
{
    // The server's final reply comes once it has read the whole file; its
    // data connection ends before that reply or after it. Sizes: an empty
    // file, one that goes out in one block, and one larger than what the
    // system takes at once.
    struct Case {
        const char* name;
        bool closeLate;
        qint64 size;
    };
    const Case cases[] = {
        {"close before 226, empty", false, 0},
        {"close before 226, small", false, 3000},
        {"226 before close, small", true, 3000},
        {"close before 226, large", false, 24 << 20},
        {"226 before close, large", true, 24 << 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UploadSink data(c.closeLate);
        ScriptedServer server;
        TestDir dir;
        TFtpClient client;
        ReadyToUpload(client, server, data.PasvReply(), dir, c.size);
        QTimer confirm;
        ConfirmWhen(confirm, server, [&] { return data.sawEnd; }, 20);
        QElapsedTimer clock;
        clock.start();
        EXPECT_TRUE(client.Put()) << client.ErrorMessage().toStdString();
        EXPECT_EQ(client.StatusCode(), 226);
        EXPECT_EQ(data.received, c.size);
        EXPECT_EQ(client.ByteCount(), c.size);
        if (c.closeLate) {
            EXPECT_GE(clock.elapsed(), 350); // waited for the close, not only for the 226
        }
    }
}

TEST(DataEndings, UploadWithoutADataConnectionFails)
{
    // The passive reply names a port nobody listens on.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    ScriptedServer server;
    TestDir dir;
    TFtpClient client;
    ReadyToUpload(client, server,
                  QStringLiteral("227 Entering Passive Mode (127,0,0,1,%1,%2).\r\n")
                      .arg(port >> 8)
                      .arg(port & 255)
                      .toLatin1(),
                  dir, 1000);
    EXPECT_FALSE(client.Put());
    EXPECT_EQ(client.StatusCode(), 702);
    EXPECT_TRUE(client.ErrorMessage().contains(QStringLiteral("Connection refused"))) << client.ErrorMessage().toStdString();
    EXPECT_FALSE(server.hasReceived("STOR"));
}

TEST(DataModel, PassiveReplyAddress)
{
    OpenClient client;
    QString address;
    quint16 port = 0;
    client.SetServerAddress(QStringLiteral("192.168.1.2"));
    client.SetPasvReply(QStringLiteral("227 Entering Passive Mode (192,168,1,2,19,137)"));
    client.ReadPasvAddress(address, port);
    EXPECT_EQ(address, QStringLiteral("192.168.1.2"));
    EXPECT_EQ(port, 5001);
    // Another address in the reply: the data connection goes to the server.
    client.SetServerAddress(QStringLiteral("10.0.0.7"));
    client.ReadPasvAddress(address, port);
    EXPECT_EQ(address, QStringLiteral("10.0.0.7"));
    EXPECT_EQ(port, 5001);
    client.SetPasvReply(QStringLiteral("227 Entering Passive Mode (192,168,1,2,x,137)"));
    EXPECT_THROW(client.ReadPasvAddress(address, port), FtpException);
}

// A 229 reply to EPSV carries only a port: the data connection goes to the
// server's address. A malformed reply is refused with a clear error, never
// read as some other port.
TEST(DataModel, ExtendedPassiveReply)
{
    struct Case {
        const char* reply;
        int port; // 0: refused
    };
    const Case cases[] = {
        {"229 Entering Extended Passive Mode (|||6446|)", 6446},
        {"229 Extended Passive mode OK (|||40011|)", 40011},
        {"229 Entering Extended Passive Mode (!!!65535!)", 65535},
        {"229 (|||1|).", 1},
        {"229 Entering Extended Passive Mode (|||0|)", 0},
        {"229 Entering Extended Passive Mode (|||65536|)", 0},
        {"229 Entering Extended Passive Mode (|||4294973742|)", 0},
        {"229 Entering Extended Passive Mode (|||-1|)", 0},
        {"229 Entering Extended Passive Mode (|||64a6|)", 0},
        {"229 Entering Extended Passive Mode (||||)", 0},
        {"229 Entering Extended Passive Mode (||6446|)", 0},
        {"229 Entering Extended Passive Mode (|||6446)", 0},
        {"229 Entering Extended Passive Mode (|||6446|", 0},
        {"229 Entering Extended Passive Mode |||6446|", 0},
        {"229 Entering Extended Passive Mode (|2|::1|6446|)", 0},
        {"229 Entering Extended Passive Mode (111644461)", 0},
        {"229 Entering Extended Passive Mode ( 6446 )", 0},
        {"229 Entering Extended Passive Mode (", 0},
        {"229", 0},
    };
    OpenClient client;
    client.SetServerAddress(QStringLiteral("::1"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        QString address = QStringLiteral("unchanged");
        quint16 port = 0;
        client.SetPasvReply(QString::fromLatin1(c.reply));
        if (c.port == 0) {
            try {
                client.ReadPasvAddress(address, port);
                ADD_FAILURE() << "taken as port " << port;
            } catch (const FtpException& e) {
                EXPECT_EQ(e.Message(),
                          QStringLiteral("Ungültige Antwort auf EPSV: ") + QString::fromLatin1(c.reply));
            }
            continue;
        }
        EXPECT_TRUE(client.ReadPasvAddress(address, port));
        EXPECT_EQ(port, c.port);
        EXPECT_EQ(address, QStringLiteral("::1"));
    }
}

TEST(DataModel, StatisticsLine)
{
    OpenClient client;
    QStringList display;
    client.OnDisplay = [&](TCustomFtpCli*, QString& msg) { display << msg; };
    struct Case {
        qint64 bytes;
        bool download;
        const char* start;
    };
    const Case cases[] = {
        {0, true, "+ 0  Byte empfangen, "},
        {1023, false, "+ 1023  Byte gesendet,  "},
        {1536, false, "+ 1,5 kb gesendet,  "},
        {3LL << 20, true, "+ 3,00 mb empfangen, "},
        {5000000000LL, false, "+ 4,66 gb gesendet,  "},
    };
    for (const Case& c : cases) {
        display.clear();
        client.SetCounts(c.bytes, 0); // never started: no speed
        client.TransferStats(c.download);
        ASSERT_EQ(display.size(), 1);
        EXPECT_EQ(display[0], QLatin1String(c.start));
    }
    // With a duration the speed follows in the same units.
    display.clear();
    client.SetCounts(3LL << 20, OpenClient::NowMs() - 2000);
    client.TransferStats(true);
    ASSERT_EQ(display.size(), 1);
    EXPECT_TRUE(display[0].contains(QRegularExpression(QStringLiteral("^\\+ 3,00 mb empfangen, 1,[0-9]{2} mb/Sekunde$"))))
        << display[0].toStdString();
}

TEST(DataEndings, ListingCommands)
{
    struct Case {
        const char* verb;
        void (TCustomFtpCli::*op)();
        TFtpRequest request;
    };
    const Case cases[] = {
        {"LIST -la", &TCustomFtpCli::DirAsync, ftpDirAsync},
        {"NLST", &TCustomFtpCli::LsAsync, ftpLsAsync},
        {"MLSD", &TCustomFtpCli::MlsdAsync, ftpMlsdAsync},
        {"SITE DMLSD", &TCustomFtpCli::SiteDmlsdAsync, ftpSiteDmlsdAsync},
        {"XDMLSD", &TCustomFtpCli::XDmlsdAsync, ftpXDmlsdAsync},
    };
    ScriptedServer server;
    TFtpClient client;
    LogInScripted(client, server);
    ClientRecorder rec(client);
    client.ListCommand = QStringLiteral("LIST -la");
    client.DisplayFileFlag = true;
    client.HostFileName = QStringLiteral("ordner");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.verb);
        DataServer data(DataEnd::CloseAtOnce);
        server.replies["PASV"] = {data.PasvReply()};
        const QByteArray line = QByteArray(c.verb) + " ordner";
        server.replies[line] = {"150 Here comes the listing\r\n", "226 Done\r\n"};
        client.DisplayFileStream().clear();
        ASSERT_TRUE(rec.Run([&] { (client.*c.op)(); }));
        EXPECT_EQ(rec.lastError, 0) << client.ErrorMessage().toStdString();
        EXPECT_EQ(rec.lastRequest, c.request);
        EXPECT_EQ(client.DataCommand(), QLatin1String(c.verb));
        EXPECT_EQ(server.received.last(), line);
        EXPECT_EQ(client.DisplayFileStream(), QByteArray("abc"));
    }
    // A server without the command: the request ends with its reply code.
    DataServer data(DataEnd::CloseAtOnce);
    server.replies["PASV"] = {data.PasvReply()};
    server.replies.remove("XDMLSD ordner");
    ASSERT_TRUE(rec.Run([&] { client.XDmlsdAsync(); }));
    EXPECT_EQ(rec.lastError, 502);
}
