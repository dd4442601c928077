// The connection test against the loopback servers: success, a wrong
// password and a closed port, each with its text in the log.

#include "ManagerFixture.h"

#include "LogReplies.h"
#include "TestServers.h"

#include "projects/LogFiles.h"
#include "ftpclient/KnownCertificates.h"
#include "projects/UiServices.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMenuBar>
#include <QStackedWidget>
#include <QRegularExpression>
#include <QTcpServer>

namespace {

// Scans the log lines in order and returns true at the first one containing part as a substring,
// so a phrase can sit anywhere inside a line; an empty log gives false.
bool logHas(const TAccountmanager& m, const QString& part)
{
    for (const QString& line : m.LogLines())
        if (line.contains(part))
            return true;
    return false;
}

// Joins the log with newlines into one std::string so that a failed expectation prints the whole
// run's log.
std::string logText(const TAccountmanager& m)
{
    return m.LogLines().join(QLatin1Char('\n')).toStdString();
}

// Binds a free loopback port and returns its number. The server closes it when it goes out of
// scope, so a connect to that port right after should find no listener. If listen fails,
// serverPort gives 0.
int closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort(); // closed again when the server goes
}

// Each test builds a single project named T through project() and then drives the connection test
// on the returned manager, editing fields between runs.
class ConnectionTest : public ManagerFixture {
protected:
    TAccountmanager& project(int type, int tls, const QString& port, const QString& password)
    {
        AddProjectEntry(*registry, QStringLiteral("T"));
        TAccountmanager& m = open(QStringLiteral("T"));
        m.edhost->setText(QStringLiteral("127.0.0.1"));
        m.userEdit->setText(user.value(QStringLiteral("FENNOXER_TEST_USER")));
        m.UserPassword->setText(password);
        m.cbDirekt->setCurrentIndex(type);
        m.cbSSL->setCurrentIndex(tls);
        m.PortEdit->setText(port);
        m.edTimeOut->setText(QStringLiteral("10"));
        return m;
    }
    // Taken from user, so it is empty when the test-user map lacks the key.
    QString password() const { return user.value(QStringLiteral("FENNOXER_TEST_PASSWORD")); }

    // Read once per fixture instance and shared by project(), password() and the SOCKS fields.
    QMap<QString, QString> user = TestUser();
};

} // namespace

TEST_F(ConnectionTest, FtpSucceedsAndReportsWrongPasswordAndClosedPort)
{
    const auto env = ReadServerEnv(QStringLiteral("vsftpd"));
    FENNOXER_REQUIRE_SERVER(env, "vsftpd");
    ScriptedAnswers answers({}, mres::OK);
    ScriptedDialogs dialogs;
    TAccountmanager& m = project(1, 0, env.value(QStringLiteral("FTP_PORT")), password());
    m.bVerbTestClick();
    // While a test's results show, the second header panel is up and the menu bar is disabled.
    EXPECT_EQ(m.panels->currentWidget(), m.acHeaderPanel2);
    EXPECT_FALSE(m.menuBar->isEnabled());
    EXPECT_TRUE(logHas(m, QStringLiteral("Verbindungs Typ : Direkt Passiv"))) << logText(m);
    EXPECT_TRUE(logHas(m, QStringLiteral("Prüfung erfolgreich"))) << logText(m);
    EXPECT_FALSE(logHas(m, QStringLiteral(" ") + password())) << "the password never shows in the log";
    // Returning to the first panel re-enables the menu and empties the log, so each later logHas
    // check sees only the next run's lines.
    m.BitBtn1Click();
    EXPECT_EQ(m.panels->currentWidget(), m.acHeaderPanel1);
    EXPECT_TRUE(m.menuBar->isEnabled());
    EXPECT_TRUE(m.LogLines().isEmpty());

    // Appending x makes the password wrong while keeping the same user, and index 0 is tried in
    // the same run.
    m.UserPassword->setText(password() + QStringLiteral("x"));
    m.cbDirekt->setCurrentIndex(0);
    m.bVerbTestClick();
    // This phrase also occurs inside the passive line, but the log was cleared at the previous
    // BitBtn1Click, so the match comes from this run.
    EXPECT_TRUE(logHas(m, QStringLiteral("Verbindungs Typ : Direkt"))) << logText(m);
    EXPECT_TRUE(logHas(m, QStringLiteral("Fehler 530"))) << logText(m);
    EXPECT_FALSE(logHas(m, QStringLiteral("Prüfung erfolgreich"))) << logText(m);
    m.BitBtn1Click();

    m.UserPassword->setText(password());
    // Same password as the successful run, so only the refused connection can cause the error.
    m.PortEdit->setText(QString::number(closedPort()));
    m.bVerbTestClick();
    EXPECT_TRUE(logHas(m, QStringLiteral("Fehler "))) << logText(m);
    EXPECT_TRUE(logHas(m, QStringLiteral("10061"))) << logText(m);
    m.BitBtn1Click();

    // An unknown server name gets the extra hint after the log line.
    m.edhost->setText(QStringLiteral("unbekannt.invalid"));
    // Counts the questions asked so far, so that exactly one new one from this run can be checked.
    const size_t asked = answers.asked().size();
    m.bVerbTestClick();
    EXPECT_TRUE(logHas(m, QStringLiteral("Fehler "))) << logText(m);
    // ASSERT rather than EXPECT, so back() is never compared when no new question was added.
    ASSERT_EQ(answers.asked().size(), asked + 1) << logText(m);
    EXPECT_EQ(answers.asked().back().message, ErrorCodeHint(11004));
}

