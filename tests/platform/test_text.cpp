/*
 * Checks three small text helpers: the single-byte code page conversion, German number formatting,
 * and the mapping of system and Qt socket errors to fixed socket numbers. Each test feeds fixed
 * inputs and compares them with literal expected results.
 */
#include "platform/Cp1252.h"
#include "platform/GermanFormat.h"
#include "platform/SocketErrors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <netdb.h>

TEST(Cp1252, RoundTripsEveryByte)
{
    QByteArray all;
    // All 256 byte values must survive decoding and encoding again, so decode gives every byte a
    // character that encode maps back to that byte.
    for (int i = 0; i < 256; ++i)
        all += static_cast<char>(i);
    const QString text = cp1252::decode(all);
    QByteArray back;
    ASSERT_TRUE(cp1252::encode(text, back));
    EXPECT_EQ(back, all);
}

TEST(Cp1252, MapsTheWindowsRangeAndRefusesWhatItCannotHold)
{
    QByteArray out;
    // ü, ß and the euro sign each have to become one byte.
    ASSERT_TRUE(cp1252::encode(QStringLiteral("Grüße €"), out));
    EXPECT_EQ(out, QByteArray("Gr\xfc\xdf" "e \x80"));
    EXPECT_EQ(cp1252::decode(QByteArray("\x93x\x94")), QString::fromUtf8("\u201cx\u201d"));

    EXPECT_FALSE(cp1252::encode(QStringLiteral("Ωmega"), out));
    // A failed encode leaves out empty and not holding a partial result.
    EXPECT_TRUE(out.isEmpty());
    // A character outside the basic plane cannot be encoded either.
    EXPECT_FALSE(cp1252::canEncode(QString::fromUtf8("a\U0001F600")));
    EXPECT_EQ(cp1252::firstUnencodable(QStringLiteral("abcЖd")), QStringLiteral("Ж"));
}

TEST(GermanFormat, NumbersUseDotForThousandsAndCommaForDecimals)
{
    // fixed writes no thousands separator and number does. Halves round away from zero (1.5 to 2,
    // 2.5 to 3, -1234.5 to -1235), and a value that rounds to zero, such as -0.0001, loses its
    // minus sign.
    struct Case {
        double value;
        int decimals;
        const char* fixed;
        const char* number;
    } cases[] = {
        {1.5, 2, "1,50", "1,50"},
        {1.5, 0, "2", "2"},
        {2.5, 0, "3", "3"},
        {1230.0, 3, "1230,000", "1.230,000"},
        {1234567.891, 1, "1234567,9", "1.234.567,9"},
        {0.0455, 3, "0,046", "0,046"},
        {-0.0001, 2, "0,00", "0,00"},
        {-1234.5, 0, "-1235", "-1.235"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(german::fixed(c.value, c.decimals), QString::fromUtf8(c.fixed)) << c.value;
        EXPECT_EQ(german::number(c.value, c.decimals), QString::fromUtf8(c.number)) << c.value;
    }
    EXPECT_EQ(german::thousands(0), QStringLiteral("0"));
    EXPECT_EQ(german::thousands(999), QStringLiteral("999"));
    EXPECT_EQ(german::thousands(1000), QStringLiteral("1.000"));
    EXPECT_EQ(german::thousands(-1234567), QStringLiteral("-1.234.567"));
    // The largest unsigned 64-bit value is grouped with no overflow.
    EXPECT_EQ(german::thousandsU(18446744073709551615ULL), QStringLiteral("18.446.744.073.709.551.615"));
}

TEST(SocketErrors, LinuxErrorsBecomeWindowsSocketNumbers)
{
    struct Case {
        int in;
        int out;
    } errnos[] = {{0, 0}, {ECONNREFUSED, 10061}, {ETIMEDOUT, 10060}, {ECONNRESET, 10054}, {EHOSTUNREACH, 10065},
                  {ENETUNREACH, 10051}, {EADDRINUSE, 10048}, {ECONNABORTED, 10053}, {ENOTCONN, 10057}};
    // Each errno maps to its own fixed number, and 0 stays 0.
    for (const Case& c : errnos)
        EXPECT_EQ(sockerr::fromErrno(c.in), c.out) << c.in;
    EXPECT_EQ(sockerr::fromAddrInfo(EAI_NONAME), 11001);
    EXPECT_EQ(sockerr::fromAddrInfo(EAI_AGAIN), 11002);
    EXPECT_EQ(sockerr::fromQt(QAbstractSocket::ConnectionRefusedError), 10061);
    EXPECT_EQ(sockerr::fromQt(QAbstractSocket::HostNotFoundError), 11001);
    EXPECT_EQ(sockerr::fromQt(QAbstractSocket::SocketTimeoutError), 10060);
    // For a generic network error, the errno passed as the second argument decides the number.
    EXPECT_EQ(sockerr::fromQt(QAbstractSocket::NetworkError, EHOSTUNREACH), 10065);
}
