#pragma once
// The server operations of the engine. The runs never talk to the FTP client
// or the SFTP client directly: every operation goes through one routine
// here, which answers true on success and hides the difference between FTP
// (the connection's `MainClient`) and SFTP (the connection's SFTP clients).
// Every blocking FTP call goes through MainClientExecute, which refuses a
// second call while one runs (`ClientCallBusy`) and any call after an abort.

#include "transfer/FtpDirParser.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class Connection;
class Project;
class Protocol;
class TCustomFtpCli;
class TSslFtpClient;

class ServerOperations {
public:
    ServerOperations(Connection& connection, Project& project, Protocol& protocol);

    // Set while a blocking FTP call runs.
    bool ClientCallBusy = false;
    // The name column of the last listing read.
    int ListNameColumn = 0;
    // Whether the last ReadServerDir left its folder unread (its listing
    // failed or could not be asked); an empty folder counts as read.
    bool ListingFailed = false;

    using ClientCall = std::function<bool(TSslFtpClient& client)>;
    bool MainClientExecute(const ClientCall& operation);
    // Work that may wait for the next blocking call: it runs once, while
    // that call first waits for the server (the time the server takes to
    // answer), or at the latest when the call returns.
    std::function<void()> WhileWaiting;
    void RunWhileWaiting();

    // SIZE of the server file (64-bit); 0 when the call failed or was refused.
    // The size SIZE reports; -1 when the request failed or the reply was malformed.
    qint64 GetFileSizeFromServer(const QString& serverFile);
    // Whether a refused deletion of a file is an error of the run.
    enum class Refusal { Reported, Ignored };
    // Deletes the name in the client's HostFileName (SFTP: file or folder).
    // A file is deleted when the server removed it, or when it shows that
    // the file is no longer there: over FTP after a 550 to this call's DELE
    // (see proveDeletion), over SFTP "no such file". A refused file
    // otherwise writes one "!" line (Reported): that it was not deleted,
    // with the server's reply, or that its deletion could not be confirmed
    // and why; none where the refusal decides nothing (Ignored: no further
    // request is made).
    bool DeleteOnServer(bool folder, Refusal refusal = Refusal::Reported);
    bool RemoveServerDir(const QString& folder);
    bool CreateDirOnServer(const QString& folder);
    // A download that ends shorter than the server's size for this transfer
    // fails: its 150 reply's count, else SIZE, else the size a listing of
    // the file's folder made after the transfer names (never an older
    // listing's, nor a link's listed size).
    bool RetrFileFromServer(const QString& serverFile, const QString& localFile);
    // The same download without the listing: where nothing sized it, the
    // FTP client's UnsizedDownloadBytes names what came, and the caller
    // holds it against its folder's listing (HoldAgainstListing) before it
    // takes the local file's place. `placeFolder`: the folder that place
    // lies in, where it is not the folder of `localFile` (a download into
    // the program's temporary folder): a file that cannot fit on its disk
    // fails before its transfer (SslFtpClient's PlaceFolder).
    bool RetrFileToHold(const QString& serverFile, const QString& localFile, const QString& placeFolder = QString());
    // A download that nothing sized, waiting for its folder's listing.
    struct UnsizedDownload {
        QString serverFile; // its full path
        qint64 bytes = 0;   // what came
    };
    // The folder whose listing names `serverFile`; null where the path
    // names none.
    static QString UnsizedFolder(const QString& serverFile);
    // Lists the folder of the downloads `held` (all of one folder, made
    // after the last of their transfers) once and holds each against the
    // size its line names: answers per download the cause of its failure
    // (a download shorter than its line says), empty where it stands. A
    // download the listing does not name as a file, or whose folder cannot
    // be listed, stands by its orderly end, with a status line that says
    // so. `cancelled` where a cancel came: nothing is answered.
    QStringList HoldAgainstListing(const std::vector<UnsizedDownload>& held, bool& cancelled);
    bool ResumeFileFromServer(const QString& serverFile, const QString& localFile);
    // False when the local part of a download is longer than the server's
    // file (SIZE in binary mode): going on from its end would be no resume.
    // True where the server names no size, and over SFTP.
    bool ResumeFits(const QString& serverFile, const QString& localFile);
    bool ChangeDirOnServer(const QString& folder, bool quick);
    // When the session goes back to its folder after an FTP listing: at
    // once, or (a walk over many folders) at ReturnToSessionFolder.
    enum class FolderReturn { AtOnce, Later };
    // Lists `folder`. Over FTP the session enters the folder and lists it
    // with the bare list command: some servers (pure-ftpd) read a path
    // after LIST as patterns and options and list a folder named "a[1]" or
    // "über uns" as empty. A failed listing, a folder that cannot be
    // entered included, writes a "!" line naming the folder and the cause;
    // so does a folder the server entered but could not read where its
    // final reply says so (the FTP client fails such a listing).
    bool ReadServerDir(const QString& folder, QStringList& list, FolderReturn back = FolderReturn::AtOnce);
    // Changes the FTP session back into `ServerCurrentDir` where a listing
    // left it in another folder: later commands name paths relative to it.
    void ReturnToSessionFolder();
    // True when the link `link` (a full path) leads to a folder: over FTP
    // SIZE names no size for it (asked first, in binary mode) and the
    // session can change into it (and stays there until
    // ReturnToSessionFolder or the next folder it enters), over SFTP the
    // server's stat of it names a folder. False for a link to a file, to
    // nothing, and when the question could not be asked. `fileSize`, where
    // given, gets the size the server names for the file the link leads to
    // (-1: none); a link's listed size is the length of its target's name.
    bool linkLeadsToFolder(const QString& link, qint64* fileSize = nullptr);
    // What the server's own facts say of `folder`, which a listing shows as
    // a folder: over FTP, where the server offers MLST, its MLST reply (a
    // server may list a link to a folder as a folder and still give the
    // link's facts). Failed writes a "!" line naming the folder and the
    // cause, also for a reply that gives no type; Unknown over SFTP and
    // without MLST.
    FolderFacts CheckListedFolder(const QString& folder);
    // Why the last request failed, for a line a user reads: the server's
    // reply or the SFTP client's error as it came, the client's own reason
    // without a reply code, or why the session ended.
    QString FailureReason() const;
    // Order of two listing lines from ListNameColumn on, without case.
    int CompareListingLines(const QStringList& list, int i, int j) const;

