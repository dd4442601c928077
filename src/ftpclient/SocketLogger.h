#pragma once
// The debug logger of the socket layer: a hook that receives diagnostic
// lines of the sockets and the FTP client for the categories switched on.
// Lines never hold a password (the client masks them before logging).

#include <QString>

#include <functional>

enum TLogOption : unsigned {
    loDestEvent = 0x1,     // deliver lines to OnDebugLog
    loWsockErr = 0x10,     // socket errors
    loWsockInfo = 0x20,    // socket information
    loWsockDump = 0x40,    // socket data
    loProtSpecErr = 0x100, // protocol errors
    loProtSpecInfo = 0x200, // protocol information
    loProtSpecDump = 0x400, // protocol dump (reply lines)
};
using TLogOptions = unsigned;

class TSocketLogger {
public:
    TLogOptions LogOptions = loDestEvent | loProtSpecErr;
    // Sender is the object that logs; Msg the line.
    std::function<void(const void* sender, const QString& msg)> OnDebugLog;

    bool Wants(TLogOption option) const { return (LogOptions & option) != 0; }
    void DoDebugLog(const void* sender, const QString& msg) const
    {
        if ((LogOptions & loDestEvent) && OnDebugLog)
            OnDebugLog(sender, msg);
    }
};
