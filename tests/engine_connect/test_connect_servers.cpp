// Connecting a project to the loopback servers: vsftpd passive and active,
// through dante (SOCKS 5 with user name and password), explicit and
// implicit FTPS as far as the client offers TLS, and the failures: wrong
// password, closed port, a server that never answers, login replies that
// vsftpd does not give (scripted server).
#include "EngineFixture.h"
#include "Waits.h"

#include "../ftpclient/FtpTestTools.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace {

using Settings = QMap<QString, QString>;

Settings ServerProject(const Servers& s, int usever, const QString& port)
{
    return {{QStringLiteral("url"), s.host},
            {QStringLiteral("user"), s.user},
            {QStringLiteral("pw"), Stored(s.password)},
            {QStringLiteral("port"), port},
            {QStringLiteral("usever"), QString::number(usever)},
            {QStringLiteral("timeout"), QStringLiteral("10")}};
}

// Switches the debug trace on (its lines land in the protocol too).
void TraceOn(Engine& e)
{
    ScriptedAnswers yes({mres::Yes}, mres::Yes);
    ASSERT_TRUE(e.protocol.iLogDebuggerClick());
}

// The lines after the header, without time stamps, in order.
QStringList Body(const Engine& e)
{
    QStringList out;
    const int start = e.IndexOf(QStringLiteral("Band Limit      : ")) + 2;
    for (int i = start; i < e.Lines().size(); ++i)
        out << e.Lines()[i].mid(13);
    return out;
}

// Every expected line appears, in this order (other lines may come between).
void ExpectInOrder(const QStringList& body, const QStringList& expected)
{
    int at = 0;
    for (const QString& want : expected) {
        int found = -1;
        for (int i = at; i < body.size(); ++i)
            if (body[i].startsWith(want)) {
                found = i;
                break;
            }
        EXPECT_GE(found, 0) << "missing in order: " << want.toStdString() << "\n"
                            << body.join(QLatin1Char('\n')).toStdString();
        if (found >= 0)
            at = found + 1;
    }
}

void ExpectNoPassword(const Engine& e, const QString& password)
{
    EXPECT_FALSE(e.Text().contains(password)) << "password in the protocol";
}

// A folder of the test user's home as the project's start folder.
struct ServerFolder {
    explicit ServerFolder(const Servers& s)
        : name(QStringLiteral("i9_%1_start").arg(QCoreApplication::applicationPid())), path(s.home + QLatin1Char('/') + name)
    {
        QDir().mkpath(path);
    }
    ~ServerFolder() { QDir(path).removeRecursively(); }
    QString name;
    QString path;
};

} // namespace

