// Construction, settings, display, the command engine and the request end.
#include "ftpclient/CustomFtpCli.h"

#include "ftpclient/FtpSocket.h"
#include "ftpclient/SocketLogger.h"
#include "platform/Cp1252.h"

#include <QDir>
#include <QFile>
#include <QMetaObject>

namespace {

// Share-mode flags as the platform's file layer stores them.
constexpr int shareCompat = 0x00, shareExclusive = 0x10, shareDenyWrite = 0x20, shareDenyRead = 0x30,
              shareDenyNone = 0x40;

const QString passwordMask = QStringLiteral("Passwort");

} // namespace

TCustomFtpCli::TCustomFtpCli(QObject* parent) : QObject(parent)
{
    tempPath_ = QDir::tempPath();
    if (!tempPath_.endsWith(QLatin1Char('/')))
        tempPath_ += QLatin1Char('/');
    controlSocket_ = new FtpSocket(this);
    dataSocket_ = new FtpSocket(this);
    controlSocket_->OnSessionConnected = [this](int e) { ControlSocketSessionConnected(e); };
    controlSocket_->OnDataAvailable = [this](int e) { ControlSocketDataAvailable(e); };
    controlSocket_->OnSessionClosed = [this](int e) { ControlSocketSessionClosed(e); };
    controlSocket_->OnDnsLookupDone = [this](int e) { ControlSocketDnsLookupDone(e); };
    controlSocket_->OnBgException = [this](const std::exception& e, bool& canClose) {
        ControlSocketBgException(e, canClose);
    };
    // Each data connection's socket comes from the client's factory, so a
    // TLS-capable client can hand out its own socket type.
    dataSocket_->SocketFactory = [this](QObject* parent) { return CreateDataTcpSocket(parent); };
    // The download reads ahead at most this much of the data connection.
    dataSocket_->SetReadBufferSize(1024 * 1024);
}

TCustomFtpCli::~TCustomFtpCli()
{
    controlSocket_->OnSessionClosed = nullptr;
    dataSocket_->OnSessionClosed = nullptr;
    dataSocket_->OnDataSent = nullptr;
    dataSocket_->OnSessionAvailable = nullptr;
    DestroyLocalStream();
}

// ---- settings ----

void TCustomFtpCli::SetCodePage(quint32 value)
{
    codePage_ = value == systemCodePage_ || (value != 65001 && value != 1252) ? 0 : value;
}

void TCustomFtpCli::SetDataPortRangeStart(quint32 value)
{
    if (value > 65535) {
        HandleError(QStringLiteral("DataPortRangeStart must be in the range 0..65535"));
        return;
    }
    dataPortRangeStart_ = value;
}

void TCustomFtpCli::SetDataPortRangeEnd(quint32 value)
{
    if (value > 65535) {
        HandleError(QStringLiteral("DataPortRangeEnd must be in the range 0..65535"));
        return;
    }
    dataPortRangeEnd_ = value;
}

TFtpShareMode TCustomFtpCli::ShareMode() const
{
    switch (shareFlag_) {
    case shareCompat: return ftpShareCompat;
    case shareDenyWrite: return ftpShareDenyWrite;
    case shareDenyRead: return ftpShareDenyRead;
    case shareDenyNone: return ftpShareDenyNone;
    default: return ftpShareExclusive;
    }
}

void TCustomFtpCli::SetShareMode(TFtpShareMode mode)
{
    switch (mode) {
    case ftpShareCompat: shareFlag_ = shareCompat; break;
    case ftpShareExclusive: shareFlag_ = shareExclusive; break;
    case ftpShareDenyWrite: shareFlag_ = shareDenyWrite; break;
    case ftpShareDenyRead: shareFlag_ = shareDenyRead; break;
    case ftpShareDenyNone: shareFlag_ = shareDenyNone; break;
    }
}

void TCustomFtpCli::SetConnectionType(TFtpConnectionType type)
{
    connectionType_ = type;
}

void TCustomFtpCli::SetPassive(bool value)
{
    passive_ = connectionType_ == ftpDirect ? value : true;
}

