#include "ftpclient/SocksConnector.h"

#include <QTimer>

// Placeholder until the handshake lands: every tunnel request fails with
// "operation not supported" (10045).
SocksConnector::SocksConnector(QObject* parent) : QObject(parent) {}

void SocksConnector::start(QTcpSocket*, Level, const QString&, quint16, const QString&, const QString&, bool)
{
    QTimer::singleShot(0, this, [this] { emit finished(10045); });
}
