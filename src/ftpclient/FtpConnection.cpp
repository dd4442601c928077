// The control connection: open, name look-up, greeting, reading replies,
// close and abort.
#include "ftpclient/CustomFtpCli.h"

#include "ftpclient/FtpSocket.h"
#include "ftpclient/SocketLogger.h"
#include "platform/Cp1252.h"

namespace {

// True when the bytes are valid UTF-8 and hold at least one multi-byte sequence.
bool isMultiByteUtf8(const QByteArray& bytes)
{
    // Example: "é" as the bytes C3 A9. The lead byte C3 gives one follow byte and the value 3, and
    // then (3<<6)|0x29 = 0xE9, which is at least 0x80, so the bytes are valid and multi-byte. The
    // overlong pair C0 80 gives 0, which is below 0x80, so the result is false.
    bool multiByte = false;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        const unsigned char c = p[i];
        int follow;
        unsigned minimum;
        unsigned value;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            follow = 1; minimum = 0x80; value = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            follow = 2; minimum = 0x800; value = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            follow = 3; minimum = 0x10000; value = c & 0x07;
        } else {
            return false; // stray continuation byte or five and more leading one-bits
        }
        for (int k = 1; k <= follow; ++k) {
            // A sequence cut short at the end of the buffer, or a follow byte that lacks the 10
            // prefix, makes the whole line count as not UTF-8.
            if (i + k >= n || (p[i + k] & 0xC0) != 0x80)
                return false;
            value = (value << 6) | (p[i + k] & 0x3F);
        }
        if (value < minimum || value > 0x10FFFF)
            return false;
        multiByte = true;
        i += follow + 1;
    }
    // Pure ASCII returns false, so DecodeLine reads it as Windows-1252, which gives the same
    // characters for ASCII.
    return multiByte;
}

bool hasHighByte(const QByteArray& bytes)
{
    for (const char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return true;
    return false;
}

// Commands whose last path names a thing that the command makes: that
// name always goes in UTF-8.
bool makesName(const QString& command)
{
    static const char* const verbs[] = {"STOR ", "STOU ", "APPE ", "MKD ", "XMKD ", "RNTO "};
    for (const char* verb : verbs)
        if (command.startsWith(QLatin1String(verb), Qt::CaseInsensitive))
            return true;
    return false;
}

// Commands that carry a server path (and so may name a listed legacy name).
bool carriesPath(const QString& command)
{
    static const char* const verbs[] = {"CWD ",  "XCWD ", "DELE ", "RMD ",  "XRMD ", "RNFR ", "RETR ", "SIZE ",
                                        "MDTM ", "MFMT ", "LIST ", "NLST ", "MLSD ", "MLST ", "SITE CHMOD ",
                                        "STAT ", "REST ", "STOR ", "STOU ", "APPE ", "MKD ",  "XMKD ", "RNTO "};
    for (const char* verb : verbs)
        if (command.startsWith(QLatin1String(verb), Qt::CaseInsensitive))
            return true;
    return false;
}

} // namespace

QString TCustomFtpCli::DecodeLine(const QByteArray& raw) const
{
    // UTF-8 is used only when it is enabled, either by Utf8() or by auto-detection, and the bytes
    // really contain a valid multi-byte sequence. Every other line goes to Windows-1252.
    if ((Utf8() || (Options & ftpAutoDetectCodePage)) && isMultiByteUtf8(raw))
        return QString::fromUtf8(raw);
    return cp1252::decode(raw);
}

bool TCustomFtpCli::IsLegacyLine(const QByteArray& raw) const
{
    // A line counts as legacy when UTF-8 is on but the line has high bytes that are not valid
    // UTF-8, which marks a name stored in Windows-1252.
    return Utf8() && hasHighByte(raw) && !isMultiByteUtf8(raw);
}