TEST_F(ConnectionTest, MissingValuesStopTheTestBeforeConnecting)
{
    ScriptedAnswers answers({}, mres::OK);
    ScriptedDialogs dialogs;
    // Index 4 with no proxy fields filled. Validation rejects it and lists each missing field, so
    // port 21 and password x are never used.
    TAccountmanager& m = project(4, 0, QStringLiteral("21"), QStringLiteral("x"));
    m.bVerbTestClick();
    // Exactly one message, with the missing items separated by \r, and the first panel stays, so
    // no connection was started.
    ASSERT_EQ(answers.asked().size(), 1);
    EXPECT_EQ(answers.asked()[0].message,
              QStringLiteral("Verbindungstest nicht möglich wegen falscher oder fehlender Angaben!\r\r"
                             "Proxy/Socks Adresse fehlt\rSocks Username fehlt\r"));
    EXPECT_EQ(m.panels->currentWidget(), m.acHeaderPanel1);
}

TEST_F(ConnectionTest, SftpAsksForTheHostKeyBeforeThePasswordGoesOut)
{
    const auto env = ReadServerEnv(QStringLiteral("sshd"));
    FENNOXER_REQUIRE_SERVER(env, "sshd");
    // Refusing the unknown key ends the test before the login.
    ScriptedAnswers answers({mres::No}, mres::Yes);
    ScriptedDialogs dialogs;
    TAccountmanager& m = project(3, 0, env.value(QStringLiteral("SSH_PORT")), password());
    m.bVerbTestClick();
    EXPECT_TRUE(logHas(m, QStringLiteral("SSH Server Schlüssel gültig?"))) << logText(m);
    EXPECT_TRUE(logHas(m, QStringLiteral("SFTP Verbindungsfehler"))) << logText(m);
    EXPECT_FALSE(logHas(m, QStringLiteral("SSH - Prüfung erfolgreich"))) << logText(m);
    // The last question is an error kind, not a result.
    EXPECT_EQ(answers.asked().back().kind, mkError);
    m.BitBtn1Click();

    // Accepted: the listing follows, and the key is kept in the program's
    // store, where the runs find it.
    EXPECT_FALSE(QFile::exists(hostKeys.filePath()));
    // The scripted No was used up by the first run, so this host-key question gets the default
    // Yes.
    m.bVerbTestClick();
    EXPECT_TRUE(logHas(m, QStringLiteral("SSH - Verbindung aufbaut, Lese Stamm-Ordner..."))) << logText(m);
    EXPECT_TRUE(logHas(m, QStringLiteral("SSH - Prüfung erfolgreich"))) << logText(m);
    EXPECT_FALSE(logHas(m, QStringLiteral("SFTP Verbindungsfehler"))) << logText(m);
    EXPECT_TRUE(QFile::exists(hostKeys.filePath()));
    m.BitBtn1Click();
    // Known from now on: the next test asks nothing.
    const size_t asked = answers.asked().size();
    m.bVerbTestClick();
    EXPECT_TRUE(logHas(m, QStringLiteral("SSH - Prüfung erfolgreich"))) << logText(m);
    // An unchanged count shows the stored key was found and no question came up.
    EXPECT_EQ(answers.asked().size(), asked);
    m.BitBtn1Click();

    // The key is known by now, so the wrong password alone leads to the error dialog.
    m.UserPassword->setText(password() + QStringLiteral("x"));
    m.bVerbTestClick();
    EXPECT_TRUE(logHas(m, QStringLiteral("SFTP Verbindungsfehler"))) << logText(m);
    EXPECT_EQ(answers.asked().back().kind, mkError);
}

