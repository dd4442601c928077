// Object model, reply parsing routines and the reply reader, without a server.
#include "FtpTestTools.h"

#include "ftpclient/FtpListingReply.h"
#include "ftpclient/FtpReplyReader.h"
#include "ftpclient/FtpSocket.h"
#include "ftpclient/OneTimePassword.h"

#include <QSet>

#include <gtest/gtest.h>

#include <limits>

// FtpStateToStr maps the state numbers 0 to 9 to fixed names, and any number outside that range,
// above or below, to "unknown". The three request checks pin the request enumeration: a count of
// 75 with ftpXDmlsdAsync at 74 makes it the last value, and ftpPwdAsync at 32 fixes one in the
// middle, so inserting or reordering requests fails here.
TEST(FtpModel, StateTexts)
{
    const struct { int state; const char* text; } cases[] = {
        {0, "Not Connected"}, {1, "Ready"}, {2, "Internal Ready"}, {3, "DNS Lookup"}, {4, "Connected"},
        {5, "Abort"}, {6, "Internal Abort"}, {7, "Waiting Banner"}, {8, "Waiting Response"},
        {9, "PASV Ready"}, {10, "unknown"}, {-1, "unknown"},
    };
    // Streaming the state number into the expectation makes a failing case name the state it broke
    // on.
    for (const auto& c : cases)
        EXPECT_EQ(FtpStateToStr(c.state), QString::fromLatin1(c.text)) << c.state;
    EXPECT_EQ(FtpRequestCount, 75);
    EXPECT_EQ(int(ftpXDmlsdAsync), 74);
    EXPECT_EQ(int(ftpPwdAsync), 32);
}

// Each Get routine takes the text, a start index and an out value, and returns the index just past
// what it consumed. For " \"a\"\"b\" rest" from 0, it skips the space, finds the opening quote at
// 1, reads a at 2, turns the doubled quote at 3 and 4 into one quote, reads b at 5 and the closing
// quote at 6, and returns 7.
TEST(FtpModel, ParsingRoutines)
{
    QString s;
    const QString quoted = QStringLiteral(" \"a\"\"b\" rest");
    EXPECT_EQ(GetQuotedString(quoted, 0, s), 7);
    EXPECT_EQ(s, QStringLiteral("a\"b"));
    // With no opening quote, only the two leading spaces are consumed and 2 is returned. The out
    // string is cleared, so the earlier "a\"b" does not survive, and an empty result tells the
    // caller that no quoted string was found.
    EXPECT_EQ(GetQuotedString(QStringLiteral("  abc"), 0, s), 2);
    EXPECT_TRUE(s.isEmpty());

    int n = 0;
    // Here two spaces are skipped, the sign sits at 2, the digits at 3 and 4, and the scan stops
    // at 'x', index 5.
    EXPECT_EQ(GetInteger(QStringLiteral("  -42x"), 0, n), 5);
    EXPECT_EQ(n, -42);
    qint64 big = 0;
    // Index 3 points at the space after the reply code "213". The leading space is skipped, and
    // the value needs more than 32 bits.
    GetInt64(QStringLiteral("213 5000000000"), 3, big);
    EXPECT_EQ(big, 5000000000LL);
    // Numbers past the type never wrap: they stop at its bound, and a reply
    // number that does not fit in 64 bits is malformed.
    GetInt64(QStringLiteral("213 99999999999999999999"), 3, big);
    // The value saturates at the qint64 maximum instead of wrapping.
    EXPECT_EQ(big, std::numeric_limits<qint64>::max());
    // All 12 characters are consumed, so the returned index is the end of the text, while the
    // value saturates at the int minimum.
    EXPECT_EQ(GetInteger(QStringLiteral("-99999999999"), 0, n), 12);
    EXPECT_EQ(n, std::numeric_limits<int>::min());
    // ParseReplyInt64 reports overflow as failure instead of clamping. The qint64 maximum passes
    // and one more fails, and so does 2^64+1, which is past even an unsigned 64-bit value. The
    // most negative value passes, so the sign is applied before the bound is checked. A missing
    // number and letters fail, and "0" succeeds, so a zero result is never taken as failure.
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
        // The value is compared only on success. What a failed parse leaves in v is not asserted.
        EXPECT_EQ(ParseReplyInt64(QString::fromLatin1(c.reply), 3, v), c.ok) << c.reply;
        if (c.ok)
            EXPECT_EQ(v, c.value) << c.reply;
    }
    // Starting at index 3, the two spaces at 3 and 4 are skipped and UNIX is read from 5 to 8. The
    // returned 9 is the index of the space that ends the word, not of the next word.
    EXPECT_EQ(GetNextString(QStringLiteral("215  UNIX Type"), 3, s), 9);
    EXPECT_EQ(s, QStringLiteral("UNIX"));
}

