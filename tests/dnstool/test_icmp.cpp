// The ICMP echo layer: loopback answers on both kinds of socket, a silent
// target times out, a stop ends the wait, an unknown name and a user who
// may use neither socket get their texts. Namespaces keep every packet on
// this machine.
#include "NetworkNamespaces.h"
#include "TempDir.h"
#include "Waits.h"

#include "dialogs/PingThreads.h"
#include "platform/IcmpEcho.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace {

// ttl 0 and SocketKind::Any are the defaults; only one test passes ttl, to check that TTL 1 still
// reaches loopback.
icmp::EchoReply echo(const char* target, icmp::SocketKind kind = icmp::SocketKind::Any, int timeoutMs = 4000,
                     int ttl = 0)
{
    icmp::EchoRequest request;
    request.target = QString::fromLatin1(target);
    request.kind = kind;
    request.timeoutMs = timeoutMs;
    request.ttl = ttl;
    return icmp::echo(request);
}

void expectLoopbackReply(const icmp::EchoReply& r)
{
    EXPECT_EQ(r.replies, 1) << r.errorText.toStdString();
    EXPECT_EQ(r.errorCode, 0);
    EXPECT_EQ(r.status, icmp::Success);
    EXPECT_EQ(r.targetAddress, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(r.replyAddressText, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(r.replyAddress, 0x7F000001u);
    EXPECT_EQ(r.dataSize, 56);
    EXPECT_GE(r.roundTripMs, 0);
    EXPECT_LT(r.roundTripMs, 4000);
}

TEST(NumberToDottedIp, Table)
{
    // Text that is a number becomes the dotted form of its low 32 bits; other text comes back
    // trimmed. For example, 3232235777 = 192·2^24 + 168·2^16 + 1·2^8 + 1, and 8589934593 = 2^33 +
    // 1 keeps only 1, giving 0.0.0.1. -1 gives all ones. 4294967296 = 2^32, whose low bits are 0,
    // comes back unchanged, like "0".
    const std::pair<const char*, const char*> cases[] = {
        {" 10.0.0.1 ", "10.0.0.1"},  {"0", "0"},
        {"3232235777", "192.168.1.1"}, {"www.example.org", "www.example.org"},
        {"servername", "servername"},  {"4294967296", "4294967296"}, // low 32 bits are 0
        {"8589934593", "0.0.0.1"},     {"-1", "255.255.255.255"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(NumberToDottedIp(QString::fromLatin1(in)), QString::fromLatin1(out)) << in;
}

TEST(IcmpEcho, ErrorTexts)
{
    // Codes outside the known set, such as 11022, fall back to "ICMP error #" followed by the
    // number.
    const std::pair<int, const char*> cases[] = {
        {0, "No error"},           {11003, "Destination host unreachable"}, {11010, "Request timed out"},
        {11013, "TTL expired in transit"}, {11018, "Bad Destination"},      {11050, "General failure"},
        {11255, "Pending"},        {11022, "ICMP error #11022"},
    };
    for (const auto& [code, text] : cases)
        EXPECT_EQ(icmp::errorText(code), QString::fromLatin1(text)) << code;
    EXPECT_TRUE(icmp::errorText(icmp::NotPermitted).startsWith(QStringLiteral("Ping ist auf diesem Rechner nicht erlaubt")));
}

TEST(IcmpEcho, LoopbackAnswersAsThisUserMayPing)
{
    const icmp::EchoReply r = echo("127.0.0.1");
    if (r.errorCode == icmp::NotPermitted)
        GTEST_SKIP() << "this user may use neither ICMP datagram sockets nor raw sockets";
    expectLoopbackReply(r);
}

TEST(IcmpEcho, DatagramAndRawSocketsBothAnswerWithTheirTimeToLive)
{
    netns::Scope scope;
    if (!scope.enterNew())
        GTEST_SKIP() << scope.reason().toStdString();
    // Datagram sockets for every group in this namespace only.
    ASSERT_TRUE(netns::sysctl("/proc/sys/net/ipv4/ping_group_range", "0 2147483647"));
    for (icmp::SocketKind kind : {icmp::SocketKind::Datagram, icmp::SocketKind::Raw}) {
        SCOPED_TRACE(int(kind));
        expectLoopbackReply(echo("127.0.0.1", kind));
        // TTL 1 still gets a reply, because loopback delivery passes no router.
        expectLoopbackReply(echo("127.0.0.1", kind, 4000, 1)); // delivered locally: no hop on the way
        expectLoopbackReply(echo(" localhost ", kind));
    }
}

TEST(IcmpEcho, SilentTargetTimesOutAndAStopEndsTheWait)
{
    netns::Scope scope;
    if (!scope.enterSilent())
        GTEST_SKIP() << scope.reason().toStdString();
    QElapsedTimer clock;
    clock.start();
    const icmp::EchoReply r = echo("127.0.0.1", icmp::SocketKind::Any, 300);
    // The 300 ms time-out is checked with 10 ms of slack for timer granularity.
    EXPECT_GE(clock.elapsed(), 290);
    EXPECT_EQ(r.replies, 0);
    EXPECT_EQ(r.errorCode, icmp::RequestTimedOut);
    EXPECT_EQ(r.errorText, QStringLiteral("Request timed out"));
    EXPECT_EQ(r.targetAddress, QStringLiteral("127.0.0.1"));

    icmp::StopSignal stop;
    icmp::EchoReply stopped;
    clock.restart();
    // The echo runs on its own thread with a 4 s time-out. A stop from this thread after 100 ms
    // must end the wait well within 2 s and report Stopped.
    std::thread waiter([&] {
        icmp::EchoRequest request;
        request.target = QStringLiteral("127.0.0.1");
        request.timeoutMs = 4000;
        stopped = icmp::echo(request, &stop);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop.stop();
    waiter.join();
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_EQ(stopped.errorCode, icmp::Stopped);
    EXPECT_TRUE(stop.stopped());
}

TEST(IcmpEcho, UnknownNameIsABadDestination)
{
    netns::Scope scope;
    TestDir dir;
    if (!scope.enterNew() || !scope.useLoopbackResolver(dir.file(QStringLiteral("resolv.conf"))))
        GTEST_SKIP() << scope.reason().toStdString();
    netns::NoSuchNameResolver resolver;
    ASSERT_TRUE(resolver.listen());
    icmp::EchoReply r;
    // done is atomic because this thread polls it while the look-up thread sets it; r is read only
    // after join().
    std::atomic<bool> done{false};
    std::thread lookup([&] {
        r = echo("gibtesnicht.invalid");
        done = true;
    });
    EXPECT_TRUE(WaitUntil([&done] { return done.load(); })); // the resolver answers meanwhile
    lookup.join();
    EXPECT_GT(resolver.queries, 0);
    EXPECT_EQ(r.replies, 0);
    EXPECT_EQ(r.errorCode, icmp::BadDestination);
    EXPECT_EQ(r.errorText, QStringLiteral("Bad Destination"));
    EXPECT_TRUE(r.targetAddress.isEmpty());
    // An empty target is refused the same way as an unknown name.
    EXPECT_EQ(echo("").errorCode, icmp::BadDestination);
}

TEST(IcmpEcho, AUserWhoMayUseNeitherSocketIsToldSo)
{
    netns::Scope scope; // a namespace whose ping_group_range admits nobody
    if (!scope.enterNew())
        GTEST_SKIP() << scope.reason().toStdString();
    // "1 0" puts the lower bound above the upper one, so the range admits no group.
    ASSERT_TRUE(netns::sysctl("/proc/sys/net/ipv4/ping_group_range", "1 0"));
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // The child switches to an unprivileged user, pings and writes "code text" into the pipe. If
    // it cannot switch user it exits with status 2, and the status check below fails.
    const pid_t child = ::fork();
    if (child == 0) {
        // As the user "nobody": no raw sockets either.
        ::close(fds[0]);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        const icmp::EchoReply r = echo("127.0.0.1");
        const QByteArray text = QByteArray::number(r.errorCode) + ' ' + r.errorText.toUtf8();
        [[maybe_unused]] const ssize_t n = ::write(fds[1], text.constData(), size_t(text.size()));
        ::_exit(0);
    }
    ::close(fds[1]);
    QByteArray got;
    char buf[512];
    ssize_t n;
    // Reading stops at end of file, which comes once the child exits, because the parent has
    // already closed its own write end.
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0)
        got.append(buf, int(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(QString::fromUtf8(got), QString::number(icmp::NotPermitted) + QLatin1Char(' ') +
                                          icmp::errorText(icmp::NotPermitted));
}

} // namespace
