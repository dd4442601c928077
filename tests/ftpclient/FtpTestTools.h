#pragma once
// Helpers of the FTP client tests: a run that records what the client
// reports, and a scripted control-connection server for replies that real
// servers do not give.

#include "ftpclient/SslFtpClient.h"
#include "Waits.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtCore/qtestsupport_core.h>

#include <functional>

// Hooks every event of a client and records it.
struct ClientRecorder {
    explicit ClientRecorder(TCustomFtpCli& c) : client(c)
    {
        client.OnDisplay = [this](TCustomFtpCli*, QString& msg) { display << msg; };
        client.OnError = [this](TCustomFtpCli*, QString& msg) { errors << msg; };
        client.OnRequestDone = [this](TCustomFtpCli*, TFtpRequest rq, quint16 err) {
            ++doneCount;
            lastRequest = rq;
            lastError = err;
            events << QStringLiteral("done");
        };
        client.OnSessionClosed = [this](TCustomFtpCli*, quint16 err) {
            ++closedCount;
            closedError = err;
            events << QStringLiteral("closed");
        };
        client.OnSessionConnected = [this](TCustomFtpCli*, quint16) { events << QStringLiteral("connected"); };
    }

    // Starts a request and waits for its OnRequestDone; false on time-out.
    bool Run(const std::function<void()>& start, int ms = kWaitCeilingMs)
    {
        const int before = doneCount;
        start();
        return WaitUntil([&] { return doneCount > before; }, ms);
    }

    TCustomFtpCli& client;
    QStringList display;
    QStringList errors;
    QStringList events;
    int doneCount = 0;
    int closedCount = 0;
    TFtpRequest lastRequest = ftpNone;
    int lastError = -1;
    int closedError = -1;
};

// A control-connection server that answers from a script. Replies are
// keyed by the command's verb (the text before the first blank) or by the
// whole command line; each reply is a list of packets, sent with a pause
// between them. A reply packet "<close>" closes the connection, "<abort>"
// resets it.
class ScriptedServer : public QObject {
public:
    QList<QByteArray> greeting{"220 Scripted server ready\r\n"};
    QMap<QByteArray, QList<QByteArray>> replies;
    QList<QByteArray> received; // command lines as they arrived, without CR LF
    int pauseMs = 30;

    explicit ScriptedServer(const QHostAddress& address = QHostAddress(QHostAddress::LocalHost))
    {
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                s->setParent(this);
                socket_ = s;
                send(s, greeting);
                connect(s, &QTcpSocket::readyRead, this, [this, s] { onData(s); });
            }
        });
        server_.listen(address);
    }
    quint16 port() const { return server_.serverPort(); }
    QString portText() const { return QString::number(port()); }
    bool hasReceived(const QByteArray& prefix) const
    {
        for (const QByteArray& line : received)
            if (line.startsWith(prefix))
                return true;
        return false;
    }
    QTcpSocket* socket() const { return socket_; }

private:
    void onData(QTcpSocket* s)
    {
        buffer_ += s->readAll();
        qsizetype end;
        while ((end = buffer_.indexOf("\r\n")) >= 0) {
            const QByteArray line = buffer_.left(end);
            buffer_.remove(0, end + 2);
            received << line;
            const QByteArray verb = line.split(' ').first();
            if (replies.contains(line))
                send(s, replies.value(line));
            else if (replies.contains(verb))
                send(s, replies.value(verb));
            else if (verb == "QUIT")
                send(s, {"221 Goodbye\r\n", "<close>"});
            else
                send(s, {"502 Command not implemented\r\n"});
        }
    }
    void send(QTcpSocket* s, QList<QByteArray> packets)
    {
        if (packets.isEmpty())
            return;
        const QByteArray first = packets.takeFirst();
        QPointer<QTcpSocket> guard = s;
        if (first == "<close>") {
            s->disconnectFromHost();
            return;
        }
        if (first == "<abort>") {
            s->abort();
            return;
        }
        s->write(first);
        s->flush();
        if (!packets.isEmpty())
            QTimer::singleShot(pauseMs, this, [this, guard, packets] {
                if (guard)
                    send(guard, packets);
            });
    }

    QTcpServer server_;
    QPointer<QTcpSocket> socket_;
    QByteArray buffer_;
};
