// The scheduler dialog: what it stores and when, its checks and questions,
// and the status list.
#include "TempDir.h"

#include "dialogs/FennoxerPlaner.h"
#include "platform/IniFile.h"
#include "projects/UiServices.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QSpinBox>
#include <QTreeWidget>

namespace {

// Each test starts from an empty snapshot and an ini path inside its own temporary folder; the
// file itself only appears once the dialog stores something, which the first test relies on.
class PlanerDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        // LastSnapshot is reached through the class, so it outlives any one dialog; clearing it
        // keeps one test's snapshot out of the next test's comparison.
        TfrmPlaner::LastSnapshot().clear();
        ini = IniFile(dir.file(QStringLiteral("FTPFennoxer.ini")));
    }
    // Projects are added before show(), with the ones in marked already checked, so only changes
    // made after open() count as changes.
    std::unique_ptr<TfrmPlaner> open(const QStringList& projects, const QStringList& marked = {})
    {
        auto d = std::make_unique<TfrmPlaner>(ini);
        for (const QString& p : projects)
            d->AddProject(p, marked.contains(p));
        d->show(); // takes the snapshot
        return d;
    }
    // Raw bytes, so the tests can compare the exact layout, CRLF line ends included.
    QByteArray fileText() const { return dir.read(QStringLiteral("FTPFennoxer.ini")); }
    TestDir dir;
    IniFile ini;
};

TEST_F(PlanerDialog, NothingChangedStoresNothing)
{
    auto d = open({QStringLiteral("a"), QStringLiteral("b")}, {QStringLiteral("a")});
    EXPECT_FALSE(d->Panel3->isVisible()); // no mode chosen
    EXPECT_EQ(d->ComboBox1->currentIndex(), -1);
    EXPECT_EQ(d->acNumberEdit2->value(), 0);
    // The answers object records every question put while it lives; an empty record proves the
    // close asked nothing.
    ScriptedAnswers answers;
    d->Beenden1Click();
    EXPECT_EQ(d->result(), QDialog::Rejected);
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("FTPFennoxer.ini"))));
    EXPECT_TRUE(answers.asked().empty());
}

// The worked numbers come back under other keys: acNumberEdit2 1 becomes UpDown1_Position=1,
// acNumberEdit1 30 becomes UpDown2_Position=30, acNumberEdit5 15 becomes UpDown3_Position=15, and
// the untouched acCheckBox1 is still written as False.
TEST_F(PlanerDialog, ChangesAreStoredInOrderAndReadBack)
{
    {
        auto d = open({QStringLiteral("a")}, {QStringLiteral("a")});
        d->ComboBox1->setCurrentIndex(2);
        EXPECT_TRUE(d->Panel3->isVisibleTo(d.get()));
        d->acNumberEdit2->setValue(1);
        d->acNumberEdit1->setValue(30);
        d->acNumberEdit5->setValue(15);
        d->cbFirst->setChecked(true);
        // click() rather than setChecked() so the box's handler runs its check; project a is
        // marked, so the box stays on.
        d->CheckBox3->click();
        ASSERT_TRUE(d->CheckBox3->isChecked());
        ScriptedAnswers answers;
        d->Beenden1Click();
        EXPECT_EQ(d->result(), QDialog::Accepted);
        EXPECT_TRUE(answers.asked().empty());
    }
    // One [Planer] section, keys in this fixed order, CRLF after each line and an empty line at
    // the end.
    EXPECT_EQ(fileText().toStdString(), std::string("[Planer]\r\nCheckBox3_Checked=True\r\nacCheckBox1_Checked=False\r\n"
                                     "acNumberEdit2_Value=1\r\nComboBox1_ItemIndex=2\r\nUpDown1_Position=1\r\n"
                                     "UpDown2_Position=30\r\nUpDown3_Position=15\r\ncbFirst_checked=True\r\n\r\n"));
    // Mode 0 hides the interval panel; the values come back from the file.
    auto d = open({QStringLiteral("a")}, {QStringLiteral("a")});
    EXPECT_EQ(d->acNumberEdit1->value(), 30);
    EXPECT_TRUE(d->cbFirst->isChecked());
    d->ComboBox1->setCurrentIndex(0);
    EXPECT_FALSE(d->Panel3->isVisibleTo(d.get()));
}

// With nothing marked, the click is undone and exactly one question explains why.
TEST_F(PlanerDialog, AutomaticRunNeedsAMarkedProject)
{
    auto d = open({QStringLiteral("a")});
    ScriptedAnswers answers;
    d->CheckBox3->click();
    EXPECT_FALSE(d->CheckBox3->isChecked());
    ASSERT_EQ(answers.asked().size(), 1u);
    EXPECT_TRUE(answers.asked()[0].message.startsWith(QStringLiteral("Welche denn?\r\n\r\nSie haben kein Projekt")));
}

// A mark changed after the snapshot while automatic run is off triggers one question; answering No
// still accepts, keeps the new mark and stores the box as False.
TEST_F(PlanerDialog, ChangedMarkWithoutAutomaticRunAsksAndNoStillStores)
{
    auto d = open({QStringLiteral("a"), QStringLiteral("b")});
    d->CheckListBox1->item(1)->setCheckState(Qt::Checked);
    ScriptedAnswers answers({mres::No});
    d->Beenden1Click();
    ASSERT_EQ(answers.asked().size(), 1u);
    EXPECT_TRUE(answers.asked()[0].message.contains(QStringLiteral("jedoch die Option \"automatisch ausführen\" nicht")));
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_EQ(d->CheckedProjects(), QStringList{QStringLiteral("b")});
    EXPECT_TRUE(fileText().contains("CheckBox3_Checked=False"));
}

// The three rows exist from construction with empty values; Refresh fills them, and 12345 files
// show with a dot as the thousands separator.
TEST_F(PlanerDialog, StatusRowsAndRefresh)
{
    QTreeWidget view;
    view.setColumnCount(2);
    tPlanerStatus status(&view);
    ASSERT_EQ(view.topLevelItemCount(), 3);
    EXPECT_EQ(view.topLevelItem(0)->text(0), QStringLiteral("Projekte ausgeführt"));
    EXPECT_EQ(view.topLevelItem(1)->text(0), QStringLiteral("Registrierte Fehler"));
    EXPECT_EQ(view.topLevelItem(2)->text(0), QStringLiteral("Übertragene Dateien"));
    EXPECT_TRUE(view.topLevelItem(0)->text(1).isEmpty());
    status.projectsRun = 2;
    status.errors = 0;
    status.files = 12345;
    status.Refresh();
    EXPECT_EQ(view.topLevelItem(0)->text(1), QStringLiteral("2"));
    EXPECT_EQ(view.topLevelItem(1)->text(1), QStringLiteral("0"));
    EXPECT_EQ(view.topLevelItem(2)->text(1), QStringLiteral("12.345"));
}

} // namespace
