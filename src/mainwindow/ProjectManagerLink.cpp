#include "mainwindow/ProjectManagerLink.h"

#include "dialogs/FennoxerAccounts.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/ProjectCombo.h"
#include "platform/Registry.h"
#include "transfer/TransferEngine.h"
#include "transfer/TrustStores.h"

void LinkProjectManager(TForm1& window)
{
    window.projectManager = [&window](QWidget* owner) {
        TAccountmanager manager(owner);
        manager.registry = &Registry::currentUser();
        manager.archives = &window.archives();
        // The connection test checks servers against the program's stores
        // and asks through the engine, as a run does.
        if (window.engine) {
            manager.hostKeyStore = &window.engine->stores().hostKeys();
            manager.certificates = &window.engine->stores().certificates();
            manager.questions = window.engine;
        }
        for (int i = 0; i < window.CBaccount->count(); ++i)
            manager.projectNames << window.CBaccount->itemText(i);
        manager.CurrentProject = window.CurrentProject();
        manager.Execute();
        return manager.OpenProjectChanged;
    };
}
