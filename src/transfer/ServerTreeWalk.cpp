// The walk over a server folder tree: deletes the tree (mode 1), collects
// its files for a download (mode 2) or sums the sizes of its files (mode 3).

#include "transfer/TransferQueue.h"

#include "projects/FileList.h"
#include "projects/GeneralTools.h"
#include "projects/UiServices.h"
#include "transfer/Connection.h"
#include "transfer/EstTimer.h"
#include "transfer/FtpDirParser.h"
#include "transfer/Protocol.h"

#include <QScopeGuard>

#include <map>
#include <set>

namespace {

// Sorted without case, duplicates ignored.
using FolderList = std::map<QString, QString>;

void AddFolder(FolderList& list, const QString& folder)
{
    list.emplace(folder.toLower(), folder);
}

// Cuts `path` before its last "/" as long as that "/" stands beyond
// `stopLength`, naming each cut path in `message` and taking it out of the list.
void NameEnclosingFolders(QString path, int stopLength, FolderList& list, QString& message)
{
    for (;;) {
        const int slash = int(path.lastIndexOf(QLatin1Char('/')));
        if (slash < 0 || slash < stopLength)
            break;
        path = path.left(slash);
        message += path + QLatin1Char('\n');
        list.erase(path.toLower());
    }
}

// The number of steps `path` lies below `start` ("/a/b" below "/a": 1).
int depthBelow(const QString& path, const QString& start)
{
    const qsizetype base = start == QLatin1String("/") ? 0 : start.size();
    return int(QStringView(path).mid(base).count(QLatin1Char('/')));
}

} // namespace