    // Tells the client the name of a listing line that holds bytes beyond
    // ASCII, and whether the line was read as Windows-1252.
    static void NoteListedName(TCustomFtpCli& client, const QByteArray& raw, const QString& line);

    // The folder with one trailing "/" or "\" removed.
    static QString WithoutTrailingSeparator(const QString& folder);

private:
    bool isSftp() const;
    // "SFTP-Fehler #<code>: <message>" for the SFTP client's last error
    // with a status; empty for any other failure.
    QString sftpErrorText() const;
    // The file deletion of DeleteOnServer over FTP and over SFTP.
    bool deleteFtpFile(const QString& file, Refusal refusal);
    bool deleteSftpFile(const QString& file, Refusal refusal);
    // What a DELE of `file` answered 550 (`deleReply`) leaves proven
    // (DeletionProof.cpp). Present: the file's own facts answer for it, or
    // a listing names it (compared in NFC; a name in another case counts
    // only where the server answered no query for the exact name). Gone:
    // its own query is refused while its folder can be entered, or, unless
    // the DELE or the query was denied access, a listing of its folder that
    // names other entries lacks it or its folder is no longer named in the
    // listing of the folder above. An empty listing proves nothing.
    // Unproven otherwise, with `why` for the user's line. The session is
    // back in its folder afterwards.
    enum class Deletion { Present, Gone, Unproven };
    Deletion proveDeletion(const QString& file, const QString& deleReply, QString& why);
    // The file's own query, from the session's folder: MLST where the
    // server offers it, else MDTM, else SIZE in binary mode. Refused: a 550
    // to it that does not say access was refused; Denied: a reply that
    // does, and no query answered (`denial`: the first such reply);
    // NoAnswer: the server answers none of them (or MLST no facts).
    enum class FileQuery { Answered, Refused, Denied, NoAnswer };
    FileQuery askFileFacts(const QString& file, QString& denial);
    // Enters `folder` (a full path) and lists it to decide something; the
    // names its listing holds. `entered` tells whether the CWD went
    // through. A folder the server would not enter is not asked again in
    // the same session (some servers answer each refused CWD later than
    // the one before). Unreadable: a line of the listing names nothing (a
    // form the parser does not know), so that it cannot show a name missing.
    enum class FolderListing { Failed, Unreadable, Read };
    FolderListing listedNames(const QString& folder, QStringList& names, bool& entered);
    // True when `command` was really sent on the control connection while
    // `call` ran.
    bool sentDuring(const QString& command, const std::function<bool()>& call, bool& result);
    // Over FTP: CWD into `folder`, noting the way back.
    bool enterFolder(const QString& folder);
    // Over FTP: CWD into `folder`, then the list command without a path.
    bool listFtpFolder(const QString& folder);
    // Over FTP: the list command without a path, in the session's folder.
    bool listCurrentFolder();
    // The lines of the FTP listing just read, decoded, empty ones left out.
    QStringList listedLines() const;
    // Lists `folder` over FTP only to decide something (a size, whether a
    // file is gone): a folder that cannot be listed is no error of its own,
    // and the client's lines about it are status lines. False where it
    // could not be listed (`entered`, where given: whether the session
    // could change into it); the session stays in the folder.
    bool listToDecide(const QString& folder, QStringList& lines, bool* entered = nullptr);
    // The sizes the listing of `folder`, made now, names for its files
    // (neither folders nor links); none where it could not be listed.
    void listedFileSizes(const QString& folder, QHash<QString, qint64>& sizes);

    Connection& connection_;
    Project& project_;
    Protocol& protocol_;
    // Whether the last FTP request was refused because the control
    // connection had ended before it.
    bool noSession_ = false;
    // The session's folder (ServerCurrentDir) while a listing left the FTP
    // session in another one; empty when the session is in its folder.
    QString sessionFolder_;
    // The folders the server would not enter in session number
    // refusalsSession_ (listedNames).
    QStringList refusedFolders_;
    quint32 refusalsSession_ = 0;
};

// While it lives, the FTP client's own "!" lines reach the protocol as
// status lines ("+"): for a request asked only to decide something, or one
// whose caller writes the single error line of its failure itself. A refused
// intruder stays an alarm.
class ClientLinesAsStatus {
public:
    explicit ClientLinesAsStatus(TCustomFtpCli& client);
    ~ClientLinesAsStatus();
    ClientLinesAsStatus(const ClientLinesAsStatus&) = delete;
    ClientLinesAsStatus& operator=(const ClientLinesAsStatus&) = delete;

private:
    TCustomFtpCli& client_;
    std::function<void(TCustomFtpCli*, QString&)> display_;
};
