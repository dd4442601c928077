/*
 * Filters each diagnostic line by the options and delivers it: DoLog asks CheckLogOptions, trims
 * trailing line ends, masks the secrets, optionally stamps the time from the injected clock, then
 * writes to debug output and the event.
 */
#include "transfer/SocketLogger.h"

#include "transfer/PasswordMask.h"

#include <QtDebug>

TSocketLogger::TSocketLogger(QObject* owner, NowSource now)
    : QObject(owner), now_(now ? std::move(now) : NowSource(SystemNow))
{
    setObjectName(QStringLiteral("SocketLogger1"));
}

bool TSocketLogger::CheckLogOptions(LogOptions categories) const
{
    // Without either destination no category counts as switched on.
    if (!(options_ & (loDestEvent | loDestOutDebug)))
        return false;
    return (options_ & categories) != 0;
}

void TSocketLogger::DoLog(LogOption category, const QString& text)
{
    if (!CheckLogOptions(category))
        return;
    QString line = text;
    while (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char('\r')))
        line.chop(1);
    line = MaskPasswords(line, secrets_);
    if (options_ & loAddStamp)
        line.prepend(now_().time().toString(QStringLiteral("HH:mm:ss.zzz ")));
    if (options_ & loDestOutDebug)
        qDebug().noquote() << line;
    if ((options_ & loDestEvent) && OnLogEvent)
        OnLogEvent(line);
}
