/*
 * Checks MaskPasswords on tables of input and expected text, one call per case with a list of
 * known secrets. Arguments of PASS and SITE PSWD become the word Passwort, and known secrets
 * elsewhere become eight asterisks.
 */
#include "ftpclient/PasswordMask.h"

#include <gtest/gtest.h>

TEST(PasswordMask, CommandsAndKnownSecretsAreMasked)
{
    // The two-character secret "ab" is not masked inside abc.html.
    const QStringList secrets = {QStringLiteral("s3cr3t!"), QStringLiteral("ab")};
    struct Case {
        const char* text;
        const char* masked;
    } cases[] = {
        {"PASS geheim", "PASS Passwort"},
        {">PASS geheim", ">PASS Passwort"},
        {"> PASS geheim wort", "> PASS Passwort"},
        {">|PASS geheim|", ">|PASS Passwort|"},
        {">pass geheim", ">pass Passwort"},
        {"|Pass geheim|", "|Pass Passwort|"},
        {"PASS Passwort", "PASS Passwort"},
        {"SITE PSWD alt neu", "SITE PSWD Passwort"},
        {"<|331 Password required|\r\n>|PASS x y|", "<|331 Password required|\r\n>|PASS Passwort|"},
        {"Proxy: PASS geheim@proxy", "Proxy: PASS Passwort"},
        {"Anmeldung mit PASS geheim", "Anmeldung mit PASS Passwort"},
        {"USER hans", "USER hans"},
        {"Pass auf die Datei auf", "Pass auf die Datei auf"},
        {"Passwort falsch", "Passwort falsch"},
        {"Kompass gefunden", "Kompass gefunden"},
        {"SOCKS5 hans/s3cr3t!", "SOCKS5 hans/********"},
        {"abc.html", "abc.html"},
        {">PASS s3cr3t!", ">PASS Passwort"},
    };
    // Every word after PASS is replaced, up to a closing bar or the line end. Lowercase and mixed
    // case are masked after > or |, while "Pass auf" and Kompass stay. A secret standing after
    // PASS gets the command's mask, not asterisks.
    for (const Case& c : cases)
        EXPECT_EQ(MaskPasswords(QString::fromUtf8(c.text), secrets), QString::fromUtf8(c.masked)) << c.text;
}

TEST(PasswordMask, Base64FormsOfASecretAreMasked)
{
    // A server's reply may carry the password encoded, alone or inside a
    // longer text at any byte position.
    const QStringList secrets = {QStringLiteral("s3cr3t!")};
    struct Case {
        const char* text;
        const char* masked;
    } cases[] = {
        {"230 Logged in with czNjcjN0IQ==", "230 Logged in with ********"},
        {"230 Basic aGFuczpzM2NyM3Qh", "230 Basic aGFuczp********"},
        {"230 eHMzY3IzdCE=", "230 eH********E="},
        {"230 eHlzM2NyM3QheA==", "230 eHl********eA=="},
        {"230 czNjcjN0 is no secret", "230 czNjcjN0 is no secret"},
    };
    // The expected texts show that an encoded run may be replaced only in part, with characters
    // kept at either end. The last case shows that text which merely resembles an encoded form
    // stays as written.
    for (const Case& c : cases)
        EXPECT_EQ(MaskPasswords(QString::fromUtf8(c.text), secrets), QString::fromUtf8(c.masked)) << c.text;
}
