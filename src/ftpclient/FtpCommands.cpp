// Single-command operations, judging their replies and taking results.
#include "ftpclient/CustomFtpCli.h"

#include "ftpclient/FtpSocket.h"
#include "ftpclient/OneTimePassword.h"

#include <QFileInfo>

namespace {

// The proxy USER command adds ":port" only when this is false, so either the service name "ftp" in
// any case or the number 21 counts as the default port.
bool isFtpPort(const QString& port)
{
    return port.compare(QLatin1String("ftp"), Qt::CaseInsensitive) == 0 || port == QLatin1String("21");
}

// Example: start 0 and end 100 give " 0 100". A negative start, or a start that is not below the
// end, gives an empty string, so XMD5 or XCRC covers the whole file.
QString rangeArguments(qint64 start, qint64 end)
{
    if (start >= 0 && start < end)
        return QLatin1Char(' ') + QString::number(start) + QLatin1Char(' ') + QString::number(end);
    return QString();
}

} // namespace

void TCustomFtpCli::NextExecAsync()
{
    // Only the line that ends a reply goes past the two early returns: lines that do not begin
    // with a digit are skipped, and so are continuation lines such as "211-".
    DisplayLastResponse();
    if (lastResponse_.isEmpty() || !lastResponse_.at(0).isDigit())
        return;
    int code = 0;
    const qsizetype after = GetInteger(lastResponse_, 0, code);
    if (after < lastResponse_.size() && lastResponse_.at(after) == QLatin1Char('-'))
        return;

    // When the accepted list is empty (first entry 0), every code below 500 counts as success.
    // Example: 450 gives 0, and 550 gives 550 along with its error message.
    if (acceptedCodes_[0] == 0) {
        requestResult_ = code < 500 ? 0 : code;
        if (requestResult_)
            SetErrorMessage();
    } else {
        // The list is read up to its 0 terminator, at most 16 entries. A matching code gives 0.
        // Reaching the terminator without a match fails with the server's code.
        for (int i = 0; i < 16; ++i) {
            if (acceptedCodes_[i] == 0) {
                requestResult_ = code;
                SetErrorMessage();
                break;
            }
            if (acceptedCodes_[i] == code) {
                requestResult_ = 0;
                break;
            }
        }
    }
    // In passive mode, a 227 or 229 reply moves the state to ftpPasvReady and keeps the whole
    // reply line in pasvReply_.
    if (passive_ && (code == 227 || code == 229)) {
        StateChange(ftpPasvReady);
        pasvReply_ = lastResponse_;
    }
    // Compression counts as active only after the server accepts MODE with 200. Any other reply
    // leaves the mode that was in force before.
    if (currentStep_ == ftpFctModeZ && code == 200)
        compressModeInForce_ = CompressMode;
    // Results are taken only on success. TakeResults can still turn success into failure when a
    // SIZE reply cannot be parsed.
    if (requestResult_ == 0)
        TakeResults();
    // A continuation set for the request, such as QuitDone for QUIT, runs in place of ending the
    // request here.
    if (doneHandler_)
        (this->*doneHandler_)();
    else
        TriggerRequestDone(requestResult_, true);
}

