// The SOCKS connector against a small scripted server, for replies a real
// SOCKS server does not give: replies in single bytes, refusal codes,
// truncated replies, bound addresses of every type, data behind the reply.
// Each case also checks the exact bytes the connector sent.

#include "SocksTestTools.h"

#include "platform/SocketErrors.h"

#include <gtest/gtest.h>

#include <QList>

namespace {

using Level = SocksConnector::Level;

// Strips the spaces, then decodes the hex, so "05 01 00" becomes three bytes.
QByteArray Hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// The readable parts of a script, joined with Hex pieces by +.
QByteArray Text(const char* text)
{
    return QByteArray(text);
}

// One exchange: once the client has sent `expect.size()` more bytes, the
// server sends `reply` in the given chunk size (0: all at once), then closes
// when `close` is set.
struct Exchange {
    // The server uses only its size to decide when to answer; the bytes themselves are compared at
    // the end of the test with everything the server received.
    QByteArray expect;
    QByteArray reply;
    // Bytes per write; with a value above 0 the pieces go out 3 ms apart.
    int chunk = 0;
    bool close = false;
};

// Plays the script to the most recently accepted connection. m_peer is replaced on each new
// connection, while received and the script position carry on.
class ScriptedSocksServer : public QObject {
public:
    explicit ScriptedSocksServer(QList<Exchange> script)
        : m_script(std::move(script))
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            m_peer = m_server.nextPendingConnection();
            if (!m_peer)
                return;
            // LowDelayOption turns off Nagle's algorithm, so small chunks leave at once instead of
            // being merged.
            m_peer->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            connect(m_peer, &QTcpSocket::readyRead, this, [this] {
                received += m_peer->readAll();
                advance();
            });
        });
        connect(&m_sender, &QTimer::timeout, this, &ScriptedSocksServer::sendNext);
        m_server.listen(QHostAddress::LocalHost);
    }
    quint16 port() const { return m_server.serverPort(); }

    QByteArray received;

private:
    // Starts the next exchange once the client has sent, in total, the sizes of all expects up to
    // and including it. With expects of 3 and 16 bytes, the second reply waits until 19 bytes have
    // arrived. While a reply is still going out, nothing starts.
    void advance()
    {
        if (m_sending || m_next >= m_script.size())
            return;
        qsizetype wanted = 0;
        for (int i = 0; i <= m_next; ++i)
            wanted += m_script[i].expect.size();
        if (received.size() < wanted)
            return;
        const Exchange& e = m_script[m_next];
        // With chunk 0 the whole reply is one piece; qMax keeps the step at least 1 so the loop
        // moves forward. An empty reply adds no pieces.
        const int size = e.chunk > 0 ? e.chunk : int(qMax<qsizetype>(1, e.reply.size()));
        for (qsizetype at = 0; at < e.reply.size(); at += size)
            m_outgoing.append(e.reply.mid(at, size));
        // Kept until the last piece of this reply is written.
        m_closeAfter = e.close;
        ++m_next;
        m_sending = true;
        // Pauses between chunks make each one its own packet.
        m_sender.start(e.chunk > 0 ? 3 : 0);
    }

    // Each timer tick writes one piece and flushes it. After the last piece, or right away for an
    // empty reply, the timer stops. Then either the connection closes, or advance runs at once,
    // because the client's next request may already be in received.
    void sendNext()
    {
        if (!m_outgoing.isEmpty()) {
            m_peer->write(m_outgoing.takeFirst());
            m_peer->flush();
            if (!m_outgoing.isEmpty())
                return;
        }
        m_sender.stop();
        m_sending = false;
        if (m_closeAfter) {
            m_peer->disconnectFromHost();
            return;
        }
        advance();
    }

    QTcpServer m_server;
    // The socket from nextPendingConnection is a child of m_server, so it goes away with the
    // server.
    QTcpSocket* m_peer = nullptr;
    QList<Exchange> m_script;
    int m_next = 0;
    QList<QByteArray> m_outgoing;
    QTimer m_sender;
    // Blocks advance while pieces of the current reply remain, so replies never interleave.
    bool m_sending = false;
    bool m_closeAfter = false;
};

