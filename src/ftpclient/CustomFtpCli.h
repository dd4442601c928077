#pragma once
// The FTP protocol engine: settings, states, single commands and their
// replies, request sequences and the control connection.
//
// Event-driven on the user-interface thread: every request is started by an
// operation ending in "Async", runs as a chain of socket events and queued
// calls, and ends with exactly one OnRequestDone, delivered through a queued
// call after the handler that ended it returned.

#include "ftpclient/FtpReplyReader.h"
#include "ftpclient/FtpTypes.h"

#include <QByteArray>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

class FtpSocket;
class QFile;
class QFileDevice;
class QTcpSocket;
class QTimer;
class TSocketLogger;
class TCustomFtpCli;

using TFtpDisplay = std::function<void(TCustomFtpCli* sender, QString& msg)>;
using TFtpCommand = std::function<void(TCustomFtpCli* sender, QString& cmd, bool connected)>;
using TNotifyEvent = std::function<void(TCustomFtpCli* sender)>;
using TFtpProgress64 = std::function<void(TCustomFtpCli* sender, qint64 count, qint64 currCount, bool& abort)>;
using TSessionConnected = std::function<void(TCustomFtpCli* sender, quint16 errCode)>;
using TSessionClosed = std::function<void(TCustomFtpCli* sender, quint16 errCode)>;
using TFtpRequestDone = std::function<void(TCustomFtpCli* sender, TFtpRequest rqType, quint16 errCode)>;
using TFtpReadyToTransmit = std::function<void(TCustomFtpCli* sender, bool& cancel)>;
using TBgExceptionEvent = std::function<void(TCustomFtpCli* sender, const std::exception& e, bool& canClose)>;

class TCustomFtpCli : public QObject {
    Q_OBJECT
public:
    explicit TCustomFtpCli(QObject* parent = nullptr);
    ~TCustomFtpCli() override;

    // What a server may send before the request fails: lines of one reply,
    // of which the first are shown in the protocol, and a listing held in
    // memory.
    static constexpr int kMaxReplyLines = 10000;
    static constexpr int kShownReplyLines = 100;
    static constexpr qint64 kMaxListingBytes = 64 * 1024 * 1024;
    static constexpr qint64 kMaxListingLines = 1000000;

    // ---- settings ----
    QString HostName;
    QString Port = QStringLiteral("ftp");
    QString LocalAddr = QStringLiteral("0.0.0.0");
    QString UserName;
    QString Password;
    QString HostDirName;
    QString HostFileName;
    QString LocalFileName;
    bool DisplayFileFlag = false;
    TFtpOptions Options = ftpAcceptLF;
    QString ProxyServer;
    QString ProxyPort = QStringLiteral("ftp");
    QString SocksPassword;
    QString SocksPort;
    QString SocksServer;
    QString SocksUserCode;
    QString Account;
    QString Language = QStringLiteral("EN");
    QString ListCommand = QStringLiteral("LIST");
    QString OptsText = QStringLiteral("MODE Z LEVEL 8");
    TFtpCompressMode CompressMode = TFtpCompressMode::Deflate;
    QString ClientId = QStringLiteral("FTP Fennoxer FTP-Client 1.0");
    qint32 BandWidthLimit = 10000;
    qint32 BandwidthSampling = 1000;
    qint64 ResumeAt = 0;
    // The size of the file a download fetches as the caller knew it before
    // (a listing); -1 when unknown. A binary download that ends with fewer
    // bytes than the server gave for this transfer fails: the byte count of
    // its 150 reply, else the server's SIZE asked once the transfer ended,
    // and only where the server gives neither, this. Reset at every request
    // end, as ResumeAt.
    qint64 ExpectedSize = -1;
    // Where a download takes its place once it came, when that is not the
    // folder of LocalFileName (the caller moves it there): the disk of that
    // folder must have room for the file too. A new download whose size is
    // known (the 150 reply) and larger than the room on either disk fails at
    // once, before a byte is kept, with the local error ENOSPC; one that
    // names no size fails as soon as more came than that room.
    QString PlaceFolder;
    qint64 RangeStart = 0;
    qint64 RangeEnd = 0;
    // Input of MDTM with a date and MFMT, result of MDTM.
    double RemoteFileDate = 0;

