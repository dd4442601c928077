#include "projects/PasswordScrambler.h"

#include <gtest/gtest.h>

TEST(PasswordScrambler, RoundTripsEveryByteAndEveryPassword)
{
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all += static_cast<char>(i);
    for (quint16 seed : {quint16(0), quint16(1), kPasswordSeed, quint16(0xFFFF)}) {
        const QByteArray s = ScrambleText(all, seed);
        EXPECT_EQ(s.size(), all.size());
        EXPECT_NE(s, all);
        EXPECT_EQ(UnscrambleText(s, seed), all);
    }

    const QString password = QStringLiteral("  Pässwörd mit Blanks ß€  ");
    QString stored;
    ASSERT_TRUE(EncodeStoredPassword(password, stored));
    EXPECT_EQ(stored.size(), 2 * password.size());
    EXPECT_TRUE(IsHexText(stored));
    EXPECT_EQ(DecodeStoredPassword(stored), password); // blanks at both ends kept
}

TEST(PasswordScrambler, PinnedVectorAndStoredForms)
{
    QString stored;
    ASSERT_TRUE(EncodeStoredPassword(QStringLiteral("geheim"), stored));
    EXPECT_EQ(stored, QStringLiteral("2954D1DD3180"));

    // Everything that is not even-length upper-case hex is read as Base64.
    EXPECT_EQ(DecodeStoredPassword(QString()), QString());
    EXPECT_EQ(DecodeStoredPassword(QStringLiteral("cGFzcw==")), QStringLiteral("pass"));
    EXPECT_EQ(DecodeStoredPassword(QStringLiteral("cGFzc3c=")), QStringLiteral("passw"));
    EXPECT_EQ(DecodeStoredPassword(QStringLiteral("cGFzc3dv")), QStringLiteral("passwo"));

    // Lower-case hex and odd lengths are not the scrambled form.
    EXPECT_FALSE(IsHexText(QStringLiteral("4a4b")));
    EXPECT_FALSE(IsHexText(QStringLiteral("4A4")));
    EXPECT_FALSE(IsHexText(QString()));
    EXPECT_TRUE(IsHexText(QStringLiteral("4A4B")));
    EXPECT_EQ(HexToBytes(QStringLiteral("4a4b")), QByteArray());
    EXPECT_EQ(HexToBytes(QStringLiteral("00FF")), QByteArray("\x00\xff", 2));
    EXPECT_EQ(DecodeStoredPassword(QStringLiteral("4a4b")), QString::fromLatin1(Base64Decode(QStringLiteral("4a4b"))));
}

TEST(PasswordScrambler, BrokenValuesGiveADefinedResult)
{
    // Short or broken values: only whole groups of four are read, never past the end.
    EXPECT_EQ(Base64Decode(QStringLiteral("Q")), QByteArray());
    EXPECT_EQ(Base64Decode(QStringLiteral("QUJ")), QByteArray());
    EXPECT_EQ(Base64Decode(QStringLiteral("QUJDRA")), QByteArray("ABC"));
    EXPECT_EQ(Base64Decode(QStringLiteral("====")), QByteArray(1, '\0'));
    EXPECT_EQ(Base64CharValue(QLatin1Char('#')), 0);
    // Neither hex nor Base64: some text, no crash.
    const QString odd = DecodeStoredPassword(QStringLiteral("!§$%&/()=?"));
    EXPECT_EQ(odd.size(), 6);
    QString stored;
    EXPECT_FALSE(EncodeStoredPassword(QStringLiteral("Пароль"), stored));
    EXPECT_TRUE(stored.isEmpty());
}