void TCustomFtpCli::TakeResults()
{
    int code = 0;
    // The reply is parsed again here, and pos points just past the code, where each case reads its
    // value.
    const qsizetype pos = GetInteger(lastResponse_, 0, code);
    switch (currentStep_) {
    case ftpFctSize:
        // A size past 64 bits (or none at all) is a malformed reply: the
        // request fails instead of handing on a wrapped number.
        if (!ParseReplyInt64(lastResponse_, pos, sizeResult_)) {
            sizeResult_ = -1;
            requestResult_ = 501;
            errorMessage_ = QStringLiteral("Ungültige Antwort auf SIZE: ") + lastResponse_;
        }
        break;
    case ftpFctMdtm:
        // Only a 213 reply carries a date. Any other reply sets RemoteFileDate to -1, meaning no
        // date is known.
        if (code == 213) {
            QString stamp;
            GetNextString(lastResponse_, pos, stamp);
            RemoteFileDate = FtpParseTimeStamp(stamp);
        } else {
            RemoteFileDate = -1;
        }
        break;
    case ftpFctPwd:
        // The directory is the quoted part of the reply. Example: a 257 reply that quotes "/pub"
        // gives /pub.
        GetQuotedString(lastResponse_, pos, dirResult_);
        break;
    // MD5 and XMD5 share this step. A 251 reply names the file, quoted or otherwise as the next
    // word, and then gives the hash. A 220 or 250 reply gives only the hash.
    case ftpFctMd5: {
        dirResult_.clear();
        md5Text_.clear();
        if (code == 251) {
            QString name;
            qsizetype p = GetQuotedString(lastResponse_, pos, name);
            if (name.isEmpty())
                p = GetNextString(lastResponse_, pos, name);
            dirResult_ = name;
            GetNextString(lastResponse_, p, md5Text_);
        } else if (code == 220 || code == 250) {
            GetNextString(lastResponse_, pos, md5Text_);
        }
        break;
    }
    case ftpFctXCrc:
        crcText_.clear();
        if (code == 250) {
            const qsizetype p = GetNextString(lastResponse_, pos, crcText_);
            // Some replies repeat the word XCRC before the checksum. When the first word is XCRC,
            // the next word is taken instead.
            if (crcText_ == QLatin1String("XCRC"))
                GetNextString(lastResponse_, p, crcText_);
        }
        break;
    default:
        break;
    }
}

void TCustomFtpCli::HandleFeatureLine(const QString& line)
{
    // Each call handles one trimmed FEAT line. Flags are only ever added to features_, never
    // removed; OpenAsync clears them for a new connection. Some features need an exact match and
    // others need a matching prefix.
    auto equals = [&](const char* text) { return line == QLatin1String(text); };
    auto starts = [&](const char* text) { return line.startsWith(QLatin1String(text)); };
    if (equals("SIZE")) features_ |= FtpFeat::Size;
    if (equals("REST STREAM")) features_ |= FtpFeat::RestStream;
    if (starts("MDTM YYYYMMDDHHMMSS")) features_ |= FtpFeat::MdtmYy;
    if (equals("MDTM")) features_ |= FtpFeat::Mdtm;
    if (starts("MLST")) {
        features_ |= FtpFeat::Mlst;
        // The text after "MLST " is kept, at most 99 characters, only when the line is longer than
        // six characters. A bare "MLST" sets only the flag.
        if (line.size() > 6)
            mlstFeatureText_ = line.mid(5, 99).trimmed();
    }
    if (equals("MFMT")) features_ |= FtpFeat::Mfmt;
    if (equals("MD5")) features_ |= FtpFeat::Md5;
    if (starts("AUTH")) {
        // The search starts at index 5, which skips "AUTH " itself, so a line such as "AUTH
        // TLS;SSL" sets both flags.
        if (line.indexOf(QLatin1String("SSL"), 5) >= 0) features_ |= FtpFeat::AuthSsl;
        if (line.indexOf(QLatin1String("TLS"), 5) >= 0) features_ |= FtpFeat::AuthTls;
    }
    if (starts("PROT")) {
        // A bare "PROT" line, four characters long, counts as supporting both P and C.
        if (line.size() == 4 || line.indexOf(QLatin1Char('P'), 5) >= 0) features_ |= FtpFeat::ProtP;
        if (line.size() == 4 || line.indexOf(QLatin1Char('C'), 5) >= 0) features_ |= FtpFeat::ProtC;
    }
    if (starts("MODE Z")) features_ |= FtpFeat::ModeZ;
    if (equals("CCC")) features_ |= FtpFeat::Ccc;
    if (equals("PBSZ")) features_ |= FtpFeat::Pbsz;
    if (starts("XCRC")) features_ |= FtpFeat::XCrc;
    if (starts("XMD5")) features_ |= FtpFeat::XMd5;
    if (starts("SITE")) {
        // The appended ';' lets the last name match just like the others. Example: "SITE
        // PSWD;EXEC" becomes "SITE PSWD;EXEC;" and sets both SitePswd and SiteExec.
        const QString site = line + QLatin1Char(';');
        struct { const char* name; TFtpExtension bit; } const siteFeatures[] = {
            {"PSWD;", FtpFeat::SitePswd}, {"EXEC;", FtpFeat::SiteExec}, {"INDEX;", FtpFeat::SiteIndex},
            {"ZONE;", FtpFeat::SiteZone}, {"MSG;", FtpFeat::SiteMsg}, {"CMLSD;", FtpFeat::SiteCmlsd},
            {"DMLSD;", FtpFeat::SiteDmlsd},
        };
        for (const auto& f : siteFeatures)
            if (site.indexOf(QLatin1String(f.name), 4) >= 0)
                features_ |= f.bit;
    }
    if (equals("CLNT")) features_ |= FtpFeat::Clnt;
    if (equals("COMB")) features_ |= FtpFeat::Comb;
    if (equals("UTF8")) features_ |= FtpFeat::Utf8;
    if (starts("LANG")) {
        features_ |= FtpFeat::Lang;
        if (line.size() > 6)
            languageList_ = line.mid(5, 99).trimmed();
    }
    if (equals("HOST")) features_ |= FtpFeat::Host;
    if (equals("XCMLSD")) features_ |= FtpFeat::XCmlsd;
    if (equals("XDMLSD")) features_ |= FtpFeat::XDmlsd;
}

