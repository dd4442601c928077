// Object model, reply parsing routines and the reply reader, without a server.
#include "FtpTestTools.h"

#include "ftpclient/FtpReplyReader.h"
#include "ftpclient/FtpSocket.h"
#include "ftpclient/OneTimePassword.h"

#include <gtest/gtest.h>

#include <limits>

TEST(FtpModel, StateTexts)
{
    const struct { int state; const char* text; } cases[] = {
        {0, "Not Connected"}, {1, "Ready"}, {2, "Internal Ready"}, {3, "DNS Lookup"}, {4, "Connected"},
        {5, "Abort"}, {6, "Internal Abort"}, {7, "Waiting Banner"}, {8, "Waiting Response"},
        {9, "PASV Ready"}, {10, "unknown"}, {-1, "unknown"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FtpStateToStr(c.state), QString::fromLatin1(c.text)) << c.state;
    EXPECT_EQ(FtpRequestCount, 75);
    EXPECT_EQ(int(ftpXDmlsdAsync), 74);
    EXPECT_EQ(int(ftpPwdAsync), 32);
}

TEST(FtpModel, ParsingRoutines)
{
    QString s;
    const QString quoted = QStringLiteral(" \"a\"\"b\" rest");
    EXPECT_EQ(GetQuotedString(quoted, 0, s), 7);
    EXPECT_EQ(s, QStringLiteral("a\"b"));
    EXPECT_EQ(GetQuotedString(QStringLiteral("  abc"), 0, s), 2);
    EXPECT_TRUE(s.isEmpty());

    int n = 0;
    EXPECT_EQ(GetInteger(QStringLiteral("  -42x"), 0, n), 5);
    EXPECT_EQ(n, -42);
    qint64 big = 0;
    GetInt64(QStringLiteral("213 5000000000"), 3, big);
    EXPECT_EQ(big, 5000000000LL);
    // Numbers past the type never wrap: they stop at its bound, and a reply
    // number that does not fit in 64 bits is malformed.
    GetInt64(QStringLiteral("213 99999999999999999999"), 3, big);
    EXPECT_EQ(big, std::numeric_limits<qint64>::max());
    EXPECT_EQ(GetInteger(QStringLiteral("-99999999999"), 0, n), 12);
    EXPECT_EQ(n, std::numeric_limits<int>::min());
    const struct {
        const char* reply;
        bool ok;
        qint64 value;
    } sizes[] = {{"213 9223372036854775807", true, std::numeric_limits<qint64>::max()},
                 {"213 9223372036854775808", false, 0},
                 {"213 99999999999999999999", false, 0},
                 {"213 18446744073709551617", false, 0},
                 {"213 -9223372036854775808", true, std::numeric_limits<qint64>::min()},
                 {"213 ", false, 0},
                 {"213 abc", false, 0},
                 {"213 0", true, 0}};
    for (const auto& c : sizes) {
        qint64 v = 0;
        EXPECT_EQ(ParseReplyInt64(QString::fromLatin1(c.reply), 3, v), c.ok) << c.reply;
        if (c.ok)
            EXPECT_EQ(v, c.value) << c.reply;
    }
    EXPECT_EQ(GetNextString(QStringLiteral("215  UNIX Type"), 3, s), 9);
    EXPECT_EQ(s, QStringLiteral("UNIX"));
}

TEST(FtpModel, TimeStamps)
{
    const double t = FtpParseTimeStamp(QStringLiteral("20240229235958.5"));
    EXPECT_EQ(FtpDateTimeStamp(std::floor(t * 86400.0) / 86400.0), QStringLiteral("20240229235958"));
    EXPECT_DOUBLE_EQ(FtpParseTimeStamp(QStringLiteral("20230229000000")), 0); // no such day
    EXPECT_DOUBLE_EQ(FtpParseTimeStamp(QStringLiteral("2024")), 0);
    EXPECT_DOUBLE_EQ(FtpEncodeDateTime(1899, 12, 31, 12, 0, 0), 1.5);
}

TEST(FtpModel, PropertySetters)
{
    TFtpClient client;
    EXPECT_EQ(client.Timeout, 15);
    EXPECT_EQ(client.Port, QStringLiteral("ftp"));
    EXPECT_EQ(client.State(), ftpReady);
    EXPECT_TRUE(client.Binary());
    EXPECT_EQ(client.Options, TFtpOptions(ftpAcceptLF));

    client.SetCodePage(1252);
    EXPECT_EQ(client.CodePage(), 0u);
    client.SetCodePage(65001);
    EXPECT_EQ(client.CodePage(), 65001u);

    for (TFtpShareMode m : {ftpShareCompat, ftpShareExclusive, ftpShareDenyWrite, ftpShareDenyRead, ftpShareDenyNone}) {
        client.SetShareMode(m);
        EXPECT_EQ(client.ShareMode(), m);
    }

    client.SetPassive(false);
    EXPECT_FALSE(client.Passive());
    client.SetConnectionType(ftpSocks5);
    client.SetPassive(false);
    EXPECT_TRUE(client.Passive());

    ClientRecorder rec(client);
    client.SetDataPortRangeStart(5000);
    client.SetDataPortRangeStart(70000);
    EXPECT_EQ(client.DataPortRangeStart(), 5000u);
    ASSERT_EQ(rec.errors.size(), 1);
    EXPECT_EQ(rec.errors.first(), QStringLiteral("DataPortRangeStart must be in the range 0..65535"));
    client.OnError = nullptr;
    EXPECT_THROW(client.SetDataPortRangeEnd(65536), FtpException);
    EXPECT_THROW(client.SetSslType(sslTypeAuthTls), FtpException);
    EXPECT_EQ(client.SslType(), sslTypeNone);
    EXPECT_THROW(client.AuthAsync(), FtpException);
}

TEST(FtpModel, SslClientSettings)
{
    TSslFtpClient client;
    EXPECT_EQ(client.ProtLevel(), QStringLiteral("C"));
    client.SetProtLevel(QStringLiteral("P"));
    EXPECT_THROW(client.SetProtLevel(QStringLiteral("X")), FtpException);
    EXPECT_EQ(client.ProtLevel(), QStringLiteral("P"));
    client.SetSslType(sslTypeImplicit);
    EXPECT_EQ(client.SslType(), sslTypeImplicit);
}

TEST(FtpModel, RequestsRefusedWhileNotConnected)
{
    TFtpClient client;
    ClientRecorder rec(client);
    client.PwdAsync();
    ASSERT_EQ(rec.errors.size(), 1);
    EXPECT_EQ(rec.errors.first(), QStringLiteral("FTP component not connected"));
    // QUIT while not connected ends with 0.
    ASSERT_TRUE(rec.Run([&] { client.QuitAsync(); }));
    EXPECT_EQ(rec.lastError, 0);
    EXPECT_EQ(rec.lastRequest, ftpQuitAsync);
    EXPECT_EQ(client.LastResponse(), QStringLiteral("200 not connected"));
    EXPECT_EQ(client.State(), ftpReady);
}

TEST(FtpModel, SocketErrorTexts)
{
    EXPECT_EQ(WSocketErrorDesc(10061), QStringLiteral("Connection refused (#10061)"));
    EXPECT_EQ(WSocketErrorDesc(11001), QStringLiteral("Host not found (#11001)"));
    EXPECT_EQ(WSocketResolvePort(QStringLiteral("ftp")), 21);
    EXPECT_EQ(WSocketResolvePort(QStringLiteral("2121")), 2121);
    EXPECT_EQ(WSocketResolvePort(QStringLiteral("no-such-service")), -1);
}

namespace {

QList<QByteArray> takeAll(FtpReplyReader& r, FtpReplyReader::Take* last = nullptr)
{
    QList<QByteArray> lines;
    QByteArray line;
    FtpReplyReader::Take t;
    while ((t = r.TakeLine(line)) == FtpReplyReader::Take::Line)
        lines << line;
    if (last)
        *last = t;
    return lines;
}

} // namespace

TEST(FtpReplyReader, LineEnds)
{
    const struct {
        bool acceptLF;
        QByteArray input;
        QList<QByteArray> lines;
        int rest;
    } cases[] = {
        {true, "220 a\r\n230 b\n", {"220 a", "230 b"}, 0},
        {false, "220 a\r\n230 b\n", {"220 a"}, 6},
        {true, "220 a\r\n230 pa", {"220 a"}, 6},
        {false, "250 x\r\r\n", {"250 x"}, 0},
    };
    for (const auto& c : cases) {
        FtpReplyReader r;
        r.AcceptLF = c.acceptLF;
        r.Append(c.input.constData(), c.input.size());
        EXPECT_EQ(takeAll(r), c.lines) << c.input.constData();
        EXPECT_EQ(r.Length(), c.rest) << c.input.constData();
    }
}

TEST(FtpReplyReader, OverlongLineIsReported)
{
    FtpReplyReader r;
    const QByteArray block(FtpReplyReader::MaxStored, 'x');
    r.Append(block.constData(), r.Space());
    FtpReplyReader::Take last;
    EXPECT_TRUE(takeAll(r, &last).isEmpty());
    EXPECT_EQ(last, FtpReplyReader::Take::Overlong);
    EXPECT_EQ(r.Space(), 0);

    FtpReplyReader fits;
    const QByteArray almost = QByteArray(FtpReplyReader::MaxStored - 1, 'y') + '\n';
    fits.Append(almost.constData(), almost.size());
    EXPECT_EQ(takeAll(fits, &last).size(), 1);
    EXPECT_EQ(last, FtpReplyReader::Take::NeedMore);
}

TEST(FtpReplyReader, MultiLineReplies)
{
    using K = FtpReplyReader::Kind;
    const struct {
        QStringList lines;
        QList<K> kinds;
    } cases[] = {
        {{"230-Welcome", "230 Logged in"}, {K::Intermediate, K::Final}},
        {{"230-Welcome", "230-more", "123 looks final", "200 other code", " indented", "230 done"},
         {K::Intermediate, K::Intermediate, K::Intermediate, K::Intermediate, K::Intermediate, K::Final}},
        {{"211-Features:", " SIZE", "211-", "211 End"}, {K::Intermediate, K::Intermediate, K::Intermediate, K::Final}},
        {{"text without code", "550 no"}, {K::Intermediate, K::Final}},
        {{"250 one", "250 two"}, {K::Final, K::Final}},
    };
    for (const auto& c : cases) {
        FtpReplyReader r;
        for (int i = 0; i < c.lines.size(); ++i) {
            int code = 0;
            EXPECT_EQ(r.Classify(c.lines[i], code), c.kinds[i]) << c.lines.join(QLatin1Char('|')).toStdString() << " line " << i;
        }
        EXPECT_FALSE(r.InMultiLine());
    }
}

TEST(FtpModel, OneTimePasswords)
{
    // The test vectors of RFC 2289 for the pass phrase "This is a test." and seed "TeSt".
    const struct {
        otp::Method method;
        int sequence;
        const char* hex;
    } cases[] = {
        {otp::Method::Md4, 0, "D185 4218 EBBB 0B51"},
        {otp::Method::Md5, 0, "9E87 6134 D904 99DD"},
        {otp::Method::Md5, 1, "7965 E054 36F5 029F"},
        {otp::Method::Md5, 99, "50FE 1962 C496 5880"},
        {otp::Method::Sha1, 0, "BB9E 6AE1 979D 8FF4"},
    };
    for (const auto& c : cases) {
        const otp::Challenge ch{c.method, c.sequence, QStringLiteral("TeSt")};
        EXPECT_EQ(otp::HexResponse(ch, QStringLiteral("This is a test.")), QString::fromLatin1(c.hex));
    }
    const otp::Challenge found = otp::FindChallenge(QStringLiteral("331 Response to otp-md5 499 ke1234 required"));
    EXPECT_EQ(found.method, otp::Method::Md5);
    EXPECT_EQ(found.sequence, 499);
    EXPECT_EQ(found.seed, QStringLiteral("ke1234"));
    EXPECT_EQ(otp::FindChallenge(QStringLiteral("331 Password required")).method, otp::Method::None);
}
