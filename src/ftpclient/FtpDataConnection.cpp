// The data-port command and the data connection in passive and active mode.
#include "ftpclient/CustomFtpCli.h"

#include "ftpclient/FtpSocket.h"
#include "ftpclient/SocketLogger.h"

#include <QFile>
#include <QHostAddress>
#include <QTcpSocket>

#include <utility>

namespace {

// An address text in its plain IPv4 form where it is an IPv4 address
// written as IPv6 ("::ffff:127.0.0.1").
QHostAddress plainAddress(const QString& text)
{
    QHostAddress address(text);
    bool ok = false;
    const quint32 v4 = address.toIPv4Address(&ok);
    return ok ? QHostAddress(v4) : address;
}

// The text before the next `stop` from `pos` on; pos moves past the stop.
QString takeUntil(const QString& text, qsizetype& pos, QChar stop)
{
    const qsizetype end = text.indexOf(stop, pos);
    const QString part = text.mid(pos, end < 0 ? -1 : end - pos);
    pos = end < 0 ? text.size() : end + 1;
    return part;
}

// The port of a 229 reply to EPSV: "(" followed by three delimiters, the
// port and a fourth delimiter, then ")". The delimiter is any printable
// character but a digit; the fields for the protocol and the address stay
// empty. 0 when the reply is malformed.
quint16 extendedPassivePort(const QString& reply)
{
    const qsizetype open = reply.indexOf(QLatin1Char('('));
    if (open < 0 || open + 4 >= reply.size())
        return 0;
    const QChar delimiter = reply.at(open + 1);
    if (delimiter.unicode() < 33 || delimiter.unicode() > 126 || delimiter.isDigit())
        return 0;
    if (reply.at(open + 2) != delimiter || reply.at(open + 3) != delimiter)
        return 0;
    const qsizetype first = open + 4;
    const qsizetype end = reply.indexOf(delimiter, first);
    if (end < 0 || end + 1 >= reply.size() || reply.at(end + 1) != QLatin1Char(')'))
        return 0;
    const QString digits = reply.mid(first, end - first);
    if (digits.isEmpty() || digits.size() > 5)
        return 0;
    for (const QChar c : digits)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return 0;
    const int port = digits.toInt();
    return port >= 1 && port <= 65535 ? quint16(port) : 0;
}

// The address text for EPRT: without a zone ("fe80::1%eth0" is sent as
// "fe80::1"), which means nothing on the server's side.
QString extendedAddressText(const QString& text)
{
    QHostAddress address(text);
    address.setScopeId(QString());
    return address.toString();
}

} // namespace

QTcpSocket* TCustomFtpCli::CreateDataTcpSocket(QObject* parent)
{
    return new QTcpSocket(parent);
}

void TCustomFtpCli::ResetDataSocket()
{
    FtpSocket& d = *dataSocket_;
    d.OnSessionConnected = nullptr;
    d.OnSessionAvailable = nullptr;
    d.OnSessionClosed = nullptr;
    d.OnDataAvailable = nullptr;
    d.OnDataSent = nullptr;
    d.StopListening();
    d.Abort();
    BandwidthStop();
    closingDown_ = false;
    ++transferSerial_;
}

// An upload whose local file cannot be read fails before anything is
// sent, also before the data-port command.
bool TCustomFtpCli::CheckUploadSource()
{
    if (!inHighLevel_ || !(stepSet_.contains(ftpFctPut) || stepSet_.contains(ftpFctAppend)) || LocalFileName.isEmpty())
        return true;
    // The file opened here is the one the transfer sends.
    auto file = std::make_unique<QFile>(LocalFileName);
    if (file->open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        uploadSource_ = std::move(file);
        return true;
    }
    lastResponse_ = QStringLiteral("Unable to open local file ") + LocalFileName + QStringLiteral(": ")
                    + file->errorString();
    statusCode_ = 426;
    SetErrorMessage();
    TriggerDisplay(QStringLiteral("! ") + errorMessage_);
    requestResult_ = 426;
    requestDoneFlag_ = false;
    TriggerRequestDone(426, true);
    return false;
}