    // 0 is the system's code page, which is UTF-8 here (65001); 1252 asks
    // for Windows-1252. Other values mean the system's.
    quint32 CodePage() const { return codePage_; }
    void SetCodePage(quint32 value);
    // True when names go out in UTF-8 (the system's code page or 65001).
    bool Utf8() const { return (codePage_ == 0 ? systemCodePage_ : codePage_) == 65001; }
    // A reply or listing line as text. In UTF-8 (and with
    // `ftpAutoDetectCodePage`) a line that is valid UTF-8 is read as such;
    // any other line is read as Windows-1252, so that names written by
    // older clients still show.
    QString DecodeLine(const QByteArray& raw) const;
    // True when DecodeLine reads the line as Windows-1252 although the
    // session speaks UTF-8 (a name an older client wrote).
    bool IsLegacyLine(const QByteArray& raw) const;
    // A name read from a listing line, and whether the line was a legacy
    // one. A name seen only in legacy lines goes back to the server in the
    // bytes it was listed in (Windows-1252) where a command addresses it, so
    // that it can be changed into, fetched, renamed and deleted; a name
    // seen in UTF-8 too goes in UTF-8. New names (STOR, MKD, RNTO ...) always
    // go in UTF-8. Forgotten when a connection opens.
    void NoteListedName(const QString& name, bool legacyLine);
    // The bytes of a command as they go on the wire.
    QByteArray EncodeCommand(const QString& command) const;
    quint32 DataPortRangeStart() const { return dataPortRangeStart_; }
    void SetDataPortRangeStart(quint32 value);
    quint32 DataPortRangeEnd() const { return dataPortRangeEnd_; }
    void SetDataPortRangeEnd(quint32 value);
    bool Binary() const { return typeLetter_ == QLatin1Char('I'); }
    void SetBinary(bool value) { typeLetter_ = value ? QLatin1Char('I') : QLatin1Char('A'); }
    TFtpShareMode ShareMode() const;
    void SetShareMode(TFtpShareMode mode);
    TFtpConnectionType ConnectionType() const { return connectionType_; }
    void SetConnectionType(TFtpConnectionType type);
    bool Passive() const { return passive_; }
    void SetPassive(bool value);
    TSocketLogger* SocketLogger() const;
    void SetSocketLogger(TSocketLogger* logger);
    TFtpCliSslType SslType() const { return sslType_; }
    void SetSslType(TFtpCliSslType value) { DoSetSslType(value); }

