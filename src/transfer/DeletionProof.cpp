// What a DELE answered 550 leaves proven. The server gives that code to a
// file it may not delete as to one that is not there, and a folder the
// account may enter but not read lists as empty on some servers (proftpd's
// plain "226 Transfer complete"): the file's own query decides first (one
// round trip), a listing only where it is needed. Proof that the file is
// there wins over any proof that it is gone. A reply that refuses access
// to the name proves nothing about it, nor does a listing without it after
// such a reply: a host may keep names from its users (vsftpd's deny_file
// with hide_file answers "550 Permission denied." and lists the folder
// without the file, which stays).
#include "transfer/ServerOperations.h"

#include "ftpclient/SslFtpClient.h"
#include "platform/ControlChars.h"
#include "transfer/Connection.h"
#include "transfer/FtpDirParser.h"

#include <QRegularExpression>
#include <QScopeGuard>

namespace {

// The folder part of a full path ("/" for a name in the top folder) and
// its last name. `path` is a copy: it may be the caller's `folder`.
void splitPath(QString path, QString& folder, QString& name)
{
    const qsizetype cut = path.lastIndexOf(QLatin1Char('/'));
    folder = cut > 0 ? path.left(cut) : QStringLiteral("/");
    name = path.mid(cut + 1);
}

// Whether a listed name is `name`: in the same Unicode form (a server may
// list "A" + U+0308 for the "Ä" the file list holds) and in the given case
// sense.
bool sameName(const QString& listed, const QString& name, Qt::CaseSensitivity cs)
{
    return listed.normalized(QString::NormalizationForm_C).compare(name.normalized(QString::NormalizationForm_C), cs)
           == 0;
}

// Whether a server's reply to a request about `file` says that access was
// refused, not that the name is unknown. The words count only outside the
// path the reply repeats (proftpd: "550 sub/access denied.htm: No such file
// or directory"), whether it repeats the path as sent, inside a longer one,
// or the last name alone.
bool saysDenied(QString reply, const QString& file)
{
    static const QRegularExpression denial(
        QStringLiteral("denied|not allowed|not permitted|forbidden|verweigert|nicht erlaubt|nicht gestattet|"
                       "unzul(ä|ae)ssig"),
        QRegularExpression::CaseInsensitiveOption);
    const QString name = file.mid(file.lastIndexOf(QLatin1Char('/')) + 1);
    for (const QString& repeated : {file, name}) {
        if (repeated.isEmpty())
            continue;
        // Only where it stands as a whole path or name, never inside a word.
        const QRegularExpression path(QStringLiteral("(?<![^\\s/\"'`(\\[<])") + QRegularExpression::escape(repeated)
                                      + QStringLiteral("(?=$|[\\s:\"'`)\\]>,;]|\\.(\\s|$))"));
        reply.replace(path, QStringLiteral(" "));
    }
    return denial.match(reply).hasMatch();
}

// Whether a listing names any entry: "." and ".." stand for none.
bool namesEntries(const QStringList& names)
{
    for (const QString& listed : names)
        if (listed != QLatin1String(".") && listed != QLatin1String(".."))
            return true;
    return false;
}

// What a listing says of `name`. NamedInOtherCase: only a name that
// differs from it in case is listed.
enum class Listed { Named, NamedInOtherCase, Missing, Undecided };

// Missing only from a listing that was read and names other entries, and
// that would name `name` at all (a listing without "-a" leaves names
// beginning with "." out on many servers). `caseBlind`: a name in another
// case counts as `name` (Named), for a server not known to look names up
// by their case.
Listed listedAs(bool read, const QStringList& names, const QString& name, bool listsHidden, bool caseBlind)
{
    bool otherCase = false;
    for (const QString& listed : names) {
        if (sameName(listed, name, Qt::CaseSensitive))
            return Listed::Named;
        otherCase = otherCase || sameName(listed, name, Qt::CaseInsensitive);
    }
    if (otherCase && caseBlind)
        return Listed::NamedInOtherCase;
    if (!read || !namesEntries(names) || (name.startsWith(QLatin1Char('.')) && !listsHidden))
        return Listed::Undecided;
    return Listed::Missing;
}

} // namespace