void TCustomFtpCli::PortAsync()
{
    if (!CanSendCommand())
        return;
    currentStep_ = ftpFctPort;
    if (!CheckUploadSource())
        return;
    ResetDataSocket();
    const bool extended = ExtendedDataCommands();
    QString command;
    if (passive_) {
        command = extended ? QStringLiteral("EPSV") : QStringLiteral("PASV");
    } else {
        FtpSocket& d = *dataSocket_;
        // The server may connect as soon as it has the port; its connection
        // then waits for the transfer command.
        d.OnSessionAvailable = [this](int e) { DataSocketEarlySessionAvailable(e); };
        const QString local = controlSocket_->GetXAddr();
        quint16 port = 0;
        if (dataPortRangeStart_ != 0 || dataPortRangeEnd_ != 0) {
            const quint32 start = dataPortRangeStart_, end = dataPortRangeEnd_;
            if (end < start) {
                HandleError(QStringLiteral("DataPortRangeEnd must be greater than DataPortRangeStart"));
                return;
            }
            if (nextDataPort_ < start || nextDataPort_ > end)
                nextDataPort_ = start;
            const quint32 first = nextDataPort_;
            quint32 candidate = first;
            for (;;) {
                const int error = d.Listen(local, quint16(candidate));
                const quint32 following = candidate + 1 > end ? start : candidate + 1;
                if (error == 0) {
                    port = quint16(candidate);
                    nextDataPort_ = following;
                    break;
                }
                if (error != 10048) {
                    HandleError(QStringLiteral("Data connection winsock bind failed - ") + WSocketErrorDesc(error));
                    return;
                }
                candidate = following;
                if (candidate == first) {
                    HandleError(QStringLiteral("All ports in DataPortRange are in use"));
                    return;
                }
            }
        } else {
            const int error = d.Listen(local, 0);
            if (error != 0) {
                HandleError(QStringLiteral("Data connection winsock bind failed - ") + WSocketErrorDesc(error));
                return;
            }
            port = d.ListenPort();
        }
        if (extended) {
            command = QStringLiteral("EPRT |2|%1|%2|").arg(extendedAddressText(local)).arg(port);
        } else {
            QString hostBytes = QStringLiteral("127,0,0,1");
            const QHostAddress peer = plainAddress(controlSocket_->PeerAddr());
            if (peer != QHostAddress(QHostAddress::LocalHost)) {
                const quint32 v4 = plainAddress(local).toIPv4Address();
                hostBytes = QStringLiteral("%1,%2,%3,%4")
                                .arg(v4 >> 24)
                                .arg((v4 >> 16) & 255)
                                .arg((v4 >> 8) & 255)
                                .arg(v4 & 255);
            }
            command = QStringLiteral("PORT %1,%2,%3").arg(hostBytes).arg(port >> 8).arg(port & 255);
        }
    }
    byteCount_ = 0;
    if (!extended)
        ExecAsync(ftpPortAsync, command, nullptr, {200, 227});
    else if (passive_)
        ExecAsync(ftpPortAsync, command, nullptr, {229});
    else
        ExecAsync(ftpPortAsync, command, nullptr, {200});
}

// EPSV and EPRT where the control connection runs over IPv6, whose
// addresses PASV and PORT cannot carry. Through an FTP proxy or a SOCKS
// server the data-port commands stay PASV and PORT.
bool TCustomFtpCli::ExtendedDataCommands() const
{
    if (connectionType_ != ftpDirect || !controlSocket_->SocksLevel.isEmpty())
        return false;
    return plainAddress(controlSocket_->PeerAddr()).protocol() == QAbstractSocket::IPv6Protocol;
}

bool TCustomFtpCli::ReadPasvAddress(QString& address, quint16& port)
{
    if (pasvReply_.startsWith(QLatin1String("229"))) {
        // Only a port comes back: the data connection goes to the server
        // the control connection talks to.
        port = extendedPassivePort(pasvReply_);
        if (port == 0)
            throw FtpException(QStringLiteral("Ungültige Antwort auf EPSV: ") + pasvReply_);
        address = controlSocket_->Addr;
        return true;
    }
    const qsizetype open = pasvReply_.indexOf(QLatin1Char('('));
    qsizetype pos = open < 0 ? 0 : open + 1;
    QStringList bytes;
    for (int i = 0; i < 4; ++i)
        bytes << takeUntil(pasvReply_, pos, QLatin1Char(',')).trimmed();
    const QString high = takeUntil(pasvReply_, pos, QLatin1Char(',')).trimmed();
    const QString low = takeUntil(pasvReply_, pos, QLatin1Char(')')).trimmed();
    // Every number is one byte: 265 is refused, never wrapped to another port.
    const auto byteOk = [](const QString& text, int& value) {
        bool ok = false;
        value = text.toInt(&ok);
        return ok && value >= 0 && value <= 255;
    };
    int h = 0, l = 0, part = 0;
    bool valid = byteOk(high, h) && byteOk(low, l) && (h | l) != 0;
    for (const QString& b : std::as_const(bytes))
        valid = valid && byteOk(b, part);
    if (!valid)
        throw FtpException(QStringLiteral("Ungültige Antwort auf PASV: ") + pasvReply_);
    address = bytes.join(QLatin1Char('.'));
    port = quint16(h * 256 + l);
    // The data connection goes to the server we talk to, whatever address
    // the reply names (a server behind NAT, or one pointing elsewhere).
    const QString server = controlSocket_->Addr;
    if (plainAddress(address) != plainAddress(server) && !server.isEmpty()) {
        DebugLog(TSocketLogger::loProtSpecInfo,
                 QStringLiteral("! PASV address %1 replaced by the server's address %2").arg(address, server));
        address = server;
    }
    return true;
}

