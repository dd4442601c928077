#pragma once
// Helpers of the SOCKS tests: a target server that greets and echoes, and a
// handshake run that waits for the connector's report.

#include "ftpclient/SocksConnector.h"
#include "Waits.h"

#include <QByteArray>
#include <QEventLoop>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

// Greets every connection with a line at once (so the greeting may arrive
// right behind the SOCKS reply) and sends back what it receives.
class GreetingTarget : public QObject {
public:
    static constexpr const char* Greeting = "220 Fennoxer Ziel bereit\r\n";

    GreetingTarget()
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = m_server.nextPendingConnection()) {
                s->setParent(this);
                s->write(Greeting);
                QObject::connect(s, &QTcpSocket::readyRead, s, [s] { s->write(s->readAll()); });
            }
        });
        m_server.listen(QHostAddress::LocalHost);
    }
    quint16 port() const { return m_server.serverPort(); }

private:
    QTcpServer m_server;
};

// Waits for `done` or `ms`, handling events; true when `done` came true.
template <typename Pred>
bool WaitFor(Pred done, int ms = kWaitCeilingMs)
{
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    tick.start(2);
    limit.start(ms);
    if (!done())
        loop.exec();
    return done();
}

struct HandshakeRun {
    std::unique_ptr<QTcpSocket> socket = std::make_unique<QTcpSocket>();
    SocksConnector connector;
    int error = -1;            // -1: no report yet
    bool reportedInsideStart = false;
    bool connected = false;
    bool starting = false;
    QByteArray afterwards;     // what the socket's readers got after the report

    // Connects to the SOCKS server on loopback and runs the handshake.
    void run(quint16 proxyPort, SocksConnector::Level level, const QString& host, quint16 port,
             const QString& user = {}, const QString& password = {}, bool auth = false)
    {
        socket->connectToHost(QHostAddress::LocalHost, proxyPort);
        connected = WaitFor([&] { return socket->state() == QAbstractSocket::ConnectedState; });
        if (!connected)
            return;
        QObject::connect(&connector, &SocksConnector::finished, socket.get(), [this](int e) {
            error = e;
            // From here on the socket belongs to the target stream's reader.
            QObject::connect(socket.get(), &QTcpSocket::readyRead, socket.get(),
                             [this] { afterwards += socket->readAll(); });
        });
        QObject::connect(&connector, &SocksConnector::finished, socket.get(), [this] {
            if (starting)
                reportedInsideStart = true;
        });
        starting = true;
        connector.start(socket.get(), level, host, port, user, password, auth);
        starting = false;
        WaitFor([&] { return error != -1; });
    }
};
