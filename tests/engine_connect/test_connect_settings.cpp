// Connection set-up without a server: the settings check, the header, the
// client's settings per connection and TLS type, the transfer-mode menu.
#include "EngineFixture.h"

#include "projects/Folders.h"

#include <QTcpServer>

#include <gtest/gtest.h>

namespace {

using Settings = QMap<QString, QString>;

// Settings for a connect to the loopback address: "port" comes from ClosedPort() and "pw" holds
// the stored form from Stored(), so tests can check that the plain "Geheim-1" never reaches the
// protocol text.
Settings Base()
{
    return {{QStringLiteral("url"), QStringLiteral("127.0.0.1")},
            {QStringLiteral("user"), QStringLiteral("anwender")},
            {QStringLiteral("pw"), Stored(QStringLiteral("Geheim-1"))},
            {QStringLiteral("port"), ClosedPort()},
            {QStringLiteral("timeout"), QStringLiteral("5")}};
}

} // namespace

TEST(ConnectSettings, ServerNameCheck)
{
    // Each case pairs a server name with the exact text CheckServerName returns; an empty
    // complaint means the name is accepted. A rejected name is quoted from its first disallowed
    // character on, e.g. "ftp_host.de" gives "_host.de", and "a b_c" gives " b_c" with its leading
    // space.
    const struct {
        const char* name;
        const char* complaint;
    } cases[] = {
        {"ftp.example.de", ""},
        {"Müller-Server.ÄÖÜ.äöü", ""},
        {"", "Server Name fehlt\r\n"},
        {"ftp_host.de", "Unerlaubte Zeichen ab: _host.de im Server Namen\r\n"},
        {"host.de:21", "Unerlaubte Zeichen ab: :21 im Server Namen\r\n"},
        {"a b_c", "Unerlaubte Zeichen ab:  b_c im Server Namen\r\n"},
        // An IPv6 address, as the wizard stores it; in brackets it is none.
        {"::1", ""},
        {"2001:db8::1", ""},
        {"[::1]", "Unerlaubte Zeichen ab: [::1] im Server Namen\r\n"},
        {":::1:", "Unerlaubte Zeichen ab: :::1: im Server Namen\r\n"},
    };
    // The name is streamed into the failure message so a failing case shows which input it was.
    for (const auto& c : cases)
        EXPECT_EQ(Connection::CheckServerName(QString::fromUtf8(c.name)), QString::fromUtf8(c.complaint)) << c.name;
}

