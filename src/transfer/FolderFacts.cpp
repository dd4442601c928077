// What a server's own facts say of an entry that its listing shows as a
// folder: a server may list a link to a folder as the folder it leads to
// (proftpd with "ShowSymlinks off") and still give the link's facts in its
// MLST reply.

#include "transfer/FtpDirParser.h"
#include "transfer/ServerOperations.h"

#include "ftpclient/SslFtpClient.h"
#include "transfer/Connection.h"
#include "transfer/Protocol.h"

FolderFacts ReadFolderFacts(const QString& factsLine)
{
    // "fact=value;fact=value; pathname": the facts stand before the first
    // blank; their names are read without case (RFC 3659).
    const QString facts = factsLine.section(QLatin1Char(' '), 0, 0);
    QString type;
    QString perm;
    for (const QString& fact : facts.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const qsizetype equals = fact.indexOf(QLatin1Char('='));
        if (equals <= 0)
            continue;
        const QString name = fact.left(equals).toLower();
        if (name == QLatin1String("type"))
            type = fact.mid(equals + 1).toLower();
        else if (name == QLatin1String("perm"))
            perm = fact.mid(equals + 1);
    }
    if (type.isEmpty())
        return FolderFacts::Unknown;
    if (type != QLatin1String("dir") && type != QLatin1String("cdir") && type != QLatin1String("pdir"))
        return FolderFacts::Link;
    // "a" (append), "r" (retrieve) and "w" (store) are a file's permissions.
    for (const QChar c : perm)
        if (c == QLatin1Char('a') || c == QLatin1Char('r') || c == QLatin1Char('w'))
            return FolderFacts::Link;
    return FolderFacts::Folder;
}

FolderFacts ServerOperations::CheckListedFolder(const QString& folder)
{
    if (isSftp())
        return FolderFacts::Unknown;
    TSslFtpClient* client = connection_.MainClient();
    if (!(client->Features() & FtpFeat::Mlst))
        return FolderFacts::Unknown;
    // MLST names its path whole, as the rest of the line: no pattern, no
    // option, and the session stays in its folder.
    client->HostFileName = WithoutTrailingSeparator(folder);
    if (client->HostFileName.isEmpty())
        client->HostFileName = QStringLiteral("/");
    const auto failed = [&](const QString& reason) {
        if (!connection_.IsAbortRequested())
            protocol_.WriteProtokoll(QStringLiteral("!Der Ordner ") + folder
                                     + QStringLiteral(" konnte nicht geprüft werden: ") + reason);
        return FolderFacts::Failed;
    };
    if (!MainClientExecute([](TSslFtpClient& c) { return c.Mlst(); }))
        return failed(FailureReason());
    // A reply without a type fact (a 250 without a facts line) says nothing
    // of the entry: it fails as a refused MLST does.
    const FolderFacts facts = ReadFolderFacts(client->MlstResult());
    if (facts == FolderFacts::Unknown)
        return failed(QStringLiteral("die Antwort auf MLST nennt keine Art des Eintrags (type)"));
    return facts;
}