void TransferQueue::CreateDirList(const QString& folder, int mode)
{
    if (services_)
        services_->BeginBusy();
    qint64 sum = 0;
    QString start = ServerOperations::WithoutTrailingSeparator(folder);
    if (start.isEmpty())
        start = QStringLiteral("/");
    SendList.clear();
    FolderList folders;
    AddFolder(folders, start);
    const auto end = qScopeGuard([&] {
        if (!(mode == 2 && CanContinueTransfer()))
            SendList.clear();
        if (services_)
            services_->EndBusy();
    });

    // The walk: new folders sort after the current one, so it reaches them
    // later. Over FTP each folder is entered to be listed; the session goes
    // back to its folder once, after the last.
    QString current;
    bool tooDeep = false;
    // The size: folders whose files are missing from the sum.
    int unread = 0;
    // The deletion: listed folders that are links, removed as links.
    std::set<QString> folderLinks;
    for (;;) {
        auto it = current.isNull() ? folders.begin() : folders.upper_bound(current.toLower());
        if (it == folders.end() || !CanContinueTransfer())
            break;
        current = it->second;
        // A deletion never walks into a link a server lists as a folder: it
        // would delete what the link leads to. Where the server's facts show
        // one, only the link is removed; where they could not be asked, the
        // folder is not walked and stays (its removal fails later).
        if (mode == 1) {
            const FolderFacts facts = Operations.CheckListedFolder(current);
            if (facts == FolderFacts::Failed)
                continue;
            if (facts == FolderFacts::Link) {
                protocol_.WriteProtokoll(QStringLiteral("+Verweis, den der Server als Ordner zeigt; nur der Verweis wird gelöscht: ")
                                         + current);
                folders.erase(current.toLower());
                folderLinks.insert(current);
                auto task = std::make_unique<TSendObj>();
                task->ServerDir = current;
                SendList.push_back(std::move(task));
                continue;
            }
        }
        QStringList lines;
        if (!Operations.ReadServerDir(current, lines, ServerOperations::FolderReturn::Later)) {
            if (Operations.ListingFailed)
                ++unread;
            continue;
        }
        TftpDirRec rec;
        for (const QString& line : lines) {
            if (!CanContinueTransfer())
                break;
            if (line.size() < 20)
                continue;
            rec.Line = line;
            // A link is never walked as a folder: it may lead back up the tree.
            const bool isFolder = ParseFtpDirLine(rec) && !rec.IsLink;
            if (!rec.IsEntry)
                continue;
            const QString path = AddTrailingSlash(current) + rec.Name;
            // A deletion removes a link itself, as a file. A download and the
            // size leave out a link that leads to a folder (asked only of
            // links); a link to a file counts as that file, with the size the
            // server names for it (its listed size is the length of its
            // target's name).
            qint64 linkedSize = -1;
            if (rec.IsLink && mode != 1 && Operations.linkLeadsToFolder(path, &linkedSize)) {
                if (mode == 2)
                    protocol_.WriteProtokoll(QStringLiteral("+Verweis auf einen Ordner, nicht empfangen: ") + path);
                continue;
            }
            if (isFolder) {
                if (depthBelow(path, start) > kMaxServerTreeDepth) {
                    // Said once; the walk goes on with the folders it may read.
                    if (!tooDeep) {
                        protocol_.WriteProtokoll(QStringLiteral("!Der Ordner ") + path
                                                 + QStringLiteral(" liegt mehr als %1 Ebenen unter ").arg(kMaxServerTreeDepth)
                                                 + start + QStringLiteral(" und wird wie alle tieferen nicht gelesen"));
                        tooDeep = true;
                    }
                    ++unread;
                    continue;
                }
                AddFolder(folders, path);
                continue;
            }
            const qint64 size = !rec.IsLink ? FileList::SizeTextToInt64(rec.Size) : qMax<qint64>(linkedSize, 0);
            if (mode == 1 || mode == 2) {
                auto task = std::make_unique<TSendObj>();
                task->ServerDir = path;
                task->Size = size;
                SendList.push_back(std::move(task));
                if (connection_.EstTimer)
                    connection_.EstTimer->Total += size;
            } else if (mode == 3) {
                sum += size;
            }
        }
    }
    Operations.ReturnToSessionFolder();
    if (!CanContinueTransfer())
        return;

    if (mode == 1) {
        for (const auto& task : SendList) {
            if (!CanContinueTransfer())
                return;
            connection_.MainClient()->HostFileName = task->ServerDir;
            if (Operations.DeleteOnServer(false)) {
                if (folderLinks.count(task->ServerDir) && clientView() && RemoveServerTreeNode)
                    RemoveServerTreeNode(task->ServerDir);
                continue;
            }
            QString message = QStringLiteral("Die Datei\n") + task->ServerDir + QStringLiteral("\n")
                              + QStringLiteral("konnte nicht gelöscht werden.") + QStringLiteral("\n")
                              + QStringLiteral("Die folgenden Ordner können deshalb nicht entfernt werden :")
                              + QStringLiteral("\n");
            NameEnclosingFolders(task->ServerDir, int(folder.size()), folders, message);
            if (AskStopAfterFailure(message))
                return;
        }
        if (!folders.empty())
            Operations.ChangeDirOnServer(connection_.ServerRoot, false);
        // From the last folder back to the first; failures take their
        // enclosing folders out of the list.
        QString last;
        for (;;) {
            if (!CanContinueTransfer() || folders.empty())
                break;
            auto it = last.isNull() ? std::prev(folders.end()) : folders.lower_bound(last.toLower());
            if (!last.isNull()) {
                if (it == folders.begin())
                    break;
                it = std::prev(it);
            }
            const QString dir = it->second;
            last = dir;
            if (Operations.RemoveServerDir(dir)) {
                if (clientView() && RemoveServerTreeNode)
                    RemoveServerTreeNode(dir);
                continue;
            }
            QString message = QStringLiteral("Der Ordner \n") + dir + QStringLiteral("\n")
                              + QStringLiteral("konnte nicht gelöscht werden.") + QStringLiteral("\n")
                              + QStringLiteral("Die folgenden Ordner können deshalb nicht entfernt werden :")
                              + QStringLiteral("\n");
            NameEnclosingFolders(dir, int(folder.size()), folders, message);
            if (AskStopAfterFailure(message))
                break;
        }
    } else if (mode == 3) {
        // A sum with folders missing says so: it is a lower bound.
        QString text = QStringLiteral("Dieser Ordner belegt ") + SizeToText64(sum);
        if (unread > 0)
            text = QStringLiteral("Dieser Ordner belegt mindestens ") + SizeToText64(sum) + QLatin1Char('\n')
                   + (unread == 1 ? QStringLiteral("1 Ordner konnte nicht gelesen werden (siehe Protokoll).")
                                  : QStringLiteral("%1 Ordner konnten nicht gelesen werden (siehe Protokoll).").arg(unread));
        ShowInfoCountdown(text, QString(), 10);
    }
}
