// The server folder browser's own connection: FTP or FTPS with the
// browser's FTP client, SFTP with its own SSH client; and the listing of
// one server folder over either.
#include "dialogs/FennoxerServerTree.h"

#include "ftpclient/KnownCertificates.h"
#include "ftpclient/SslContext.h"
#include "ftpclient/SslFtpClient.h"
#include "platform/Cp1252.h"
#include "platform/MessagePump.h"
#include "projects/ConnectionOptions.h"
#include "projects/LogFiles.h"
#include "projects/ProjectArchives.h"
#include "projects/SettingsList.h"
#include "transfer/ServerOperations.h"
#include "transfer/SftpClient.h"
#include "transfer/SshClient.h"
#include "transfer/TrustDecisions.h"
#include "transfer/TrustStores.h"

#include <QScopeGuard>

namespace {

// Certificates that pass verification, and the self-signed ones that the
// runs accept, go on to the trust rule; everything else is refused.
bool certificateVerified(qint32 ok, const TX509Base& cert)
{
    // ok is the verifier's own verdict. A VerifyResult of 0, 18 or 19 also lets a certificate
    // through when ok is not 1. Passing here only leads on to DecideCertificate, which makes the
    // final choice.
    return ok == 1 || cert.VerifyResult == 0 || cert.VerifyResult == 18 || cert.VerifyResult == 19;
}

} // namespace

// Any earlier client is aborted and deleted first, so each connection starts from a fresh client.
// Its defaults are port 21, binary mode, passive direct FTP, no TLS and clear data protection;
// connectFtp then overrides what the project sets.
void TfrmServerTree::CreateClient()
{
    if (STClient) {
        STClient->Abort();
        delete STClient;
        STClient = nullptr;
    }
    STClient = new TSslFtpClient(this);
    STClient->setObjectName(QStringLiteral("STClient"));
    STClient->Timeout = 30;
    STClient->MultiThreaded = false;
    STClient->Port = QStringLiteral("21");
    STClient->DisplayFileFlag = false;
    STClient->SetBinary(true);
    STClient->SetShareMode(ftpShareDenyWrite);
    STClient->Options = TFtpOptions(ftpAcceptLF | ftpWaitUsingSleep);
    STClient->SetConnectionType(ftpDirect);
    STClient->SetPassive(true);
    STClient->SetSslType(sslTypeNone);
    STClient->SetProtLevel(QStringLiteral("C"));
    STClient->PBSZSize = 0;
    STClient->SetSSLContext(nullptr);
    // Server messages go to the browser's log through ClientDisplay.
    STClient->OnDisplay = [this](TCustomFtpCli*, QString& msg) { ClientDisplay(msg); };
    // Only a successful session start changes the state; after a failure ConnectToServer settles
    // it.
    STClient->OnSessionConnected = [this](TCustomFtpCli*, quint16 error) {
        if (error == 0)
            state_ = State::SessionOpened;
    };
    // Each blocking call handles messages while it waits and returns as soon
    // as the client moves on; the cancel button ends it at once.
    STClient->OnWaitResponse = [this](TCustomFtpCli* sender, bool& abort) {
        // The state seen on entry is the baseline. The wait ends on any change from it or on
        // ScanAborted, and abort passes the cancel on to the client.
        const TFtpState state = sender->State();
        pump::waitFor([&] { return sender->State() != state || ScanAborted; }, 10);
        abort = ScanAborted;
    };
}

ConnectionOptions TfrmServerTree::readProjectOptions() const
{
    // A project with no stored text is read from an empty settings list instead of failing here.
    ProjectArchives archives;
    ArchiveSettingsStore store(archives);
    const std::optional<QByteArray> text = store.read(projectName_);
    return ConnectionOptions::FromSettings(text ? SettingsFromText(cp1252::decode(*text)) : SettingsList{});
}