TEST(ConnectSettings, ComplaintsInOneBox)
{
    // The closing sentence is appended once, after all complaints have been joined.
    const QString closing = QStringLiteral("\n\nBitte überprüfen Sie die Einstellungen für den Account!");
    // Settings here are not based on Base(); the message is the box text without the closing, and
    // an empty message means the check passes. The server and user complaints end in "\r\n", the
    // proxy and SOCKS ones do not, so they run together. usever 6 with nothing set gives all five
    // complaints; usever 4 with a proxy lacks only the SOCKS user; usever 2 lacks only the proxy;
    // usever 7 with a proxy needs no SOCKS login and passes.
    const struct {
        Settings settings;
        QString message;
    } cases[] = {
        {{{QStringLiteral("usever"), QStringLiteral("6")}},
         QStringLiteral("Server Name fehlt\r\nUser Name fehlt\r\nProxy/Socks Adresse wurde nicht angegeben!"
                        "Socks Username wurde nicht angegeben!Socks Passwort wurde nicht angegeben!")},
        {{{QStringLiteral("url"), QStringLiteral("ftp.de")}, {QStringLiteral("user"), QStringLiteral("u")},
          {QStringLiteral("usever"), QStringLiteral("4")}, {QStringLiteral("proxy"), QStringLiteral("socks.de")}},
         QStringLiteral("Socks Username wurde nicht angegeben!")},
        {{{QStringLiteral("url"), QStringLiteral("ftp.de")}, {QStringLiteral("user"), QStringLiteral("u")},
          {QStringLiteral("usever"), QStringLiteral("2")}},
         QStringLiteral("Proxy/Socks Adresse wurde nicht angegeben!")},
        {{{QStringLiteral("url"), QStringLiteral("ftp.de")}, {QStringLiteral("user"), QStringLiteral("u")},
          {QStringLiteral("usever"), QStringLiteral("7")}, {QStringLiteral("proxy"), QStringLiteral("socks.de")}},
         QString()},
    };
    for (const auto& c : cases) {
        // Records every message box shown while it lives and answers each with OK.
        ScriptedAnswers answers({}, mres::OK);
        Engine e(c.settings);
        // None of these settings has "pw", so a passing check takes the password typed here; the
        // spaces around it show that it is trimmed.
        TypedPassword typed(QStringLiteral("  getippt  "));
        e.connection.SetQuestions(typed);
        const bool ok = e.connection.CheckAccountSettings();
        if (c.message.isEmpty()) {
            EXPECT_TRUE(ok);
            EXPECT_TRUE(answers.asked().empty());
            // The password typed in is trimmed.
            EXPECT_EQ(e.connection.MainClient()->Password, QStringLiteral("getippt"));
        } else {
            EXPECT_FALSE(ok);
            // All complaints of one check go into a single information box, not one box each.
            ASSERT_EQ(answers.asked().size(), 1u);
            EXPECT_EQ(answers.asked()[0].message, c.message + closing);
            EXPECT_EQ(answers.asked()[0].kind, mkInformation);
        }
    }
}

// Without "pw" the connect asks for the password; when the answer is withheld it stops before
// writing any protocol line, leaves ConnState at 0 and the connect action enabled.
TEST(ConnectSettings, MissingPasswordNotGivenEndsSilently)
{
    Settings s = Base();
    s.remove(QStringLiteral("pw"));
    Engine e(s);
    TypedPassword cancelled;
    e.connection.SetQuestions(cancelled);
    e.connection.ActionConnectToServerExecute();
    EXPECT_EQ(cancelled.asked, QStringList{QStringLiteral("Geben Sie bitte das Passwort für den Server ein.")});
    EXPECT_EQ(e.protocol.LineCount(), 0);
    EXPECT_EQ(e.connection.ConnState, 0);
    EXPECT_TRUE(e.services.ActionEnabled(QStringLiteral("ActionConnectToServer")));
}

