/*
 * Turns the asynchronous requests of TCustomFtpCli into blocking calls. Each public call hands its
 * starter to Synchronize, which runs the starter and then handles the program's events until the
 * client is back in ftpReady or ftpInternalReady, the deadline passes, or OnWaitResponse sets
 * abort. Synchronize sets waitDeadline_ when it starts, and Progress pushes it forward on every
 * data step, so Timeout counts seconds without progress rather than the whole length of a
 * transfer. TriggerError counts refusals in refusals_, and Synchronize compares that count from
 * before and after the starter to tell a refused request from one that ran.
 */
#include "ftpclient/FtpClient.h"

#include "platform/MessagePump.h"

#include <QThread>

TFtpClient::TFtpClient(QObject* parent) : TCustomFtpCli(parent)
{
    // Zero or less turns off both the deadline in Synchronize and the reply time limit that
    // ReplyTimeLimitMs hands to the base class.
    Timeout = 15;
}

void TFtpClient::restartDeadline()
{
    // Example: Timeout 15 at tick 1000 gives a deadline of 16000 ms. The cast to qint64 comes
    // before the multiplication, so a large Timeout cannot overflow the product in a 32-bit int.
    waitDeadline_ = NowMs() + qint64(Timeout) * 1000;
}

bool TFtpClient::Progress()
{
    // The base class decides whether the transfer goes on, and its answer is passed back
    // unchanged. Only the deadline is extended here.
    const bool go = TCustomFtpCli::Progress();
    // A transfer times out only after Timeout seconds without data.
    if (Timeout > 0)
        restartDeadline();
    return go;
}

void TFtpClient::TriggerError(const QString& msg)
{
    // The count rises before the base class reports the error, so the count is already up even if
    // reporting the error throws.
    ++refusals_;
    TCustomFtpCli::TriggerError(msg);
}

bool TFtpClient::Synchronize(const std::function<void()>& operation)
{
    // The clock starts before the starter runs, so time spent inside the starter counts against
    // the Timeout.
    restartDeadline();
    const bool limited = Timeout > 0;
    const int refusalsBefore = refusals_;
    bool abort = false;
    // Aborts the connection and ignores any exception from AbortAsync, so code 426 and its text
    // are always set. It returns false, so callers can return its result directly.
    auto failInSynchronize = [this] {
        try {
            AbortAsync();
        } catch (...) {
        }
        errorMessage_ = QStringLiteral("426 Fehler in Synchronize Proc");
        statusCode_ = 426;
        return false;
    };
    try {
        operation();
    } catch (const std::exception&) {
        return failInSynchronize();
    }
    if (refusals_ != refusalsBefore) {
        // Refused through OnError: nothing was sent; wait until the client is idle.
        pump::waitFor([this] { return idle(); }, limited ? int(qMax<qint64>(0, waitDeadline_ - NowMs())) : -1);
        return false;
    }
    // On each pass the loop checks the deadline and abort first and the idle state second. Because
    // of this order, a request that finishes exactly at the deadline still counts as timed out.
    for (;;) {
        if ((limited && NowMs() >= waitDeadline_) || abort)
            break;
        // Success needs both result 0 and no new refusal, so an error raised by a later step of
        // the request makes the call fail.
        if (idle())
            return requestResult_ == 0 && refusals_ == refusalsBefore;
        // With a handler set, it replaces event handling completely: continue skips both waiting
        // branches and the final processPending.
        if (OnWaitResponse) {
            try {
                OnWaitResponse(this, abort);
            } catch (const std::exception&) {
                return failInSynchronize();
            }
            continue;
        }
        // With the sleep option, each pass handles the events already queued once and yields the
        // thread, instead of blocking for up to 100 ms.
        if (Options & ftpWaitUsingSleep) {
            pump::processPending();
            QThread::yieldCurrentThread();
        } else {
            // Handles events and returns as soon as the request ended, at
            // most after 100 ms.
            pump::waitFor([this, limited] { return idle() || (limited && NowMs() >= waitDeadline_); }, 100);
        }
        // All pending events are handled before the call returns: the
        // request-done notice that the end of the request posted comes first.
        if (idle())
            pump::processPending();
    }
    // This point is reached only on timeout or abort. The connection is aborted so that the
    // request cannot finish later on its own.
    AbortAsync();
    // Example: when OnWaitResponse sets abort, the call ends with 427. When Timeout runs out, it
    // ends with 428. Both texts start with 426.
    statusCode_ = abort ? 427 : 428;
    errorMessage_ = abort ? QStringLiteral("426 Abbruch durch Anwender") : QStringLiteral("426 Zeitüberschreitung");
    return false;
}

bool TFtpClient::Open() { return Synchronize([this] { OpenAsync(); }); }
bool TFtpClient::Connect() { return Synchronize([this] { ConnectAsync(); }); }
bool TFtpClient::User() { return Synchronize([this] { UserAsync(); }); }
bool TFtpClient::Pass() { return Synchronize([this] { PassAsync(); }); }
bool TFtpClient::Acct() { return Synchronize([this] { AcctAsync(); }); }
bool TFtpClient::Auth() { return Synchronize([this] { AuthAsync(); }); }
bool TFtpClient::Pbsz() { return Synchronize([this] { PbszAsync(); }); }
bool TFtpClient::Prot() { return Synchronize([this] { ProtAsync(); }); }
bool TFtpClient::Feat() { return Synchronize([this] { FeatAsync(); }); }
bool TFtpClient::Mlst() { return Synchronize([this] { MlstAsync(); }); }
bool TFtpClient::Mdtm() { return Synchronize([this] { MdtmAsync(); }); }
bool TFtpClient::System() { return Synchronize([this] { SystemAsync(); }); }
bool TFtpClient::Cwd() { return Synchronize([this] { CwdAsync(); }); }
bool TFtpClient::Pwd() { return Synchronize([this] { PwdAsync(); }); }
bool TFtpClient::TypeBinary()
{
    SetBinary(true);
    // SetBinary runs before Synchronize, so the following TypeSetAsync sends TYPE with the letter
    // that was just chosen.
    return Synchronize([this] { TypeSetAsync(); });
}
bool TFtpClient::TypeAscii()
{
    SetBinary(false);
    return Synchronize([this] { TypeSetAsync(); });
}
bool TFtpClient::Size() { return Synchronize([this] { SizeAsync(); }); }
bool TFtpClient::Mkd() { return Synchronize([this] { MkdAsync(); }); }
bool TFtpClient::Rmd() { return Synchronize([this] { RmdAsync(); }); }
bool TFtpClient::Dele() { return Synchronize([this] { DeleAsync(); }); }
bool TFtpClient::Ren() { return Synchronize([this] { RenAsync(); }); }
bool TFtpClient::Quote() { return Synchronize([this] { QuoteAsync(); }); }
bool TFtpClient::Dir() { return Synchronize([this] { DirAsync(); }); }
bool TFtpClient::Get() { return Synchronize([this] { GetAsync(); }); }
bool TFtpClient::RestGet() { return Synchronize([this] { RestGetAsync(); }); }
bool TFtpClient::Put() { return Synchronize([this] { PutAsync(); }); }
bool TFtpClient::RestPut() { return Synchronize([this] { RestPutAsync(); }); }
// AbortAsync leaves the state at ftpReady, so the wait loop finds the client idle on its first
// pass and returns whatever requestResult_ holds.
bool TFtpClient::Abort() { return Synchronize([this] { AbortAsync(); }); }