    // ---- run-time results ----
    TFtpState State() const { return state_; }
    bool Connected() const;
    int StatusCode() const { return statusCode_; }
    QString LastResponse() const { return lastResponse_; }
    // The last line the server sent on the control connection (escaped as
    // LastResponse), empty before its first line; after a sequence whose
    // step failed on a server's reply, that reply. Unlike LastResponse it
    // never holds one of the client's own failure texts and codes.
    QString LastServerReply() const { return serverReply_; }
    // While OnSessionClosed runs: why the client ended the control
    // connection itself (a reason it has shown as a "!" line); empty when
    // the server or the network ended it, or the client was asked to.
    QString CloseReason() const { return closeReason_; }
    // LastResponse for a line a user reads: the server's reply as it came;
    // a text of the client's own without the reply code it records for its
    // callers, or the reason it gave when it ended the connection itself (a
    // refused certificate, a server that speaks no FTP).
    QString FailureText() const;
    // ErrorMessage for a line a user reads, in the same way: the server's
    // reply that failed the request as it came, else the client's own
    // reason without its code; FailureText when no error was recorded.
    QString ErrorText() const;
    QString ErrorMessage() const { return errorMessage_; }
    // The system's error number where the request failed because its
    // download's local file could not be written (a full disk); 0 otherwise.
    // Such a download ends at once: its data connection is dropped and the
    // server's final reply taken, so that the session goes on.
    int LocalWriteError() const { return localWriteErrno_; }
    QString MultiLineReply() const { return multiLineReply_; }
    QString DnsResult() const { return dnsResult_; }
    qint64 ByteCount() const { return byteCount_; }
    qint64 SizeResult() const { return sizeResult_; }
    QString DirResult() const { return dirResult_; }
    QString Md5Text() const { return md5Text_; }
    QString CrcText() const { return crcText_; }
    QString MlstResult() const { return mlstResult_; }
    TFtpExtension Features() const { return features_; }
    QString MlstFeatureText() const { return mlstFeatureText_; }
    QString LanguageList() const { return languageList_; }
    // Size of the last block received or sent; the verb of the running download.
    qint64 CurrCount() const { return currCount_; }
    QString DataCommand() const { return dataCommand_; }
    // The bytes the binary download that ended last brought where nothing
    // named its size: no byte count in its 150 reply, no SIZE, no
    // ExpectedSize, not resumed; -1 where a size was known, the download
    // failed or was not binary. Kept until the next RETR begins.
    qint64 UnsizedDownloadBytes() const { return unsizedBytes_; }
    // Holds such a download (`got` bytes came, perhaps several downloads
    // ago) against the size a listing of its folder names for the file
    // now: where fewer bytes came, it fails as a short download does (the
    // error text and its "!" line) and false is returned.
    bool HoldAgainstListedSize(qint64 listed, qint64 got);
    // Whether a line of the client's names an intruder: a data connection
    // from an address other than the server's, refused. Such a line is an
    // alarm whatever request it came up in.
    static bool IsIntruderLine(const QString& line);
    // Duration of the last transfer's data flow in milliseconds.
    qint64 ElapsedMs() const { return elapsedMs_; }
    qint64 SessionBytesSent() const { return sessionBytesSent_; }
    qint64 SessionBytesReceived() const { return sessionBytesReceived_; }
    int RequestResult() const { return requestResult_; }
    TFtpRequest RequestType() const { return requestType_; }
    bool ControlConnected() const { return controlConnected_; }
    // Everything received while DisplayFileFlag was set; callers empty it.
    QByteArray& DisplayFileStream() { return displayFileStream_; }

    // ---- events ----
    TFtpDisplay OnDisplay;
    TFtpDisplay OnDisplayFile;
    TFtpDisplay OnError;
    TFtpCommand OnCommand;
    TNotifyEvent OnResponse;
    TFtpProgress64 OnProgress64;
    TSessionConnected OnSessionConnected;
    TSessionClosed OnSessionClosed;
    TFtpRequestDone OnRequestDone;
    TNotifyEvent OnStateChange;
    TFtpReadyToTransmit OnReadyToTransmit;
    TBgExceptionEvent OnBgException;

    // ---- connection ----
    virtual void OpenAsync();
    virtual void ConnectAsync();
    virtual void ConnectHostAsync();
    virtual void QuitAsync();
    virtual void AbortAsync();
    virtual void AuthSessionAsync();