ServerOperations::Deletion ServerOperations::proveDeletion(const QString& file, const QString& deleReply,
                                                           QString& why)
{
    QString queryDenial;
    const FileQuery query = askFileFacts(file, queryDenial);
    if (query == FileQuery::Answered)
        return Deletion::Present;
    const auto unproven = [&](const QString& cause) {
        why = cause;
        if (query == FileQuery::NoAnswer)
            why += QStringLiteral(", und der Server beantwortet keine Abfrage der Datei");
        return Deletion::Unproven;
    };
    // After a refused access no listing that lacks the file proves it gone:
    // that is then the cause the user reads.
    const bool denied = saysDenied(deleReply, file) || query == FileQuery::Denied;
    const auto deniedAccess = [&] {
        return unproven(QStringLiteral("der Server verweigert den Zugriff auf die Datei")
                        + (saysDenied(deleReply, file) ? QString() : QStringLiteral(" (") + queryDenial + QLatin1Char(')'))
                        + QStringLiteral(" und kann sie in seinen Listen verbergen"));
    };
    // A name without a path, or a relative one, stands in the session's
    // folder; where the session is elsewhere or its folder is unknown, no
    // listing can be asked.
    QString path = file;
    if (!path.startsWith(QLatin1Char('/'))) {
        const QString session = connection_.ServerCurrentDir;
        if (!sessionFolder_.isEmpty() || !session.startsWith(QLatin1Char('/')))
            return unproven(QStringLiteral("der Ordner der Datei ist nicht bekannt"));
        path = WithoutTrailingSeparator(session) + QLatin1Char('/') + path;
    }
    const auto back = qScopeGuard([this] { ReturnToSessionFolder(); });
    const bool listsHidden = connection_.MainClient()->ListCommand.contains(QLatin1String("-a"));
    QString folder;
    QString name;
    splitPath(path, folder, name);
    if (name.isEmpty())
        return unproven(QStringLiteral("der Name der Datei ist leer"));
    QStringList names;
    bool entered = false;
    FolderListing listing = listedNames(folder, names, entered);
    if (connection_.IsAbortRequested())
        return Deletion::Unproven;
    // A server that answered 550 to the file's own query in a folder the
    // session entered looks names up by their case: a listed name in
    // another case is another file there.
    const bool caseBlind = !(entered && query == FileQuery::Refused);
    const Listed own = listedAs(listing == FolderListing::Read, names, name, listsHidden, caseBlind);
    if (own == Listed::Named)
        return Deletion::Present;
    if (entered) {
        // The file's own query refused while its folder can be entered:
        // the server looked for the file where it stands.
        if (query == FileQuery::Refused)
            return Deletion::Gone;
        if (own == Listed::Missing)
            return denied ? deniedAccess() : Deletion::Gone;
        // The file's own query denied: whatever the listing shows, that
        // is why nothing answered for the file.
        if (query == FileQuery::Denied)
            return deniedAccess();
        if (own == Listed::NamedInOtherCase) {
            QString listedName;
            for (const QString& listed : names)
                if (sameName(listed, name, Qt::CaseInsensitive))
                    listedName = listed;
            return unproven(QStringLiteral("die Liste des Ordners ") + EscapeControlChars(folder)
                            + QStringLiteral(" nennt nur „") + EscapeControlChars(listedName)
                            + QStringLiteral("“ in anderer Schreibung"));
        }
        if (listing == FolderListing::Read && namesEntries(names))
            return unproven(QStringLiteral("die Liste des Ordners ") + EscapeControlChars(folder)
                            + QStringLiteral(" nennt keine Namen mit Punkt am Anfang"));
        return unproven(QStringLiteral("der Ordner ") + EscapeControlChars(folder)
                        + QStringLiteral(" lässt sich nicht lesen"));
    }
    // The file's folder could not be entered: it may be gone. The nearest
    // folder above it that can be entered tells, where its listing was read
    // and no longer names the way down.
    const QString closed = folder;
    while (folder != QLatin1String("/")) {
        splitPath(folder, folder, name);
        listing = listedNames(folder, names, entered);
        if (connection_.IsAbortRequested())
            return Deletion::Unproven;
        if (!entered)
            continue;
        if (listedAs(listing == FolderListing::Read, names, name, listsHidden, true) == Listed::Missing)
            return denied ? deniedAccess() : Deletion::Gone;
        break;
    }
    return unproven(QStringLiteral("der Ordner ") + EscapeControlChars(closed)
                    + QStringLiteral(" lässt sich nicht öffnen"));
}