// Timestamps are YYYYMMDDHHMMSS with an optional fraction of a second, held as a double counting
// days.
TEST(FtpModel, TimeStamps)
{
    const double t = FtpParseTimeStamp(QStringLiteral("20240229235958.5"));
    // The parsed value keeps the half second. Flooring t to a whole second (86400 per day) drops
    // it, so formatting must give back exactly the digits of the input. The date is a leap day,
    // which must parse.
    EXPECT_EQ(FtpDateTimeStamp(std::floor(t * 86400.0) / 86400.0), QStringLiteral("20240229235958"));
    // 2023 is not a leap year. An impossible date yields 0 and is not rolled over into March.
    EXPECT_DOUBLE_EQ(FtpParseTimeStamp(QStringLiteral("20230229000000")), 0); // no such day
    // Text too short for a full stamp also yields 0, the same result as an invalid date.
    EXPECT_DOUBLE_EQ(FtpParseTimeStamp(QStringLiteral("2024")), 0);
    // 31 December 1899 at noon encodes as 1.5: the day count is 1 and the half day is the time.
    // Day 0 is therefore 30 December 1899, and the time of day is the fraction of the value.
    EXPECT_DOUBLE_EQ(FtpEncodeDateTime(1899, 12, 31, 12, 0, 0), 1.5);
}

TEST(FtpModel, PropertySetters)
{
    // A freshly built client holds these defaults: Timeout 15, the port given as the service name
    // "ftp", Ready state, binary mode, and only ftpAcceptLF among the options.
    TFtpClient client;
    EXPECT_EQ(client.Timeout, 15);
    EXPECT_EQ(client.Port, QStringLiteral("ftp"));
    EXPECT_EQ(client.State(), ftpReady);
    EXPECT_TRUE(client.Binary());
    EXPECT_EQ(client.Options, TFtpOptions(ftpAcceptLF));

    // The system's code page (0) is this system's, UTF-8; 1252 can be asked
    // for, anything else means the system's.
    EXPECT_EQ(client.CodePage(), 0u);
    EXPECT_TRUE(client.Utf8());
    client.SetCodePage(1252);
    EXPECT_EQ(client.CodePage(), 1252u);
    EXPECT_FALSE(client.Utf8());
    // After 1252 was set, each call replaces the earlier page instead of combining with it. 65001,
    // the number of UTF-8, is stored as 0 and Utf8 becomes true again.
    client.SetCodePage(65001);
    EXPECT_EQ(client.CodePage(), 0u);
    EXPECT_TRUE(client.Utf8());
    client.SetCodePage(850);
    EXPECT_EQ(client.CodePage(), 0u);

    // Every share mode reads back unchanged after it is set.
    for (TFtpShareMode m : {ftpShareCompat, ftpShareExclusive, ftpShareDenyWrite, ftpShareDenyRead, ftpShareDenyNone}) {
        client.SetShareMode(m);
        EXPECT_EQ(client.ShareMode(), m);
    }

    // On a direct connection Passive can be switched off. Once the connection type is ftpSocks5,
    // SetPassive(false) has no effect and Passive stays true.
    client.SetPassive(false);
    EXPECT_FALSE(client.Passive());
    client.SetConnectionType(ftpSocks5);
    client.SetPassive(false);
    EXPECT_TRUE(client.Passive());

    // ClientRecorder collects what OnError reports. The out-of-range 70000 is rejected, the
    // earlier 5000 is kept, and exactly one error is reported instead of an exception being
    // thrown.
    ClientRecorder rec(client);
    client.SetDataPortRangeStart(5000);
    client.SetDataPortRangeStart(70000);
    EXPECT_EQ(client.DataPortRangeStart(), 5000u);
    ASSERT_EQ(rec.errors.size(), 1);
    EXPECT_EQ(rec.errors.first(), QStringLiteral("DataPortRangeStart must be in the range 0..65535"));
    // With OnError cleared, the same kind of range error throws FtpException. The plain client
    // also throws on any request for TLS, and on AuthAsync, leaving SslType at none.
    client.OnError = nullptr;
    EXPECT_THROW(client.SetDataPortRangeEnd(65536), FtpException);
    EXPECT_THROW(client.SetSslType(sslTypeAuthTls), FtpException);
    EXPECT_EQ(client.SslType(), sslTypeNone);
    EXPECT_THROW(client.AuthAsync(), FtpException);
}

