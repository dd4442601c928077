#pragma once
// The FTP client with its published settings. The blocking calls that wait
// for a request build on this class.

#include "ftpclient/CustomFtpCli.h"

class TFtpClient;
using TFtpWaitResponse = std::function<void(TCustomFtpCli* sender, bool& abort)>;

class TFtpClient : public TCustomFtpCli {
    Q_OBJECT
public:
    explicit TFtpClient(QObject* parent = nullptr);

    // Seconds a blocking call waits.
    qint32 Timeout = 15;
    // The blocking wait also runs the control socket's own message loop.
    bool MultiThreaded = false;
    // Called on each pass of a blocking wait.
    TFtpWaitResponse OnWaitResponse;
};
