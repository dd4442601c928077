// What a DELE answered 550 leaves proven. The server gives that code to a
// file it may not delete as to one that is not there, and a folder the
// account may enter but not read lists as empty on some servers (proftpd's
// plain "226 Transfer complete"): the file's own query decides first (one
// round trip), a listing only where it is needed. Proof that the file is
// there wins over any proof that it is gone.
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
// list "A" + U+0308 for the "Ä" the file list holds) and, on the safe side,
// without regard to case.
bool sameName(const QString& listed, const QString& name)
{
    return listed.normalized(QString::NormalizationForm_C)
               .compare(name.normalized(QString::NormalizationForm_C), Qt::CaseInsensitive)
           == 0;
}

// Whether a listing names any entry: "." and ".." stand for none.
bool namesEntries(const QStringList& names)
{
    for (const QString& listed : names)
        if (listed != QLatin1String(".") && listed != QLatin1String(".."))
            return true;
    return false;
}

// What a listing says of `name`.
enum class Listed { Named, Missing, Undecided };

// Missing only from a listing that was read and names other entries, and
// that would name `name` at all (a listing without "-a" leaves names
// beginning with "." out on many servers).
Listed listedAs(bool read, const QStringList& names, const QString& name, bool listsHidden)
{
    for (const QString& listed : names)
        if (sameName(listed, name))
            return Listed::Named;
    if (!read || !namesEntries(names) || (name.startsWith(QLatin1Char('.')) && !listsHidden))
        return Listed::Undecided;
    return Listed::Missing;
}

} // namespace

ServerOperations::Deletion ServerOperations::proveDeletion(const QString& file, QString& why)
{
    const FileQuery query = askFileFacts(file);
    if (query == FileQuery::Answered)
        return Deletion::Present;
    const auto unproven = [&](const QString& cause) {
        why = cause;
        if (query == FileQuery::NoAnswer)
            why += QStringLiteral(", und der Server beantwortet keine Abfrage der Datei");
        return Deletion::Unproven;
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
    const Listed own = listedAs(listing == FolderListing::Read, names, name, listsHidden);
    if (own == Listed::Named)
        return Deletion::Present;
    if (entered) {
        // The file's own query refused while its folder can be entered:
        // the server looked for the file where it stands.
        if (query == FileQuery::Refused || own == Listed::Missing)
            return Deletion::Gone;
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
        if (listedAs(listing == FolderListing::Read, names, name, listsHidden) == Listed::Missing)
            return Deletion::Gone;
        break;
    }
    return unproven(QStringLiteral("der Ordner ") + EscapeControlChars(closed)
                    + QStringLiteral(" lässt sich nicht öffnen"));
}

ServerOperations::FileQuery ServerOperations::askFileFacts(const QString& file)
{
    TSslFtpClient* client = connection_.MainClient();
    // Asked only to decide: a refusal is no error of its own.
    const ClientLinesAsStatus statusLines(*client);
    // One request; Refused only for a 550 that the server sent to it.
    const auto ask = [&](const QString& command, const ClientCall& call) {
        client->HostFileName = file;
        bool ok = false;
        const bool sent = sentDuring(command, [&] { return MainClientExecute(call); }, ok);
        if (ok)
            return FileQuery::Answered;
        return sent && client->LastResponse().startsWith(QLatin1String("550")) ? FileQuery::Refused
                                                                                : FileQuery::NoAnswer;
    };
    if (client->Features() & FtpFeat::Mlst) {
        const FileQuery mlst = ask(QStringLiteral("MLST"), [](TSslFtpClient& c) { return c.Mlst(); });
        // A reply without its facts line says nothing about the path.
        if (mlst == FileQuery::Refused || (mlst == FileQuery::Answered && !client->MlstResult().isEmpty()))
            return mlst;
    }
    const FileQuery mdtm = ask(QStringLiteral("MDTM"), [](TSslFtpClient& c) { return c.Mdtm(); });
    if (mdtm != FileQuery::NoAnswer || connection_.IsAbortRequested())
        return mdtm;
    // SIZE only in binary mode: in ASCII mode a server may refuse it for a
    // file that is there.
    if (!client->Binary() && !MainClientExecute([](TSslFtpClient& c) { return c.TypeBinary(); }))
        return FileQuery::NoAnswer;
    return ask(QStringLiteral("SIZE"), [](TSslFtpClient& c) { return c.Size(); });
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
