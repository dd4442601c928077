// Request sequences: a set of steps run in one fixed order, reporting one result.
#include "ftpclient/CustomFtpCli.h"

#include "ftpclient/FtpSocket.h"

namespace {

// The order in which the steps of a sequence run.
constexpr TFtpFct stepOrder[] = {
    ftpFctOpen, ftpFctHost, ftpFctAuth, ftpFctPbsz, ftpFctProt, ftpFctCcc, ftpFctUser, ftpFctPass,
    ftpFctAcct, ftpFctCwd, ftpFctCDup, ftpFctTypeSet, ftpFctPort, ftpFctRest, ftpFctGet, ftpFctPut,
    ftpFctAppend, ftpFctDir, ftpFctLs, ftpFctSyst, ftpFctMkd, ftpFctRmd, ftpFctRenFrom, ftpFctRenTo,
    ftpFctSize, ftpFctDele, ftpFctPwd, ftpFctAbortXfer, ftpFctQuote, ftpFctQuit, ftpFctMlsd, ftpFctModeZ,
    ftpFctOpts, ftpFctSiteDmlsd, ftpFctXDmlsd, ftpFctClnt,
};

// The steps of a login; withLogin adds a request's own steps to them, and HOST is added only by
// ConnectHostAsync.
const TFtpFctSet loginSteps{ftpFctOpen, ftpFctAuth, ftpFctUser, ftpFctPass, ftpFctAcct};

// Copies loginSteps and inserts the extra steps; a step named twice stays in the set once.
TFtpFctSet withLogin(std::initializer_list<TFtpFct> more)
{
    TFtpFctSet set = loginSteps;
    for (TFtpFct s : more)
        set.insert(s);
    return set;
}

} // namespace

// Refuses to open a connection that is already up, then resets the request state and runs the
// first step at once through NextHighLevelAsync.
void TCustomFtpCli::HighLevelAsync(TFtpRequest request, const TFtpFctSet& steps)
{
    if (controlConnected_ && steps.contains(ftpFctOpen)) {
        HandleError(QStringLiteral("FTP component already connected"));
        return;
    }
    if (!CheckReady())
        return;
    // Keeps the reply that came before the sequence; savedStatus_ at -1 marks that no status was
    // saved yet, which only the QUIT step does.
    savedReply_ = lastResponse_;
    savedReplyIsServers_ = lastResponse_ == serverReply_;
    savedStatus_ = -1;
    savedErrorMessage_.clear();
    requestType_ = request;
    requestResult_ = 0;
    stepSet_ = steps;
    currentStep_ = ftpFctNone;
    highLevelResult_ = 0;
    inHighLevel_ = true;
    lastResponse_.clear();
    errorMessage_.clear();
    localWriteErrno_ = 0;
    continuation_ = nullptr;
    NextHighLevelAsync();
}