// The header of an SFTP project without "port": port 22, the header in its
// order, the store folder; then the SSH connect is tried.
TEST(ConnectSettings, HeaderOfSftpProject)
{
    // The program folder appears in the header line "Fennoxer Ordner", so it is set before the
    // connect and reset afterwards so that later tests do not see it.
    SetProgramFolder(QStringLiteral("/opt/fennoxer/"));
    Settings s = Base();
    // Without "port", the header must show the SFTP default 22.
    s.remove(QStringLiteral("port"));
    s.insert(QStringLiteral("usever"), QStringLiteral("3"));
    s.insert(QStringLiteral("dir"), QStringLiteral("htdocs"));
    s.insert(QStringLiteral("BandLimit"), QStringLiteral("2"));
    // SSLType 1 is ignored for SFTP and BandLimit 2 is below the limit's threshold, yet the header
    // still prints "2 kb".
    s.insert(QStringLiteral("SSLType"), QStringLiteral("1"));
    Engine e(s);
    // The runs of spaces collapse to single spaces in the version line: "FTP Fennoxer 1.0".
    e.connection.WindowCaption = QStringLiteral("  FTP  Fennoxer   1.0  ");
    e.connection.KnownHostsFolder = QStringLiteral("/home/x/.config/keys");
    // Selects ASCII, which the header shows as "Transfermodus   : ASCII".
    e.connection.itb11Click();
    e.connection.ActionConnectToServerExecute();
    SetProgramFolder(QString());

    const QString root = e.project.LocalRoot();
    // The header lines in their order, closed by an empty line; "Testprojekt[2/5]" and the local
    // root come from the fixture's project.
    const QStringList expected = {
        QStringLiteral("Datum           : ") + QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")),
        QStringLiteral("Fennoxer Version: FTP Fennoxer 1.0"),
        QStringLiteral("Fennoxer Ordner : /opt/fennoxer/"),
        QStringLiteral("Laufzeit selbst : "),
        QStringLiteral("Winsock  Version: 6."),
        QStringLiteral("OS              : "),
        QStringLiteral("OS Laufzeit     : "),
        QStringLiteral("OS Speicher     : "),
        QStringLiteral("Projekt         : Testprojekt[2/5]"),
        QStringLiteral("Stammordner     : ") + root,
        QStringLiteral("Server Name     : 127.0.0.1"),
        QStringLiteral("Startverzeichnis: htdocs"),
        QStringLiteral("Port            : 22"),
        QStringLiteral("Timeout         : 5 Sekunden"),
        QStringLiteral("Transfermodus   : ASCII"),
        QStringLiteral("Verbindungs Typ : SSH/SFTP"),
        QStringLiteral("Zertifikate-Pfad: /home/x/.config/keys"),
        QStringLiteral("Band Limit      : 2 kb"),
        QString(),
    };
    const QStringList lines = e.Lines();
    ASSERT_GE(lines.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(lines[i].size() >= 13, true);
        const QString text = lines[i].mid(13);
        // Texts of the system (times, versions) are only checked by their start.
        if (expected[i].endsWith(QStringLiteral(": ")) || i == 4)
            EXPECT_TRUE(text.startsWith(expected[i])) << i << ": " << text.toStdString();
        else
            EXPECT_EQ(text, expected[i]) << i;
    }
    // usever 3 selects SFTP, so the SSH path is taken instead of the FTP client.
    EXPECT_TRUE(e.connection.IsSftp);
    // No TLS for SFTP, no limit below 3.
    EXPECT_EQ(e.connection.MainClient()->SslType(), sslTypeNone);
    EXPECT_FALSE(e.connection.MainClient()->Options & ftpBandWidthControl);
    EXPECT_TRUE(e.HasLine(QStringLiteral("SSH Verbindungsversuch mit Server 127.0.0.1")));
    EXPECT_FALSE(e.connection.SessionReady());
    EXPECT_EQ(e.connection.ConnState, 0);
}