// ---- the single commands ----

void TCustomFtpCli::UserAsync()
{
    // Each starter checks the property it needs, sets currentStep_ so that NextExecAsync and
    // TakeResults know which reply to expect, and then hands the command and its accepted codes to
    // ExecAsync.
    if (UserName.isEmpty()) {
        HandleError(QStringLiteral("UserName empty"));
        return;
    }
    QString command = QStringLiteral("USER ") + UserName;
    // Through a proxy, the target host goes into the user name. Example: user anon, host h, port
    // 2121 give "USER anon@h:2121". Port "21" gives "USER anon@h".
    if (connectionType_ == ftpProxy) {
        command += QLatin1Char('@') + HostName;
        if (!isFtpPort(Port))
            command += QLatin1Char(':') + Port;
    }
    currentStep_ = ftpFctUser;
    ExecAsync(ftpUserAsync, command, nullptr, {331, 230});
}

void TCustomFtpCli::PassAsync()
{
    if (Password.isEmpty()) {
        HandleError(QStringLiteral("Password empty"));
        return;
    }
    // A one-time-password challenge in the reply to USER is answered with
    // the response computed from the password, in the six-word form.
    QString secret = Password;
    // The challenge is read from lastResponse_, so this expects lastResponse_ to still hold the
    // reply to USER. Any other request in between would hide the challenge.
    const otp::Challenge challenge = otp::FindChallenge(lastResponse_);
    if (challenge.method != otp::Method::None) {
        secret = otp::SixWordResponse(challenge, Password);
        TriggerDisplay(QStringLiteral("! Generated One Time Password: ") + secret);
    }
    currentStep_ = ftpFctPass;
    // 332 counts as success here, so that an ACCT step can follow the password.
    ExecAsync(ftpPassAsync, QStringLiteral("PASS ") + secret, nullptr, {230, 332});
}

void TCustomFtpCli::AcctAsync()
{
    if (Account.isEmpty()) {
        HandleError(QStringLiteral("Account empty!"));
        return;
    }
    currentStep_ = ftpFctAcct;
    ExecAsync(ftpAccountAsync, QStringLiteral("ACCT ") + Account, nullptr, {230, 202});
}