void TCustomFtpCli::NoteListedName(const QString& name, bool legacyLine)
{
    // Only names that differ between the two encodings matter; the sets are
    // bounded like a listing.
    constexpr qsizetype kMaxNames = 100000;
    // Names that are pure ASCII, or that Windows-1252 cannot hold, encode the same way either way
    // or cannot be sent in the legacy form, so they are not recorded.
    bool plain = true;
    for (const QChar c : name)
        if (c.unicode() >= 0x80) {
            plain = false;
            break;
        }
    if (plain || !cp1252::canEncode(name))
        return;
    QSet<QString>& set = legacyLine ? legacyNames_ : utf8Names_;
    // Once a set holds 100000 names, new names are dropped; names already in the set keep their
    // place.
    if (set.size() < kMaxNames)
        set.insert(name);
}

QByteArray TCustomFtpCli::EncodeCommand(const QString& command) const
{
    // Without any legacy names, or for a command that has no path, the whole command is sent as
    // UTF-8.
    if (legacyNames_.isEmpty() || !carriesPath(command))
        return command.toUtf8();
    // Each part of the path between "/" goes in UTF-8, unless it (or its end
    // after a blank, where the verb stands before it) is a name listed only
    // in Windows-1252.
    const QStringList pieces = command.split(QLatin1Char('/'));
    const bool makes = makesName(command);
    QByteArray out;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (i > 0)
            out += '/';
        const QString& piece = pieces[i];
        qsizetype from = -1;
        // The last piece of a command that creates something is a new name, so it always goes in
        // UTF-8.
        if (!(makes && i == pieces.size() - 1)) {
            // The longest end first: the whole piece, then after each blank.
            QList<qsizetype> starts{0};
            for (qsizetype k = 0; k < piece.size(); ++k)
                if (piece.at(k) == QLatin1Char(' '))
                    starts << k + 1;
            for (const qsizetype at : starts) {
                const QString name = piece.mid(at);
                // A name also seen in a UTF-8 listing line is ambiguous and stays UTF-8.
                if (!name.isEmpty() && legacyNames_.contains(name) && !utf8Names_.contains(name)) {
                    from = at;
                    break;
                }
            }
        }
        if (from < 0) {
            out += piece.toUtf8();
            continue;
        }
        QByteArray legacy;
        cp1252::encode(piece.mid(from), legacy);
        out += piece.left(from).toUtf8() + legacy;
    }
    return out;
}


void TCustomFtpCli::OpenAsync()
{
    // After the readiness and not-yet-connected checks, this starts a chain: DNS lookup, then
    // ControlSocketDnsLookupDone connects, and then HandleReplyLine judges the greeting.
    if (!CheckReady())
        return;
    if (controlConnected_) {
        HandleError(QStringLiteral("Komponente bereits verbunden"));
        return;
    }
    if (!inHighLevel_)
        requestType_ = ftpOpenAsync;
    requestDoneFlag_ = false;
    // Nothing of an earlier connection counts for this one: a reply cut
    // short there (its line count and start time), its texts and codes.
    reader_.Clear();
    reader_.AcceptLF = Options & ftpAcceptLF;
    replyLines_ = 0;
    replyStartMs_ = 0;
    multiLineReply_.clear();
    requestResult_ = 0;
    statusCode_ = 0;
    errorMessage_.clear();
    serverReply_.clear();
    ownReason_.clear();
    dnsResult_.clear();
    mlstFeatureText_.clear();
    languageList_.clear();
    legacyNames_.clear();
    utf8Names_.clear();
    features_ = 0;
    sessionBytesSent_ = 0;
    sessionBytesReceived_ = 0;
    closeAsked_ = false;
    closeReason_.clear();
    compressModeInForce_ = TFtpCompressMode::Stream; // until a MODE Z of this connection

    FtpSocket& s = *controlSocket_;
    s.SocksAuthentication = socksNoAuthentication;
    s.SocksLevel.clear();
    switch (connectionType_) {
    case ftpDirect:
        break;
    case ftpProxy:
        // Proxy and SOCKS connections always switch the client to passive mode.
        passive_ = true;
        break;
    case ftpSocks4:
    case ftpSocks4a:
    case ftpSocks5:
    case ftpSocks5na:
        s.SocksLevel = connectionType_ == ftpSocks4 ? QStringLiteral("4")
                       : connectionType_ == ftpSocks4a ? QStringLiteral("4A")
                                                       : QStringLiteral("5");
        passive_ = true;
        // Without a user code the SOCKS server is asked for no authentication.
        s.SocksAuthentication = SocksUserCode.isEmpty() ? socksNoAuthentication : socksAuthenticateUsercode;
        s.SocksServer = SocksServer;
        s.SocksPort = SocksPort;
        s.SocksUsercode = SocksUserCode;
        s.SocksPassword = SocksPassword;
        break;
    }
    StateChange(ftpDnsLookup);
    // Through a proxy, the name that is looked up is ProxyServer; otherwise it is HostName.
    s.DnsLookup(connectionType_ == ftpProxy ? ProxyServer : HostName);
}

