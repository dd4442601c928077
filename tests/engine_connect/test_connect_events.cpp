// The handlers of the client's events called directly, the progress window
// during a connect, and the certificate check with its fingerprint store.
#include "EngineFixture.h"
#include "Waits.h"

#include "ftpclient/KnownCertificates.h"
#include "transfer/EstTimer.h"

#include "../ftpclient/FtpTestTools.h"

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace {

using Settings = QMap<QString, QString>;

// Makes a self-signed certificate, or one signed by a CA of its own.
struct Certs {
    // Temporary folder that holds every key, request and certificate. Make and Get find files in
    // it by name, so a CA must be made before a leaf names it in caName.
    TestDir dir;
    // With no caName, one openssl req -x509 call writes a key and a self-signed certificate valid
    // for 2 days. Otherwise a request is made and then signed with caName's .crt and .key from the
    // same folder. It returns false as soon as one step fails.
    bool Make(const QString& name, const QString& cn, const QString& caName = {})
    {
        QStringList args;
        const QString key = dir.file(name + QStringLiteral(".key"));
        const QString crt = dir.file(name + QStringLiteral(".crt"));
        if (caName.isEmpty()) {
            args = {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                    QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                    QStringLiteral("/O=Fennoxer Test/CN=") + cn, QStringLiteral("-keyout"), key, QStringLiteral("-out"), crt};
            return run(args);
        }
        // The request file sits next to the key. It is only an input to the signing step that
        // follows.
        const QString csr = dir.file(name + QStringLiteral(".csr"));
        if (!run({QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"), QStringLiteral("-nodes"),
                  QStringLiteral("-subj"), QStringLiteral("/CN=") + cn, QStringLiteral("-keyout"), key,
                  QStringLiteral("-out"), csr}))
            return false;
        // Signs the request with the CA's certificate and key. If the CA files were never made,
        // openssl fails here and Make returns false.
        return run({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), csr, QStringLiteral("-CA"),
                    dir.file(caName + QStringLiteral(".crt")), QStringLiteral("-CAkey"),
                    dir.file(caName + QStringLiteral(".key")), QStringLiteral("-CAcreateserial"),
                    QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-out"), crt});
    }
    // Reads the first certificate in name.crt. A missing or unreadable file yields a null
    // certificate, which the test checks with isNull.
    QSslCertificate Get(const QString& name) const
    {
        const QList<QSslCertificate> list = QSslCertificate::fromPath(dir.file(name + QStringLiteral(".crt")));
        return list.isEmpty() ? QSslCertificate() : list.first();
    }

private:
    // True only if openssl ends within 30 seconds, normally and with exit code 0. If the program
    // cannot start, waitForFinished returns false, so the caller sees a failure.
    bool run(const QStringList& args)
    {
        QProcess p;
        p.start(QStringLiteral("openssl"), args);
        return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
};

// Builds a project for the loopback address with a 3-second time-out. The password goes through
// Stored before it lands in "pw", as the settings expect.
Settings Local(const QString& port, const QString& password = QStringLiteral("Geheim-1"))
{
    return {{QStringLiteral("url"), QStringLiteral("127.0.0.1")},
            {QStringLiteral("user"), QStringLiteral("anwender")},
            {QStringLiteral("pw"), Stored(password)},
            {QStringLiteral("port"), port},
            {QStringLiteral("timeout"), QStringLiteral("3")}};
}

} // namespace

// Feeds each case to OnCommand or OnDisplay and compares the last protocol line with FormatLine of
// the expected text. RETR lines get the local file name in brackets, and a command with no
// connection writes an error and sets abort.
TEST(ConnectEvents, CommandAndDisplayLines)
{
    Engine e({});
    Connection& c = e.connection;
    TSslFtpClient* client = c.MainClient();
    // This name is what the RETR cases append in brackets, both for a command and for a displayed
    // line.
    client->LocalFileName = QStringLiteral("/tmp/ziel.html");
    const struct {
        bool command; // OnCommand, else OnDisplay
        QString text;
        bool connected;
        QString line; // the message as written
    } cases[] = {
        {true, QStringLiteral("CWD htdocs"), true, QStringLiteral("> CWD htdocs")},
        {true, QStringLiteral("RETR index.html"), true, QStringLiteral("> RETR index.html [/tmp/ziel.html]")},
        {true, QStringLiteral("Passwort"), true, QStringLiteral("> Passwort")},
        {false, QStringLiteral("< 226 Transfer complete."), true, QStringLiteral("< 226 Transfer complete.")},
        {false, QStringLiteral("> RETR a.txt"), true, QStringLiteral("> RETR a.txt [/tmp/ziel.html]")},
        {true, QStringLiteral("PWD"), false, QStringLiteral("! Keine Verbindung zum Server")},
    };
    for (const auto& k : cases) {
        QString text = k.text;
        if (k.command)
            c.MainClientOnCommand(client, text, k.connected);
        else
            c.MainClientDisplay(client, text);
        // mid(13) drops the time stamp from both lines, so the comparison does not depend on the
        // clock.
        EXPECT_EQ(e.Lines().last().mid(13), e.protocol.FormatLine(k.line).mid(13));
        // The services' abort flag must follow the connected argument exactly: it is set only for
        // the case without a connection.
        EXPECT_EQ(e.services.abort, !k.connected);
    }
}

TEST(ConnectEvents, ErrorProgressAndBackgroundException)
{
    RecordingProgress progress;
    Engine e({});
    Connection& c = e.connection;
    TmsEstTimer est;
    c.EstTimer = &est;
    // Worked example: Current 100 plus the 400 bytes reported gives 500, which is 50 percent of
    // Total 1000. That is the position the progress window must show.
    est.Total = 1000;
    est.Current = 100;
    // Starts true so the check below proves the handler clears it while the window asks for no
    // abort.
    bool abort = true;
    c.MainClientProgress(c.MainClient(), 400, 400, abort);
    EXPECT_FALSE(abort);
    EXPECT_EQ(est.Current, 500);
    EXPECT_EQ(progress.position, 50);

    // The abort flag of the progress window reaches the client.
    progress.abort = true;
    // With the window's abort flag set, the handler passes true back to the client and writes the
    // abort line.
    c.MainClientProgress(c.MainClient(), 600, 100, abort);
    EXPECT_TRUE(abort);
    EXPECT_TRUE(e.HasLine(QStringLiteral("*** Abbruch gewünscht")));
    // Reset so that the later steps are not cut short by a pending abort.
    progress.abort = false;

    // The error text goes to the progress window unchanged and to the protocol with a "! Fehler"
    // prefix.
    QString message = QStringLiteral("Account empty!");
    c.MainClientError(c.MainClient(), message);
    EXPECT_EQ(progress.rows.last(), QStringLiteral("Account empty!"));
    EXPECT_EQ(e.Lines().last().mid(13), e.protocol.FormatLine(QStringLiteral("! Fehler Account empty!")).mid(13));

    // A non-zero state is set first so that the reset to 0 by the exception handler can be seen.
    c.ConnState = connstate::SessionOpen | connstate::Ready;
    bool canClose = false;
    c.MainClientBgException(c.MainClient(), std::runtime_error("Zugriffsverletzung"), canClose);
    EXPECT_EQ(c.ConnState, 0);
    EXPECT_TRUE(canClose);
    EXPECT_EQ(e.Lines().last().mid(13), e.protocol.FormatLine(QStringLiteral("! Fehler:Zugriffsverletzung")).mid(13));
    EXPECT_EQ(progress.rows.last(), QStringLiteral("Zugriffsverletzung"));
}

// A login that fails shows the steps and the reason in the progress window,
// offers "Beenden" and waits until the user presses it.
TEST(ConnectEvents, FailedLoginInTheProgressWindow)
{
    ScriptedServer server;
    server.replies = {{"USER", {"331 Passwort\r\n"}}, {"PASS", {"530 Login incorrect.\r\n"}}};
    RecordingProgress progress;
    // The recording window presses the button with this caption as soon as it is offered.
    progress.pressOn = QStringLiteral("Beenden");
    Engine e(Local(server.portText()));
    e.connection.ActionConnectToServerExecute();
    EXPECT_FALSE(e.connection.SessionReady());
    EXPECT_EQ(progress.opened, 1);
    EXPECT_EQ(progress.countdown, 3);
    EXPECT_EQ(progress.button, QStringLiteral("Beenden"));
    // Guards the mid and the index arithmetic below against a window with fewer than two rows.
    ASSERT_GE(progress.rows.size(), 2);
    EXPECT_EQ(progress.rows.mid(progress.rows.size() - 2),
              (QStringList{QStringLiteral("Sende User Name"), QStringLiteral("Sende Passwort")}));
    // The row before last is the outcome of USER. The last row holds the refusal with the server's
    // reply, including the carriage return left in front of the cut newline.
    EXPECT_EQ(progress.texts[progress.texts.size() - 2], QStringLiteral("ok 331"));
    EXPECT_TRUE(progress.texts.last().startsWith(QStringLiteral("Server erkennt die Kombination")));
    EXPECT_TRUE(progress.texts.last().endsWith(QStringLiteral("530 Login incorrect.\r")));
    EXPECT_EQ(e.services.busy, 0);
    // Ends the client before the engine and the scripted server go out of scope.
    e.connection.ClientAbortAsync();
}

// The cancel button ends the wait at once; the countdown is skipped.
TEST(ConnectEvents, CancelWhileWaiting)
{
    // Listens on loopback but never sends a greeting, so the connect can only end by time-out or
    // cancel.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    RecordingProgress progress;
    progress.pressAfterMs = 300;
    Settings s = Local(QString::number(silent.serverPort()));
    // The long time-out means that finishing within 5 seconds proves the cancel ended the wait.
    s.insert(QStringLiteral("timeout"), QStringLiteral("30"));
    Engine e(s);
    QElapsedTimer clock;
    clock.start();
    e.connection.ActionConnectToServerExecute();
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(e.connection.ConnState, 0);
    // No button caption was recorded, so the countdown and its final button never came.
    EXPECT_TRUE(progress.button.isEmpty());
    EXPECT_TRUE(e.HasLine(QStringLiteral("*** Abbruch gewünscht")));
}

// The session time and byte counts at the end of a session, and the view.
TEST(ConnectEvents, SessionOpenAndClosed)
{
    // View mode 1 falls back to 0 at the end of the session, and view mode 2 is kept.
    const struct {
        int viewBefore;
        int viewAfter;
    } cases[] = {{1, 0}, {2, 2}};
    for (const auto& k : cases) {
        ScriptedServer server;
        server.replies = {{"USER", {"331 Passwort\r\n"}}, {"PASS", {"230 ok\r\n"}}, {"TYPE", {"200 ok\r\n"}},
                          {"PWD", {"257 \"/web\" ist es\r\n"}}, {"FEAT", {"211 end\r\n"}}};
        Engine e(Local(server.portText()));
        QString panel;
        // Captures what the engine writes to the session time panel.
        e.connection.SetSessionTimeText = [&](const QString& t) { panel = t; };
        e.services.viewMode = k.viewBefore;
        e.connection.ActionConnectToServerExecute();
        ASSERT_TRUE(e.connection.SessionReady()) << e.Text().toStdString();
        EXPECT_EQ(e.connection.ConnState, connstate::SessionOpen | connstate::Ready);
        EXPECT_TRUE(e.connection.SessionActive);
        EXPECT_EQ(panel, QStringLiteral("00:00:00"));
        EXPECT_EQ(e.connection.ServerCurrentDir, QStringLiteral("/web"));
        // The server root is the PWD reply with a trailing separator.
        EXPECT_EQ(e.connection.ServerRoot, QStringLiteral("/web/"));
        QTest::qWait(5); // the reading lies after the session's start
        GetSessionElapsedText(SessionClock());
        // Cleared so that the check after the disconnect sees only what the disconnect wrote.
        panel.clear();
        e.connection.ActionDisConnectExecute();
        // The disconnect finishes asynchronously, so the test waits until the session is no longer
        // active.
        ASSERT_TRUE(WaitUntil([&] { return !e.connection.SessionActive; }));
        EXPECT_EQ(e.connection.ConnState, 0);
        EXPECT_EQ(panel, QStringLiteral("00:00:00"));
        EXPECT_TRUE(e.connection.ServerCurrentDir.isEmpty());
        EXPECT_EQ(e.services.viewMode, k.viewAfter);
        // Any session shorter than 10 seconds matches this prefix.
        EXPECT_TRUE(e.HasLine(QStringLiteral("Verbunden mit Server : 00:00:0")));
        EXPECT_TRUE(e.HasLine(QStringLiteral(" Total gesendet : ")));
    }
}

TEST(ConnectEvents, CertificateCheck)
{
    Certs certs;
    // Both certificates name localhost but have their own keys, so they give different
    // fingerprints for the same host and port.
    ASSERT_TRUE(certs.Make(QStringLiteral("self"), QStringLiteral("localhost")));
    ASSERT_TRUE(certs.Make(QStringLiteral("other"), QStringLiteral("localhost")));
    // The CA has to exist before the leaf, which is signed with its files.
    ASSERT_TRUE(certs.Make(QStringLiteral("ca"), QStringLiteral("Fremde CA")));
    ASSERT_TRUE(certs.Make(QStringLiteral("leaf"), QStringLiteral("localhost"), QStringLiteral("ca")));
    const QSslCertificate self = certs.Get(QStringLiteral("self"));
    const QSslCertificate other = certs.Get(QStringLiteral("other"));
    const QSslCertificate leaf = certs.Get(QStringLiteral("leaf"));
    ASSERT_FALSE(self.isNull() || other.isNull() || leaf.isNull());

    const TX509Base selfChecked = TX509Base::FromChain({self}, QStringLiteral("localhost"), 9);
    EXPECT_EQ(selfChecked.VerifyResult, 18) << selfChecked.VerifyErrMsg.toStdString();
    const TX509Base leafChecked = TX509Base::FromChain({leaf}, QStringLiteral("localhost"), 9);
    // The leaf's CA is not trusted, which gives 20, unlike the self-signed certificate's 18.
    EXPECT_EQ(leafChecked.VerifyResult, 20) << leafChecked.VerifyErrMsg.toStdString();
    auto fingerprint = [](const QSslCertificate& cert) {
        return TX509Base::FromChain({cert}, QStringLiteral("localhost"), 9).Sha256Fingerprint;
    };

    TestDir storeDir;
    const QString storeFolder = storeDir.file(QStringLiteral("Config"));
    Engine e({});
    // The store lives in a folder of its own. A second KnownCertificates opened on the same folder
    // reads back what was stored.
    KnownCertificates store(storeFolder);
    e.connection.Certificates = &store;
    TSslFtpClient* client = e.connection.MainClient();
    client->HostName = QStringLiteral("localhost");
    // The store keys its entries as host:port, here "localhost:990".
    client->Port = QStringLiteral("990");
    // Returns the flag set by OnSslVerifyPeer: 1 accepts the certificate, 0 refuses it.
    auto verify = [&](const QSslCertificate& cert) {
        qint32 ok = 0;
        client->OnSslVerifyPeer(client, ok, TX509Base::FromChain({cert}, client->HostName, 9));
        return ok;
    };

    // Self-signed: accepted, issuer and serial number shown, fingerprint kept.
    EXPECT_EQ(verify(self), 1);
    EXPECT_TRUE(e.HasLine(QStringLiteral("Received certificate. Issuer = \"O = Fennoxer Test, CN = localhost\"")))
        << e.Text().toStdString();
    EXPECT_TRUE(e.HasLine(QStringLiteral("Serial number = ") + QString::fromLatin1(self.serialNumber())));
    // A fresh store on the same folder finds the fingerprint, so the accepted certificate was
    // written to disk.
    EXPECT_EQ(KnownCertificates(storeFolder).find(QStringLiteral("localhost:990")), fingerprint(self));

    // The same certificate again asks nothing.
    {
        // No scripted answers and a default of No. An empty asked list proves no question was
        // raised.
        ScriptedAnswers answers({}, mres::No);
        EXPECT_EQ(verify(self), 1);
        EXPECT_TRUE(answers.asked().empty());
    }
    // A changed one is asked about: refused, then accepted and stored.
    {
        // The first answer, No, refuses the changed certificate. The second, Yes, accepts it and
        // replaces the stored fingerprint.
        ScriptedAnswers answers({mres::No, mres::Yes});
        EXPECT_EQ(verify(other), 0);
        EXPECT_TRUE(e.HasLine(QStringLiteral("Geändertes Zertifikat von localhost:990 vom Anwender abgelehnt")));
        EXPECT_EQ(verify(other), 1);
        ASSERT_EQ(answers.asked().size(), 2u);
        // The question the user sees contains the new certificate's fingerprint.
        EXPECT_TRUE(answers.asked()[0].message.contains(fingerprint(other)));
        EXPECT_EQ(store.find(QStringLiteral("localhost:990")), fingerprint(other));
    }
    // Unattended runs refuse a changed or unknown certificate without asking.
    {
        ScriptedAnswers answers({}, mres::Yes);
        // The stored entry is now "other", so "self" counts as changed on port 990 and as unknown
        // on 991. Both are refused without a question.
        e.connection.Unattended = true;
        EXPECT_EQ(verify(self), 0);
        client->Port = QStringLiteral("991");
        EXPECT_EQ(verify(self), 0);
        EXPECT_TRUE(answers.asked().empty());
        EXPECT_TRUE(e.HasLine(QStringLiteral("Unbekanntes Zertifikat von localhost:991 im unbeaufsichtigten Lauf abgelehnt")));
        e.connection.Unattended = false;
    }
    // Another verify failure is refused with the four lines.
    EXPECT_EQ(verify(leaf), 0);
    // After the refusal, the header line is followed by three lines: issuer, subject, and the
    // error with its code and text.
    const int at = e.IndexOf(QStringLiteral("Can't verify certificate:"));
    ASSERT_GE(at, 0);
    EXPECT_TRUE(e.Lines()[at + 1].contains(QStringLiteral("Issuer  = \"O = Fennoxer Test, CN = Fremde CA\"")));
    EXPECT_TRUE(e.Lines()[at + 2].contains(QStringLiteral("Subject = \"CN = localhost\"")));
    EXPECT_TRUE(e.Lines()[at + 3].contains(QStringLiteral("Error   = 20 (unable to get local issuer certificate)")));
}