void TCustomFtpCli::CwdAsync()
{
    if (HostDirName.isEmpty()) {
        HandleError(QStringLiteral("HostDirName empty"));
        return;
    }
    currentStep_ = ftpFctCwd;
    ExecAsync(ftpCwdAsync, QStringLiteral("CWD ") + HostDirName, nullptr, {200, 250, 257});
}

void TCustomFtpCli::CDupAsync()
{
    currentStep_ = ftpFctCDup;
    ExecAsync(ftpCDupAsync, QStringLiteral("CDUP"), nullptr, {250, 257});
}

void TCustomFtpCli::PwdAsync()
{
    currentStep_ = ftpFctPwd;
    ExecAsync(ftpPwdAsync, QStringLiteral("PWD"), nullptr, {250, 257});
}

void TCustomFtpCli::SystAsync()
{
    currentStep_ = ftpFctSyst;
    ExecAsync(ftpSystAsync, QStringLiteral("SYST"), nullptr, {215});
}

void TCustomFtpCli::TypeSetAsync()
{
    currentStep_ = ftpFctTypeSet;
    ExecAsync(ftpTypeSetAsync, QStringLiteral("TYPE ") + typeLetter_, nullptr, {200});
}

void TCustomFtpCli::TypeBinaryAsync()
{
    SetBinary(true);
    TypeSetAsync();
}

void TCustomFtpCli::TypeAsciiAsync()
{
    SetBinary(false);
    TypeSetAsync();
}

void TCustomFtpCli::SizeAsync()
{
    // The size is reset to 0 before the request, so a failed request does not leave the size from
    // an earlier file.
    sizeResult_ = 0;
    currentStep_ = ftpFctSize;
    ExecAsync(ftpSizeAsync, QStringLiteral("SIZE ") + HostFileName, nullptr, {213});
}

void TCustomFtpCli::MkdAsync()
{
    currentStep_ = ftpFctMkd;
    ExecAsync(ftpMkdAsync, QStringLiteral("MKD ") + HostFileName, nullptr, {200, 250, 257});
}

void TCustomFtpCli::RmdAsync()
{
    currentStep_ = ftpFctRmd;
    ExecAsync(ftpRmdAsync, QStringLiteral("RMD ") + HostFileName, nullptr, {200, 250, 257});
}

void TCustomFtpCli::DeleAsync()
{
    currentStep_ = ftpFctDele;
    ExecAsync(ftpDeleAsync, QStringLiteral("DELE ") + HostFileName, nullptr, {200, 250, 257});
}

void TCustomFtpCli::RenFromAsync()
{
    currentStep_ = ftpFctRenFrom;
    ExecAsync(ftpRenFromAsync, QStringLiteral("RNFR ") + HostFileName, nullptr, {350});
}

void TCustomFtpCli::RenToAsync()
{
    currentStep_ = ftpFctRenTo;
    // The new name comes from LocalFileName and the old one from HostFileName, which RenFromAsync
    // sent before this.
    ExecAsync(ftpRenToAsync, QStringLiteral("RNTO ") + LocalFileName, nullptr, {200, 250, 257});
}

void TCustomFtpCli::QuoteAsync()
{
    currentStep_ = ftpFctQuote;
    // LocalFileName is sent as the whole command line. With no accepted codes given, any reply
    // below 500 counts as success.
    ExecAsync(ftpQuoteAsync, LocalFileName, nullptr);
}

void TCustomFtpCli::AbortXferAsync()
{
    currentStep_ = ftpFctAbortXfer;
    ExecAsync(ftpAbortXferAsync, QStringLiteral("ABOR"), nullptr);
}

void TCustomFtpCli::QuitAsync()
{
    // The local stream and the resume point are dropped before QUIT is sent. QuitDone closes the
    // connection once the server has answered.
    DestroyLocalStream();
    ResumeAt = 0;
    currentStep_ = ftpFctQuit;
    ExecAsync(ftpQuitAsync, QStringLiteral("QUIT"), &TCustomFtpCli::QuitDone, {221});
}