bool TfrmServerTree::ConnectToServer()
{
    // An optional hook runs first, when one is set.
    if (ActionModemConnect)
        ActionModemConnect();
    const ConnectionOptions o = readProjectOptions();
    // Kept for ListFolder, which chooses its listing path by it.
    sftpProject_ = o.isSftp();
    fpAddItem(QStringLiteral("Verbinde mit Server"), QString());
    state_ = State::Connecting;
    // Without a host no client is created, and the status column names the project.
    if (o.host.isEmpty()) {
        state_ = State::Failed;
        fpUpdateCol(0, QStringLiteral("Keine Server-Adresse im Projekt ") + projectName_);
        return false;
    }
    // The final state depends only on the connect result: Ready or Failed.
    const bool ready = sftpProject_ ? connectSftp(o) : connectFtp(o);
    state_ = ready ? State::Ready : State::Failed;
    return ready;
}

bool TfrmServerTree::connectFtp(const ConnectionOptions& o)
{
    CreateClient();
    STClient->HostName = o.host;
    STClient->UserName = o.user;
    STClient->Password = o.password;
    STClient->Port = QString::number(o.port());
    STClient->Timeout = o.timeoutSeconds;
    // listAll adds "-a" to the list command.
    STClient->ListCommand = o.listAll ? QStringLiteral("LIST -a") : QStringLiteral("LIST");
    // Type 0 switches to active mode with the project's data port range, and 2 goes through a
    // proxy. Types 4 to 7 map in order onto the four SOCKS kinds, so 6 selects ftpSocks5. Any
    // other value keeps the passive direct mode that CreateClient set.
    switch (o.connectionType) {
    case 0:
        STClient->SetPassive(false);
        STClient->SetDataPortRangeStart(quint32(o.portRangeStart));
        STClient->SetDataPortRangeEnd(quint32(o.portRangeEnd));
        break;
    case 2:
        STClient->SetConnectionType(ftpProxy);
        STClient->ProxyPort = o.proxyPort;
        STClient->ProxyServer = o.proxyHost;
        break;
    case 4:
    case 5:
    case 6:
    case 7: {
        static const TFtpConnectionType types[] = {ftpSocks4, ftpSocks4a, ftpSocks5, ftpSocks5na};
        STClient->SetConnectionType(types[o.connectionType - 4]);
        STClient->SocksPort = o.proxyPort;
        STClient->SocksServer = o.proxyHost;
        // SOCKS login data is passed only when the options say the SOCKS kind uses one; otherwise
        // it is cleared.
        STClient->SocksPassword = o.usesSocksLogin() ? o.socksPassword : QString();
        STClient->SocksUserCode = o.usesSocksLogin() ? o.socksUser : QString();
        break;
    }
    default: break;
    }
    // The limit is given in KB and set in bytes: 8 becomes 8192. A value of 2 or less turns
    // limiting off.
    if (o.bandLimitKb > 2) {
        STClient->BandWidthLimit = o.bandLimitKb * 1024;
        STClient->BandwidthSampling = 1000;
    } else {
        STClient->BandWidthLimit = 0;
        STClient->BandwidthSampling = 0;
    }
    if (o.usesTls()) {
        // Verification runs; the certificate goes through the program's
        // trust rule before the password goes out. The data connections
        // are protected unless the project chose plain data.
        // The context's defaults: verification depth 9, the program's cipher
        // rule, no session kept beyond the control connection.
        if (!SslContext1)
            SslContext1 = std::make_unique<TSslContext>();
        STClient->SetSSLContext(SslContext1.get());
        // o.tlsType indexes this table, so it must lie in 0..3.
        static const TFtpCliSslType tlsTypes[] = {sslTypeNone, sslTypeAuthTls, sslTypeAuthSsl, sslTypeImplicit};
        STClient->SetSslType(tlsTypes[o.tlsType]);
        STClient->SetProtLevel(o.plainData ? QStringLiteral("C") : QStringLiteral("P"));
        // Built after the port is set, so the trust item names the host together with the port
        // actually used.
        const QString item = KnownCertificates::itemName(o.host, STClient->Port);
        STClient->OnSslVerifyPeer = [this, item](TCustomFtpCli*, qint32& ok, const TX509Base& cert) {
            // A certificate that fails the basic check is refused and logged with its code and
            // message; the trust rule is not asked.
            if (!certificateVerified(ok, cert)) {
                ok = 0;
                ClientDisplay(QStringLiteral("! Zertifikat nicht überprüfbar: %1 (%2)").arg(cert.VerifyResult).arg(cert.VerifyErrMsg));
                return;
            }
            // The stored trust decisions and the question helper choose, and only their yes sets
            // ok to 1.
            ok = DecideCertificate(stores_.certificates(), questions_, false, item, cert.Sha256Fingerprint,
                                   cert.IssuerOneLine, [this](const QString& line) { ClientDisplay(line); })
                     ? 1
                     : 0;
        };
    }
    bool ready = false;
    try {
        // Connect and the protection commands can throw; any failure, thrown or returned, leads to
        // the error text below.
        ready = STClient->Connect();
        // Listings of a secured session travel protected too.
        if (ready && o.usesTls() && !o.plainData)
            ready = STClient->Pbsz() && STClient->Prot();
    } catch (const std::exception& e) {
        ClientDisplay(QStringLiteral("! ") + QString::fromUtf8(e.what()));
        ready = false;
    }
    if (ready) {
        fpUpdateCol(0, QStringLiteral("Verbunden"));
        return true;
    }
    // The status column gets the status code's text without its first character, followed by the
    // server's last reply in brackets when there is one.
    QString why = ErrorCodeText(STClient->StatusCode()).mid(1).trimmed();
    if (!STClient->LastResponse().isEmpty())
        why += QStringLiteral(" (") + STClient->LastResponse().trimmed() + QLatin1Char(')');
    fpUpdateCol(0, why);
    return false;
}

