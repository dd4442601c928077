#include "mainwindow/ProjectManagerLink.h"

#include "dialogs/FennoxerAccounts.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/ProjectCombo.h"
#include "platform/Ras.h"
#include "platform/Registry.h"
#include "transfer/SshKeys.h"

namespace {

// The store of known SSH host keys; the manager points it to its folder,
// which it keeps afterwards.
KnownHostStore& hostKeyStore()
{
    static KnownHostStore store;
    return store;
}

} // namespace

void LinkProjectManager(TForm1& window, KnownHostStore* hostKeys, KnownCertificates* certificates)
{
    window.projectManager = [&window, hostKeys, certificates](QWidget* owner) {
        TAccountmanager manager(owner);
        manager.registry = &Registry::currentUser();
        manager.archives = &window.archives();
        manager.hostKeyStore = hostKeys ? hostKeys : &hostKeyStore();
        manager.certificates = certificates;
        for (int i = 0; i < window.CBaccount->count(); ++i)
            manager.projectNames << window.CBaccount->itemText(i);
        manager.CurrentProject = window.CurrentProject();
        // The modem page lists pppd's peers; without pppd it offers none.
        TRAS ras(PppSetup::FromSettings(window.settingsFile()));
        manager.hasDialupObject = ras.CheckRasAvailable() && ras.EnumEntries() == 0;
        manager.dialupEntries = ras.Entries();
        manager.Execute();
        return manager.OpenProjectChanged;
    };
}