TSocketLogger* TCustomFtpCli::SocketLogger() const
{
    return controlSocket_->Logger;
}

void TCustomFtpCli::SetSocketLogger(TSocketLogger* logger)
{
    controlSocket_->Logger = logger;
    dataSocket_->Logger = logger;
}

void TCustomFtpCli::DoSetSslType(TFtpCliSslType value)
{
    sslType_ = sslTypeNone;
    if (value != sslTypeNone)
        throw FtpException(QStringLiteral("SSL/TLS requires the TLS-capable client TSslFtpClient"));
}

bool TCustomFtpCli::Connected() const
{
    const auto s = controlSocket_->State();
    return s != FtpSocket::SocketState::Closed && s != FtpSocket::SocketState::DnsLookup;
}

// ---- diagnostics and display ----

bool TCustomFtpCli::CheckLogOptions(unsigned logOption) const
{
    const TSocketLogger* logger = controlSocket_->Logger;
    return logger && logger->CheckLogOptions(TSocketLogger::LogOptions::fromInt(logOption));
}

void TCustomFtpCli::DebugLog(unsigned logOption, const QString& msg)
{
    if (CheckLogOptions(logOption))
        controlSocket_->Logger->DoLog(TSocketLogger::LogOption(logOption), msg);
}

void TCustomFtpCli::TriggerDisplay(const QString& msg)
{
    if (OnDisplay) {
        QString m = msg;
        OnDisplay(this, m);
    }
}

void TCustomFtpCli::TriggerError(const QString& msg)
{
    if (OnError) {
        QString m = msg;
        OnError(this, m);
    }
}

void TCustomFtpCli::DisplayLastResponse()
{
    // A long reply shows its first lines only.
    if (replyLines_ > kShownReplyLines) {
        if (replyLines_ == kShownReplyLines + 1)
            TriggerDisplay(QStringLiteral("+ Weitere Zeilen dieser Antwort werden nicht angezeigt"));
        return;
    }
    if (lastResponse_.contains(QLatin1String("Will attempt to restart")))
        TriggerDisplay(QStringLiteral("*** DEBUG !"));
    TriggerDisplay(QStringLiteral("< ") + lastResponse_);
}

// ---- command engine ----

void TCustomFtpCli::StateChange(TFtpState newState)
{
    if (state_ == newState)
        return;
    DebugLog(TSocketLogger::loProtSpecInfo, QStringLiteral("State ") + FtpStateToStr(state_) + QStringLiteral(" -> ")
                                 + FtpStateToStr(newState));
    state_ = newState;
    if (OnStateChange)
        OnStateChange(this);
}

bool TCustomFtpCli::CheckReady()
{
    if (state_ == ftpReady || state_ == ftpInternalReady || state_ == ftpPasvReady)
        return true;
    HandleError(QStringLiteral("FTP component not ready: ") + QString::number(int(state_)));
    return false;
}

void TCustomFtpCli::HandleError(const QString& message)
{
    stepSet_.clear();
    currentStep_ = ftpFctNone;
    lastResponse_.clear();
    errorMessage_.clear();
    continuation_ = nullptr;
    if (OnError) {
        TriggerError(message);
        return;
    }
    throw FtpException(message);
}

void TCustomFtpCli::SetErrorMessage()
{
    if (errorMessage_.isEmpty())
        errorMessage_ = lastResponse_;
}

QString TCustomFtpCli::FailureText() const
{
    return readableText(lastResponse_);
}

QString TCustomFtpCli::ErrorText() const
{
    return errorMessage_.trimmed().isEmpty() ? FailureText() : readableText(errorMessage_);
}

QString TCustomFtpCli::readableText(const QString& recorded) const
{
    const QString text = recorded.trimmed();
    if (text.isEmpty() || text == serverReply_.trimmed())
        return text;
    if (!ownReason_.isEmpty())
        return ownReason_;
    // The client's own texts start with a code of three digits for its
    // callers ("500 Connect error - ..."); no server sent it.
    const bool coded = text.size() > 4 && text.at(3) == QLatin1Char(' ') && text.at(0).isDigit()
                       && text.at(1).isDigit() && text.at(2).isDigit();
    return coded ? text.mid(4).trimmed() : text;
}