TEST(ConnectServers, PassiveAndActiveReachTheServerFolder)
{
    REQUIRE_SERVERS(s);
    ServerFolder folder(s);
    const struct {
        int usever;
        const char* typeLine;
        bool passive;
    } cases[] = {
        {1, "Verbindungs Typ : Direkt Passiv", true},
        {0, "Verbindungs Typ : Direkt", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.usever);
        Settings settings = ServerProject(s, c.usever, s.port);
        settings.insert(QStringLiteral("dir"), folder.name);
        Engine e(settings);
        TraceOn(e);
        e.connection.ActionConnectToServerExecute();
        ASSERT_TRUE(e.connection.SessionReady()) << e.Text().toStdString();
        EXPECT_EQ(e.connection.ConnState & connstate::Connecting, 0);
        EXPECT_TRUE(e.connection.SessionActive);
        EXPECT_EQ(e.connection.ServerCurrentDir, folder.path);
        EXPECT_EQ(e.connection.ServerRoot, folder.path + QLatin1Char('/'));
        EXPECT_EQ(e.protocol.ErrorCount(), 0) << e.Text().toStdString();
        EXPECT_TRUE(e.HasLine(QString::fromUtf8(c.typeLine)));

        auto f = [&e](const QString& message) { return e.protocol.FormatLine(message).mid(13); };
        ExpectInOrder(Body(e), {
            f(QStringLiteral("|Winsock  Domain Name System (DNS lookup) für ") + s.host),
            f(QStringLiteral("+ IP : ") + s.host + QStringLiteral(" (") + s.host + QLatin1Char(')')),
            f(QStringLiteral("+ Warte auf Antwort vom Server, Zeitlimit: 10 Sekunden")),
            f(QStringLiteral("< 220")),
            f(QStringLiteral("+ Mit Server ") + s.host + QStringLiteral(" verbunden")),
            f(QStringLiteral("> USER ") + s.user),
            f(QStringLiteral("< 331")),
            f(QStringLiteral("> Passwort")),
            f(QStringLiteral("< 230")),
            f(QStringLiteral("> TYPE A")),
            f(QStringLiteral("< 200")),
            f(QStringLiteral("> FEAT")),
            f(QStringLiteral("< 211")),
            f(QStringLiteral("> CWD ") + folder.name),
            f(QStringLiteral("< 250")),
            f(QStringLiteral("> PWD")),
            f(QStringLiteral("< 257 \"") + folder.path + QLatin1Char('"')),
        });
        // This vsftpd lists no UTF8: no OPTS, but names go in UTF-8, this
        // system's code page, all the same.
        EXPECT_FALSE(e.HasLine(QStringLiteral("OPTS UTF8")));
        EXPECT_TRUE(e.connection.MainClient()->Utf8());
        EXPECT_FALSE(e.HasLine(QStringLiteral("PBSZ")));

        // The session is set for data connections of the project's kind.
        EXPECT_EQ(e.connection.MainClient()->Passive(), c.passive);

        ExpectNoPassword(e, s.password);
        e.connection.ActionDisConnectExecute();
        ASSERT_TRUE(WaitUntil([&] { return e.connection.ConnState == 0 && !e.connection.SessionActive; }));
        EXPECT_TRUE(e.connection.ServerCurrentDir.isEmpty());
    }
}

TEST(ConnectServers, SecondConnectReusesTheSession)
{
    REQUIRE_SERVERS(s);
    Engine e(ServerProject(s, 1, s.port));
    e.connection.ActionConnectToServerExecute();
    ASSERT_TRUE(e.connection.SessionReady()) << e.Text().toStdString();
    // Lines without a time stamp are trimmed; the header is not written again.
    e.protocol.WriteProtokoll(QStringLiteral("ohne Zeitstempel"));
    e.connection.MainClient()->Timeout = 99;
    const int lines = e.protocol.LineCount();
    e.connection.ActionConnectToServerExecute();
    EXPECT_TRUE(e.connection.SessionReady());
    EXPECT_EQ(e.protocol.LineCount(), lines - 1);
    EXPECT_EQ(e.connection.MainClient()->Timeout, 99);
    EXPECT_EQ(e.protocol.ErrorCount(), 0);
    e.connection.ClientAbortAsync();
}

TEST(ConnectServers, ThroughSocks5WithLogin)
{
    REQUIRE_SERVERS(s);
    if (s.socksAuthPort.isEmpty())
        GTEST_SKIP() << "dante of the loopback kit is not running (fixture socks_server)";
    Settings settings = ServerProject(s, 6, s.port);
    settings.insert(QStringLiteral("proxy"), s.socksHost);
    settings.insert(QStringLiteral("proxyPO"), s.socksAuthPort);
    settings.insert(QStringLiteral("proxyUN"), s.user);
    settings.insert(QStringLiteral("proxyPw"), Stored(s.password));
    Engine e(settings);
    TraceOn(e);
    e.connection.ActionConnectToServerExecute();
    ASSERT_TRUE(e.connection.SessionReady()) << e.Text().toStdString();
    EXPECT_TRUE(e.HasLine(QStringLiteral("Verbindungs Typ : SOCKS5")));
    EXPECT_EQ(e.connection.ServerRoot, s.home + QLatin1Char('/'));
    EXPECT_EQ(e.protocol.ErrorCount(), 0) << e.Text().toStdString();
    ExpectNoPassword(e, s.password);
    e.connection.ClientAbortAsync();
}

