#pragma once
// The FTP client with its published settings and the blocking calls: each
// starts one request and returns when it ended, handling the program's
// events while it waits.

#include "ftpclient/CustomFtpCli.h"

#include <functional>

class TFtpClient;
using TFtpWaitResponse = std::function<void(TCustomFtpCli* sender, bool& abort)>;

class TFtpClient : public TCustomFtpCli {
    Q_OBJECT
public:
    explicit TFtpClient(QObject* parent = nullptr);

    // Seconds a blocking call waits without progress.
    qint32 Timeout = 15;
    // The blocking wait also runs the control socket's own message loop.
    bool MultiThreaded = false;
    // Called on each pass of a blocking wait instead of handling events;
    // setting abort ends the call with 427.
    TFtpWaitResponse OnWaitResponse;

    // The blocking calls: true when the request ended with 0.
    bool Open();
    bool Connect();
    bool User();
    bool Pass();
    bool Acct();
    bool Auth();
    bool Pbsz();
    bool Prot();
    bool Feat();
    // MLST of HostFileName; its facts line in MlstResult().
    bool Mlst();
    // MDTM of HostFileName (the query, no time given).
    bool Mdtm();
    bool System();
    bool Cwd();
    bool Pwd();
    bool TypeBinary();
    bool TypeAscii();
    bool Size();
    bool Mkd();
    bool Rmd();
    bool Dele();
    bool Ren();
    bool Quote();
    bool Dir();
    bool Get();
    bool RestGet();
    bool Put();
    bool RestPut();
    bool Abort();

    // The tick (milliseconds) at which the running blocking call gives up.
    qint64 WaitDeadline() const { return waitDeadline_; }

protected:
    bool Synchronize(const std::function<void()>& operation);
    bool Progress() override;
    qint64 ReplyTimeLimitMs() const override { return qint64(qMax(0, Timeout)) * 1000; }
    void TriggerError(const QString& msg) override;

    // The running blocking call waits Timeout seconds from now on.
    void restartDeadline();

private:
    bool idle() const { return state_ == ftpReady || state_ == ftpInternalReady; }

    qint64 waitDeadline_ = 0;
    int refusals_ = 0;
};