bool TCustomFtpCli::CanSendCommand()
{
    if (!CheckReady())
        return false;
    if (!controlConnected_) {
        HandleError(QStringLiteral("FTP component not connected"));
        return false;
    }
    return true;
}

void TCustomFtpCli::ExecAsync(TFtpRequest request, const QString& command, THandler doneHandler,
                              std::initializer_list<int> acceptedCodes)
{
    if (command != QLatin1String("ABOR") && command != QLatin1String("STAT") && command != QLatin1String("QUIT")
        && !CanSendCommand())
        return;
    if (!inHighLevel_) {
        requestType_ = request;
        localWriteErrno_ = 0;
    }
    int i = 0;
    for (int code : acceptedCodes) {
        if (i >= 15)
            break;
        acceptedCodes_[i++] = code;
    }
    acceptedCodes_[i] = 0;
    multiLineReply_.clear();
    replyLines_ = 0;
    requestDoneFlag_ = false;
    next_ = &TCustomFtpCli::NextExecAsync;
    doneHandler_ = doneHandler;
    errorMessage_.clear();

    // A command that would change meaning on the wire, or that the code
    // page cannot carry, is never sent: the request fails instead.
    QString refusal;
    if (command.contains(QLatin1Char('\r')) || command.contains(QLatin1Char('\n'))
        || command.contains(QChar(0)))
        refusal = QStringLiteral("Befehl nicht gesendet: er enthält ein Zeilenende- oder NUL-Zeichen");
    else if (!Utf8() && !cp1252::canEncode(command))
        refusal = currentStep_ == ftpFctPass || currentStep_ == ftpFctSitePaswd
                      ? QStringLiteral("Befehl nicht gesendet: das Passwort enthält ein Zeichen, das im "
                                       "Windows-Zeichensatz (1252) nicht darstellbar ist")
                      : QStringLiteral("Befehl nicht gesendet: ")
                            + cp1252::unencodableMessage(QStringLiteral("Der Befehl"), command);
    if (!refusal.isEmpty()) {
        TriggerDisplay(QStringLiteral("! ") + refusal);
        lastResponse_ = QStringLiteral("501 ") + refusal;
        statusCode_ = 501;
        requestResult_ = 501;
        SetErrorMessage();
        TriggerRequestDone(501, true);
        return;
    }
    StateChange(ftpWaitingResponse);
    SendCommand(command);
}

void TCustomFtpCli::SendCommand(const QString& command)
{
    // Passwords never reach the display or the debug trace, also not in a
    // raw command typed by the user.
    QString shown = command;
    if (currentStep_ == ftpFctPass)
        shown = passwordMask;
    else if (currentStep_ == ftpFctSitePaswd
             || command.startsWith(QLatin1String("SITE PSWD"), Qt::CaseInsensitive))
        shown = QStringLiteral("SITE PSWD ") + passwordMask + QLatin1Char(' ') + passwordMask;
    else if (command.startsWith(QLatin1String("PASS "), Qt::CaseInsensitive))
        shown = passwordMask;
    const bool connected = controlSocket_->IsConnected();
    const auto show = [&] {
        if (OnCommand) {
            QString copy = shown;
            OnCommand(this, copy, connected);
        } else {
            TriggerDisplay(QStringLiteral("> ") + shown);
        }
        DebugLog(TSocketLogger::loProtSpecDump, QStringLiteral("<|") + shown + QStringLiteral("|"));
    };

    if (connected) {
        QByteArray bytes;
        if (Utf8())
            bytes = EncodeCommand(command);
        else
            cp1252::encode(command, bytes);
        bytes += "\r\n";
        controlSocket_->Send(bytes);
        sessionBytesSent_ += bytes.size();
        // Shown once it is on its way: the line costs the server no wait,
        // and the reply is read only after this returns.
        show();
        return;
    }
    show();
    const bool quit = command == QLatin1String("QUIT");
    statusCode_ = quit ? 200 : 550;
    continuation_ = nullptr;
    doneHandler_ = nullptr;
    controlConnected_ = false;
    requestResult_ = statusCode_;
    lastResponse_ = QString::number(statusCode_) + QStringLiteral(" not connected");
    if (quit) {
        TriggerRequestDone(0);
    } else {
        SetErrorMessage();
        TriggerRequestDone(550);
    }
}

