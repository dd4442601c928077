// A cancel while a publish run of the program's window makes its SFTP
// connection is a cancel: "Abbrechen" in the progress window while the TCP
// connect waits for its answer, while the server has not sent its
// identification line, while the key exchange waits for the server (here
// the loopback sshd behind a relay that holds back the server's answer),
// and while the login waits for the server's answer (a real sshd that
// takes its time to refuse a wrong password). Each is written as a cancel
// naming what was missing, is not tried again, and counts no error: no "!"
// line, and the page stays pending.
#include "ClientFixture.h"
#include "SynSent.h"
#include "../ssh/SshTestSupport.h"

#include "dialogs/ModalAnswers.h"
#include "projects/FileList.h"

#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtEndian>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>

namespace {

// A loopback port whose listening queue is full: a connect to it waits for
// the answer to its SYN.
class FullBacklog {
public:
    FullBacklog()
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0
            || ::listen(listener_, 0) != 0
            || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return;
        filler_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (filler_ >= 0 && ::connect(filler_, reinterpret_cast<sockaddr*>(&address), size) == 0)
            port_ = ntohs(address.sin_port);
    }
    ~FullBacklog()
    {
        for (const int fd : {filler_, listener_})
            if (fd >= 0)
                ::close(fd);
    }
    FullBacklog(const FullBacklog&) = delete;
    FullBacklog& operator=(const FullBacklog&) = delete;

    quint16 port() const { return port_; }
    // A connect to the port waits for the answer to its SYN.
    bool synSent() const { return SynSentTo(port_); }

private:
    int listener_ = -1;
    int filler_ = -1;
    quint16 port_ = 0;
};

// Takes connections and never sends a byte: no SSH identification line.
class SilentServer {
public:
    SilentServer()
    {
        server_.listen(QHostAddress::LocalHost);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection())
                taken_ << s;
        });
    }
    quint16 port() const { return server_.serverPort(); }
    bool connected() const { return !taken_.isEmpty(); }

private:
    QTcpServer server_;
    QList<QTcpSocket*> taken_;
};

// Relays one connection to the loopback sshd until the server has sent its
// identification line and its first packet (its part of the key exchange's
// start); what the server sends after that is held back, so the client
// waits in the key exchange.
class KeyExchangeStall {
public:
    KeyExchangeStall(const QString& host, int port)
    {
        server_.listen(QHostAddress::LocalHost);
        QObject::connect(&server_, &QTcpServer::newConnection, [this, host, port] {
            QTcpSocket* s = server_.nextPendingConnection();
            if (!s || client_)
                return;
            client_ = s;
            QObject::connect(client_, &QTcpSocket::readyRead, [this] {
                toServer_ += client_->readAll();
                passToServer();
            });
            QObject::connect(&upstream_, &QTcpSocket::connected, [this] { passToServer(); });
            QObject::connect(&upstream_, &QTcpSocket::readyRead, [this] { fromServer(upstream_.readAll()); });
            upstream_.connectToHost(host, quint16(port));
        });
    }
    quint16 port() const { return server_.serverPort(); }
    // The server has answered the client's key exchange, and the answer is held.
    bool stalled() const { return seen_.size() > passed_; }

private:
    void passToServer()
    {
        if (upstream_.state() == QAbstractSocket::ConnectedState && !toServer_.isEmpty()) {
            upstream_.write(toServer_);
            toServer_.clear();
        }
    }
    void fromServer(const QByteArray& bytes)
    {
        seen_ += bytes;
        qsizetype allowed = seen_.size();
        const qsizetype lineEnd = seen_.indexOf('\n');
        if (lineEnd >= 0 && seen_.size() >= lineEnd + 5)
            allowed = qMin(allowed, lineEnd + 5 + qsizetype(qFromBigEndian<quint32>(seen_.constData() + lineEnd + 1)));
        if (allowed > passed_) {
            client_->write(seen_.mid(passed_, allowed - passed_));
            passed_ = allowed;
        }
    }

