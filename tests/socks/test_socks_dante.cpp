// The SOCKS connector against the dante server of the loopback kit: tunnels
// to a local target that greets and echoes, and the server's refusals.
// (dante has no SOCKS 4A: the scripted server covers it.)

#include "SocksTestTools.h"
#include "TestServers.h"

#include <gtest/gtest.h>

namespace {

using Level = SocksConnector::Level;

// Ports and credentials of the two dante instances, as ReadDante fills them; a port left at 0
// means the environment gave no usable value.
struct DanteSetup {
    quint16 openPort = 0;
    quint16 authPort = 0;
    QString user;
    QString password;
};

// Reads the "dante" and "user" server environments and returns false when either is missing or
// either port comes out as 0, so the tests skip instead of failing. toUShort also gives 0 for text
// that is not a number that fits. The user name and password are not checked and may be empty.
bool ReadDante(DanteSetup& out)
{
    const auto dante = ReadServerEnv(QStringLiteral("dante"));
    const auto user = ReadServerEnv(QStringLiteral("user"));
    if (dante.isEmpty() || user.isEmpty())
        return false;
    out.openPort = dante.value(QStringLiteral("SOCKS_PORT")).toUShort();
    out.authPort = dante.value(QStringLiteral("SOCKS_AUTH_PORT")).toUShort();
    out.user = user.value(QStringLiteral("FENNOXER_TEST_USER"));
    out.password = user.value(QStringLiteral("FENNOXER_TEST_PASSWORD"));
    return out.openPort && out.authPort;
}

// One tunnel case: the SOCKS level, the target host as text (an address or a name that must be
// resolved) and whether to use the instance that demands user name and password.
struct TunnelCase {
    const char* name;
    Level level;
    const char* host;
    bool withAuth;
};

// Makes gtest print a case by its name instead of dumping its bytes.
void PrintTo(const TunnelCase& c, std::ostream* os) { *os << c.name; }

class SocksTunnel : public ::testing::TestWithParam<TunnelCase> {};

// Each case tunnels to a fresh GreetingTarget and expects first its greeting and then an echo to
// pass through dante unchanged.
TEST_P(SocksTunnel, CarriesTheTargetStream)
{
    DanteSetup dante;
    if (!ReadDante(dante))
        GTEST_SKIP() << "dante is not running (CTest fixture socks_server)";
    const TunnelCase& c = GetParam();
    GreetingTarget target;
    // A port of 0 means the target could not listen on loopback.
    ASSERT_NE(target.port(), 0);

    HandshakeRun run;
    // The open instance is given a user name with authentication off, so it must succeed without
    // any password exchange.
    if (c.withAuth)
        run.run(dante.authPort, c.level, QString::fromLatin1(c.host), target.port(), dante.user, dante.password, true);
    else
        run.run(dante.openPort, c.level, QString::fromLatin1(c.host), target.port(), QStringLiteral("fennoxer"));
    ASSERT_TRUE(run.connected);
    // errorText adds the connector's own message for the code to the failure output.
    ASSERT_EQ(run.error, 0) << SocksConnector::errorText(run.error).toStdString();
    // The report must arrive from the event loop, not synchronously inside start().
    EXPECT_FALSE(run.reportedInsideStart);

    // The target's greeting reaches the reader attached after the report,
    // whether or not it came in the same packet as the SOCKS reply.
    ASSERT_TRUE(WaitFor([&] { return run.afterwards.contains("\r\n"); })) << run.afterwards.toStdString();
    // Exact equality also shows that no byte of the SOCKS reply reached the reader.
    EXPECT_EQ(run.afterwards, QByteArray(GreetingTarget::Greeting));
    // Cleared so the next wait sees only the echo.
    run.afterwards.clear();
    run.socket->write("NOOP durch den Tunnel\r\n");
    ASSERT_TRUE(WaitFor([&] { return run.afterwards.contains("\r\n"); }));
    EXPECT_EQ(run.afterwards, QByteArray("NOOP durch den Tunnel\r\n"));
}

// Each case's name field becomes the test name, e.g.
// Dante/SocksTunnel.CarriesTheTargetStream/Socks5Name.
INSTANTIATE_TEST_SUITE_P(Dante, SocksTunnel,
                         ::testing::Values(TunnelCase{"Socks4Address", Level::Socks4, "127.0.0.1", false},
                                           TunnelCase{"Socks4LocalName", Level::Socks4, "localhost", false},
                                           TunnelCase{"Socks5Name", Level::Socks5, "localhost", false},
                                           TunnelCase{"Socks5Address", Level::Socks5, "127.0.0.1", false},
                                           TunnelCase{"Socks5UserPassword", Level::Socks5, "localhost", true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct RefusalCase {
    const char* name;
    Level level;
    // Chooses which port the handshake uses; withAuth decides separately whether the connector
    // offers user name and password.
    bool authServer;  // the instance that demands user name and password
    bool withAuth;
    bool wrongPassword;
    // When set, the target port is one that just stopped listening.
    bool closedTarget;
    int error;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class SocksRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(SocksRefusal, ReportsTheServersAnswer)
{
    DanteSetup dante;
    if (!ReadDante(dante))
        GTEST_SKIP() << "dante is not running (CTest fixture socks_server)";
    const RefusalCase& c = GetParam();
    GreetingTarget target;
    quint16 targetPort = target.port();
    if (c.closedTarget) {
        // The listener exists only inside this block, so its port is closed again by the time
        // dante tries to connect to it.
        QTcpServer gone;
        ASSERT_TRUE(gone.listen(QHostAddress::LocalHost));
        targetPort = gone.serverPort();
    }
    // One extra character turns the right password into one the server rejects.
    const QString password = c.wrongPassword ? dante.password + QStringLiteral("x") : dante.password;
    HandshakeRun run;
    // The target host is always the loopback address; only the SOCKS port and the level differ
    // between cases.
    run.run(c.authServer ? dante.authPort : dante.openPort, c.level, QStringLiteral("127.0.0.1"), targetPort,
            dante.user, password, c.withAuth);
    ASSERT_TRUE(run.connected);
    EXPECT_EQ(run.error, c.error) << SocksConnector::errorText(run.error).toStdString();
}

// A closed target yields SocksConnectionRefused with SOCKS 5 but SocksRequestRejected with SOCKS
// 4.
INSTANTIATE_TEST_SUITE_P(
    Dante, SocksRefusal,
    ::testing::Values(RefusalCase{"WrongPassword", Level::Socks5, true, true, true, false, sockserr::SocksAuthenticationFailed},
                      RefusalCase{"NoAuthenticationOffered", Level::Socks5, true, false, false, false, sockserr::SocksAuthMethodRefused},
                      RefusalCase{"Socks5TargetClosed", Level::Socks5, false, false, false, true, sockserr::SocksConnectionRefused},
                      RefusalCase{"Socks4TargetClosed", Level::Socks4, false, false, false, true, sockserr::SocksRequestRejected}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
