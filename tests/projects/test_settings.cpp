/*
 * Tests the key=value readers and writers over a SettingsList, and the conversion between the list
 * and its stored text. Reader cases are tables that name a key and the expected value, or the
 * caller's default. Writer checks compare the whole list after each change, so order and key
 * spelling are asserted along with the values. The text checks cover the CRLF form and how
 * different line breaks and a NUL are read back.
 */
#include "projects/SettingsList.h"

#include <gtest/gtest.h>

namespace {
// Sentinel default that differs from every value in the lists, so a case can tell "default
// returned" from a stored value.
const QString kDef = QStringLiteral("<def>");
SettingsList list(std::initializer_list<const char*> lines)
{
    SettingsList l;
    for (const char* s : lines)
        l << QString::fromUtf8(s);
    return l;
}
} // namespace

TEST(SettingsList, ReadersTrimDefaultAndConvertAsTheRulesSay)
{
    // The cases expect keys to match regardless of case ("ROOT" finds "Root"), values to be
    // trimmed of blanks and control characters, "root " with its blank to be a distinct key, and
    // the first "dup" to win.
    const SettingsList l = list({"Root=  C:\\web\\  ", "a=b=c", "root =x", "empty=", "bool1=TRUE", "bool2=1",
                                 "bool3= true", "bool4=yes", "int1= 21", "int2=21 ", "int3=abc", "int4=-2147483648",
                                 "int5=2147483648", "int6=+7", "noequals", "dup=first", "dup=second", "ctl=\t v \x01"});
    struct StrCase {
        const char* key;
        const char* expect; // nullptr: the default
    } strs[] = {{"root", "C:\\web\\"}, {"ROOT", "C:\\web\\"}, {"a", "b=c"}, {"root ", "x"}, {"empty", nullptr},
                {"missing", nullptr}, {"noequals", nullptr}, {"dup", "first"}, {"ctl", "v"}};
    for (const StrCase& c : strs)
        EXPECT_EQ(ReadSettingStr(l, QString::fromUtf8(c.key), kDef), c.expect ? QString::fromUtf8(c.expect) : kDef) << c.key;
    // The default is given back exactly, untrimmed.
    EXPECT_EQ(ReadSettingStr(l, QStringLiteral("missing"), QStringLiteral(" d ")), QStringLiteral(" d "));

    // "TRUE" and "1" read as true; " true" with its leading blank and "yes" read as false even
    // with a true default; an empty or missing value gives the default.
    struct BoolCase {
        const char* key;
        bool def;
        bool expect;
    } bools[] = {{"bool1", false, true}, {"bool2", false, true}, {"bool3", true, false}, {"bool4", true, false},
                 {"empty", true, true}, {"empty", false, false}, {"missing", true, true}};
    for (const BoolCase& c : bools)
        EXPECT_EQ(ReadSettingBool(l, QString::fromUtf8(c.key), c.def), c.expect) << c.key;

    // A leading blank is accepted ("int1= 21") but a trailing one is not; INT_MIN converts, one
    // past INT_MAX gives the default, "+7" is 7. INT_MIN is written as -2147483647 - 1 because the
    // literal 2147483648 does not fit in int.
    struct IntCase {
        const char* key;
        int expect;
    } ints[] = {{"int1", 21}, {"int2", -1}, {"int3", -1}, {"int4", -2147483647 - 1}, {"int5", -1}, {"int6", 7},
                {"empty", -1}, {"missing", -1}};
    for (const IntCase& c : ints)
        EXPECT_EQ(ReadSettingInt(l, QString::fromUtf8(c.key), -1), c.expect) << c.key;
}

TEST(SettingsList, WritersKeepOrderAndSpellingAndNeverStoreEmptyTexts)
{
    // The stored key is spelt "proxyPW"; writing "proxyPw" must update that entry in place and
    // keep the stored spelling.
    SettingsList l = list({"proxyPW=old", "x=1", "dup=a", "dup=b"});
    WriteSettingStr(l, QStringLiteral("proxyPw"), QStringLiteral("new"));
    EXPECT_EQ(l[0], QStringLiteral("proxyPW=new"));

    // Writing an empty text removes the key; for an absent key nothing is added, so the size stays
    // 4.
    WriteSettingStr(l, QStringLiteral("absent"), QString());
    EXPECT_EQ(l.size(), 4);
    // With duplicates only the first "dup" is removed, so the reader then finds "b".
    WriteSettingStr(l, QStringLiteral("dup"), QString());
    EXPECT_EQ(l, list({"proxyPW=new", "x=1", "dup=b"}));
    EXPECT_EQ(ReadSettingStr(l, QStringLiteral("dup"), kDef), QStringLiteral("b"));

    // New keys are appended in write order. "X" replaces "x=1" in place because keys match
    // regardless of case. Bools are stored as true/false and ints in decimal, and string values
    // keep their blanks.
    WriteSettingInt(l, QStringLiteral("port"), -21);
    WriteSettingBool(l, QStringLiteral("passiv"), true);
    WriteSettingBool(l, QStringLiteral("X"), false);
    WriteSettingStr(l, QStringLiteral("text"), QStringLiteral(" keep blanks "));
    EXPECT_EQ(l, list({"proxyPW=new", "x=false", "dup=b", "port=-21", "passiv=true", "text= keep blanks "}));
}

TEST(SettingsList, StoredFormRoundTrips)
{
    // The empty line and the empty value show that neither is dropped from the stored form.
    const SettingsList l = list({"a=1", "", "b=zwei Wörter", "c="});
    const QString text = SettingsToText(l);
    EXPECT_EQ(text, QStringLiteral("a=1\r\n\r\nb=zwei Wörter\r\nc=\r\n"));
    EXPECT_EQ(SettingsFromText(text), l);
    // A bare CR, a bare LF and CRLF each end a line. "\r\n\r\n" keeps the empty line between them,
    // and a last line without a break ("d") is kept.
    EXPECT_EQ(SettingsFromText(QStringLiteral("a=1\rb=2\nc=3\r\n\r\nd")), list({"a=1", "b=2", "c=3", "", "d"}));
    // Everything after a NUL is ignored, so "c=3" never arrives.
    QString withNul = QStringLiteral("a=1\r\nb=2");
    withNul += QChar(0);
    withNul += QStringLiteral("\r\nc=3");
    EXPECT_EQ(SettingsFromText(withNul), list({"a=1", "b=2"}));
}