bool TCustomFtpCli::DataSocketInit(bool download, const QString& address, quint16 port)
{
    FtpSocket& d = *dataSocket_;
    const FtpSocket& c = *controlSocket_;
    d.Addr = address;
    d.Port = QString::number(port);
    d.LocalAddr = LocalAddr;
    d.Proto = QStringLiteral("tcp");
    d.SocksLevel = c.SocksLevel;
    d.SocksServer = c.SocksServer;
    d.SocksPort = c.SocksPort;
    d.SocksUsercode = c.SocksUsercode;
    d.SocksPassword = c.SocksPassword;
    d.SocksAuthentication = c.SocksAuthentication;
    d.Direct = !download && PlainDataConnections();
    d.DirectConnect = true;
    d.OnSessionClosed = nullptr;
    d.OnDataAvailable = nullptr;
    d.OnDataSent = nullptr;
    if (download)
        d.OnSessionConnected = [this](int e) { DataSocketGetSessionConnected(e); };
    else
        d.OnSessionConnected = [this](int e) { DataSocketPutSessionConnected(e); };
    DebugLog(TSocketLogger::loProtSpecInfo, QStringLiteral("! Data Socket Connect"));
    try {
        d.Connect();
    } catch (const SocketException& e) {
        const int code = download ? 550 : 426;
        FailTransfer(code, QString::number(code) + QLatin1Char(' ') + e.ClassName() + QStringLiteral(": ")
                               + e.Message());
        return false;
    }
    return true;
}

namespace {
const QString kIntruderLine = QStringLiteral("! Datenverbindung von ");
} // namespace

bool TCustomFtpCli::IsIntruderLine(const QString& line)
{
    return line.startsWith(kIntruderLine);
}

// In active mode a connection from any address but the server's is refused
// (with a "!" line) and the listening goes on; true when it was refused.
bool TCustomFtpCli::RefuseForeignDataConnection()
{
    FtpSocket& d = *dataSocket_;
    const QHostAddress peer = plainAddress(d.PendingPeerAddr());
    const QHostAddress server = plainAddress(controlSocket_->PeerAddr());
    if (peer == server)
        return false;
    TriggerDisplay(kIntruderLine + peer.toString()
                   + QStringLiteral(" abgewiesen: nicht die Adresse des Servers ") + server.toString());
    d.RejectPending();
    return true;
}

// Takes the server's connection in active mode; one from any other address
// is refused. One from the server that was reset before it could be taken
// ends the listening: `failed` gets its error.
bool TCustomFtpCli::AcceptDataConnection(int& failed)
{
    FtpSocket& d = *dataSocket_;
    failed = 0;
    if (RefuseForeignDataConnection())
        return false;
    failed = d.PendingError();
    if (failed != 0) {
        d.StopListening();
        return false;
    }
    return d.AcceptPending();
}

// The server's connection that arrives between PORT (or EPRT) and the
// transfer command belongs to that command: it waits, and the command takes
// it as soon as it went out (TakeEarlyDataConnection). One from another
// address is refused at once.
void TCustomFtpCli::DataSocketEarlySessionAvailable(int)
{
    if (RefuseForeignDataConnection())
        return;
    DebugLog(TSocketLogger::loProtSpecInfo,
             QStringLiteral("! Data connection from %1 arrived before the command: kept for it")
                 .arg(dataSocket_->PendingPeerAddr()));
}

// Called once the transfer command went out in active mode: the server's
// connection that arrived before it is this transfer's now. A connection
// that comes later is taken as it arrives.
void TCustomFtpCli::TakeEarlyDataConnection()
{
    if (!passive_)
        dataSocket_->OfferPending();
}

// The data connection failed before it was open (a connect that failed, a
// connection that came reset) while the command is out: the server's final
// reply is still to come. The data side ends as a failed connection ends,
// and the request takes that reply before it ends, so that the next command
// reads its own.
void TCustomFtpCli::DataFailedBeforeOpen(bool download, int error)
{
    DataFailureLine(QStringLiteral("! Datenverbindung gescheitert, bevor sie offen war - ") + WSocketErrorDesc(error));
    if (!download) {
        DataSocketPutSessionClosed(error);
        return;
    }
    ModeZFinishDownload();
    CloseLocalFile();
    getDataClosed_ = true;
    dataCloseError_ = error;
    Next3GetAsync();
}