void TCustomFtpCli::ControlSocketDnsLookupDone(int error)
{
    // A lookup failure ends the request with 704. TriggerRequestDone receives the socket error
    // code instead.
    if (error) {
        lastResponse_ = QStringLiteral("500 DNS lookup error - ") + WSocketErrorDesc(error);
        statusCode_ = 704;
        requestResult_ = 704;
        SetErrorMessage();
        TriggerRequestDone(error);
        return;
    }
    FtpSocket& s = *controlSocket_;
    dnsResult_ = s.DnsResult();
    s.Addr = dnsResult_;
    s.LocalAddr = LocalAddr;
    s.Proto = QStringLiteral("tcp");
    // ProxyPort is used only for a proxy connection and only when it is set; otherwise Port is
    // used.
    s.Port = (connectionType_ == ftpProxy && !ProxyPort.isEmpty()) ? ProxyPort : Port;
    // The state changes before Connect, so that the first line received is treated as the
    // greeting.
    StateChange(ftpWaitingBanner);
    try {
        s.Connect();
    } catch (const SocketException& e) {
        lastResponse_ = QStringLiteral("500 ") + e.ClassName() + QStringLiteral(": ") + e.Message();
        statusCode_ = 500;
        requestResult_ = 500;
        SetErrorMessage();
        TriggerRequestDone(500);
    }
}

void TCustomFtpCli::ControlSocketSessionConnected(int error)
{
    // A failed connect ends the request with 705. closeAsked_ is set before Close, so a close
    // without an error does not overwrite 705 with 706 in ControlSocketSessionClosed.
    if (error) {
        lastResponse_ = QStringLiteral("500 Connect error - ") + WSocketErrorDesc(error);
        statusCode_ = 705;
        requestResult_ = 705;
        SetErrorMessage();
        continuation_ = nullptr;
        TriggerRequestDone(error);
        closeAsked_ = true;
        controlSocket_->Close();
        StateChange(ftpReady);
        return;
    }
    controlConnected_ = true;
}

void TCustomFtpCli::ControlSocketDataAvailable(int error)
{
    char block[FtpReplyReader::BufferSize];
    // The read asks for at most the space left in the reader, so appending can never overrun the
    // reader.
    const qint64 received = controlSocket_->Receive(block, reader_.Space());
    if (received <= 0)
        return;
    reader_.Append(block, received);
    try {
        while (reader_.Length() > 0) {
            QByteArray raw;
            const FtpReplyReader::Take taken = reader_.TakeLine(raw);
            if (taken == FtpReplyReader::Take::NeedMore)
                return;
            if (taken == FtpReplyReader::Take::Overlong)
                throw FtpException(QStringLiteral("Antwortzeile des Servers zu lang (mehr als %1 Byte ohne Zeilenende)")
                                       .arg(FtpReplyReader::MaxStored));
            lastResponse_ = EscapeControlChars(DecodeLine(raw));
            serverReply_ = lastResponse_;
            // The first line of each reply starts the clock that CheckReplyBounds measures the
            // reply's duration against.
            if (replyLines_++ == 0)
                replyStartMs_ = NowMs();
            CheckReplyBounds();
            // Lines of the listing steps go to the local file, not into multiLineReply_. The
            // collected text stops growing once it holds 65536 characters.
            if (currentStep_ != ftpFctSiteIndex && currentStep_ != ftpFctSiteCmlsd && currentStep_ != ftpFctXCmlsd
                && multiLineReply_.size() < 65536)
                multiLineReply_ += lastResponse_ + QStringLiteral("\r\n");
            if (OnResponse)
                OnResponse(this);
            DebugLog(TSocketLogger::loProtSpecDump, QStringLiteral(">|") + lastResponse_ + QStringLiteral("|\r\n"));
            HandleReplyLine(lastResponse_, error);
            // When the final line of a reply has been seen, the line count starts again for the
            // next reply.
            if (reader_.TakeFinalSeen())
                replyLines_ = 0;
            // The handler may have closed the connection.
            if (controlSocket_->State() != FtpSocket::SocketState::Connected) {
                reader_.Clear();
                return;
            }
        }
    } catch (...) {
        // A failure inside a reply ends the connection; the reply it cut
        // short (its lines, its multi-line code, the rest of the buffer)
        // counts for nothing after it.
        reader_.Clear();
        replyLines_ = 0;
        throw;
    }
}

