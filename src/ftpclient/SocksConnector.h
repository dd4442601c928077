#pragma once
// SOCKS 4, 4A and 5 handshake on a socket already connected to the SOCKS server.

#include <QObject>
#include <QString>

class QTcpSocket;

class SocksConnector : public QObject {
    Q_OBJECT
public:
    enum class Level { Socks4, Socks4A, Socks5 };
    explicit SocksConnector(QObject* parent = nullptr);
    // socket is already connected to the SOCKS server; runs the handshake asking for targetHost:targetPort
    void start(QTcpSocket* socket, Level level, const QString& targetHost, quint16 targetPort,
               const QString& user, const QString& password, bool useAuthentication);
signals:
    void finished(int error); // 0 = tunnel ready, socket now carries the target stream; else a Windows-style error number
};