// A case expects either error 0 together with the bound address and port the connector parsed, or
// an error with an empty address and port 0.
struct ScriptCase {
    const char* name;
    Level level;
    QString host;
    quint16 port;
    QString user;
    QString password;
    bool auth;
    QList<Exchange> script;
    int error;
    QString boundAddress;
    quint16 boundPort;
    QByteArray afterwards; // what the target sent behind the reply
};

void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.name; }

// Requests and replies shared by several cases.
const QByteArray Granted4 = Hex("00 5a 00 00 00 00 00 00");
const QByteArray NoAuth5 = Hex("05 01 00");
const QByteArray Connect5Example = Hex("05 01 00 03 0b") + Text("ftp.example") + Hex("00 15");

QList<ScriptCase> Cases()
{
    // 256 characters, one more than a single length byte can count.
    const QString longUser(256, QLatin1Char('u'));
    return {
        {"Socks5RepliesInSingleBytes", Level::Socks5, "ftp.example", 21, {}, {}, false,
         {{NoAuth5, Hex("05 00"), 1}, {Connect5Example, Hex("05 00 00 01 c0 00 02 07 04 00"), 1}},
         0, "192.0.2.7", 1024, {}},
        {"Socks5UserPasswordIPv6Bound", Level::Socks5, "2001:db8::5", 2121, "anna", "geheim", true,
         {{Hex("05 02 00 02"), Hex("05 02")},
          {Hex("01 04") + Text("anna") + Hex("06") + Text("geheim"), Hex("01 00")},
          {Hex("05 01 00 04 20 01 0d b8 00 00 00 00 00 00 00 00 00 00 00 05 08 49"),
           Hex("05 00 00 04 20 01 0d b8 00 00 00 00 00 00 00 00 00 00 00 09 1f 90"), 1}},
         0, "2001:db8::9", 8080, {}},
        {"Socks5DomainBoundWithDataBehind", Level::Socks5, "192.0.2.1", 21, {}, {}, false,
         {{NoAuth5, Hex("05 00")},
          {Hex("05 01 00 01 c0 00 02 01 00 15"),
           Hex("05 00 00 03 0d") + Text("proxy.example") + Hex("00 50") + Text("220 bereit\r\n")}},
         0, "proxy.example", 80, "220 bereit\r\n"},
        {"Socks5UserGivenButNoAuthentication", Level::Socks5, "ftp.example", 21, "anna", "geheim", false,
         {{NoAuth5, Hex("05 00")}, {Connect5Example, Hex("05 00 00 01 00 00 00 00 00 00")}},
         0, "0.0.0.0", 0, {}},
        {"Socks5TargetRefused", Level::Socks5, "ftp.example", 21, {}, {}, false,
         {{NoAuth5, Hex("05 00")}, {Connect5Example, Hex("05 05 00 01 00 00 00 00 00 00")}},
         sockserr::SocksConnectionRefused, {}, 0, {}},
        {"Socks5NotAllowed", Level::Socks5, "ftp.example", 21, {}, {}, false,
         {{NoAuth5, Hex("05 00")}, {Connect5Example, Hex("05 02 00 01 00 00 00 00 00 00")}},
         sockserr::SocksNotAllowed, {}, 0, {}},
        {"Socks5NoAcceptableMethod", Level::Socks5, "ftp.example", 21, {}, {}, false,
         {{NoAuth5, Hex("05 ff")}}, sockserr::SocksAuthMethodRefused, {}, 0, {}},
        {"Socks5PasswordRefused", Level::Socks5, "ftp.example", 21, "anna", "falsch", true,
         {{Hex("05 02 00 02"), Hex("05 02")},
          {Hex("01 04") + Text("anna") + Hex("06") + Text("falsch"), Hex("01 01"), 0, true}},
         sockserr::SocksAuthenticationFailed, {}, 0, {}},
        {"Socks5UnknownBoundAddressType", Level::Socks5, "ftp.example", 21, {}, {}, false,
         {{NoAuth5, Hex("05 00")}, {Connect5Example, Hex("05 00 00 07 00 00 00 00 00 00")}},
         sockserr::SocksAddressTypeNotSupported, {}, 0, {}},
        {"Socks5TruncatedReplyThenClose", Level::Socks5, "ftp.example", 21, {}, {}, false,
         {{NoAuth5, Hex("05 00")}, {Connect5Example, Hex("05 00 00 01 c0 00"), 2, true}},
         sockserr::SocksClosedDuringHandshake, {}, 0, {}},
        {"NotASocksServer", Level::Socks5, "ftp.example", 21, {}, {}, false,
         {{NoAuth5, Text("220 FTP server ready\r\n")}}, sockserr::SocksProtocolError, {}, 0, {}},
        {"Socks4AddressInSingleBytes", Level::Socks4, "192.0.2.1", 21, "anna", "unbenutzt", true,
         {{Hex("04 01 00 15 c0 00 02 01") + Text("anna") + Hex("00"), Hex("00 5a 08 49 c0 00 02 01"), 1}},
         0, "192.0.2.1", 2121, {}},
        {"Socks4ResolvesLocally", Level::Socks4, "localhost", 21, {}, {}, false,
         {{Hex("04 01 00 15 7f 00 00 01 00"), Granted4}}, 0, "0.0.0.0", 0, {}},
        {"Socks4ASendsTheName", Level::Socks4A, "ftp.example", 21, "anna", {}, false,
         {{Hex("04 01 00 15 00 00 00 01") + Text("anna") + Hex("00") + Text("ftp.example") + Hex("00"),
           Granted4 + Text("220 bereit\r\n")}},
         0, "0.0.0.0", 0, "220 bereit\r\n"},
        {"Socks4Rejected", Level::Socks4, "192.0.2.1", 21, {}, {}, false,
         {{Hex("04 01 00 15 c0 00 02 01 00"), Hex("00 5b 00 00 00 00 00 00")}},
         sockserr::SocksRequestRejected, {}, 0, {}},
        {"Socks4TruncatedReplyThenClose", Level::Socks4, "192.0.2.1", 21, {}, {}, false,
         {{Hex("04 01 00 15 c0 00 02 01 00"), Hex("00 5a 00"), 0, true}},
         sockserr::SocksClosedDuringHandshake, {}, 0, {}},
        // Refused before anything is sent.
        {"UserTooLong", Level::Socks5, "ftp.example", 21, longUser, "geheim", true, {},
         sockserr::SocksCredentialsTooLong, {}, 0, {}},
        {"PasswordTooLong", Level::Socks5, "ftp.example", 21, "anna", longUser, true, {},
         sockserr::SocksCredentialsTooLong, {}, 0, {}},
        {"PasswordOutsideCodePage", Level::Socks5, "ftp.example", 21, "anna", QString::fromUtf8("ge\u0142eim"), true, {},
         sockserr::SocksBadCredentials, {}, 0, {}},
        {"Socks4UserWithNul", Level::Socks4, "192.0.2.1", 21, QString::fromLatin1("an\0na", 5), {}, false, {},
         sockserr::SocksBadCredentials, {}, 0, {}},
        {"Socks4NeedsIPv4", Level::Socks4, "2001:db8::5", 21, {}, {}, false, {},
         sockserr::SocksNoIPv4Address, {}, 0, {}},
        {"TargetPortZero", Level::Socks5, "ftp.example", 0, {}, {}, false, {},
         sockserr::SocksBadTarget, {}, 0, {}},
        {"TargetNameWithControlCharacter", Level::Socks5, "ftp.example\r\nQUIT", 21, {}, {}, false, {},
         sockserr::SocksBadTarget, {}, 0, {}},
    };
}