// Each failure ends the connect within the time-out with a clear error line,
// and no password reaches the protocol or the trace.
TEST(ConnectServers, FailuresEndTheConnect)
{
    REQUIRE_SERVERS(s);
    QTcpServer silent; // accepts and never says a word
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    QList<QTcpSocket*> held;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* c = silent.nextPendingConnection())
            held << c;
    });
    ServerFolder folder(s);

    const QString wrong = QStringLiteral("Falsch-%1").arg(QCoreApplication::applicationPid());
    const struct {
        const char* name;
        QString port;
        QString password;
        QString dir;
        int timeout;
        QString line;
    } cases[] = {
        // vsftpd's PAM login holds back the refusal of a wrong password for some seconds.
        {"wrong password", s.port, wrong, {}, 15, QStringLiteral("! Server erkennt die Kombination \"Username Passwort\" nicht an 530 ")},
        // The client's own reason, without the reply code it records for
        // its callers: no server sent one.
        {"closed port", ClosedPort(), s.password, {}, 3,
         QStringLiteral("! Die Verbindung wurde abgewiesen (Connect error - Connection refused (#10061))")},
        {"silent server", QString::number(silent.serverPort()), s.password, {}, 3,
         QStringLiteral("! Zeitüberschreitung: keine Antwort vom Server 127.0.0.1 innerhalb von 3 Sekunden")},
        // A run that needs the project's folder names it with the reply.
        {"missing start folder", s.port, s.password, folder.name + QStringLiteral("/fehlt"), 3,
         QStringLiteral("! Der Ordner \"") + folder.name
             + QStringLiteral("/fehlt\" auf dem Server kann nicht geöffnet werden: 550 ")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Settings settings = ServerProject(s, 1, c.port);
        settings.insert(QStringLiteral("pw"), Stored(c.password));
        settings.insert(QStringLiteral("timeout"), QString::number(c.timeout));
        if (!c.dir.isEmpty())
            settings.insert(QStringLiteral("dir"), c.dir);
        Engine e(settings);
        TraceOn(e);
        QElapsedTimer clock;
        clock.start();
        e.connection.ActionConnectToServerExecute();
        EXPECT_LT(clock.elapsed(), c.timeout * 1000 + 2000);
        EXPECT_FALSE(e.connection.SessionReady());
        EXPECT_EQ(e.connection.ConnState & (connstate::Connecting | connstate::Ready), 0);
        EXPECT_GE(e.protocol.ErrorCount(), 1) << e.Text().toStdString();
        const QString want = e.protocol.FormatLine(c.line).mid(13);
        bool found = false;
        for (const QString& l : e.Lines())
            found = found || l.mid(13).startsWith(want);
        EXPECT_TRUE(found) << want.toStdString() << "\n" << e.Text().toStdString();
        ExpectNoPassword(e, c.password);
        EXPECT_TRUE(e.services.ActionEnabled(QStringLiteral("ActionConnectToServer")));
        e.connection.ClientAbortAsync();
    }
    qDeleteAll(held);
}

