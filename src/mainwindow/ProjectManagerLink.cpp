#include "mainwindow/ProjectManagerLink.h"

#include "dialogs/FennoxerAccounts.h"
#include "mainwindow/DialupLink.h"
#include "mainwindow/MainWindow.h"
#include "transfer/DialupCommands.h"
#include "mainwindow/ProjectCombo.h"
#include "platform/Ras.h"
#include "platform/Registry.h"
#include "projects/ProjectSettings.h"
#include "transfer/TransferEngine.h"
#include "transfer/TrustStores.h"

#include <QComboBox>
#include <QLineEdit>

void LinkProjectManager(TForm1& window)
{
    window.projectManager = [&window](QWidget* owner) {
        TAccountmanager manager(owner);
        manager.registry = &Registry::currentUser();
        manager.archives = &window.archives();
        // The connection test checks servers against the program's stores,
        // the ones the runs use, and keeps there what it accepted; also at
        // the first start, when the manager opens before the window has its
        // engine. Its questions are a run's: through the engine, else
        // (the first start) straight to the same boxes.
        manager.hostKeyStore = &window.trustStores().hostKeys();
        manager.certificates = &window.trustStores().certificates();
        if (window.engine)
            manager.questions = window.engine;
        for (int i = 0; i < window.CBaccount->count(); ++i)
            manager.projectNames << window.CBaccount->itemText(i);
        manager.CurrentProject = window.CurrentProject();
        // "Hilfe" here and F1 in the wizard open the help file; without one
        // they say that it is missing.
        if (TForm1::HelpFileExists())
            manager.showHelp = [](const QString&) { TForm1::OpenHelpFile(); };
        // The modem page lists pppd's peers; without pppd it offers none.
        TRAS ras(PppSetup::FromSettings(window.settingsFile()));
        manager.hasDialupObject = ras.CheckRasAvailable() && ras.EnumEntries() == 0;
        manager.dialupEntries = ras.Entries();
        // Choosing an entry makes it the window's dial-up entry and shows
        // its stored user name and password where they can be read.
        manager.setDialupEntry = [&window](const QString& entry) {
            if (DialupCommands* dialup = WindowDialupCommands(window))
                if (TRAS* line = dialup->Ras())
                    line->EntryName = entry;
        };
        manager.readDialParams = [&window](const QString& entry, QString& user, QString& password) {
            TRAS line(PppSetup::FromSettings(window.settingsFile()));
            line.EntryName = entry;
            if (line.GetDialParams() != 0)
                return false;
            user = line.UserName;
            password = line.Password;
            return true;
        };
        // The connection test dials the entry chosen in the manager with the
        // user and password given there, as a run does.
        manager.modemConnect = [&window, &manager] {
            if (DialupCommands* dialup = WindowDialupCommands(window)) {
                bool ok = false;
                const int pause = manager.acWarte->text().trimmed().toInt(&ok);
                dialup->TestDial(manager.connlist->currentIndex() >= 0 ? manager.connlist->currentText() : QString(),
                                 manager.connUser->text(), manager.connPw->text(),
                                 ok ? pause : ProjectSettingInt({}, "dpause"));
            }
        };
        manager.Execute();
        window.renamedOpenProject = manager.OpenProjectRenamedTo;
        return manager.OpenProjectChanged;
    };
}