// Each case runs against a new scripted server.
class SocksScripted : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(SocksScripted, ReadsTheReplyAndSendsExactlyTheHandshake)
{
    const ScriptCase& c = GetParam();
    ScriptedSocksServer server(c.script);
    ASSERT_NE(server.port(), 0);

    HandshakeRun run;
    run.run(server.port(), c.level, c.host, c.port, c.user, c.password, c.auth);
    ASSERT_TRUE(run.connected);
    // -1 here means the report never arrived within the wait ceiling.
    ASSERT_NE(run.error, -1) << "no report";
    EXPECT_FALSE(run.reportedInsideStart);
    EXPECT_EQ(run.error, c.error) << SocksConnector::errorText(run.error).toStdString();
    EXPECT_EQ(run.connector.boundAddress(), c.boundAddress);
    EXPECT_EQ(run.connector.boundPort(), c.boundPort);

    // All expects joined together are exactly what the connector must have sent. It is empty for
    // the cases that are refused before sending, so there the server must receive nothing.
    QByteArray transcript;
    for (const Exchange& e : c.script)
        transcript += e.expect;
    // Only on success is a reader expected to get the bytes that followed the reply.
    if (c.error == 0) {
        // Data behind the reply stays for the reader attached after the report.
        if (!c.afterwards.isEmpty()) {
            // Waits only when bytes are expected; otherwise the EXPECT_EQ below checks that
            // nothing arrived.
            EXPECT_TRUE(WaitFor([&] { return run.afterwards.size() >= c.afterwards.size(); }));
        }
        EXPECT_EQ(run.afterwards, c.afterwards);
    }
    // Give stray bytes a moment to arrive: the connector sends nothing more.
    WaitFor([] { return false; }, 50);
    // Compared as spaced hex so that a mismatch prints readable bytes.
    EXPECT_EQ(server.received.toHex(' '), transcript.toHex(' '));
}