// FTPS: explicit ("AUTH TLS", "AUTH SSL") and implicit TLS log in; the
// certificate is shown before the password goes out (over TLS), and PBSZ
// and PROT P follow.
TEST(ConnectServers, FtpsLogsInOverTls)
{
    REQUIRE_SERVERS(s);
    const struct {
        int sslType;
        QString port;
        bool plainData = false;
    } cases[] = {
        {1, s.explicitPort},
        {2, s.explicitPort},
        {3, s.implicitPort},
        {1, s.explicitPort, true}, // "PlainData": TLS login, neither PBSZ nor PROT
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sslType);
        if (c.port.isEmpty())
            GTEST_SKIP() << "no FTPS instance in the loopback kit";
        Settings settings = ServerProject(s, 1, c.port);
        settings.insert(QStringLiteral("SSLType"), QString::number(c.sslType));
        settings.insert(QStringLiteral("timeout"), QStringLiteral("10"));
        if (c.plainData)
            settings.insert(QStringLiteral("PlainData"), QStringLiteral("true"));
        Engine e(settings);
        TraceOn(e);
        e.connection.ActionConnectToServerExecute();
        EXPECT_TRUE(e.connection.SessionReady()) << e.Text().toStdString();
        EXPECT_TRUE(e.connection.MainClient()->ControlTls());
        if (c.plainData) {
            EXPECT_FALSE(e.Text().contains(QStringLiteral("> PBSZ"))) << e.Text().toStdString();
            EXPECT_FALSE(e.Text().contains(QStringLiteral("> PROT"))) << e.Text().toStdString();
            e.connection.ClientAbortAsync();
            continue;
        }
        EXPECT_TRUE(e.connection.MainClient()->DataTls());
        const QString text = e.Text();
        const qsizetype certificate = text.indexOf(QStringLiteral("Received certificate. Issuer = "));
        const qsizetype password = text.indexOf(QStringLiteral("Passwort"));
        EXPECT_GE(certificate, 0) << text.toStdString();
        EXPECT_LT(certificate, password) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("PROT P"))) << text.toStdString();
        ExpectNoPassword(e, s.password);
        e.connection.ClientAbortAsync();
    }
}