    // ---- single commands ----
    virtual void UserAsync();
    virtual void PassAsync();
    virtual void AcctAsync();
    virtual void CwdAsync();
    virtual void CDupAsync();
    virtual void PwdAsync();
    virtual void SystAsync();
    virtual void TypeSetAsync();
    virtual void TypeBinaryAsync();
    virtual void TypeAsciiAsync();
    virtual void SizeAsync();
    virtual void MkdAsync();
    virtual void RmdAsync();
    virtual void DeleAsync();
    virtual void RenFromAsync();
    virtual void RenToAsync();
    virtual void QuoteAsync();
    virtual void AbortXferAsync();
    virtual void FeatAsync();
    virtual void MlstAsync();
    virtual void MdtmAsync();
    virtual void MdtmyyAsync();
    virtual void MfmtAsync();
    virtual void Md5Async();
    virtual void XMd5Async();
    virtual void XCrcAsync();
    virtual void ModeZAsync();
    virtual void OptsAsync();
    virtual void ClntAsync();
    virtual void AlloAsync();
    virtual void CombAsync();
    virtual void SitePaswdAsync();
    virtual void SiteExecAsync();
    virtual void SiteIndexAsync();
    virtual void SiteZoneAsync();
    virtual void SiteMsgAsync();
    virtual void SiteCmlsdAsync();
    virtual void XCmlsdAsync();
    virtual void ReinAsync();
    virtual void HostAsync();
    virtual void LangAsync();
    // TLS commands: only the TLS-capable client sends them.
    virtual void AuthAsync();
    virtual void PbszAsync();
    virtual void ProtAsync();
    virtual void CccAsync();

    // ---- sequences ----
    virtual void GetAsync();
    virtual void RestGetAsync();
    virtual void PutAsync();
    virtual void RestPutAsync();
    virtual void AppendAsync();
    virtual void DirAsync();
    virtual void LsAsync();
    virtual void MlsdAsync();
    virtual void SiteDmlsdAsync();
    virtual void XDmlsdAsync();
    virtual void RenAsync();
    virtual void SystemAsync();
    virtual void ReceiveAsync();
    virtual void RestartGetAsync();
    virtual void TransmitAsync();
    virtual void RestartPutAsync();
    virtual void AppendFileAsync();
    virtual void DirectoryAsync();
    virtual void ListAsync();
    virtual void MkdirAsync();
    virtual void RmdirAsync();
    virtual void DeleteAsync();
    virtual void RenameAsync();
    virtual void DoQuoteAsync();
    virtual void FileSizeAsync();

    // ---- data transfers (steps of the sequences) ----
    virtual void PortAsync();
    virtual void RestAsync();

protected:
    using THandler = void (TCustomFtpCli::*)();

    // Diagnostics and display.
    virtual void DoSetSslType(TFtpCliSslType value);
    virtual void DebugLog(unsigned logOption, const QString& msg);
    virtual bool CheckLogOptions(unsigned logOption) const;
    virtual void TriggerDisplay(const QString& msg);
    virtual void TriggerError(const QString& msg);
    void DisplayLastResponse();
    // A recorded text as FailureText shows it.
    QString readableText(const QString& recorded) const;

    // Command engine.
    void ExecAsync(TFtpRequest request, const QString& command, THandler doneHandler,
                   std::initializer_list<int> acceptedCodes = {});
    virtual void SendCommand(const QString& command);
    bool CheckReady();
    void HandleError(const QString& message);
    void SetErrorMessage();
    void StateChange(TFtpState newState);
    void TriggerRequestDone(int error, bool stepResult = false);
    void NextExecAsync();
    void TakeResults();
    void QuitDone();

    // Sequences.
    void HighLevelAsync(TFtpRequest request, const TFtpFctSet& steps);
    void NextHighLevelAsync();

    // Control connection.
    virtual void ControlSocketSessionConnected(int error);
    void ControlSocketDnsLookupDone(int error);
    void ControlSocketDataAvailable(int error);
    void ControlSocketSessionClosed(int error);
    void ControlSocketBgException(const std::exception& e, bool& canClose);
    void HandleReplyLine(const QString& line, int eventError);
    void HandleFeatureLine(const QString& line);

    // Steps of data transfers.
    virtual void RetrStep();
    virtual void StorStep();
    virtual void AppeStep();
    virtual void ListStep();
    virtual void NlstStep();
    virtual void MlsdStep();
    virtual void SiteDmlsdStep();
    virtual void XDmlsdStep();
    virtual void SetResumeFromLocalFile();