void TCustomFtpCli::NextHighLevelAsync()
{
    // On abort every remaining step is dropped and the sequence reports 426.
    const bool aborted = state_ == ftpAbort;
    if (aborted) {
        stepSet_.clear();
        highLevelResult_ = 426;
        errorMessage_ = QStringLiteral("426 Operation aborted.");
    }
    continuation_ = &TCustomFtpCli::NextHighLevelAsync;
    // A failed step ends the sequence with its code, and only a QUIT still pending survives; e.g.
    // USER refused with 530 in ReceiveAsync drops CWD to GET, runs QUIT, and a successful QUIT
    // leaves the result at 530.
    if (requestResult_ != 0 && !aborted) {
        highLevelResult_ = requestResult_;
        const bool quit = stepSet_.contains(ftpFctQuit) && currentStep_ != ftpFctQuit;
        stepSet_.clear();
        if (quit)
            stepSet_.insert(ftpFctQuit);
    }
    // The step just finished and its status code, which PASS, ACCT and GET check below.
    const TFtpFct previous = currentStep_;
    const int previousCode = statusCode_;

    // Each call starts at most one step, the first in stepOrder still in the set, so stepOrder
    // alone decides the order.
    for (TFtpFct step : stepOrder) {
        if (!stepSet_.contains(step))
            continue;
        switch (step) {
        case ftpFctAuth:
            // Without AUTH TLS or SSL the step is passed over on every call and only goes when the
            // set is cleared at the end.
            if (sslType_ != sslTypeAuthTls && sslType_ != sslTypeAuthSsl)
                continue; // stays in the set, passed over
            break;
        case ftpFctPass:
            stepSet_.remove(step);
            // PASS is skipped only right after a USER that was not answered 331, e.g. 230; after
            // any other step it is sent.
            if (previous == ftpFctUser && previousCode != 331)
                continue; // logged in by USER alone
            break;
        case ftpFctAcct:
            stepSet_.remove(step);
            // ACCT runs only right after a PASS answered 332.
            if (previous != ftpFctPass || previousCode != 332)
                continue; // no account asked for
            break;
        case ftpFctCwd:
            stepSet_.remove(step);
            if (HostDirName.isEmpty())
                continue;
            break;
        default:
            break;
        }
        // Removing a step already removed above changes nothing.
        stepSet_.remove(step);
        currentStep_ = step;
        switch (step) {
        case ftpFctOpen: OpenAsync(); break;
        case ftpFctHost: HostAsync(); break;
        case ftpFctAuth: AuthAsync(); break;
        case ftpFctPbsz: PbszAsync(); break;
        case ftpFctProt: ProtAsync(); break;
        case ftpFctCcc: CccAsync(); break;
        case ftpFctUser: UserAsync(); break;
        case ftpFctPass: PassAsync(); break;
        case ftpFctAcct: AcctAsync(); break;
        case ftpFctCwd: CwdAsync(); break;
        case ftpFctCDup: CDupAsync(); break;
        case ftpFctTypeSet: TypeSetAsync(); break;
        case ftpFctPort: PortAsync(); break;
        case ftpFctRest: RestAsync(); break;
        case ftpFctGet:
            // GET keeps ResumeAt only right after a REST answered 350; otherwise the download
            // starts at 0.
            if (!(previous == ftpFctRest && previousCode == 350 && ResumeAt >= 0))
                ResumeAt = 0;
            RetrStep();
            break;
        case ftpFctPut: StorStep(); break;
        case ftpFctAppend: AppeStep(); break;
        case ftpFctDir: ListStep(); break;
        case ftpFctLs: NlstStep(); break;
        case ftpFctSyst: SystAsync(); break;
        case ftpFctMkd: MkdAsync(); break;
        case ftpFctRmd: RmdAsync(); break;
        case ftpFctRenFrom: RenFromAsync(); break;
        case ftpFctRenTo: RenToAsync(); break;
        case ftpFctSize: SizeAsync(); break;
        case ftpFctDele: DeleAsync(); break;
        case ftpFctPwd: PwdAsync(); break;
        case ftpFctAbortXfer: AbortXferAsync(); break;
        case ftpFctQuote: QuoteAsync(); break;
        case ftpFctQuit:
            // Saves the last step's reply, status and error before QUIT's own reply replaces them.
            savedReply_ = lastResponse_;
            savedReplyIsServers_ = lastResponse_ == serverReply_;
            savedStatus_ = statusCode_;
            savedErrorMessage_ = errorMessage_;
            QuitAsync();
            break;
        case ftpFctMlsd: MlsdStep(); break;
        case ftpFctModeZ: ModeZAsync(); break;
        case ftpFctOpts: OptsAsync(); break;
        case ftpFctSiteDmlsd: SiteDmlsdStep(); break;
        case ftpFctXDmlsd: XDmlsdStep(); break;
        case ftpFctClnt: ClntAsync(); break;
        default: break;
        }
        return;
    }

    // No step left: the sequence ends and reports highLevelResult_ as the request's result.
    stepSet_.clear();
    continuation_ = nullptr;
    requestDoneFlag_ = false;
    // The sequence's result is the request's result: a failed step stays a
    // failure after the closing QUIT succeeded.
    requestResult_ = highLevelResult_;
    TriggerRequestDone(highLevelResult_);
}