bool TfrmServerTree::connectSftp(const ConnectionOptions& o)
{
    // The old SFTP client is released before the SSH client it was built on is replaced.
    sftp_.reset();
    ssh_ = std::make_unique<SshClient>();
    sftp_ = std::make_unique<SftpClient>(*ssh_);
    SshClient& ssh = *ssh_;
    ssh.host = o.host;
    ssh.port = o.port();
    ssh.user = o.user;
    ssh.password = o.password;
    ssh.connectTimeoutSeconds = o.timeoutSeconds;
    // Host keys are checked against the browser's own key store.
    ssh.keyStore = &stores_.hostKeys();
    ssh.onBanner = [this](const QString& banner) {
        // A banner of several lines is logged one line at a time, after passing through
        // EscapedLines.
        for (const QString& line : EscapedLines(banner))
            ClientDisplay(QStringLiteral("SSH Server-Banner: ") + line);
    };
    ssh.onServerKeyValidate = [this](const ServerKeyCheck& check) {
        return DecideHostKey(stores_.hostKeys(), questions_, false, check.itemName, check,
                             [this](const QString& line) { ClientDisplay(line); });
    };
    sftp_->timeoutSeconds = o.timeoutSeconds;
    ClientDisplay(QStringLiteral("SSH Verbindungsversuch mit Server ") + o.host);
    // SFTP starts only after SSH connects; the short-circuit skips initialize otherwise.
    if (ssh.connect() && sftp_->initialize()) {
        state_ = State::SessionOpened;
        ClientDisplay(QStringLiteral("SFTP Verbindung hergestellt"));
        fpUpdateCol(0, QStringLiteral("Verbunden"));
        return true;
    }
    // When SSH never connected, or SFTP reports itself open, the SSH error is the cause. Otherwise
    // SSH stood and the SFTP start failed, so the SFTP error is shown.
    const SshError& e = sftp_->isOpen() || !ssh.connected() ? ssh.lastError() : sftp_->lastError();
    ClientDisplay(QStringLiteral("! ") + e.message);
    fpUpdateCol(0, e.message);
    return false;
}

