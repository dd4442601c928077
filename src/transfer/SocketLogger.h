#pragma once
// The socket layer's debug trace ("SocketLogger1"): the FTP client, its
// sockets and the TLS layer hand their diagnostic lines to DoLog with a
// category; the logger passes the lines of the switched-on categories to its
// log event and, when asked, to the system's debug output. Passwords never
// leave it: every line is masked first (PASS, SITE PSWD, known secrets).

#include "transfer/Clock.h"

#include <QFlags>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class TSocketLogger : public QObject {
    Q_OBJECT
public:
    enum LogOption : unsigned {
        loDestEvent = 1u << 0,     // deliver lines to OnLogEvent
        loDestOutDebug = 1u << 1,  // deliver lines to the system's debug output
        loAddStamp = 1u << 2,      // put "hh:nn:ss.zzz " in front of each line
        loWsockErr = 1u << 3,      // socket layer: errors
        loWsockInfo = 1u << 4,     //               information
        loWsockDump = 1u << 5,     //               data dumps
        loSslErr = 1u << 6,        // TLS layer: errors
        loSslInfo = 1u << 7,       //            information
        loSslDump = 1u << 8,       //            data dumps
        loProtSpecErr = 1u << 9,   // FTP protocol: errors
        loProtSpecInfo = 1u << 10, //               information
        loProtSpecDump = 1u << 11, //               data dumps (commands and replies)
    };
    Q_DECLARE_FLAGS(LogOptions, LogOption)

    // Every category and both deliveries, with time stamps.
    static constexpr unsigned kEveryOption = (1u << 12) - 1;

    explicit TSocketLogger(QObject* owner = nullptr, NowSource now = SystemNow);

    LogOptions Options() const { return options_; }
    void SetOptions(LogOptions options) { options_ = options; }

    // Passwords in use (the project's and the proxy's); masked in every line.
    void SetSecrets(const QStringList& secrets) { secrets_ = secrets; }
    const QStringList& Secrets() const { return secrets_; }

    // True when a line of one of these categories would be delivered, so
    // that callers can skip building expensive dumps.
    bool CheckLogOptions(LogOptions categories) const;
    // One diagnostic line (or several, separated by line ends) of a category.
    void DoLog(LogOption category, const QString& text);

    // Receives every delivered line (masked, without a line end).
    std::function<void(const QString& line)> OnLogEvent;

private:
    LogOptions options_;
    QStringList secrets_;
    NowSource now_;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(TSocketLogger::LogOptions)