void TCustomFtpCli::ConnectAsync() { HighLevelAsync(ftpConnectAsync, loginSteps); }
void TCustomFtpCli::ConnectHostAsync()
{
    HighLevelAsync(ftpConnectHostAsync, withLogin({ftpFctHost}));
}
// Opens and negotiates AUTH, then quits, without a login.
void TCustomFtpCli::AuthSessionAsync() { HighLevelAsync(ftpAuthAsync, {ftpFctOpen, ftpFctAuth, ftpFctQuit}); }
// Only PORT and RETR, on a session that is already logged in.
void TCustomFtpCli::GetAsync() { HighLevelAsync(ftpGetAsync, {ftpFctPort, ftpFctGet}); }
void TCustomFtpCli::RestGetAsync() { HighLevelAsync(ftpRestGetAsync, {ftpFctPort, ftpFctRest, ftpFctGet}); }
void TCustomFtpCli::PutAsync()
{
    // A plain upload always starts at the beginning of the file.
    ResumeAt = 0;
    HighLevelAsync(ftpPutAsync, {ftpFctPort, ftpFctPut});
}
void TCustomFtpCli::RestPutAsync() { HighLevelAsync(ftpRestPutAsync, {ftpFctPort, ftpFctRest, ftpFctPut}); }
void TCustomFtpCli::AppendAsync() { HighLevelAsync(ftpAppendAsync, {ftpFctPort, ftpFctAppend}); }
void TCustomFtpCli::DirAsync() { HighLevelAsync(ftpDirAsync, {ftpFctPort, ftpFctDir}); }
void TCustomFtpCli::LsAsync() { HighLevelAsync(ftpLsAsync, {ftpFctPort, ftpFctLs}); }
void TCustomFtpCli::MlsdAsync() { HighLevelAsync(ftpMlsdAsync, {ftpFctPort, ftpFctMlsd}); }
void TCustomFtpCli::SiteDmlsdAsync() { HighLevelAsync(ftpSiteDmlsdAsync, {ftpFctPort, ftpFctSiteDmlsd}); }
void TCustomFtpCli::XDmlsdAsync() { HighLevelAsync(ftpXDmlsdAsync, {ftpFctPort, ftpFctXDmlsd}); }
// No PORT: a rename opens no data connection.
void TCustomFtpCli::RenAsync() { HighLevelAsync(ftpRenAsync, {ftpFctRenFrom, ftpFctRenTo}); }
void TCustomFtpCli::SystemAsync() { HighLevelAsync(ftpSystemAsync, withLogin({ftpFctSyst, ftpFctQuit})); }
void TCustomFtpCli::ReceiveAsync()
{
    HighLevelAsync(ftpReceiveAsync, withLogin({ftpFctCwd, ftpFctTypeSet, ftpFctPort, ftpFctGet, ftpFctQuit}));
}
void TCustomFtpCli::RestartGetAsync()
{
    HighLevelAsync(ftpRestartGetAsync,
                   withLogin({ftpFctCwd, ftpFctTypeSet, ftpFctPort, ftpFctRest, ftpFctGet, ftpFctQuit}));
}
void TCustomFtpCli::TransmitAsync()
{
    // Like PutAsync, a transmit always starts at the beginning of the file.
    ResumeAt = 0;
    HighLevelAsync(ftpTransmitAsync, withLogin({ftpFctCwd, ftpFctTypeSet, ftpFctPort, ftpFctPut, ftpFctQuit}));
}
void TCustomFtpCli::RestartPutAsync()
{
    HighLevelAsync(ftpRestartPutAsync,
                   withLogin({ftpFctCwd, ftpFctTypeSet, ftpFctPort, ftpFctRest, ftpFctPut, ftpFctQuit}));
}
void TCustomFtpCli::AppendFileAsync()
{
    // Reported under the same request type as TransmitAsync.
    HighLevelAsync(ftpTransmitAsync, withLogin({ftpFctCwd, ftpFctTypeSet, ftpFctPort, ftpFctAppend, ftpFctQuit}));
}
void TCustomFtpCli::DirectoryAsync()
{
    HighLevelAsync(ftpDirectoryAsync, withLogin({ftpFctCwd, ftpFctPort, ftpFctDir, ftpFctQuit}));
}
void TCustomFtpCli::ListAsync()
{
    HighLevelAsync(ftpListAsync, withLogin({ftpFctCwd, ftpFctPort, ftpFctLs, ftpFctQuit}));
}
void TCustomFtpCli::MkdirAsync() { HighLevelAsync(ftpMkdirAsync, withLogin({ftpFctCwd, ftpFctMkd, ftpFctQuit})); }
void TCustomFtpCli::RmdirAsync() { HighLevelAsync(ftpRmdirAsync, withLogin({ftpFctCwd, ftpFctRmd, ftpFctQuit})); }
void TCustomFtpCli::DeleteAsync() { HighLevelAsync(ftpDeleteAsync, withLogin({ftpFctCwd, ftpFctDele, ftpFctQuit})); }
void TCustomFtpCli::RenameAsync()
{
    HighLevelAsync(ftpRenameAsync, withLogin({ftpFctCwd, ftpFctRenFrom, ftpFctRenTo, ftpFctQuit}));
}
void TCustomFtpCli::DoQuoteAsync()
{
    HighLevelAsync(ftpDoQuoteAsync, withLogin({ftpFctCwd, ftpFctQuote, ftpFctQuit}));
}
void TCustomFtpCli::FileSizeAsync()
{
    HighLevelAsync(ftpSizeAsync, withLogin({ftpFctCwd, ftpFctSize, ftpFctQuit}));
}

// ---- restart offset ----

void TCustomFtpCli::SetResumeFromLocalFile()
{
    // The resume position is the local file's size, except for REST uploads, which keep the
    // ResumeAt the caller set, and when ftpNoAutoResumeAt is set.
    if (requestType_ == ftpRestPutAsync || requestType_ == ftpRestartPutAsync || (Options & ftpNoAutoResumeAt))
        return;
    ResumeAt = GetLocalFileSize(LocalFileName);
}

void TCustomFtpCli::RestAsync()
{
    if (!CheckReady())
        return;
    // A call on its own reports as a REST request; inside a sequence the sequence's request type
    // stays.
    if (!inHighLevel_)
        requestType_ = ftpRestAsync;
    currentStep_ = ftpFctRest;
    SetResumeFromLocalFile();
    // With no position to resume from, no REST is sent and the step finishes at once with 0, so
    // the sequence goes on to its transfer.
    if (ResumeAt > 0) {
        ExecAsync(ftpRestAsync, QStringLiteral("REST ") + QString::number(ResumeAt), nullptr);
        return;
    }
    requestResult_ = 0;
    requestDoneFlag_ = false;
    TriggerRequestDone(0);
}