    // Data connections and transfers.
    // Makes the socket of each data connection; a TLS-capable client returns
    // its own socket type here.
    virtual QTcpSocket* CreateDataTcpSocket(QObject* parent);
    // Whether data connections are plain TCP (no TLS on them); plain
    // passive uploads then use a direct connection.
    virtual bool PlainDataConnections() const { return true; }
    // Called once a data connection is up (connected or accepted), before
    // any data moves; a TLS-capable client starts the data channel's
    // handshake here.
    virtual void DataConnectionUp();
    // Why the data connection of a download or listing did not end in order
    // although it reported no error (a TLS stream without its TLS close);
    // empty when it did.
    virtual QString DataEndFault() const { return QString(); }
    // Why the download that just ended is not the server's file: shorter
    // than the size the server gave for it, or resumed from beyond its end;
    // empty when it is whole, no size is known or the transfer is not binary.
    QString DownloadSizeFault() const;
    // Notes the bytes of a binary download that ended in order with no
    // size to hold it against (unsizedBytes_).
    void NoteUnsizedDownload(bool success);
    // Sends SIZE for the download that just ended where its 150 reply named
    // no size (binary only, the transfer itself in order); false when no
    // size is asked. NextSizeGetAsync takes the reply and ends the download.
    bool AskTransferSize();
    void NextSizeGetAsync();
    // Ends a download once its data and its final reply are in: judges it,
    // puts the file in place or drops it, and ends the request.
    void EndGetAsync();
    // The line of a listing's final reply that says, although the reply is
    // a success, that the folder could not be read (UnreadFolderLine: vsftpd's
    // "226 Transfer done (but failed to open directory).", pure-ftpd's
    // "226-Sorry, we were unable to read [.]", and only where the listing
    // brought no data); empty for a download and for any other reply.
    QString unreadFolderReply() const;
    // Progress of both directions; false when the handler asked to abort.
    virtual bool Progress();
    void TransferStats(bool download);
    void DoGetAsync(TFtpRequest request, const QString& verb);
    void DoPutAppendAsync();
    bool ExtendedDataCommands() const;
    // The data connection's address and port from the last 227 (PASV) or
    // 229 (EPSV) reply; raises FtpException when the reply is malformed.
    bool ReadPasvAddress(QString& address, quint16& port);
    bool DataSocketInit(bool download, const QString& address, quint16 port);
    bool CheckUploadSource();
    void DataSocketGetSessionConnected(int error);
    void DataSocketGetSessionAvailable(int error);
    void DataSocketGetDataAvailable(int error);
    void DataSocketGetSessionClosed(int error);
    void DataSocketPutSessionConnected(int error);
    void DataSocketPutSessionAvailable(int error);
    void DataSocketPutDataAvailable(int error);
    void DataSocketPutSessionClosed(int error);
    void DataSocketPutDataSent(int error, qint64 written);
    bool RefuseForeignDataConnection();
    bool AcceptDataConnection(int& failed);
    void DataSocketEarlySessionAvailable(int error);
    void TakeEarlyDataConnection();
    void DataFailedBeforeOpen(bool download, int error);
    // Writes a "!" line about the failure of the running transfer's data
    // connection. While the server's final reply to the transfer command is
    // still to come, the line waits for it: where the server refuses the
    // transfer (4xx, 5xx) its refusal is the one line of the failure and this
    // one is dropped; where it accepts, or no reply comes, the line follows.
    void DataFailureLine(const QString& line);
    // Ends the line that waits: dropped where `refused`, else written.
    void EndDataFailure(bool refused);
    void Next1GetAsync();
    void Next2GetAsync();
    void Next3GetAsync();
    void Next1PutAsync();
    void Next2PutAsync();
    void Next3PutAsync();
    void SendPutCommand();
    void FailTransfer(int code, const QString& response, bool display = false);
    void WMFtpSendData();
    void WMFtpCloseDown();
    void PostCloseDown(int delayMs);
    bool OpenDownloadFile();
    // Ends the open download file: on success it replaces the target.
    bool FinishDownloadFile(bool success);
    // Notes that the download's local file could not be written, with the
    // system's error number (`text` where there is none); the first one counts.
    void failLocalWrite(int error, const QString& text = {});
    // The running download cannot fit on its disks: it fails as a full disk
    // fails it, and its data connection is dropped now (or as soon as it
    // brings its first data).
    void failForRoom();
    void CloseLocalFile();
    void ResetDataSocket();
    static qint64 NowMs();
    // How long one reply may take from its first line to its last (0: no
    // limit); the blocking client gives its time-out.
    virtual qint64 ReplyTimeLimitMs() const { return 0; }
    // Ends a reply that has too many lines or does not finish in time.
    void CheckReplyBounds();