void TCustomFtpCli::CheckReplyBounds()
{
    // The time check is skipped when the limit is 0. Example: with TFtpClient's Timeout of 15 the
    // limit is 15000 ms, so a reply whose lines come in over more than 15 s throws.
    if (replyLines_ > kMaxReplyLines)
        throw FtpException(QStringLiteral("Die Antwort des Servers ist zu lang (mehr als %1 Zeilen)").arg(kMaxReplyLines));
    const qint64 limit = ReplyTimeLimitMs();
    if (limit > 0 && NowMs() - replyStartMs_ > limit)
        throw FtpException(QStringLiteral("Die Antwort des Servers endet nicht innerhalb von %1 Sekunden").arg(limit / 1000));
}

void TCustomFtpCli::HandleReplyLine(const QString& line, int eventError)
{
    int code = 0;
    if (state_ == ftpWaitingBanner) {
        DisplayLastResponse();
        // An SSH server names itself first ("SSH-2.0-...") and then waits
        // for the client's name: no FTP greeting ever follows.
        if (line.startsWith(QLatin1String("SSH-")))
            throw FtpException(QStringLiteral("Der Server spricht SSH, nicht FTP. Für diesen Server im Projekt die "
                                              "Verbindungsart \"SFTP (SSH)\" wählen."));
        // Continuation lines of a multi-line greeting are only shown. The final line decides the
        // outcome.
        if (reader_.Classify(line, code) == FtpReplyReader::Kind::Intermediate)
            return;
        statusCode_ = code;
        // A greeting other than 220 fails the request with that code and closes the connection.
        // closeAsked_ keeps the close from being reported as 706.
        if (code != 220) {
            SetErrorMessage();
            requestResult_ = code;
            closeAsked_ = true;
            controlSocket_->Close();
            return;
        }
        StateChange(ftpConnected);
        if (OnSessionConnected)
            OnSessionConnected(this, quint16(eventError));
        TriggerRequestDone(0);
        return;
    }
    // Lines that arrive while no request waits for a reply are only shown.
    if (state_ != ftpWaitingResponse) {
        reader_.Classify(line, code);
        DisplayLastResponse();
        return;
    }
    if (currentStep_ == ftpFctFeat)
        HandleFeatureLine(line.trimmed());
    // The MLST facts line is the one that starts with a blank inside a 250 reply. statusCode_
    // already holds 250, taken from the "250-" first line.
    if (currentStep_ == ftpFctMlst && line.size() > 4 && line.at(0) == QLatin1Char(' ') && statusCode_ == 250)
        mlstResult_ = line.trimmed();
    if ((currentStep_ == ftpFctSiteIndex || currentStep_ == ftpFctSiteCmlsd || currentStep_ == ftpFctXCmlsd)
        && localStream_) {
        int lineCode = 0;
        const qsizetype after = GetInteger(line, 0, lineCode);
        // Listing lines of the form "200-…" or "250-…" go to the file without their four-character
        // prefix and end in CRLF. They are written in Windows-1252 unless UTF-8 is on or the line
        // cannot be encoded. The first line that does not continue the reply closes the file and
        // is judged below.
        if ((lineCode == 200 || lineCode == 250) && after < line.size() && line.at(after) == QLatin1Char('-')) {
            if (line.size() > 4) {
                QByteArray bytes;
                if (Utf8() || !cp1252::encode(line.mid(4), bytes))
                    bytes = line.mid(4).toUtf8();
                if (!LocalStreamWrite(bytes + "\r\n")) {
                    TriggerDisplay(QStringLiteral("! Error writing local file"));
                    return;
                }
            }
            DisplayLastResponse();
            return;
        }
        DestroyLocalStream();
    }
    const FtpReplyReader::Kind kind = reader_.Classify(line, code);
    if (kind == FtpReplyReader::Kind::Intermediate) {
        // A continuation line updates statusCode_ only when it has the "nnn-" form inside a
        // multi-line reply.
        if (reader_.InMultiLine() && code > 0 && line.size() > 3 && line.at(3) == QLatin1Char('-'))
            statusCode_ = code;
        DisplayLastResponse();
        return;
    }
    statusCode_ = code;
    // The final line is handed to the member function in next_, which judges the reply.
    if (!next_) {
        HandleError(QStringLiteral("Program error: FNext is nil"));
        return;
    }
    (this->*next_)();
}