void TCustomFtpCli::TriggerRequestDone(int error, bool stepResult)
{
    if (requestDoneFlag_)
        return;
    requestDoneFlag_ = true;
    // The request ends without the final reply that a data connection's
    // failure waited for.
    EndDataFailure(false);
    // A step of a sequence goes back to the sequence, also when it failed:
    // the sequence decides what runs next (QUIT still goes out).
    if (continuation_ && (error == 0 || (stepResult && inHighLevel_))) {
        if (state_ != ftpAbort && state_ != ftpPasvReady)
            StateChange(ftpInternalReady);
        (this->*continuation_)();
        return;
    }
    // A sequence whose step failed never reports success, even when its
    // closing QUIT could not be sent.
    if (inHighLevel_ && error == 0 && highLevelResult_ != 0)
        error = highLevelResult_;
    StateChange(ftpReady);
    // The data connection ends with the request; nothing of it reaches
    // the handlers of a later one.
    ResetDataSocket();
    // A download not finished by now never reaches its target.
    DestroyLocalStream();
    uploadSource_.reset();
    ResumeAt = 0;
    ExpectedSize = -1;
    if (inHighLevel_ && savedStatus_ >= 0) {
        lastResponse_ = savedReply_;
        // The failed step's reply stands for the sequence's, also as the
        // server's reply.
        if (savedReplyIsServers_)
            serverReply_ = savedReply_;
        statusCode_ = savedStatus_;
        // The text of the failed step survives the closing QUIT.
        if (error != 0 && !savedErrorMessage_.isEmpty())
            errorMessage_ = savedErrorMessage_;
    }
    inHighLevel_ = false;
    continuation_ = nullptr;
    PostRequestDone(error);
}

// ---- posted messages ----

void TCustomFtpCli::PostRequestDone(int error)
{
    const TFtpRequest request = requestType_;
    QMetaObject::invokeMethod(
        this,
        [this, request, error] {
            try {
                WMFtpRequestDone(request, error);
            } catch (const std::exception& e) {
                HandleBackgroundException(e);
            }
        },
        Qt::QueuedConnection);
}

void TCustomFtpCli::WMFtpRequestDone(TFtpRequest request, int error)
{
    if (OnRequestDone)
        OnRequestDone(this, request, quint16(error));
}

void TCustomFtpCli::HandleBackgroundException(const std::exception& e)
{
    bool canClose = true;
    if (OnBgException) {
        try {
            OnBgException(this, e, canClose);
        } catch (...) {
        }
    }
    if (canClose) {
        try {
            AbortAsync();
        } catch (...) {
        }
    }
}

// ---- local file of the listing replies ----

bool TCustomFtpCli::CreateLocalFileStream()
{
    DestroyLocalStream();
    auto file = std::make_unique<QFile>(LocalFileName);
    if (LocalFileName.isEmpty() || !file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        const QString reason = LocalFileName.isEmpty() ? QStringLiteral("no file name") : file->errorString();
        lastResponse_ = QStringLiteral("Unable to open local file ") + LocalFileName + QStringLiteral(": ") + reason;
        statusCode_ = 700;
        SetErrorMessage();
        requestResult_ = 700;
        TriggerRequestDone(700, true);
        return false;
    }
    localStream_ = std::move(file);
    return true;
}

bool TCustomFtpCli::LocalStreamWrite(const QByteArray& data)
{
    return localStream_ && localStream_->write(data) == data.size();
}

void TCustomFtpCli::DestroyLocalStream()
{
    ModeZDiscard();
    if (!downloadTarget_.isEmpty()) {
        FinishDownloadFile(false);
        return;
    }
    if (localStream_) {
        localStream_->close();
        localStream_.reset();
    }
}