    // Local file of the SITE INDEX, SITE CMLSD and XCMLSD replies.
    bool CreateLocalFileStream();
    // Ready and connected, else the refusal is reported and false returned.
    bool CanSendCommand();
    void ExecToLocalFile(TFtpRequest request, TFtpFct step, const QString& command,
                         std::initializer_list<int> acceptedCodes);
    virtual bool LocalStreamWrite(const QByteArray& data);
    virtual void DestroyLocalStream();

    // Posted messages.
    void PostRequestDone(int error);
    virtual void WMFtpRequestDone(TFtpRequest request, int error);
    void HandleBackgroundException(const std::exception& e);

    // Request state.
    TFtpRequest requestType_ = ftpNone;
    int requestResult_ = 0;
    bool requestDoneFlag_ = false;
    bool inHighLevel_ = false;
    bool controlConnected_ = false;
    bool closeAsked_ = false;
    TFtpFctSet stepSet_;
    TFtpFct currentStep_ = ftpFctNone;
    int highLevelResult_ = 0;
    QString savedReply_;
    bool savedReplyIsServers_ = false;
    QString savedErrorMessage_;
    int savedStatus_ = -1;
    int acceptedCodes_[16] = {0};
    THandler next_ = nullptr;
    THandler doneHandler_ = nullptr;
    THandler continuation_ = nullptr;

    // Results.
    TFtpState state_ = ftpReady;
    int statusCode_ = 0;
    QString lastResponse_;
    QString serverReply_;
    QString errorMessage_;
    QString multiLineReply_;
    QString dnsResult_;
    QString pasvReply_;
    qint64 byteCount_ = 0;
    qint64 sizeResult_ = 0;
    QString dirResult_;
    QString md5Text_;
    QString crcText_;
    QString mlstResult_;
    TFtpExtension features_ = 0;
    QString mlstFeatureText_;
    QString languageList_;
    qint64 sessionBytesSent_ = 0;
    qint64 sessionBytesReceived_ = 0;
    QByteArray displayFileStream_;
    qint64 displayFileLines_ = 0;
    int replyLines_ = 0;        // lines of the reply being read
    qint64 replyStartMs_ = 0;   // when its first line came

    // Settings with setters.
    quint32 codePage_ = 0;
    // This system's code page: UTF-8.
    quint32 systemCodePage_ = 65001;
    // Names listed in legacy lines, and names listed in UTF-8 lines.
    QSet<QString> legacyNames_;
    QSet<QString> utf8Names_;
    quint32 dataPortRangeStart_ = 0;
    quint32 dataPortRangeEnd_ = 0;
    QChar typeLetter_ = QLatin1Char('I');
    int shareFlag_ = 0x10;
    TFtpConnectionType connectionType_ = ftpDirect;
    bool passive_ = false;
    TFtpCliSslType sslType_ = sslTypeNone;
    TFtpCompressMode compressModeInForce_ = TFtpCompressMode::Stream;
    QString tempPath_;
    QString closeReason_;
    // The reason shown when the client ended the control connection itself;
    // kept until the next open.
    QString ownReason_;

