#include "transfer/ServerOperations.h"

#include "platform/ControlChars.h"
#include "platform/MessagePump.h"
#include "platform/SafeFile.h"
#include "projects/Project.h"
#include "projects/UiServices.h"
#include "transfer/Connection.h"
#include "transfer/FtpDirParser.h"
#include "transfer/Protocol.h"
#include "transfer/SftpConnection.h"

#include <QCollator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QScopeGuard>

#include <algorithm>

namespace {

// A request outside a run shows the progress window once it has waited
// this long; quicker ones show none.
constexpr qint64 kRequestWindowDelayMs = 300;
// The blocking call's status when a cancel ended it.
constexpr int kCancelled = 427;
// The request's status when the control connection closed while it ran.
constexpr int kSessionClosed = 706;

// A folder as CWD names it: without its trailing separator, "/" for the top.
QString folderPath(const QString& folder)
{
    const QString path = ServerOperations::WithoutTrailingSeparator(folder);
    return path.isEmpty() ? QStringLiteral("/") : path;
}

} // namespace

ServerOperations::ServerOperations(Connection& connection, Project& project, Protocol& protocol)
    : connection_(connection), project_(project), protocol_(protocol)
{
}

bool ServerOperations::isSftp() const
{
    return connection_.IsSftp;
}