TEST(FtpModel, SslClientSettings)
{
    // Unlike the plain client, the TLS client accepts SetSslType. Its protection level starts at
    // "C", accepts "P", and throws on "X" while keeping the previous value.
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
    // The refusal is reported through OnError before PwdAsync returns, so the error is already
    // recorded on the next line without waiting.
    client.PwdAsync();
    ASSERT_EQ(rec.errors.size(), 1);
    EXPECT_EQ(rec.errors.first(), QStringLiteral("FTP component not connected"));
    // QUIT while not connected ends with 0.
    ASSERT_TRUE(rec.Run([&] { client.QuitAsync(); }));
    // QUIT still completes as a request with error 0 and a reply of its own ("200 not connected"),
    // and the state is Ready again, so code that always ends with QUIT works while disconnected.
    EXPECT_EQ(rec.lastError, 0);
    EXPECT_EQ(rec.lastRequest, ftpQuitAsync);
    EXPECT_EQ(client.LastResponse(), QStringLiteral("200 not connected"));
    EXPECT_EQ(client.State(), ftpReady);
}

TEST(FtpModel, SocketErrorTexts)
{
    // The description is followed by the code as "(#n)". WSocketResolvePort accepts both service
    // names and numeric text, and returns -1 for a name it cannot resolve.
    EXPECT_EQ(WSocketErrorDesc(10061), QStringLiteral("Connection refused (#10061)"));
    EXPECT_EQ(WSocketErrorDesc(11001), QStringLiteral("Host not found (#11001)"));
    EXPECT_EQ(WSocketResolvePort(QStringLiteral("ftp")), 21);
    EXPECT_EQ(WSocketResolvePort(QStringLiteral("2121")), 2121);
    EXPECT_EQ(WSocketResolvePort(QStringLiteral("no-such-service")), -1);
}

namespace {

// Drains every complete line from the reader. It stops at the first TakeLine result that is not
// Line, and optionally hands that result back through last, so a test can tell NeedMore from
// Overlong.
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

// With AcceptLF a bare LF ends a line. Without it only CR LF does, so "230 b\n" stays buffered (6
// bytes). An unfinished "230 pa" also stays buffered (6 bytes). In "250 x\r\r\n" the extra CR
// before CR LF does not reach the line. Length() is the count of bytes still buffered.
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
    // A block of MaxStored bytes with no line end fills the reader completely: Space() is how much
    // Append may still take.
    const QByteArray block(FtpReplyReader::MaxStored, 'x');
    r.Append(block.constData(), r.Space());
    FtpReplyReader::Take last;
    // No line can be taken from a full buffer with no line end. The reader reports Overlong
    // instead of NeedMore, since waiting for more bytes could never help once Space() is 0.
    EXPECT_TRUE(takeAll(r, &last).isEmpty());
    EXPECT_EQ(last, FtpReplyReader::Take::Overlong);
    EXPECT_EQ(r.Space(), 0);