    // Sockets and buffers.
    FtpSocket* controlSocket_ = nullptr;
    FtpSocket* dataSocket_ = nullptr;
    FtpReplyReader reader_;
    std::unique_ptr<QFile> localStream_;

    // Transfers.
    qint64 currCount_ = 0;
    QString dataCommand_;
    bool appendFlag_ = false;
    bool replyDone_ = false;
    bool getDataClosed_ = false;
    bool putDataClosed_ = false;
    bool putDataConnected_ = false;
    bool putStartAllowed_ = false;
    bool putEof_ = false;
    bool sendStarted_ = false;
    bool localWriteFailed_ = false;
    bool closingDown_ = false;
    quint64 transferSerial_ = 0;
    QString localError_;
    int localWriteErrno_ = 0;
    int dataCloseError_ = 0;
    QString dataFailure_; // the line that waits (DataFailureLine)
    qint64 startTick_ = 0;
    qint64 stopTick_ = 0;
    qint64 elapsedMs_ = 0;
    qint64 dataBytesSent_ = 0;
    qint64 closeDownDeadline_ = 0;
    // The byte count the 150 reply of the running download names (-1: none),
    // and the bytes a compressed download inflated to (-1: not compressed).
    qint64 announcedSize_ = -1;
    qint64 inflatedBytes_ = -1;
    // The room on the disks the running download is written to and placed
    // on (RoomOnDisks; -1: not told, or not a new download of a file).
    qint64 downloadRoom_ = -1;
    // The size SIZE gave after the running download (-1: not asked or not
    // given), and the download's final reply, which stands again after it.
    qint64 transferSize_ = -1;
    // The bytes the last binary download brought where nothing named its
    // size (-1: a size was known, or it failed); kept until the next RETR.
    qint64 unsizedBytes_ = -1;
    QString getFinalReply_;
    int getFinalStatus_ = 0;
    quint32 nextDataPort_ = 0;
    // The download's file: written under a temporary name next to the
    // target unless it resumes; the target replaces only on success.
    QString downloadTarget_;
    QString downloadTemp_;
    bool downloadTargetExisted_ = false;
    bool downloadInPlace_ = false;
    QByteArray sendBuffer_;
    // The local file of the upload, opened when the data port is asked for.
    std::unique_ptr<QFile> uploadSource_;

    // Bandwidth limit (FtpBandwidth.cpp): data bytes counted since the data
    // connection opened, the bytes allowed per sampling period, and the
    // timer that gives a paused connection its next allowance.
    void BandwidthStart();
    qint64 BandwidthBlock(qint64 wanted);
    void BandwidthCount(qint64 bytes);
    void BandwidthStop();
    void BandwidthTimerTimer();
    bool BandwidthDeferClose(int error);
    qint64 bandwidthCount_ = 0;
    qint64 bandwidthAllowance_ = 0;
    bool bandwidthPaused_ = false;
    bool bandwidthClosePending_ = false;
    int bandwidthCloseError_ = 0;
    QTimer* bandwidthTimer_ = nullptr;

    // Compressed transfers (FtpModeZ.cpp): in deflate mode the data passes
    // through a temporary file between the network and the local file.
    enum class ZlibKind { None, Download, Upload };
    QString ZlibTempFileName() const;
    bool ModeZStartDownload();
    void ModeZFinishDownload();
    bool ModeZStartUpload();
    void ModeZDiscard();
    ZlibKind zlibKind_ = ZlibKind::None;
    QString zlibTempName_;
    // The real local file of a compressed download while the temporary
    // file takes the received blocks.
    std::unique_ptr<QFile> zlibLocal_;
    qint64 zlibLocalStart_ = 0;
};