QString ServerOperations::WithoutTrailingSeparator(const QString& folder)
{
    if (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\')))
        return folder.left(folder.size() - 1);
    return folder;
}

bool ServerOperations::MainClientExecute(const ClientCall& operation)
{
    if (ClientCallBusy || connection_.IsAbortRequested())
        return false;
    // A request on a session that has ended goes nowhere: the client would
    // only answer with its own error line. The caller names the cause
    // (FailureReason), the run's last line the files it left.
    TSslFtpClient* client = connection_.MainClient();
    noSession_ = !isSftp() && !client->ControlConnected();
    if (noSession_)
        return false;
    ClientCallBusy = true;
    // While the call waits, messages are handled until the client's state
    // moves on (at most 10 ms at a time), so that a finished request is seen
    // at once and not only after a fixed pause. Outside a run a request
    // that keeps the user waiting gets the progress window, whose
    // "Abbrechen" ends it like a run's.
    const TFtpWaitResponse previous = client->OnWaitResponse;
    QElapsedTimer waiting;
    waiting.start();
    bool windowOpened = false;
    client->OnWaitResponse = [this, &waiting, &windowOpened](TCustomFtpCli* sender, bool& abort) {
        RunWhileWaiting();
        if (!windowOpened && waiting.elapsed() >= kRequestWindowDelayMs && !ProgressIsOpen()) {
            windowOpened = true;
            connection_.BeginRequestWindow();
        }
        const TFtpState state = sender->State();
        pump::waitFor([&] { return sender->State() != state || connection_.IsAbortRequested(); }, 10);
        abort = connection_.IsAbortRequested();
    };
    const auto release = qScopeGuard([this, client, previous, &windowOpened] {
        client->OnWaitResponse = previous;
        ClientCallBusy = false;
        if (windowOpened)
            connection_.EndRequestWindow();
        RunWhileWaiting();
    });
    try {
        if (operation(*client))
            return true;
        // Ended by the user's cancel or the program's end while it waited:
        // said as a cancel, no error.
        if (client->StatusCode() == kCancelled && connection_.UserCancelled()) {
            protocol_.WriteProtokoll(QStringLiteral("+ *** Abbruch gewünscht"));
            return false;
        }
        // A request that ended the session (a time-out) leaves its cause
        // for the run's last line.
        connection_.NoteSessionLost();
        // A 421 reply says that the server closes the connection: the
        // session ends with it, before another request goes out.
        if (client->LastResponse().startsWith(QLatin1String("421")))
            connection_.EndSessionClosedByServer();
        return false;
    } catch (const std::exception& e) {
        protocol_.WriteProtokoll(QStringLiteral("! Fehler:") + QString::fromUtf8(e.what()));
        return false;
    }
}

void ServerOperations::RunWhileWaiting()
{
    if (const auto work = std::exchange(WhileWaiting, nullptr))
        work();
}

bool ServerOperations::sentDuring(const QString& command, const std::function<bool()>& call, bool& result)
{
    TSslFtpClient* client = connection_.MainClient();
    bool sent = false;
    const TFtpCommand previous = client->OnCommand;
    client->OnCommand = [&, previous](TCustomFtpCli* sender, QString& cmd, bool connected) {
        if (connected && cmd.startsWith(command, Qt::CaseInsensitive))
            sent = true;
        if (previous)
            previous(sender, cmd, connected);
    };
    const auto restore = qScopeGuard([&] { client->OnCommand = previous; });
    result = call();
    return sent;
}

qint64 ServerOperations::GetFileSizeFromServer(const QString& serverFile)
{
    TSslFtpClient* client = connection_.MainClient();
    client->HostFileName = serverFile;
    if (!MainClientExecute([](TSslFtpClient& c) { return c.Size(); }))
        return -1;
    return client->SizeResult();
}

bool ServerOperations::RemoveServerDir(const QString& folder)
{
    connection_.MainClient()->HostFileName = folder;
    if (isSftp())
        return DeleteOnServer(true);
    {
        // The line below names the folder and the cause.
        const ClientLinesAsStatus statusLines(*connection_.MainClient());
        if (MainClientExecute([](TSslFtpClient& c) { return c.Rmd(); }))
            return true;
    }
    if (!connection_.IsAbortRequested())
        protocol_.WriteProtokoll(QStringLiteral("!Der Ordner ") + EscapeControlChars(folder)
                                 + QStringLiteral(" konnte auf dem Server nicht gelöscht werden: ") + FailureReason());
    return false;
}

bool ServerOperations::CreateDirOnServer(const QString& folder)
{
    TSslFtpClient* client = connection_.MainClient();
    client->HostFileName = WithoutTrailingSeparator(folder);
    const QString attr = project_.FolderAttr();
    if (isSftp()) {
        // The new folder gets the project's folder permission, as over FTP;
        // the answer is that of making it (a refusal stands in the protocol).
        SftpClient& sftp = connection_.Sftp().ScSFTPClient;
        if (!sftp.makeDirectory(client->HostFileName))
            return false;
        bool octal = false;
        const uint mode = attr.toUInt(&octal, 8);
        if (attr.size() == 3 && octal)
            sftp.setPermissions(client->HostFileName, mode);
        return true;
    }
    const bool made = MainClientExecute([](TSslFtpClient& c) { return c.Mkd(); });
    if (made && attr.size() == 3) {
        client->LocalFileName = QStringLiteral("SITE CHMOD ") + attr + QLatin1Char(' ') + folder;
        MainClientExecute([](TSslFtpClient& c) { return c.Quote(); });
    }
    return made;
}

bool ServerOperations::RetrFileToHold(const QString& serverFile, const QString& localFile,
                                      const QString& placeFolder)
{
    if (isSftp())
        return connection_.Sftp().ScSFTPClient.download(serverFile, localFile, true, placeFolder);
    TSslFtpClient* client = connection_.MainClient();
    // TYPE I only when the session is not in binary mode already (one round
    // trip less per file of a folder download).
    if (!client->Binary() && !MainClientExecute([](TSslFtpClient& c) { return c.TypeBinary(); }))
        return false;
    client->LocalFileName = localFile;
    client->HostFileName = serverFile;
    client->PlaceFolder = placeFolder;
    const auto placed = qScopeGuard([client] { client->PlaceFolder.clear(); });
    // No size from a listing made before: the file may have changed since.
    // Every caller writes the one "!" line of a failed download, with its
    // cause; the client's own lines about it are status lines.
    const ClientLinesAsStatus statusLines(*client);
    return MainClientExecute([](TSslFtpClient& c) { return c.Get(); });
}

bool ServerOperations::ResumeFileFromServer(const QString& serverFile, const QString& localFile)
{
    if (isSftp()) {
        ShowErrorMessage(QStringLiteral("Resume bei SFTP noch nicht implementiert"));
        return false;
    }
    if (!MainClientExecute([](TSslFtpClient& c) { return c.TypeBinary(); }))
        return false;
    TSslFtpClient* client = connection_.MainClient();
    client->LocalFileName = localFile;
    client->HostFileName = serverFile;
    const ClientLinesAsStatus statusLines(*client);
    return MainClientExecute([](TSslFtpClient& c) { return c.RestGet(); });
}

bool ServerOperations::ResumeFits(const QString& serverFile, const QString& localFile)
{
    const QFileInfo local(localFile);
    if (isSftp() || !local.isFile() || local.size() == 0)
        return true;
    if (!connection_.MainClient()->Binary() && !MainClientExecute([](TSslFtpClient& c) { return c.TypeBinary(); }))
        return true; // the resume fails on its own
    const qint64 onServer = GetFileSizeFromServer(serverFile);
    return onServer < 0 || onServer >= local.size();
}

bool ServerOperations::ChangeDirOnServer(const QString& folder, bool quick)
{
    QString dir = WithoutTrailingSeparator(folder);
    if (dir.isEmpty())
        dir = QStringLiteral("/");
    TSslFtpClient* client = connection_.MainClient();
    client->HostDirName = dir;
    if (isSftp()) {
        // A relative folder is resolved by the server (SftpConnection).
        const bool ok = connection_.Sftp().ChangeDirOnServer(dir);
        connection_.ServerCurrentDir = connection_.Sftp().ServerCurrentDir;
        return ok;
    }
    if (quick)
        return MainClientExecute([](TSslFtpClient& c) { return c.Cwd(); });
    if (!MainClientExecute([](TSslFtpClient& c) { return c.Cwd(); }))
        return false;
    // The session is in the folder it is told to be in from here on.
    sessionFolder_.clear();
    if (!MainClientExecute([](TSslFtpClient& c) { return c.Pwd(); }))
        return false;
    // The PWD reply names the current folder.
    if (!client->DirResult().isEmpty())
        connection_.ServerCurrentDir = client->DirResult();
    return true;
}

QString ServerOperations::FailureReason() const
{
    // A download whose local file could not be written (a full disk) names
    // the system's error, whatever the server answered to the dropped data
    // connection.
    if (!isSftp())
        if (const int error = connection_.MainClient()->LocalWriteError(); error != 0)
            return LocalWriteFailureText(error);
    // A request the session's end refused or cut off: why the session
    // ended, after the server's 421 where it said it would close.
    if (const TSslFtpClient* client = connection_.MainClient();
        !isSftp() && !client->ControlConnected() && (noSession_ || client->StatusCode() == kSessionClosed)) {
        const QString reply = client->LastServerReply();
        return reply.startsWith(QLatin1String("421")) ? reply + QStringLiteral(" (") + connection_.SessionLossText() + QLatin1Char(')')
                                                      : connection_.SessionLossText();
    }
    // The reason goes into one line; a name in it (a local file the client
    // could not open) keeps no line break of its own.
    const QString reason = EscapeControlChars(isSftp() ? connection_.Sftp().ScSFTPClient.lastError().message.trimmed()
                                                       : connection_.MainClient()->ErrorText());
    if (!reason.isEmpty())
        return reason;
    // A request refused before it went out: the session had ended.
    if (!isSftp() && !connection_.MainClient()->ControlConnected())
        return connection_.SessionLossText();
    return QStringLiteral("keine Antwort des Servers");
}

bool ServerOperations::enterFolder(const QString& folder)
{
    TSslFtpClient* client = connection_.MainClient();
    client->HostDirName = folderPath(folder);
    if (!MainClientExecute([](TSslFtpClient& c) { return c.Cwd(); }))
        return false;
    // The way back is the folder the session was in before the first
    // folder entered took it away (a session whose start folder the server
    // never named has none).
    if (sessionFolder_.isEmpty() && client->HostDirName != folderPath(connection_.ServerCurrentDir))
        sessionFolder_ = connection_.ServerCurrentDir;
    return true;
}

bool ServerOperations::linkLeadsToFolder(const QString& link, qint64* fileSize)
{
    qint64 ignored = -1;
    qint64& size = fileSize ? *fileSize : ignored;
    size = -1;
    if (isSftp()) {
        SftpAttributes target;
        if (!connection_.Sftp().ScSFTPClient.stat(link, target, true))
            return false;
        if (!target.isDirectory)
            size = target.size;
        return target.isDirectory;
    }
    // SIZE first: the server follows the link, and a link to a file answers
    // with the file's size (vsftpd, proftpd, pure-ftpd answer it in binary
    // mode). A refused SIZE costs nothing, while some servers (pure-ftpd)
    // answer each refused CWD of a session later than the one before.
    TSslFtpClient* client = connection_.MainClient();
    if ((client->Binary() || MainClientExecute([](TSslFtpClient& c) { return c.TypeBinary(); }))
        && (size = GetFileSizeFromServer(link)) >= 0)
        return false;
    // Where SIZE gave no size (a link to a folder or to nothing, a server
    // without SIZE): a link the session can change into leads to a folder;
    // one to a file (or to nothing) is refused.
    return enterFolder(link);
}

bool ServerOperations::listFtpFolder(const QString& folder)
{
    // The folder's name goes to the server only as the path of CWD; LIST
    // goes without one (with the project's "-a" where it is set), so that no
    // blank, "[", "*", "?" or leading "-" of a name is read as a pattern or
    // an option.
    return enterFolder(folder) && listCurrentFolder();
}

bool ServerOperations::listCurrentFolder()
{
    TSslFtpClient* client = connection_.MainClient();
    client->HostFileName.clear();
    client->DisplayFileFlag = true;
    const auto release = qScopeGuard([&] { client->DisplayFileFlag = false; });
    return MainClientExecute([](TSslFtpClient& c) { return c.Dir(); });
}

ClientLinesAsStatus::ClientLinesAsStatus(TCustomFtpCli& client) : client_(client), display_(client.OnDisplay)
{
    client_.OnDisplay = [display = display_](TCustomFtpCli* sender, QString& message) {
        if (message.startsWith(QLatin1Char('!')) && !TCustomFtpCli::IsIntruderLine(message))
            message[0] = QLatin1Char('+');
        if (display)
            display(sender, message);
    };
}

ClientLinesAsStatus::~ClientLinesAsStatus()
{
    client_.OnDisplay = display_;
}

bool ServerOperations::listToDecide(const QString& folder, QStringList& lines, bool* entered)
{
    TSslFtpClient* client = connection_.MainClient();
    client->DisplayFileStream().clear();
    client->LocalFileName.clear();
    const ClientLinesAsStatus statusLines(*client);
    const bool in = enterFolder(folder);
    if (entered)
        *entered = in;
    if (!in || !listCurrentFolder())
        return false;
    lines = listedLines();
    return true;
}

void ServerOperations::ReturnToSessionFolder()
{
    if (sessionFolder_.isEmpty() || ClientCallBusy || connection_.IsAbortRequested())
        return;
    const QString folder = std::exchange(sessionFolder_, QString());
    TSslFtpClient* client = connection_.MainClient();
    // A session begun since starts in its own folder.
    if (isSftp() || !client->ControlConnected())
        return;
    client->HostDirName = folder;
    if (MainClientExecute([](TSslFtpClient& c) { return c.Cwd(); })) {
        // A PWD on the way (the client's keep-alive) named the listed folder.
        connection_.ServerCurrentDir = folder;
        return;
    }
    if (!connection_.IsAbortRequested())
        protocol_.WriteProtokoll(QStringLiteral("!Der Ordner ") + folder + QStringLiteral(" konnte nicht wieder geöffnet werden: ")
                                 + FailureReason());
}

bool ServerOperations::ReadServerDir(const QString& folder, QStringList& list, FolderReturn back)
{
    TSslFtpClient* client = connection_.MainClient();
    client->DisplayFileStream().clear();
    list.clear();
    ListingFailed = true;
    client->HostFileName = folder;
    client->LocalFileName.clear();
    // A listing that failed (a folder that cannot be entered, a refusal, a
    // lost or silent connection, a listing past its bound) is an error of
    // the run, with its cause; a call refused because another one runs
    // sent nothing, and a cancel is no error.
    const auto failed = [&](const QString& reason) {
        list.clear();
        if (!connection_.IsAbortRequested())
            protocol_.WriteProtokoll(QStringLiteral("!Der Ordner ") + folder
                                     + QStringLiteral(" konnte nicht gelesen werden: ") + reason);
        return false;
    };
    if (isSftp()) {
        SftpConnection& sftp = connection_.Sftp();
        sftp.SftpListTarget = &list;
        const auto release = qScopeGuard([&] { sftp.SftpListTarget = nullptr; });
        if (!sftp.ScSFTPClient.listDirectory(folder))
            return failed(FailureReason());
    } else {
        if (ClientCallBusy)
            return false;
        // The failed listing's one "!" line is written below, with its cause.
        bool listed = false;
        {
            const ClientLinesAsStatus statusLines(*client);
            listed = listFtpFolder(folder);
        }
        // The cause is taken before the way back, which is a request of its own.
        const QString reason = listed ? QString() : FailureReason();
        if (back == FolderReturn::AtOnce)
            ReturnToSessionFolder();
        // A listing whose transfer failed is not a complete one.
        if (!listed)
            return failed(reason);
        list = listedLines();
    }
    ListingFailed = false;
    if (list.isEmpty()) {
        protocol_.WriteProtokoll(QStringLiteral("+ Server Ordner ist leer"));
        return false;
    }
    TftpDirRec rec;
    rec.Line = list.first();
    if (ParseFtpDirLine(rec))
        ListNameColumn = rec.NameColumn;
    std::vector<int> order(size_t(list.size()));
    for (int i = 0; i < list.size(); ++i)
        order[size_t(i)] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return CompareListingLines(list, a, b) < 0; });
    QStringList sorted;
    for (int i : order)
        sorted << list[i];
    list = sorted;
    return true;
}

