/*
 * Subscribes to logind's PrepareForSleep signal on the system bus and passes only its start notice
 * on as suspendQuery; without a system bus nothing is subscribed and Subscribed() stays false.
 */
#include "mainwindow/PowerNotice.h"

#include <QDBusConnection>

PowerNotice::PowerNotice(QObject* parent) : QObject(parent)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return;
    subscribed_ = bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                              QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                              SLOT(prepareForSleep(bool)));
}

void PowerNotice::prepareForSleep(bool start)
{
    // The same signal arrives with false after resume, which is not passed on.
    if (start)
        emit suspendQuery();
}