// Per connection type: the header lines and the client's settings.
TEST(ConnectSettings, ConnectionTypes)
{
    // Each case lists the header lines that follow "Transfermodus   : Auto" up to the band-limit
    // line; "@" stands for the proxy port chosen per case. Only usever 0 (active) shows and sets a
    // data port range; usever 7 keeps SOCKS user and password empty although the settings give
    // them.
    const struct {
        int usever;
        QStringList lines;
        TFtpConnectionType type;
        bool passive;
        QString socksPort;
        QString socksUser;
    } cases[] = {
        {0, {QStringLiteral("Verbindungs Typ : Direkt"), QStringLiteral("Port Range      : 40000 - 40010")}, ftpDirect,
         false, {}, {}},
        {1, {QStringLiteral("Verbindungs Typ : Direkt Passiv")}, ftpDirect, true, {}, {}},
        {2,
         {QStringLiteral("Verbindungs Typ : Proxy"), QStringLiteral("Proxy           : 127.0.0.1"),
          QStringLiteral("Proxy Port      : @")},
         ftpProxy, true, {}, {}},
        {4, {QStringLiteral("Verbindungs Typ : SOCKS4")}, ftpSocks4, true, QStringLiteral("1080"), QStringLiteral("sockser")},
        {5, {QStringLiteral("Verbindungs Typ : SOCKS4A")}, ftpSocks4a, true, QStringLiteral("1080"), QStringLiteral("sockser")},
        {6, {QStringLiteral("Verbindungs Typ : SOCKS5")}, ftpSocks5, true, QStringLiteral("1080"), QStringLiteral("sockser")},
        {7, {QStringLiteral("Verbindungs Typ : SOCKS5 Ohne Anmeldung")}, ftpSocks5, true, QStringLiteral("1080"), QString()},
    };
    // SCOPED_TRACE names the usever of a failing case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.usever);
        Settings s = Base();
        s.insert(QStringLiteral("usever"), QString::number(c.usever));
        // Every case gets the same port range and proxy settings, so only usever decides what the
        // header and client show.
        s.insert(QStringLiteral("PortStart"), QStringLiteral("40000"));
        s.insert(QStringLiteral("PortEnd"), QStringLiteral("40010"));
        s.insert(QStringLiteral("proxy"), QStringLiteral("127.0.0.1"));
        s.insert(QStringLiteral("proxyUN"), QStringLiteral("sockser"));
        s.insert(QStringLiteral("proxyPw"), Stored(QStringLiteral("SocksGeheim")));
        const QString proxyPort = ClosedPort();
        s.insert(QStringLiteral("proxyPO"), proxyPort);
        Engine e(s);
        e.connection.ActionConnectToServerExecute();
        // Base() sets no transfer mode, so the header says "Auto"; its index anchors the lines
        // checked after it.
        const int first = e.IndexOf(QStringLiteral("Transfermodus   : Auto"));
        ASSERT_GE(first, 0);
        for (int i = 0; i < c.lines.size(); ++i) {
            EXPECT_EQ(e.Lines()[first + 1 + i].mid(13), QString(c.lines[i]).replace(QStringLiteral("@"), proxyPort));
        }
        // The band-limit line follows the type's lines directly; no "BandLimit" gives 0 kb.
        EXPECT_EQ(e.Lines()[first + 1 + c.lines.size()].mid(13), QStringLiteral("Band Limit      : 0 kb"));
        TSslFtpClient* client = e.connection.MainClient();
        EXPECT_EQ(client->ConnectionType(), c.type);
        EXPECT_EQ(client->Passive(), c.passive);
        EXPECT_EQ(client->DataPortRangeStart(), c.usever == 0 ? 40000u : 0u);
        // SOCKS fields are checked only for the SOCKS types, which have a port in the case.
        if (!c.socksPort.isEmpty()) {
            EXPECT_EQ(client->SocksServer, QStringLiteral("127.0.0.1"));
            EXPECT_EQ(client->SocksPort, proxyPort);
            EXPECT_EQ(client->SocksUserCode, c.socksUser);
            EXPECT_EQ(client->SocksPassword, c.socksUser.isEmpty() ? QString() : QStringLiteral("SocksGeheim"));
        }
        // Nobody listens: the connect ends with a clear line, and neither
        // password shows.
        EXPECT_FALSE(e.connection.SessionReady());
        EXPECT_EQ(e.connection.ConnState, 0);
        // The failed connect must leave at least one error line, and neither the account nor the
        // SOCKS password may appear anywhere in the text.
        EXPECT_GT(e.protocol.ErrorCount(), 0) << e.Text().toStdString();
        EXPECT_FALSE(e.Text().contains(QStringLiteral("Geheim-1")));
        EXPECT_FALSE(e.Text().contains(QStringLiteral("SocksGeheim")));
    }
}