QStringList ServerOperations::listedLines() const
{
    TSslFtpClient* client = connection_.MainClient();
    QStringList lines;
    // Each line in UTF-8, or in Windows-1252 where it is not valid UTF-8 (a
    // name an older client wrote). The names of such lines go back to the
    // server in the bytes they came in.
    for (QByteArray line : client->DisplayFileStream().split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        lines << client->DecodeLine(line);
        NoteListedName(*client, line, lines.back());
    }
    return lines;
}

void ServerOperations::NoteListedName(TCustomFtpCli& client, const QByteArray& raw, const QString& line)
{
    bool high = false;
    for (const char c : raw)
        if (static_cast<unsigned char>(c) >= 0x80) {
            high = true;
            break;
        }
    if (!high)
        return;
    TftpDirRec rec;
    rec.Line = line;
    ParseFtpDirLine(rec);
    if (rec.IsEntry && !rec.Name.isEmpty())
        client.NoteListedName(rec.Name, client.IsLegacyLine(raw));
}

int ServerOperations::CompareListingLines(const QStringList& list, int i, int j) const
{
    static const QCollator collator = [] {
        QCollator c;
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    const int from = qMax(0, ListNameColumn - 1);
    return collator.compare(list[i].mid(from, 255), list[j].mid(from, 255));
}