INSTANTIATE_TEST_SUITE_P(Scripted, SocksScripted, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// An unconnected socket still gets an asynchronous report, with the socket error code for "not
// connected".
TEST(SocksConnector, SocketNotConnected)
{
    QTcpSocket socket;
    SocksConnector connector;
    int error = -1;
    QObject::connect(&connector, &SocksConnector::finished, [&](int e) { error = e; });
    connector.start(&socket, Level::Socks5, QStringLiteral("ftp.example"), 21, {}, {}, false);
    EXPECT_EQ(error, -1) << "reported from inside start()";
    ASSERT_TRUE(WaitFor([&] { return error != -1; }));
    EXPECT_EQ(error, sockerr::WSAENOTCONN);
}

// The script's single exchange has an empty reply and no close, so after the greeting the server
// stays silent until the socket is aborted.
TEST(SocksConnector, CallerAbortDuringHandshakeIsReported)
{
    // The server takes the greeting and never answers; the caller gives up.
    ScriptedSocksServer server({{NoAuth5, {}, 0, false}});
    HandshakeRun run;
    // Armed before run() so it fires during run's wait for the report; the socket as context drops
    // the timer if the socket is destroyed first.
    QTimer::singleShot(100, run.socket.get(), [&] { run.socket->abort(); });
    run.run(server.port(), Level::Socks5, QStringLiteral("ftp.example"), 21);
    ASSERT_TRUE(run.connected);
    EXPECT_NE(run.error, -1) << "no report after the abort";
    // Any nonzero code will do, as long as an abort is not reported as success.
    EXPECT_NE(run.error, 0);
}

// The text for one code is checked word for word; the others only need to exist.
TEST(SocksConnector, ErrorTexts)
{
    EXPECT_EQ(SocksConnector::errorText(sockserr::SocksAuthenticationFailed),
              QString::fromUtf8("Socks5 Proxy meldet ungültigen Benutzername bzw. falsches Passwort"));
    // Covers the connector's range of codes except the two skipped.
    for (int code = 20001; code <= 20022; ++code) {
        if (code == 20002 || code == 20013)
            continue; // not used
        EXPECT_FALSE(SocksConnector::errorText(code).isEmpty()) << code;
    }
    // A code outside that range gets no text.
    EXPECT_TRUE(SocksConnector::errorText(10061).isEmpty());
}

} // namespace