TEST(ConnectSettings, TlsTypeAndBandLimit)
{
    // SSLType 0 to 3 map to none, AUTH TLS, AUTH SSL and implicit; 4 falls back to none. The limit
    // is BandLimit times 1024 from 3 on, e.g. 3 gives 3072 and 100 gives 102400, while 2 gives no
    // control.
    const struct {
        int usever;
        int sslType;
        int bandLimit;
        TFtpCliSslType expected;
        qint32 limit; // 0: no bandwidth control
    } cases[] = {
        {1, 0, 0, sslTypeNone, 0},
        {1, 1, 2, sslTypeAuthTls, 0},
        {1, 2, 3, sslTypeAuthSsl, 3072},
        {0, 3, 100, sslTypeImplicit, 102400},
        {1, 4, 0, sslTypeNone, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sslType);
        Settings s = Base();
        s.insert(QStringLiteral("usever"), QString::number(c.usever));
        s.insert(QStringLiteral("SSLType"), QString::number(c.sslType));
        s.insert(QStringLiteral("BandLimit"), QString::number(c.bandLimit));
        Engine e(s);
        RecordingProgress progress;
        progress.pressOn = QStringLiteral("Beenden"); // no countdown after the failed connect
        e.connection.ActionConnectToServerExecute();
        TSslFtpClient* client = e.connection.MainClient();
        // The bar shows the limit back in kb: 3072 / 1024 prints "Bandlimit: 3 kb"; without a
        // limit the format stays empty.
        EXPECT_EQ(progress.barFormat, c.limit > 0 ? QStringLiteral("Bandlimit: %1 kb").arg(c.limit / 1024) : QString());
        EXPECT_EQ(client->SslType(), c.expected);
        // A TLS context exists only when a TLS type is chosen, and then has depth 9 and the given
        // cipher list.
        EXPECT_EQ(e.connection.SslContext1() != nullptr, c.expected != sslTypeNone);
        if (e.connection.SslContext1()) {
            EXPECT_EQ(e.connection.SslContext1()->VerifyDepth, 9);
            EXPECT_EQ(e.connection.SslContext1()->CipherList, QStringLiteral("ALL:!ADH:RC4+RSA:+SSLv2:@STRENGTH"));
        }
        EXPECT_EQ(bool(client->Options & ftpBandWidthControl), c.limit > 0);
        EXPECT_TRUE(client->Options & ftpAcceptLF);
        EXPECT_TRUE(client->Options & ftpWaitUsingSleep);
        if (c.limit > 0) {
            EXPECT_EQ(client->BandWidthLimit, c.limit);
        }
        // 5 is the "timeout" from Base(), overriding the client's default of 15.
        EXPECT_EQ(client->Timeout, 5);
        EXPECT_EQ(client->ListCommand, QStringLiteral("LIST"));
    }
}

// The three items act as a group: clicking one unchecks the others, and with none checked the mode
// text is "Auto".
TEST(ConnectSettings, TransferModeMenu)
{
    Engine e({});
    Connection& c = e.connection;
    EXPECT_EQ(c.TransferModeText(), QStringLiteral("Auto"));
    c.itb12Click();
    EXPECT_EQ(c.TransferModeText(), QStringLiteral("Binär"));
    EXPECT_FALSE(c.itb13Checked);
    c.itb11Click();
    EXPECT_EQ(c.TransferModeText(), QStringLiteral("ASCII"));
    EXPECT_FALSE(c.itb12Checked);
    // Clicking the checked item leaves none checked: automatic mode.
    c.itb11Click();
    EXPECT_FALSE(c.itb11Checked || c.itb12Checked || c.itb13Checked);
    EXPECT_EQ(c.TransferModeText(), QStringLiteral("Auto"));
}

// Empty settings show the client as the connection creates it: default timeout 15, port "21",
// binary, passive, no TLS, with all four handlers set.
TEST(ConnectSettings, CreatedClient)
{
    Engine e({});
    TSslFtpClient* client = e.connection.MainClient();
    EXPECT_EQ(client->objectName(), QStringLiteral("MainClient"));
    EXPECT_EQ(client->Timeout, 15);
    EXPECT_EQ(client->Port, QStringLiteral("21"));
    EXPECT_TRUE(client->Binary());
    EXPECT_TRUE(client->Passive());
    EXPECT_EQ(client->ShareMode(), ftpShareDenyWrite);
    EXPECT_EQ(client->ProtLevel(), QStringLiteral("C"));
    EXPECT_EQ(client->SslType(), sslTypeNone);
    EXPECT_TRUE(client->OnRequestDone && client->OnDisplay && client->OnCommand && client->OnSslVerifyPeer);
}