// A server that refuses RETR, LIST or STOR after the client's passive
// connect closes its listening port, and the connection that waited there
// arrives reset, at the moment of the refusal or just before it (proftpd's
// "550 ...: Not a regular file"): the reset is no failure of its own.
void TCustomFtpCli::DataFailureLine(const QString& line)
{
    if (replyDone_)
        TriggerDisplay(line);
    else if (dataFailure_.isEmpty())
        dataFailure_ = line;
}

void TCustomFtpCli::EndDataFailure(bool refused)
{
    const QString line = std::exchange(dataFailure_, QString());
    if (!refused && !line.isEmpty())
        TriggerDisplay(line);
}

void TCustomFtpCli::FailTransfer(int code, const QString& response, bool display)
{
    lastResponse_ = response;
    statusCode_ = code;
    SetErrorMessage();
    if (display)
        TriggerDisplay(QStringLiteral("! ") + errorMessage_);
    ResetDataSocket();
    next_ = nullptr;
    requestResult_ = code;
    requestDoneFlag_ = false;
    TriggerRequestDone(code, true);
}

// ---- connection events ----

void TCustomFtpCli::DataSocketGetSessionConnected(int error)
{
    if (error) {
        // A passive download's command goes out as its connect starts; once
        // it is out, the server's final reply is still to come.
        if (next_ == &TCustomFtpCli::Next1GetAsync || next_ == &TCustomFtpCli::Next2GetAsync) {
            DataFailedBeforeOpen(true, error);
            return;
        }
        FailTransfer(702, QStringLiteral("Unable to establish data connection - ") + WSocketErrorDesc(error));
        return;
    }
    FtpSocket& d = *dataSocket_;
    d.OnSessionClosed = [this](int e) { DataSocketGetSessionClosed(e); };
    d.OnDataAvailable = [this](int e) { DataSocketGetDataAvailable(e); };
    d.OnDataSent = nullptr;
    // Only an end in order counts: a reset fails the download whatever the
    // server answers.
    d.WatchEnd();
    startTick_ = NowMs();
    elapsedMs_ = 0;
    DataConnectionUp();
}

void TCustomFtpCli::DataSocketGetSessionAvailable(int)
{
    int failed = 0;
    if (!AcceptDataConnection(failed)) {
        if (failed != 0)
            DataFailedBeforeOpen(true, failed);
        return;
    }
    FtpSocket& d = *dataSocket_;
    d.OnSessionClosed = [this](int e) { DataSocketGetSessionClosed(e); };
    d.OnDataAvailable = [this](int e) { DataSocketGetDataAvailable(e); };
    d.OnDataSent = nullptr;
    d.WatchEnd();
    DataConnectionUp();
    startTick_ = NowMs();
    elapsedMs_ = 0;
}

void TCustomFtpCli::DataSocketPutSessionConnected(int error)
{
    if (error) {
        FailTransfer(702, QStringLiteral("Unable to establish data connection - ") + WSocketErrorDesc(error));
        return;
    }
    FtpSocket& d = *dataSocket_;
    d.OnSessionClosed = [this](int e) { DataSocketPutSessionClosed(e); };
    d.OnDataAvailable = [this](int e) { DataSocketPutDataAvailable(e); };
    d.OnDataSent = nullptr;
    putDataConnected_ = true;
    startTick_ = NowMs();
    elapsedMs_ = 0;
    DataConnectionUp();
    SendPutCommand();
}

void TCustomFtpCli::DataSocketPutSessionAvailable(int)
{
    // In active mode the command is out when the connection is taken (it
    // may have arrived before it).
    int failed = 0;
    if (!AcceptDataConnection(failed)) {
        if (failed != 0)
            DataFailedBeforeOpen(false, failed);
        return;
    }
    FtpSocket& d = *dataSocket_;
    d.OnSessionClosed = [this](int e) { DataSocketPutSessionClosed(e); };
    d.OnDataAvailable = [this](int e) { DataSocketPutDataAvailable(e); };
    d.OnDataSent = [this](int e, qint64 n) { DataSocketPutDataSent(e, n); };
    DataConnectionUp();
    putDataConnected_ = true;
    if (putStartAllowed_ && !sendStarted_)
        WMFtpSendData();
}

void TCustomFtpCli::DataSocketPutDataAvailable(int)
{
    // Whatever the server sends on an upload's connection is dropped.
    char block[2048];
    dataSocket_->Receive(block, sizeof block);
}