    QTcpServer server_;
    QTcpSocket* client_ = nullptr;
    QTcpSocket upstream_;
    QByteArray toServer_, seen_;
    qsizetype passed_ = 0;
};

// Presses "Abbrechen" in the progress window; false while none is shown.
bool pressCancelInProgressWindow()
{
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* progress = qobject_cast<TFormProgress*>(top); progress && progress->isVisible())
            if (auto* cancel = progress->findChild<QPushButton*>(QStringLiteral("cancelButton"))) {
                cancel->click();
                return true;
            }
    return false;
}

} // namespace

TEST(SftpConnectCancel, ACancelDuringTheConnectIsACancelAndNoError)
{
    REQUIRE_SSHD(sshd);
    struct Case {
        const char* what;
        QString waitingFor; // what the cancel's line names as missing
    };
    const Case cases[] = {
        {"TCP connect unanswered", QStringLiteral("die Antwort auf den Verbindungsaufbau")},
        {"no identification line", QStringLiteral("die Begrüßung des Servers")},
        {"key exchange held", QStringLiteral("die Antwort im Schlüsselaustausch")},
        {"login answer awaited", QStringLiteral("die Antwort auf die Anmeldung")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString what = QLatin1String(c.what);
        FullBacklog backlog;
        SilentServer silent;
        KeyExchangeStall stall(sshd.host, sshd.port);
        TestDir sshdDir;
        std::unique_ptr<OwnSshd> refusing;
        int port = 0;
        std::function<bool()> reached;
        if (what.startsWith(QLatin1String("TCP"))) {
            port = backlog.port();
            reached = [&] { return backlog.synSent(); };
        } else if (what.startsWith(QLatin1String("no identification"))) {
            port = silent.port();
            reached = [&] { return silent.connected(); };
        } else if (what.startsWith(QLatin1String("key exchange"))) {
            port = stall.port();
            reached = [&] { return stall.stalled(); };
        } else {
            // A real sshd whose login (its keyboard-interactive question,
            // answered with the stored password) refuses a wrong password
            // only after its pause for failed logins: the cancel comes once
            // the server's banner, sent just before the password goes out,
            // is in the protocol.
            refusing = std::make_unique<OwnSshd>(sshdDir, sshd.user, true);
            ASSERT_TRUE(refusing->running()) << refusing->output().toStdString();
            port = refusing->port();
        }
        ASSERT_GT(port, 0);

        ClientFixture f;
        f.useAccount(sshd.user, refusing ? QStringLiteral("falsch-") + sshd.password : sshd.password);
        if (refusing)
            reached = [&f] {
                return f.window && f.window->protocol().ProtokollText().contains(QStringLiteral("Server Info-Banner"));
            };
        ASSERT_TRUE(f.storeProject({QStringLiteral("url=127.0.0.1"), QStringLiteral("port=") + QString::number(port),
                                    QStringLiteral("usever=3")}));
        f.putLocal(QStringLiteral("index.html"), "<html>Start</html>\n");
        f.createWindow();
        ScriptedDialogs dialogs;
        f.window->action(QStringLiteral("ActionDateiListeAktualisieren"))->trigger();

        bool pressed = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (!pressed && reached())
                pressed = pressCancelInProgressWindow();
        });
        watch.start(20);
        f.runAndWait();
        watch.stop();
        EXPECT_TRUE(pressed);
        EXPECT_TRUE(dialogs.asked().isEmpty()) << dialogs.asked().join(QLatin1Char(',')).toStdString();

        const QStringList lines = f.window->protocol().ProtokollLines();
        const QString text = lines.join(QLatin1Char('\n'));
        EXPECT_TRUE(text.contains(QStringLiteral("Anmeldung am Server 127.0.0.1 abgebrochen, es fehlte ") + c.waitingFor))
            << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("Unbekannter Fehler"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("Versuche erneut"))) << text.toStdString();
        QStringList errors;
        for (const QString& line : lines)
            if (Protocol::IsErrorLine(line))
                errors << line;
        EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(f.window->protocol().ErrorCount(), 0);
        EXPECT_EQ(f.window->fileList().FilesToSend, 1);
    }
}