TEST_F(ConnectionTest, FtpsExplicitAndImplicitCheckTheCertificateBeforeThePassword)
{
    const auto env = ReadServerEnv(QStringLiteral("vsftpd"));
    FENNOXER_REQUIRE_SERVER(env, "vsftpd");
    ScriptedAnswers answers({}, mres::OK);
    ScriptedDialogs dialogs;
    // The port set here is replaced by each case in the loop.
    TAccountmanager& m = project(1, 1, env.value(QStringLiteral("FTPS_EXPLICIT_PORT")), password());
    struct Case {
        int tls;
        const char* portKey;
    };
    // Tries TLS index 1 on the explicit port, index 3 on the implicit port and index 1 again on
    // the forced port.
    for (const Case c : {Case{1, "FTPS_EXPLICIT_PORT"}, Case{3, "FTPS_IMPLICIT_PORT"}, Case{1, "FTPS_FORCED_PORT"}}) {
        SCOPED_TRACE(c.portKey);
        m.cbSSL->setCurrentIndex(c.tls);
        m.PortEdit->setText(env.value(QString::fromLatin1(c.portKey)));
        m.bVerbTestClick();
        const QStringList log = m.LogLines();
        // QStringList::indexOf with a regular expression needs the whole line to match, hence the
        // leading .* and the $ anchor. It gives -1 when no line matches.
        const qsizetype pass = log.indexOf(QRegularExpression(QStringLiteral(".*> Passwort$")));
        const qsizetype cert = log.indexOf(QRegularExpression(QStringLiteral(".*Received certificate.*")));
        // The log is copied first and the panel reset before any ASSERT, so a failed case that
        // returns early still leaves the log empty.
        m.BitBtn1Click();
        ASSERT_GE(cert, 0) << log.join(QLatin1Char('\n')).toStdString();
        // A log with no password line at all also passes. Only a password line before the
        // certificate line fails.
        EXPECT_TRUE(pass < 0 || cert < pass) << "the certificate is checked before the password goes out";
        EXPECT_TRUE(log.join(QLatin1Char('\n')).contains(QStringLiteral("Prüfung erfolgreich")))
            << log.join(QLatin1Char('\n')).toStdString();
    }
}

TEST_F(ConnectionTest, FtpsChangedCertificateIsAskedAboutAndRefused)
{
    const auto env = ReadServerEnv(QStringLiteral("vsftpd"));
    FENNOXER_REQUIRE_SERVER(env, "vsftpd");
    const QString port = env.value(QStringLiteral("FTPS_EXPLICIT_PORT"));
    KnownCertificates certificates; // no folder: kept in memory
    // A fingerprint unlike the server's, stored under the host and port key, so the certificate
    // counts as changed.
    certificates.store(KnownCertificates::itemName(QStringLiteral("127.0.0.1"), port), QStringLiteral("00:11:22"));
    // The first question, about the changed certificate, is answered No.
    ScriptedAnswers answers({mres::No}, mres::OK);
    ScriptedDialogs dialogs;
    TAccountmanager& m = project(1, 1, port, password());
    // The manager uses this in-memory store instead of its own for this run.
    m.certificates = &certificates;
    m.bVerbTestClick();
    const QString log = m.LogLines().join(QLatin1Char('\n'));
    ASSERT_FALSE(answers.asked().empty());
    EXPECT_TRUE(answers.asked()[0].message.contains(QStringLiteral("hat sich geändert"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("vom Anwender abgelehnt"))) << log.toStdString();
    // The log says what happened: the user refused; no reply code that the
    // server never sent, no failed handshake.
    EXPECT_TRUE(log.contains(QStringLiteral("Fehler Das Zertifikat des Servers wurde nicht angenommen")))
        << log.toStdString();
    // LinesNamingCode must find no line that gives 535.
    EXPECT_EQ(LinesNamingCode(log, u"535"), QStringList()) << log.toStdString();
    for (const char* never : {"handshake failed", "certificate refused"})
        EXPECT_FALSE(log.contains(QString::fromUtf8(never))) << never << "\n" << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("> Passwort"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("Prüfung erfolgreich"))) << log.toStdString();
    // Refusing leaves the stored fingerprint as it was.
    EXPECT_EQ(certificates.find(KnownCertificates::itemName(QStringLiteral("127.0.0.1"), port)),
              QStringLiteral("00:11:22"));
}

