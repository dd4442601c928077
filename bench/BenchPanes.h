#pragma once
// What the client benchmarks share: their project "Bench" and the two-pane
// client's panes as the folder drops read them (one local folder, one
// server folder, nothing selected in the lists).
#include "mainwindow/ClientCommands.h"
#include "platform/Registry.h"
#include "projects/ProjectArchives.h"
#include "projects/ProjectList.h"

#include <QStringList>

namespace bench {

// Stores the project "Bench" with these settings lines and lists it.
inline void StoreBenchProject(const QStringList& settings)
{
    {
        ProjectArchives archives;
        ArchiveSettingsStore store(archives);
        store.write(QStringLiteral("Bench"), (settings.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
    }
    Registry::currentUser().writeString(kProjectListKey, QStringLiteral("Bench"), QStringLiteral("false"));
}

class BenchPanes : public ClientPanes {
public:
    QString local, server;
    bool hasChildren = true; // whether the server folder has sub-folders
    QString selectedLocalFolder() const override { return local; }
    std::vector<ClientListItem> localItems() const override { return {}; }
    void deselectLocal(int) override {}
    bool localListFocused() const override { return false; }
    void focusLocalList() override {}
    void reloadLocalList() override {}
    void selectLocalFolder(const QString& folder) override { local = folder; }
    bool serverFolderSelected() const override { return true; }
    QString selectedServerPath() const override { return server; }
    QStringList selectedServerFolders() const override { return {server}; }
    QString selectedServerFolderRights() const override { return {}; }
    bool serverRootSelected() const override { return false; }
    QString serverRootCaption() const override { return QStringLiteral("/"); }
    bool selectedFolderHasChildren() const override { return hasChildren; }
    bool ChildExists(const QString&) const override { return false; }
    std::vector<ClientListItem> serverItems() const override { return {}; }
    void deselectServer(int) override {}
    void focusServerList() override {}
    void RefreshServerNode(const QString&) override {}
    void AddNewServerSubfolders(const QString&) override {}
    void ActionGetServerFirstDir() override {}
    void RemoveServerNode(const QString&) override {}
    void ShowAfterFolderDelete(const QStringList&) override {}
    QString serverFolderAt(const QPoint&) const override { return {}; }
    QString localFolderAt(const QPoint&) const override { return {}; }
};

} // namespace bench