bool TfrmServerTree::ListFolder(const QString& path, QStringList& lines)
{
    // The status column shows the folder while it is being read.
    fpUpdateCol(0, path);
    lines.clear();
    // A folder that cannot be entered or read is named; a cancel is no failure.
    const auto unread = [&](const QString& reason) {
        if (ScanAborted)
            return;
        ClientDisplay(QStringLiteral("! Der Ordner ") + path + QStringLiteral(" konnte nicht gelesen werden: ") + reason);
        // unreadCount_ counts every unread folder, but firstUnread_ keeps only the first path.
        if (unreadCount_++ == 0)
            firstUnread_ = path;
    };
    if (sftpProject_) {
        if (!sftp_ || !sftp_->isOpen())
            return false;
        // The callback holds lines by reference. The guard below clears it on every exit, so it
        // never outlives this call.
        sftp_->onListEntry = [&lines](const QString&, const QString& longLine) { lines << longLine; };
        const auto release = qScopeGuard([this] { sftp_->onListEntry = nullptr; });
        if (!sftp_->listDirectory(path)) {
            unread(sftp_->lastError().message.trimmed());
            return false;
        }
        // An SFTP folder without entries counts as not listed.
        return !lines.isEmpty();
    }
    // Without a client, or once the scan is cancelled, no command is sent.
    if (!STClient || ScanAborted)
        return false;
    QByteArray& stream = STClient->DisplayFileStream();
    // The client's display stream collects the listing. It is cleared before and after, so no
    // earlier output mixes in.
    stream.clear();
    // The folder is entered and listed with the bare list command: a path
    // after LIST is read as patterns and options by some servers, which then
    // list "a[1]" or "über uns" as empty.
    STClient->HostDirName = path;
    STClient->HostFileName.clear();
    STClient->LocalFileName.clear();
    bool listed = false;
    try {
        // Listings are read in ASCII mode. A client in binary mode is switched over, and if the
        // switch fails the listing ends.
        if (STClient->Binary() && !STClient->TypeAscii())
            return false;
        // DisplayFileFlag sends the listing into the stream. The guard turns it off again on every
        // exit, including a throw.
        STClient->DisplayFileFlag = true;
        const auto off = qScopeGuard([this] { STClient->DisplayFileFlag = false; });
        // Cwd enters the folder set in HostDirName and Dir then lists it; a failed Cwd skips Dir.
        listed = STClient->Cwd() && STClient->Dir();
    } catch (const std::exception& e) {
        ClientDisplay(QStringLiteral("! ") + QString::fromUtf8(e.what()));
        return false;
    }
    if (!listed)
        unread(STClient->ErrorText());
    // A listing of ten bytes or less returns false without a message; a failed listing returns
    // false after its message.
    if (!listed || stream.size() <= 10)
        return false;
    // Lines are split on LF and a trailing CR is cut, so CRLF and LF listings read alike; empty
    // lines are dropped.
    for (QByteArray line : stream.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        // Each line is decoded by the client's own rule, and the raw bytes are still at hand for
        // NoteListedName.
        lines << STClient->DecodeLine(line);
        // A folder named in Windows-1252 is listed again in those bytes.
        ServerOperations::NoteListedName(*STClient, line, lines.back());
    }
    stream.clear();
    return true;
}

void TfrmServerTree::closeConnection()
{
    if (STClient) {
        // The wait callback is removed first, so the abort does not run the message pump through
        // it.
        STClient->OnWaitResponse = nullptr;
        try {
            // Errors from the abort are swallowed, and the SSH side is still closed afterwards.
            STClient->Abort();
        } catch (const std::exception&) {
        }
    }
    // SFTP is closed before the SSH connection it runs over.
    if (sftp_)
        sftp_->disconnect();
    if (ssh_)
        ssh_->disconnect();
}
