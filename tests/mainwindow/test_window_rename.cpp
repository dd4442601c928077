// The open project renamed in the project manager, opened from the main
// window as the program joins it: the window keeps it open under its new
// name, with its list, and no folder of the old name comes back.
#include "FileListWindowKit.h"

#include "dialogs/EditDialog.h"
#include "dialogs/FennoxerAccounts.h"
#include "mainwindow/ProjectCombo.h"
#include "mainwindow/ProjectManagerLink.h"

#include <QLineEdit>
#include <QPushButton>

TEST_F(WindowFileList, RenamingTheOpenProjectKeepsItOpenUnderItsNewName)
{
    TForm1& w = *window;
    LinkProjectManager(w);
    ScriptedDialogs dialogs({[](QDialog& d) {
                                 auto* manager = qobject_cast<TAccountmanager*>(&d);
                                 ASSERT_TRUE(manager);
                                 manager->RenameAcExecute();
                                 static_cast<QDialog*>(manager)->accept();
                             },
                             [](QDialog& d) {
                                 auto& box = static_cast<TEditDialog&>(d);
                                 qobject_cast<QLineEdit*>(box.EditControl())->setText(QStringLiteral("Beta"));
                                 box.OkButton()->click();
                             }});
    w.ActionProjektVerwaltungExecute(true);
    ASSERT_EQ(dialogs.asked().size(), 2);
    EXPECT_EQ(w.CurrentProject(), QStringLiteral("Beta"));
    EXPECT_EQ(w.CBaccount->currentText(), QStringLiteral("Beta"));
    EXPECT_EQ(w.fileList().Count(), 5);
    EXPECT_FALSE(QFileInfo::exists(GetConfigFolder(QStringLiteral("Alpha"))));
    EXPECT_TRUE(QFileInfo::exists(GetConfigFolder(QStringLiteral("Beta")) + QStringLiteral("projekt.zip")));
}