void TCustomFtpCli::FeatAsync()
{
    currentStep_ = ftpFctFeat;
    ExecAsync(ftpFeatAsync, QStringLiteral("FEAT"), nullptr, {211});
}

void TCustomFtpCli::MlstAsync()
{
    mlstResult_.clear();
    currentStep_ = ftpFctMlst;
    ExecAsync(ftpMlstAsync, QStringLiteral("MLST ") + HostFileName, nullptr, {250});
}

void TCustomFtpCli::MdtmAsync()
{
    currentStep_ = ftpFctMdtm;
    ExecAsync(ftpMdtmAsync, QStringLiteral("MDTM ") + HostFileName, nullptr, {213});
}

void TCustomFtpCli::MdtmyyAsync()
{
    // A RemoteFileDate below 10 counts as no date set, so no MDTM with a time is sent.
    if (RemoteFileDate < 10) {
        HandleError(QStringLiteral("Modification date empty"));
        return;
    }
    currentStep_ = ftpFctMdtmyy;
    ExecAsync(ftpMdtmyyAsync,
              QStringLiteral("MDTM ") + FtpDateTimeStamp(RemoteFileDate) + QLatin1Char(' ') + HostFileName,
              nullptr, {213, 253});
}

void TCustomFtpCli::MfmtAsync()
{
    if (RemoteFileDate < 10) {
        HandleError(QStringLiteral("Modification date empty"));
        return;
    }
    currentStep_ = ftpFctMfmt;
    ExecAsync(ftpMfmtAsync,
              QStringLiteral("MFMT ") + FtpDateTimeStamp(RemoteFileDate) + QLatin1Char(' ') + HostFileName,
              nullptr, {213});
}

void TCustomFtpCli::Md5Async()
{
    currentStep_ = ftpFctMd5;
    ExecAsync(ftpMd5Async, QStringLiteral("MD5 ") + HostFileName, nullptr, {251});
}

void TCustomFtpCli::XMd5Async()
{
    currentStep_ = ftpFctMd5;
    ExecAsync(ftpMd5Async,
              QStringLiteral("XMD5 \"") + HostFileName + QLatin1Char('"') + rangeArguments(RangeStart, RangeEnd),
              nullptr, {250});
}

void TCustomFtpCli::XCrcAsync()
{
    currentStep_ = ftpFctXCrc;
    ExecAsync(ftpXCrcAsync,
              QStringLiteral("XCRC \"") + HostFileName + QLatin1Char('"') + rangeArguments(RangeStart, RangeEnd),
              nullptr, {250});
}

void TCustomFtpCli::ModeZAsync()
{
    currentStep_ = ftpFctModeZ;
    ExecAsync(ftpModeZAsync,
              CompressMode == TFtpCompressMode::Deflate ? QStringLiteral("MODE Z") : QStringLiteral("MODE S"),
              nullptr, {200});
}

void TCustomFtpCli::OptsAsync()
{
    currentStep_ = ftpFctOpts;
    ExecAsync(ftpOptsAsync, QStringLiteral("OPTS ") + OptsText, nullptr, {200});
}

void TCustomFtpCli::ClntAsync()
{
    currentStep_ = ftpFctClnt;
    ExecAsync(ftpClntAsync, QStringLiteral("CLNT ") + ClientId, nullptr, {200, 215});
}

void TCustomFtpCli::AlloAsync()
{
    currentStep_ = ftpFctClnt;
    // RangeEnd is sent as the size to reserve.
    ExecAsync(ftpAlloAsync, QStringLiteral("ALLO ") + QString::number(RangeEnd), nullptr, {200});
}

void TCustomFtpCli::CombAsync()
{
    currentStep_ = ftpFctClnt;
    ExecAsync(ftpCombAsync, QStringLiteral("COMB ") + HostFileName, nullptr, {200});
}

void TCustomFtpCli::SitePaswdAsync()
{
    currentStep_ = ftpFctSitePaswd;
    ExecAsync(ftpSitePaswdAsync, QStringLiteral("SITE PSWD ") + Password + QLatin1Char(' ') + HostFileName, nullptr,
              {200});
}