    FtpReplyReader fits;
    // MaxStored - 1 characters plus the LF is exactly MaxStored bytes. A line whose text and line
    // end fit in the store is still taken, and the reader then asks for more.
    const QByteArray almost = QByteArray(FtpReplyReader::MaxStored - 1, 'y') + '\n';
    fits.Append(almost.constData(), almost.size());
    EXPECT_EQ(takeAll(fits, &last).size(), 1);
    EXPECT_EQ(last, FtpReplyReader::Take::NeedMore);
}

// Classify takes one line at a time, keeps the multi-line state between calls, and sets code.
// After "230-" opens a reply, only a line starting with "230 " closes it. "123 ", other codes,
// indented lines and a bare "211-" are all intermediate. A line without a code outside any reply
// is intermediate too, and two one-line replies are each final.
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
        // Every case ends on its final line, so none may leave the reader inside a multi-line
        // reply.
        EXPECT_FALSE(r.InMultiLine());
    }
}

// UnreadFolderLine returns the reply line that says the listed folder could not be read, or an
// empty string. It matches only when no data bytes arrived, and only one of the two recognised
// forms as a whole line inside the 226 reply. The same words inside a path, after extra text, in
// another line or in the 150 reply do not count.
TEST(FtpListingReply, OnlyTheServersOwnRepliesWithoutDataSayAFolderWasNotRead)
{
    // The replies to a listing (CR LF after each line), the bytes its data
    // connection brought, and the line that says the folder was not read
    // (empty: a good listing).
    const QString vsftpd = QStringLiteral("226 Transfer done (but failed to open directory).");
    const QString pureFtpd = QStringLiteral("226-Sorry, we were unable to read [.]");
    const struct {
        const char* replies;
        qint64 bytes;
        QString unread;
    } cases[] = {
        {"150 Here comes the directory listing.\r\n226 Transfer done (but failed to open directory).\r\n", 0, vsftpd},
        {"150 Accepted data connection\r\n226-Sorry, we were unable to read [.]\r\n226 0 matches total\r\n", 0,
         pureFtpd},
        {"150 Accepted data connection\r\n226-Options: -a -l\r\n226-Sorry, we were unable to read [.]\r\n"
         "226 0 matches total\r\n",
         0, pureFtpd},
        // The same replies after a listing that brought data.
        {"150 Here comes the directory listing.\r\n226 Transfer done (but failed to open directory).\r\n", 312, {}},
        {"150 Accepted data connection\r\n226-Sorry, we were unable to read [.]\r\n226 0 matches total\r\n", 1, {}},
        // Replies that only hold the words: a folder named so, the server's
        // own welcome file, the text inside a longer line or another reply.
        {"150 Opening ASCII mode data connection\r\n226 Transfer complete for /d/failed to open directory\r\n", 0, {}},
        {"150 Opening ASCII mode data connection\r\n226-unable to read /etc/ftp/welcome.msg\r\n"
         "226 Transfer complete\r\n",
         0, {}},
        {"150 Opening ASCII mode data connection\r\n226-Warning: unable to read /etc/ftp/welcome.msg\r\n"
         "226 Transfer complete for /d/failed to open directory\r\n",
         0, {}},
        {"150 Here comes the directory listing.\r\n226 Transfer done (but failed to open directory). /d\r\n", 0, {}},
        {"150 Accepted data connection\r\n226 Transfer complete for /d/226-Sorry, we were unable to read [x]\r\n", 0,
         {}},
        {"150-Sorry, we were unable to read [.]\r\n150 Accepted data connection\r\n226 Transfer complete\r\n", 0, {}},
        {"150 Here comes the directory listing.\r\n226 Directory send OK.\r\n", 0, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UnreadFolderLine(QString::fromUtf8(c.replies), c.bytes), c.unread)
            << c.replies << " bytes " << c.bytes;
}

// For each hash method, HexResponse gives the 64-bit key as four groups of four hex digits, and
// SixWordResponse gives the same key as six dictionary words. The sequence is the count of extra
// hash rounds, and 0, 1 and 99 are checked for each pass phrase and seed.
TEST(FtpModel, OneTimePasswords)
{
    // The published test vectors of RFC 2289: pass phrase, seed and count give
    // the 64-bit key in hexadecimal and in the six-word form.
    const struct {
        otp::Method method;
        const char* passPhrase;
        const char* seed;
        int sequence;
        const char* hex;
        const char* words;
    } cases[] = {
        {otp::Method::Md4, "This is a test.", "TeSt", 0, "D185 4218 EBBB 0B51", "ROME MUG FRED SCAN LIVE LACE"},
        {otp::Method::Md4, "This is a test.", "TeSt", 1, "6347 3EF0 1CD0 B444", "CARD SAD MINI RYE COL KIN"},
        {otp::Method::Md4, "This is a test.", "TeSt", 99, "C5E6 1277 6E6C 237A", "NOTE OUT IBIS SINK NAVE MODE"},
        {otp::Method::Md4, "AbCdEfGhIjK", "alpha1", 0, "5007 6F47 EB1A DE4E", "AWAY SEN ROOK SALT LICE MAP"},
        {otp::Method::Md4, "AbCdEfGhIjK", "alpha1", 1, "65D2 0D19 49B5 F7AB", "CHEW GRIM WU HANG BUCK SAID"},
        {otp::Method::Md4, "AbCdEfGhIjK", "alpha1", 99, "D150 C82C CE6F 62D1", "ROIL FREE COG HUNK WAIT COCA"},
        {otp::Method::Md4, "OTP's are good", "correct", 0, "849C 79D4 F6F5 5388", "FOOL STEM DONE TOOL BECK NILE"},
        {otp::Method::Md4, "OTP's are good", "correct", 1, "8C09 92FB 2508 47B1", "GIST AMOS MOOT AIDS FOOD SEEM"},
        {otp::Method::Md4, "OTP's are good", "correct", 99, "3F3B F4B4 145F D74B", "TAG SLOW NOV MIN WOOL KENO"},
        {otp::Method::Md5, "This is a test.", "TeSt", 0, "9E87 6134 D904 99DD", "INCH SEA ANNE LONG AHEM TOUR"},
        {otp::Method::Md5, "This is a test.", "TeSt", 1, "7965 E054 36F5 029F", "EASE OIL FUM CURE AWRY AVIS"},
        {otp::Method::Md5, "This is a test.", "TeSt", 99, "50FE 1962 C496 5880", "BAIL TUFT BITS GANG CHEF THY"},
        {otp::Method::Md5, "AbCdEfGhIjK", "alpha1", 0, "8706 6DD9 644B F206", "FULL PEW DOWN ONCE MORT ARC"},
        {otp::Method::Md5, "AbCdEfGhIjK", "alpha1", 1, "7CD3 4C10 40AD D14B", "FACT HOOF AT FIST SITE KENT"},
        {otp::Method::Md5, "AbCdEfGhIjK", "alpha1", 99, "5AA3 7A81 F212 146C", "BODE HOP JAKE STOW JUT RAP"},
        {otp::Method::Md5, "OTP's are good", "correct", 0, "F205 7539 43DE 4CF9", "ULAN NEW ARMY FUSE SUIT EYED"},
        {otp::Method::Md5, "OTP's are good", "correct", 1, "DDCD AC95 6F23 4937", "SKIM CULT LOB SLAM POE HOWL"},
        {otp::Method::Md5, "OTP's are good", "correct", 99, "B203 E28F A525 BE47", "LONG IVY JULY AJAR BOND LEE"},
        {otp::Method::Sha1, "This is a test.", "TeSt", 0, "BB9E 6AE1 979D 8FF4", "MILT VARY MAST OK SEES WENT"},
        {otp::Method::Sha1, "This is a test.", "TeSt", 1, "63D9 3663 9734 385B", "CART OTTO HIVE ODE VAT NUT"},
        {otp::Method::Sha1, "This is a test.", "TeSt", 99, "87FE C776 8B73 CCF9", "GAFF WAIT SKID GIG SKY EYED"},
        {otp::Method::Sha1, "AbCdEfGhIjK", "alpha1", 0, "AD85 F658 EBE3 83C9", "LEST OR HEEL SCOT ROB SUIT"},
        {otp::Method::Sha1, "AbCdEfGhIjK", "alpha1", 1, "D07C E229 B5CF 119B", "RITE TAKE GELD COST TUNE RECK"},
        {otp::Method::Sha1, "AbCdEfGhIjK", "alpha1", 99, "27BC 7103 5AAF 3DC6", "MAY STAR TIN LYON VEDA STAN"},
        {otp::Method::Sha1, "OTP's are good", "correct", 0, "D51F 3E99 BF8E 6F0B", "RUST WELT KICK FELL TAIL FRAU"},
        {otp::Method::Sha1, "OTP's are good", "correct", 1, "82AE B52D 9437 74E4", "FLIT DOSE ALSO MEW DRUM DEFY"},
        {otp::Method::Sha1, "OTP's are good", "correct", 99, "4F29 6A74 FE15 67EC", "AURA ALOE HURL WING BERG WAIT"},
    };
    for (const auto& c : cases) {
        // The Challenge is built in its field order: method, sequence, then seed.
        const otp::Challenge ch{c.method, c.sequence, QString::fromLatin1(c.seed)};
        const QString phrase = QString::fromLatin1(c.passPhrase);
        SCOPED_TRACE(std::string(c.passPhrase) + " / " + c.seed + " / " + std::to_string(c.sequence));
        EXPECT_EQ(otp::HexResponse(ch, phrase), QString::fromLatin1(c.hex));
        EXPECT_EQ(otp::SixWordResponse(ch, phrase), QString::fromLatin1(c.words));
    }
    // A default-constructed challenge yields no six-word response at all.
    EXPECT_TRUE(otp::SixWordResponse(otp::Challenge{}, QStringLiteral("x")).isEmpty());

    // FindChallenge picks the method, the sequence and the seed out of the text of a 331 reply. A
    // reply without a challenge gives Method::None, which a login can take as a cue to send the
    // plain password.
    const otp::Challenge found = otp::FindChallenge(QStringLiteral("331 Response to otp-md5 499 ke1234 required"));
    EXPECT_EQ(found.method, otp::Method::Md5);
    EXPECT_EQ(found.sequence, 499);
    EXPECT_EQ(found.seed, QStringLiteral("ke1234"));
    EXPECT_EQ(otp::FindChallenge(QStringLiteral("331 Password required")).method, otp::Method::None);
}

// The dictionary has 571 + 1477 = 2048 = 2^11 entries, so each word carries 11 bits, and six words
// carry 66 bits: the 64 key bits and a 2-bit checksum.
TEST(FtpModel, OneTimePasswordDictionary)
{
    // The standard dictionary: 571 words of one to three letters, then 1477
    // four-letter words, each group sorted, no word twice, capitals only.
    const char* const* words = otp::Dictionary();
    QSet<QByteArray> seen;
    for (int i = 0; i < otp::DictionarySize; ++i) {
        const QByteArray w(words[i]);
        SCOPED_TRACE(std::to_string(i) + " " + w.toStdString());
        // Words have exactly four letters from index 571 on, and never below it.
        EXPECT_EQ(w.size() == 4, i >= 571);
        EXPECT_TRUE(w.size() >= 1 && w.size() <= 4);
        for (char ch : w)
            EXPECT_TRUE(ch >= 'A' && ch <= 'Z');
        // Index 571 is not compared with its predecessor: the sort order restarts there, as "YOU"
        // comes before "ABED".
        if (i > 0 && i != 571)
            EXPECT_LT(QByteArray(words[i - 1]), w);
        seen.insert(w);
    }
    // As many distinct words as entries means no word appears twice.
    EXPECT_EQ(seen.size(), otp::DictionarySize);
    EXPECT_STREQ(words[0], "A");
    EXPECT_STREQ(words[570], "YOU");
    EXPECT_STREQ(words[571], "ABED");
    EXPECT_STREQ(words[2047], "YOKE");

    // The checksum fills the last word's two lowest bits: the pairs of an
    // all-one key sum to 96 (checksum 0), the key 1 sums to 1.
    EXPECT_EQ(otp::SixWords(0), QStringLiteral("A A A A A A"));
    // For the all-ones key, the first five words are index 2047. The last word holds the key's
    // nine lowest bits, all ones, then the checksum 96 mod 4 = 0, which gives index 2044.
    EXPECT_EQ(otp::SixWords(~quint64(0)), QStringLiteral("YOKE YOKE YOKE YOKE YOKE YEAR"));
    // Key 1: the last word is (1 << 2) | checksum 1 = 5, index 5; the other five words are index
    // 0.
    EXPECT_EQ(otp::SixWords(1), QStringLiteral("A A A A A ADA"));
}

// A name listed only in a line that is not valid UTF-8 goes back to the
// server in the bytes it was listed in (Windows-1252) where a command
// addresses it; names a command makes, names listed in UTF-8 too and
// commands without a path go in UTF-8.
TEST(FtpClientModel, ListedLegacyNamesGoBackInTheirBytes)
{
    TFtpClient client;
    // The 0xDC byte is not valid UTF-8, so this listing line counts as legacy. The same name with
    // its UTF-8 bytes, or a plain ASCII name, does not.
    EXPECT_TRUE(client.IsLegacyLine(QByteArray("-rw-r--r-- 1 u g 4 Jan 1 2024 \xdc" "bersicht.html")));
    EXPECT_FALSE(client.IsLegacyLine(QByteArray("-rw-r--r-- 1 u g 4 Jan 1 2024 \xc3\x9c" "bersicht.html")));
    EXPECT_FALSE(client.IsLegacyLine(QByteArray("-rw-r--r-- 1 u g 4 Jan 1 2024 plain.html")));
    // The second argument says whether the name came from a legacy line. Café is noted both ways,
    // so it is also known as a UTF-8 name.
    client.NoteListedName(QStringLiteral("Übersicht.html"), true);
    client.NoteListedName(QStringLiteral("Café.html"), true);
    client.NoteListedName(QStringLiteral("Café.html"), false);
    client.NoteListedName(QStringLiteral("Ärger"), true);
    // EncodeCommand looks at every path component, folders included, and sends a name that was
    // listed only in legacy lines in Windows-1252. For commands that create a name (STOR, RNTO,
    // MKD), the last component stays UTF-8 while the folders before it are still encoded as
    // listed. A name counts only when it matches whole, and PASS carries no path, so both stay
    // UTF-8.
    const struct {
        const char* command;
        QByteArray wire;
    } cases[] = {
        {"DELE Übersicht.html", "DELE \xdc" "bersicht.html"},
        {"DELE /web/Übersicht.html", "DELE /web/\xdc" "bersicht.html"},
        {"RNFR Übersicht.html", "RNFR \xdc" "bersicht.html"},
        {"RETR Ärger/Übersicht.html", "RETR \xc4rger/\xdc" "bersicht.html"},
        {"SITE CHMOD 644 /Ärger/x.html", "SITE CHMOD 644 /\xc4rger/x.html"},
        {"CWD Ärger", "CWD \xc4rger"},
        // New names go in UTF-8; the folders on their way as listed.
        {"STOR Übersicht.html", "STOR \xc3\x9c" "bersicht.html"},
        {"STOR Ärger/Übersicht.html", "STOR \xc4rger/\xc3\x9c" "bersicht.html"},
        {"RNTO Übersicht.html", "RNTO \xc3\x9c" "bersicht.html"},
        {"MKD Ärger", "MKD \xc3\x84rger"},
        // Listed both ways: UTF-8, the form this program writes.
        {"DELE Café.html", "DELE Caf\xc3\xa9.html"},
        // Only the whole name counts, and only in commands with a path.
        {"DELE Alte Übersicht.html.bak", "DELE Alte \xc3\x9c" "bersicht.html.bak"},
        {"PASS Übersicht.html", "PASS \xc3\x9c" "bersicht.html"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(client.EncodeCommand(QString::fromUtf8(c.command)), c.wire) << c.command;
}