ServerOperations::FileQuery ServerOperations::askFileFacts(const QString& file, QString& denial)
{
    TSslFtpClient* client = connection_.MainClient();
    denial.clear();
    // Asked only to decide: a refusal is no error of its own.
    const ClientLinesAsStatus statusLines(*client);
    // One request; Refused only for a 550 that the server sent to it and
    // that does not say access was refused (Denied, with the reply noted).
    const auto ask = [&](const QString& command, const ClientCall& call) {
        client->HostFileName = file;
        bool ok = false;
        const bool sent = sentDuring(command, [&] { return MainClientExecute(call); }, ok);
        if (ok)
            return FileQuery::Answered;
        if (!sent)
            return FileQuery::NoAnswer;
        const QString reply = client->LastResponse().trimmed();
        if ((reply.startsWith(QLatin1Char('4')) || reply.startsWith(QLatin1Char('5'))) && saysDenied(reply, file)) {
            if (denial.isEmpty())
                denial = EscapeControlChars(reply);
            return FileQuery::Denied;
        }
        return reply.startsWith(QLatin1String("550")) ? FileQuery::Refused : FileQuery::NoAnswer;
    };
    // A denial decides nothing by itself: a later query may still answer
    // for the file, and no refusal after it proves the file gone.
    const auto result = [&](FileQuery q) {
        return q == FileQuery::Answered || denial.isEmpty() ? q : FileQuery::Denied;
    };
    if (client->Features() & FtpFeat::Mlst) {
        const FileQuery mlst = ask(QStringLiteral("MLST"), [](TSslFtpClient& c) { return c.Mlst(); });
        // A reply without its facts line says nothing about the path.
        if (mlst == FileQuery::Refused || (mlst == FileQuery::Answered && !client->MlstResult().isEmpty()))
            return mlst;
    }
    const FileQuery mdtm = ask(QStringLiteral("MDTM"), [](TSslFtpClient& c) { return c.Mdtm(); });
    if (mdtm == FileQuery::Answered || mdtm == FileQuery::Refused || connection_.IsAbortRequested())
        return result(mdtm);
    // SIZE only in binary mode: in ASCII mode a server may refuse it for a
    // file that is there.
    if (!client->Binary() && !MainClientExecute([](TSslFtpClient& c) { return c.TypeBinary(); }))
        return result(FileQuery::NoAnswer);
    return result(ask(QStringLiteral("SIZE"), [](TSslFtpClient& c) { return c.Size(); }));
}

ServerOperations::FolderListing ServerOperations::listedNames(const QString& folder, QStringList& names,
                                                              bool& entered)
{
    static const QRegularExpression total(QStringLiteral("^total \\d+$"));
    names.clear();
    entered = false;
    if (refusalsSession_ != connection_.SessionNumber) {
        refusedFolders_.clear();
        refusalsSession_ = connection_.SessionNumber;
    }
    if (refusedFolders_.contains(folder))
        return FolderListing::Failed;
    QStringList lines;
    const bool listed = listToDecide(folder, lines, &entered);
    if (!entered && !connection_.IsAbortRequested())
        refusedFolders_ << folder;
    if (!listed)
        return FolderListing::Failed;
    FolderListing result = FolderListing::Read;
    for (const QString& line : lines) {
        TftpDirRec rec;
        rec.Line = line;
        ParseFtpDirLine(rec);
        if (!rec.Name.isEmpty())
            names << rec.Name;
        else if (!total.match(line).hasMatch())
            result = FolderListing::Unreadable;
    }
    return result;
}