// Login replies that vsftpd does not give.
TEST(ConnectScripted, LoginReplies)
{
    const struct {
        const char* name;
        QMap<QByteArray, QList<QByteArray>> replies;
        bool ready;
        QList<QByteArray> sent;    // commands that must arrive, in order
        QList<QByteArray> notSent; // commands that must not arrive
        const char* dir = "";      // the project's start folder
        const char* root = nullptr; // the server root the login finds
        unsigned codePage = 0;      // the session's code page after the login (0: the system's, UTF-8)
    } cases[] = {
        {"230 to USER means logged in",
         {{"USER", {"230 Willkommen\r\n"}}, {"TYPE", {"200 ok\r\n"}}, {"PWD", {"257 \"/web\"\r\n"}},
          {"FEAT", {"211 end\r\n"}}},
         true, {"USER anwender", "TYPE A", "FEAT", "PWD"}, {"PASS"}},
        {"202 to PASS fails the login",
         {{"USER", {"331 Passwort\r\n"}}, {"PASS", {"202 nicht nötig\r\n"}}},
         false, {"USER anwender", "PASS Geheim-1"}, {"TYPE"}},
        {"332 asks for an account the client does not have",
         {{"USER", {"331 Passwort\r\n"}}, {"PASS", {"332 Konto\r\n"}}},
         false, {"USER anwender", "PASS Geheim-1"}, {"TYPE", "ACCT"}},
        {"500 to USER",
         {{"USER", {"500 Nein\r\n"}}},
         false, {"USER anwender"}, {"PASS"}},
        {"refused TYPE and FEAT do not stop the login",
         {{"USER", {"331 Passwort\r\n"}}, {"PASS", {"230 ok\r\n"}}, {"TYPE", {"504 no\r\n"}},
          {"PWD", {"257 \"/\"\r\n"}}, {"FEAT", {"500 no\r\n"}}},
         true, {"USER anwender", "PASS Geheim-1", "TYPE A", "FEAT", "PWD"}, {"PBSZ", "OPTS"}},
        {"start folder loses its trailing separator",
         {{"USER", {"331 Passwort\r\n"}}, {"PASS", {"230 ok\r\n"}}, {"TYPE", {"200 ok\r\n"}},
          {"CWD", {"250 ok\r\n"}}, {"PWD", {"257 \"/web\"\r\n"}}, {"FEAT", {"211 end\r\n"}}},
         true, {"TYPE A", "FEAT", "CWD /web", "PWD"}, {"CWD /web/"}, "/web/"},
        // FEAT comes before the start folder: where it lists UTF8 the folder
        // goes after OPTS UTF8 ON (also when the OPTS is refused). The folder
        // goes in UTF-8 everywhere; a PWD reply that is not valid UTF-8 is
        // read as Windows-1252.
        {"FEAT lists UTF8: OPTS UTF8 ON, then the folder in UTF-8",
         {{"USER", {"331 Passwort\r\n"}}, {"PASS", {"230 ok\r\n"}}, {"TYPE", {"200 ok\r\n"}},
          {"FEAT", {"211-Features:\r\n SIZE\r\n UTF8\r\n211 end\r\n"}}, {"OPTS", {"200 UTF8 set to on\r\n"}},
          {"CWD", {"250 ok\r\n"}}, {"PWD", {"257 \"/caf\xc3\xa9 \xe2\x82\xac\"\r\n"}}},
         true, {"TYPE A", "FEAT", "OPTS UTF8 ON", "CWD /caf\xc3\xa9 \xe2\x82\xac", "PWD"}, {}, "/café €",
         "/café €/", 0},
        {"FEAT lists UTF8, OPTS refused: UTF-8 all the same",
         {{"USER", {"331 Passwort\r\n"}}, {"PASS", {"230 ok\r\n"}}, {"TYPE", {"200 ok\r\n"}},
          {"FEAT", {"211-Features:\r\n UTF8\r\n211 end\r\n"}}, {"OPTS", {"502 no\r\n"}},
          {"CWD", {"250 ok\r\n"}}, {"PWD", {"257 \"/caf\xc3\xa9\"\r\n"}}},
         true, {"FEAT", "OPTS UTF8 ON", "CWD /caf\xc3\xa9", "PWD"}, {}, "/café", "/café/", 0},
        {"no UTF8 in FEAT: the folder in UTF-8, a reply in Windows-1252 still read",
         {{"USER", {"331 Passwort\r\n"}}, {"PASS", {"230 ok\r\n"}}, {"TYPE", {"200 ok\r\n"}},
          {"FEAT", {"211-Features:\r\n SIZE\r\n211 end\r\n"}}, {"CWD", {"250 ok\r\n"}},
          {"PWD", {"257 \"/caf\xe9 \x80\"\r\n"}}},
         true, {"FEAT", "CWD /caf\xc3\xa9 \xe2\x82\xac", "PWD"}, {"OPTS"}, "/café €", "/café €/", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server;
        server.replies = c.replies;
        Engine e({{QStringLiteral("url"), QStringLiteral("127.0.0.1")},
                  {QStringLiteral("user"), QStringLiteral("anwender")},
                  {QStringLiteral("pw"), Stored(QStringLiteral("Geheim-1"))},
                  {QStringLiteral("port"), server.portText()},
                  {QStringLiteral("timeout"), QStringLiteral("3")},
                  {QStringLiteral("dir"), QString::fromUtf8(c.dir)}});
        QElapsedTimer clock;
        clock.start();
        e.connection.ActionConnectToServerExecute();
        EXPECT_LT(clock.elapsed(), 3000 + 2000);
        EXPECT_EQ(e.connection.SessionReady(), c.ready) << e.Text().toStdString();
        if (!c.ready) {
            EXPECT_GE(e.protocol.ErrorCount(), 1) << e.Text().toStdString();
            EXPECT_EQ(e.connection.ConnState & connstate::Connecting, 0);
        } else {
            EXPECT_EQ(e.connection.ServerRoot.endsWith(QLatin1Char('/')), true);
            if (c.root)
                EXPECT_EQ(e.connection.ServerRoot, QString::fromUtf8(c.root));
            EXPECT_TRUE(e.connection.MainClient()->Utf8());
            EXPECT_EQ(e.connection.MainClient()->CodePage(), c.codePage);
        }
        int at = 0;
        for (const QByteArray& want : c.sent) {
            bool found = false;
            for (; at < server.received.size() && !found; ++at)
                found = server.received[at] == want;
            EXPECT_TRUE(found) << want.toStdString();
        }
        for (const QByteArray& never : c.notSent)
            EXPECT_FALSE(server.hasReceived(never)) << never.toStdString();
        ExpectNoPassword(e, QStringLiteral("Geheim-1"));
        e.connection.ClientAbortAsync();
    }
}

// A project folder the server will not enter: runs that need it fail with
// a line naming it, on its own row; the client's connect stays in the
// server's start folder; an upload run that cannot make it names the folder
// and the server's reply. Nothing is made on the way but by the upload run.
TEST(ConnectScripted, MissingProjectFolder)
{
    const struct {
        const char* name;
        Connection::MissingFolder mode;
        bool ready;
        const char* line;     // a protocol line that must be written (with its category's label)
        bool mkd;             // MKD must be sent
    } cases[] = {
        {"fail", Connection::MissingFolder::Fail, false,
         "! Fehler  Der Ordner \"/web/neu\" auf dem Server kann nicht geöffnet werden: 550 Failed to change directory.",
         false},
        {"stay in the start folder", Connection::MissingFolder::StayInStartFolder, true,
         "Status  Der Ordner \"/web/neu\" des Projekts fehlt auf dem Server (550 Failed to change directory.); geöffnet ist "
         "der Startordner /home/anwender",
         false},
        {"create, refused", Connection::MissingFolder::Create, false,
         "! Fehler  Der Ordner \"/web/neu\" konnte auf dem Server nicht erstellt werden: 550 Create directory "
         "operation failed.",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server;
        server.replies = {{"USER", {"331 Passwort\r\n"}},
                          {"PASS", {"230 ok\r\n"}},
                          {"TYPE", {"200 ok\r\n"}},
                          {"FEAT", {"211 end\r\n"}},
                          {"CWD", {"550 Failed to change directory.\r\n"}},
                          {"MKD", {"550 Create directory operation failed.\r\n"}},
                          {"PWD", {"257 \"/home/anwender\"\r\n"}}};
        Engine e({{QStringLiteral("url"), QStringLiteral("127.0.0.1")},
                  {QStringLiteral("user"), QStringLiteral("anwender")},
                  {QStringLiteral("pw"), Stored(QStringLiteral("Geheim-1"))},
                  {QStringLiteral("port"), server.portText()},
                  {QStringLiteral("timeout"), QStringLiteral("3")},
                  {QStringLiteral("dir"), QStringLiteral("/web/neu/")}});
        e.connection.OnMissingFolder = c.mode;
        e.connection.ActionConnectToServerExecute();
        EXPECT_EQ(e.connection.SessionReady(), c.ready) << e.Text().toStdString();
        EXPECT_TRUE(e.HasLine(QString::fromUtf8(c.line))) << e.Text().toStdString();
        EXPECT_EQ(server.hasReceived("MKD"), c.mkd);
        if (c.mkd) {
            EXPECT_TRUE(server.hasReceived("MKD /web"));
            EXPECT_TRUE(server.hasReceived("MKD /web/neu"));
            EXPECT_FALSE(server.hasReceived("SITE CHMOD"));
        }
        EXPECT_EQ(e.connection.ProjectFolderMissing, c.mode == Connection::MissingFolder::StayInStartFolder);
        if (c.ready) {
            EXPECT_EQ(e.connection.ServerCurrentDir, QStringLiteral("/home/anwender"));
        } else {
            EXPECT_GE(e.protocol.ErrorCount(), 1);
        }
        e.connection.ClientAbortAsync();
    }
}