void TCustomFtpCli::SiteExecAsync()
{
    currentStep_ = ftpFctSiteExec;
    ExecAsync(ftpSiteExecAsync, QStringLiteral("SITE EXEC ") + HostFileName, nullptr, {200});
}

// The listing commands that answer on the control connection write their
// lines to a local file, which is created before the command goes out.
void TCustomFtpCli::ExecToLocalFile(TFtpRequest request, TFtpFct step, const QString& command,
                                    std::initializer_list<int> acceptedCodes)
{
    // The order matters. If the local file cannot be created, nothing is sent to the server, and
    // no file is made when no command can be sent. requestType_ is left alone inside a high-level
    // sequence so that the sequence keeps its own type.
    if (!CanSendCommand())
        return;
    if (!inHighLevel_)
        requestType_ = request;
    currentStep_ = step;
    requestDoneFlag_ = false;
    if (!CreateLocalFileStream())
        return;
    ExecAsync(request, command, nullptr, acceptedCodes);
}

void TCustomFtpCli::SiteIndexAsync()
{
    ExecToLocalFile(ftpSiteIndexAsync, ftpFctSiteIndex, QStringLiteral("SITE INDEX ") + HostFileName, {200});
}

void TCustomFtpCli::SiteZoneAsync()
{
    currentStep_ = ftpFctSiteZone;
    ExecAsync(ftpSiteZoneAsync, QStringLiteral("SITE ZONE"), nullptr, {210});
}

void TCustomFtpCli::SiteMsgAsync()
{
    currentStep_ = ftpFctSiteMsg;
    ExecAsync(ftpSiteMsgAsync, QStringLiteral("SITE MSG ") + HostFileName, nullptr, {200});
}

void TCustomFtpCli::SiteCmlsdAsync()
{
    ExecToLocalFile(ftpSiteCmlsdAsync, ftpFctSiteCmlsd, QStringLiteral("SITE CMLSD ") + HostFileName, {200, 250});
}

void TCustomFtpCli::XCmlsdAsync()
{
    ExecToLocalFile(ftpXCmlsdAsync, ftpFctXCmlsd, QStringLiteral("XCMLSD ") + HostFileName, {200, 250});
}

void TCustomFtpCli::ReinAsync()
{
    currentStep_ = ftpFctRein;
    ExecAsync(ftpReinAsync, QStringLiteral("REIN"), nullptr, {220});
}

void TCustomFtpCli::HostAsync()
{
    currentStep_ = ftpFctHost;
    // When the name lookup returned HostName unchanged, the name is taken to be an address and is
    // sent in brackets. The accepted codes include the server's refusals, so HOST never fails the
    // request.
    const QString host = dnsResult_ == HostName ? QLatin1Char('[') + HostName + QLatin1Char(']') : HostName;
    ExecAsync(ftpHostAsync, QStringLiteral("HOST ") + host, nullptr, {200, 220, 421, 500, 502, 504, 530, 550});
}

void TCustomFtpCli::LangAsync()
{
    currentStep_ = ftpFctLang;
    ExecAsync(ftpLangAsync, QStringLiteral("LANG ") + Language, nullptr, {200});
}

// ---- TLS commands of the plain client ----

void TCustomFtpCli::AuthAsync()
{
    // All four TLS starters throw before they send anything or change the client's state.
    throw FtpException(QStringLiteral("AUTH requires the TLS-capable client TSslFtpClient"));
}

void TCustomFtpCli::PbszAsync()
{
    throw FtpException(QStringLiteral("PBSZ requires the TLS-capable client TSslFtpClient"));
}

void TCustomFtpCli::ProtAsync()
{
    throw FtpException(QStringLiteral("PROT requires the TLS-capable client TSslFtpClient"));
}

void TCustomFtpCli::CccAsync()
{
    throw FtpException(QStringLiteral("CCC requires the TLS-capable client TSslFtpClient"));
}
