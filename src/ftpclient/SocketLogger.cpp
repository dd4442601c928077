/*
 * Passes diagnostic text on only when its category and at least one destination (debug output or
 * the OnLogEvent hook) are switched on. Before delivery, passwords are masked and the text is
 * split into lines. Each line can get a time stamp in front.
 */
#include "ftpclient/SocketLogger.h"

#include "ftpclient/PasswordMask.h"
#include "platform/DebugOutput.h"

#include <QRegularExpression>

// An empty NowSource falls back to SystemNow, so now_ can always be called.
TSocketLogger::TSocketLogger(QObject* owner, NowSource now)
    : QObject(owner), now_(now ? std::move(now) : NowSource(SystemNow))
{
    setObjectName(QStringLiteral("SocketLogger1"));
}

bool TSocketLogger::CheckLogOptions(LogOptions categories) const
{
    // With neither destination switched on, no category counts.
    if (!(options_ & (loDestEvent | loDestOutDebug)))
        return false;
    return (options_ & categories) != 0;
}

void TSocketLogger::DoLog(LogOption category, const QString& text)
{
    if (!CheckLogOptions(category))
        return;
    // Every line of the text is delivered on its own, without its line end.
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
    QStringList lines = MaskPasswords(text, secrets_).split(lineEnd);
    // At least one line is kept, so empty text still gives one (stamp-only) line. "a\n" splits
    // into "a" and "", and the trailing empty part is dropped.
    while (lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast();
    // The stamp is taken once, so all lines of one text carry the same time.
    const QString stamp = (options_ & loAddStamp) ? now_().time().toString(QStringLiteral("HH:mm:ss.zzz ")) : QString();
    for (const QString& part : std::as_const(lines)) {
        const QString line = stamp + part;
        if (options_ & loDestOutDebug)
            debugoutput::write(line);
        if ((options_ & loDestEvent) && OnLogEvent)
            OnLogEvent(line);
    }
}