void TCustomFtpCli::ControlSocketSessionClosed(int error)
{
    // An error on close during QUIT in ftpInternalReady is ignored, since the client asked for the
    // close.
    if (error != 0 && state_ == ftpInternalReady && (requestType_ == ftpQuitAsync || currentStep_ == ftpFctQuit))
        error = 0;
    reader_.Clear();
    if (controlConnected_) {
        controlConnected_ = false;
        if (state_ != ftpAbort)
            StateChange(ftpNotConnected);
        if (OnSessionClosed)
            OnSessionClosed(this, quint16(error));
    }
    if (state_ != ftpAbort)
        StateChange(ftpInternalReady);
    // While the state is ftpAbort, the request ends with 426 and the state stays ftpAbort. An
    // unexpected close, or a close with an error, gives 706. A requested close without an error
    // keeps the result it already had.
    if (state_ == ftpAbort) {
        // Closed by AbortAsync: the running request ends as aborted.
        lastResponse_ = QStringLiteral("426 Operation aborted.");
        statusCode_ = 426;
        requestResult_ = 426;
        SetErrorMessage();
    } else if (error != 0 || !closeAsked_) {
        // closeReason_ holds the message from ControlSocketBgException when an exception caused
        // the close; otherwise the socket's error text is used.
        lastResponse_ = closeReason_.isEmpty() ? WSocketErrorDesc(error) : closeReason_;
        statusCode_ = 706;
        requestResult_ = 706;
        SetErrorMessage();
    }
    closeReason_.clear();
    TriggerRequestDone(requestResult_);
}

void TCustomFtpCli::ControlSocketBgException(const std::exception& e, bool& canClose)
{
    const auto* ftp = dynamic_cast<const FtpException*>(&e);
    const QString message = ftp ? ftp->Message() : QString::fromLocal8Bit(e.what());
    TriggerDisplay(QStringLiteral("! ") + message);
    DebugLog(TSocketLogger::loProtSpecErr, QStringLiteral("! ") + message);
    // The message is kept as the close reason so that the 706 that follows names the failure.
    // canClose lets the socket close the connection.
    closeReason_ = message;
    ownReason_ = message;
    canClose = true;
}

void TCustomFtpCli::AbortAsync()
{
    DebugLog(TSocketLogger::loProtSpecInfo, QStringLiteral("! Aborting"));
    // ftpAbort is set first so that a close reported while the state still holds it ends as 426.
    // The final ftpReady lets a blocking wait see the client as idle.
    StateChange(ftpAbort);
    DestroyLocalStream();
    ResumeAt = 0;
    ResetDataSocket();
    // The client ends its own session: the close carries no error.
    controlSocket_->Abort(0);
    controlConnected_ = false;
    StateChange(ftpReady);
}

void TCustomFtpCli::QuitDone()
{
    // A refused QUIT ends the request at once. An accepted QUIT asks for the close, and
    // ControlSocketSessionClosed then ends the request.
    if (requestResult_ != 0) {
        TriggerRequestDone(requestResult_, true);
        return;
    }
    closeAsked_ = true;
    controlSocket_->Close();
}