// An FTP test against an SSH server: the server names itself "SSH-2.0-..."
// and waits; the test ends at once and says to choose SFTP.
TEST_F(ConnectionTest, FtpOnAnSshServerIsToldToUseSftp)
{
    const auto env = ReadServerEnv(QStringLiteral("sshd"));
    FENNOXER_REQUIRE_SERVER(env, "sshd");
    ScriptedAnswers answers({}, mres::OK);
    ScriptedDialogs dialogs;
    TAccountmanager& m = project(1, 0, env.value(QStringLiteral("SSH_PORT")), password());
    // A time-out longer than the test may take: only the greeting ends it.
    m.edTimeOut->setText(QStringLiteral("600"));
    m.bVerbTestClick();
    const QString log = m.LogLines().join(QLatin1Char('\n'));
    EXPECT_TRUE(log.contains(QStringLiteral("< SSH-2.0-"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Fehler Der Server spricht SSH, nicht FTP. Für diesen Server im Projekt die "
                                            "Verbindungsart \"SFTP (SSH)\" wählen.")))
        << log.toStdString();
    // No line may give 426. The run must end on the greeting, not by a transfer abort.
    EXPECT_EQ(LinesNamingCode(log, u"426"), QStringList()) << log.toStdString();
    // USER is never sent, so the login never starts against the SSH server.
    for (const char* never : {"Operation aborted", "> USER"})
        EXPECT_FALSE(log.contains(QString::fromUtf8(never))) << never << "\n" << log.toStdString();
}

TEST_F(ConnectionTest, FtpThroughSocksTakesTheProxyFields)
{
    const auto env = ReadServerEnv(QStringLiteral("vsftpd"));
    const auto socks = ReadServerEnv(QStringLiteral("dante"));
    FENNOXER_REQUIRE_SERVER(env, "vsftpd");
    FENNOXER_REQUIRE_SERVER(socks, "dante");
    ScriptedAnswers answers({}, mres::OK);
    ScriptedDialogs dialogs;
    TAccountmanager& m = project(4, 0, env.value(QStringLiteral("FTP_PORT")), password());
    // The proxy host stays the same. Each case only changes the type and the proxy port.
    m.edProxy->setText(QStringLiteral("127.0.0.1"));
    struct Case {
        int type;
        const char* portKey;
        const char* line;
    };
    // Index 4 (SOCKS4) and index 7 (SOCKS5 without login) use the plain SOCKS port. Index 6
    // (SOCKS5) uses the port that needs a login. Clearing the log after each case keeps the
    // shorter SOCKS5 phrase from matching an earlier case's line.
    for (const Case c : {Case{4, "SOCKS_PORT", "Verbindungs Typ : SOCKS4"},
                         Case{7, "SOCKS_PORT", "Verbindungs Typ : SOCKS5 Ohne Anmeldung"},
                         Case{6, "SOCKS_AUTH_PORT", "Verbindungs Typ : SOCKS5"}}) {
        SCOPED_TRACE(c.line);
        m.cbDirekt->setCurrentIndex(c.type);
        m.edProxyPort->setText(socks.value(QString::fromLatin1(c.portKey)));
        // The proxy user and password are set for every case, also where the type logs no login.
        m.edProxyUN->setText(user.value(QStringLiteral("FENNOXER_TEST_USER")));
        m.edProxyPw->setText(password());
        m.bVerbTestClick();
        EXPECT_TRUE(logHas(m, QString::fromLatin1(c.line))) << logText(m);
        EXPECT_TRUE(logHas(m, QStringLiteral("Prüfung erfolgreich"))) << logText(m);
        m.BitBtn1Click();
    }
}
