// The project selector: filling it from the registry, switching projects,
// the project named on the command line and the project manager's return.
#include "mainwindow/MainWindow.h"
#include "mainwindow/ClientView.h"
#include "transfer/TransferEngine.h"

#include "dialogs/InputDialogs.h"
#include "mainwindow/ProjectCombo.h"
#include "platform/Registry.h"
#include "projects/GeneralTools.h"
#include "projects/ProjectList.h"
#include "transfer/Protocol.h"

#include <QAction>
#include <utility>
#include <QCoreApplication>
#include <QListWidget>
#include <QTreeView>

void TForm1::FillProjectList()
{
    CBaccount->setUpdatesEnabled(false);
    PlanerProjektListe->clear();
    const ProjectListContents list = ReadProjectList(Registry::currentUser());
    CBaccount->setProjects(list.projects);
    PlanerProjektListe->addItems(list.planerProjects);
    CBaccount->setUpdatesEnabled(true);
}

QString TForm1::GetCommandLineProject() const
{
    return ::GetCommandLineProject(params_);
}

bool TForm1::ReadComponentDateien(const QString& name, bool check)
{
    // Every list starts unsorted by the headers: no sort column, no mark.
    Dateien->setProperty("tag", 0);
    ClearSortArrows(Dateien->header());
    // The client's server side showed the project before: it lists the one
    // opened now only once the client starts on it. (A project never opens
    // while the client reads a listing: projectChangeRefused.)
    if (Client && !Client->ListingInFlight())
        Client->ClearServerPane();
    const bool goOn = fileList_.ReadComponentDateien(name, check);
    protocol_->SetProject(project_.CurrentProject());
    DebugOut(QStringLiteral("Projekt geöffnet: ") + project_.CurrentProject());
    if (!goOn) {
        // The user chose to end the program (the local root is missing);
        // the list that was not read is not saved at the end.
        listLoaded_ = false;
        appEnding_ = true;
        hide();
        QCoreApplication::quit();
        return false;
    }
    listLoaded_ = !project_.CurrentProject().isEmpty();
    DoGruppenClick();
    if (project_.CurrentProject().isEmpty())
        CBaccount->setCurrentIndex(-1);
    return true;
}

void TForm1::saveChangedFileList()
{
    if (QAction* save = action(QStringLiteral("ActionSave")); save && save->isEnabled() && listLoaded_)
        save->trigger();
}

void TForm1::saveOnSwitch()
{
    saveChangedFileList();
    protocol_->SaveProtokolls();
}

void TForm1::CBaccountChange()
{
    if (changeGuard_)
        return;
    if (projectChangeRefused()) {
        // The selector shows the open project again.
        CBaccount->setCurrentIndex(CBaccount->indexOfProject(CurrentProject()));
        return;
    }
    changeGuard_ = true;
    BeginBusy();
    struct Leave {
        TForm1* w;
        ~Leave()
        {
            w->EndBusy();
            w->changeGuard_ = false;
        }
    } leave{this};
    const QString selected = CBaccount->currentIndex() >= 0 ? CBaccount->currentText() : QString();
    if (selected == CurrentProject())
        return;
    if (engine)
        engine->cancel();
    // The client's session ends with the project it showed (an SFTP session
    // is not ended by the cancel): the file list shows the project opened.
    if (Client && ViewMode() == 1)
        Client->ActionDisConnectExecute();
    saveOnSwitch();
    ReadComponentDateien(selected, true);
    Dateien->setFocus();
}

void TForm1::CBaccountDropDown()
{
    if (CBaccount->count() <= kMaxVisibleProjects || projectChangeRefused())
        return;
    CBaccount->setEnabled(false);
    QStringList names;
    for (int i = 0; i < CBaccount->count(); ++i)
        names << CBaccount->itemText(i);
    int index = -1;
    if (ChooseProject(names, index, CurrentProject()) && index >= 0 && index < names.size()) {
        CBaccount->setCurrentIndex(index);
        CBaccountChange();
    }
    CBaccount->setEnabled(true);
}

void TForm1::ActionProjektVerwaltungExecute(bool fromMenu)
{
    // Not while a check or a switch runs: the project opened here would be
    // counted and shown by the check of the one before.
    if (projectChangeRefused())
        return;
    const int before = CountProjects(Registry::currentUser());
    QString remembered = CurrentProject();
    bool changed = false;
    if (fromMenu) {
        if (!projectManager)
            return;
        // The list is saved; the protocol stays on screen.
        saveChangedFileList();
        if (engine)
            engine->cancel();
        SetViewMode(0);
        const bool hints = iHint->isChecked();
        iHint->setChecked(true);
        renamedOpenProject.clear();
        changed = projectManager(this);
        iHint->setChecked(hints);
        ProcessMessages();
        // The open project renamed: it stays the open one, under its new name.
        if (!renamedOpenProject.isEmpty())
            remembered = std::exchange(renamedOpenProject, QString());
    }
    FillProjectList();
    CBaccount->setCurrentIndex(CBaccount->indexOfProject(remembered));
    if (CBaccount->currentIndex() < 0 && CBaccount->count() > 0) {
        CBaccount->setCurrentIndex(0);
        changed = true;
    }
    if (changed) {
        const QString name = CBaccount->currentIndex() >= 0 ? CBaccount->currentText() : QString();
        if (!name.isEmpty() && before == 0) {
            // The manager made the first project: a new list of its local root, saved at once.
            project_.ReadProjektFile(name);
            if (project_.LokalRootExists()) {
                fileList_.ActionNeueListeErstellenExecute();
                fileList_.ActionSaveExecute();
            }
        }
        // With no project left this closes the open one and empties the list.
        ReadComponentDateien(name, true);
    } else if (!CurrentProject().isEmpty()) {
        project_.ReadProjektFile(CurrentProject()); // changed settings take effect
        RebuildFolderTree(); // the local root or the exclusions may have changed
    }
}
