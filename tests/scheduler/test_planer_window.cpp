// The scheduler on the main window: the marks stored by the command, the
// first idle pass arming the automatic run, the round through the window's
// run seam, the status list and the suspended end.
#include "TempDir.h"

#include "dialogs/FennoxerPlaner.h"
#include "dialogs/ModalAnswers.h"
#include "mainwindow/MainWindow.h"
#include "../mainwindow/RecordingEngine.h"
#include "mainwindow/ProjectCombo.h"
#include "platform/Registry.h"
#include "projects/Folders.h"
#include "projects/ProjectList.h"
#include "transfer/PlanerRun.h"
#include "transfer/Protocol.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QDirIterator>
#include <QLabel>
#include <QListWidget>
#include <QTimer>
#include <QTreeWidget>

namespace {

class PlanerWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("XDG_CONFIG_HOME", cfg.path().toLocal8Bit());
        SetProgramFolder(prog.path() + QLatin1Char('/'));
        TfrmPlaner::LastSnapshot().clear();
    }
    void TearDown() override
    {
        window.reset();
        SetProgramFolder(QString());
    }
    void makeProject(const QString& name, const QString& planer)
    {
        ProjectArchives archives;
        ArchiveSettingsStore store(archives);
        const QString root = prog.path() + QStringLiteral("/sites/") + name;
        prog.write(QStringLiteral("sites/") + name + QStringLiteral("/index.html"), "x");
        ASSERT_TRUE(store.write(name, ("root=" + root + "\r\nurl=127.0.0.1\r\n").toUtf8()));
        Registry::currentUser().writeString(kProjectListKey, name, planer);
    }
    TForm1& create()
    {
        window = std::make_unique<TForm1>();
        EXPECT_TRUE(window->FormCreate());
        return *window;
    }
    QStringList files(const QString& folder, const QString& pattern) const
    {
        QStringList found;
        QDirIterator it(folder, {pattern}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next();
        return found;
    }
    TestDir prog, cfg;
    std::unique_ptr<TForm1> window;
};

TEST_F(PlanerWindow, CommandStoresTheMarksOnlyOnOk)
{
    makeProject(QStringLiteral("eins"), QStringLiteral("true"));
    makeProject(QStringLiteral("zwei"), QStringLiteral("false"));
    TForm1& w = create();
    ASSERT_EQ(w.PlanerProjektListe->count(), 1);
    {
        // Unchanged: Cancel, the marks stay.
        ScriptedDialogs dialogs({[](QDialog& d) { static_cast<TfrmPlaner&>(d).Beenden1Click(); }});
        w.ActionPlanerExecute();
        EXPECT_EQ(Registry::currentUser().readString(kProjectListKey, QStringLiteral("eins")), QStringLiteral("true"));
    }
    ScriptedAnswers answers({mres::No});
    ScriptedDialogs dialogs({[](QDialog& d) {
        auto& planer = static_cast<TfrmPlaner&>(d);
        planer.idemarkAllClick();
        planer.CheckListBox1->item(1)->setCheckState(Qt::Checked);
        planer.Beenden1Click();
    }});
    w.ActionPlanerExecute();
    EXPECT_EQ(Registry::currentUser().readString(kProjectListKey, QStringLiteral("eins")), QStringLiteral("false"));
    EXPECT_EQ(Registry::currentUser().readString(kProjectListKey, QStringLiteral("zwei")), QStringLiteral("true"));
    ASSERT_EQ(w.PlanerProjektListe->count(), 1);
    EXPECT_EQ(w.PlanerProjektListe->item(0)->text(), QStringLiteral("zwei"));
}

TEST_F(PlanerWindow, FirstIdleRunsTheMarkedProjectsThroughTheRunSeam)
{
    makeProject(QStringLiteral("aus"), QStringLiteral("true"));
    makeProject(QStringLiteral("nicht"), QStringLiteral("false"));
    makeProject(QStringLiteral("web"), QStringLiteral("true"));
    prog.write(QStringLiteral("FTPFennoxer.ini"),
               "[Planer]\r\nCheckBox3_Checked=True\r\nComboBox1_ItemIndex=0\r\nacCheckBox1_Checked=True\r\n");
    TForm1& w = create();
    w.planer().delayHiddenMs = w.planer().delayShownMs = 0;
    QStringList ran;
    RecordingEngine engine(w);
    engine.onRun = [&](const RunRequest& request) {
        EXPECT_FALSE(request.attended);
        ran << w.CurrentProject();
        EXPECT_EQ(w.ViewMode(), 2);
        if (w.CurrentProject() == QStringLiteral("aus")) {
            w.protocol().WriteProtokoll(QStringLiteral("! Verbindung zum Server fehlgeschlagen"));
        } else {
            w.fileList().FilesSent = w.fileList().FilesToSend;
        }
    };
    w.SetEngine(&engine);

    w.ApplicationEvents1Idle(); // arms and runs the scheduler

    EXPECT_EQ(ran, (QStringList{QStringLiteral("aus"), QStringLiteral("web")}));
    EXPECT_EQ(engine.unattended, (QList<bool>{true, false}));
    ASSERT_EQ(w.lvPlanerStatus->topLevelItemCount(), 3);
    EXPECT_EQ(w.lvPlanerStatus->topLevelItem(0)->text(1), QStringLiteral("2"));
    // The failed connection; the box about each project's missing file list
    // is a first run's notice, answered at once and written as a "#" line.
    EXPECT_EQ(w.lvPlanerStatus->topLevelItem(1)->text(1), QStringLiteral("1"));
    EXPECT_EQ(w.lvPlanerStatus->topLevelItem(2)->text(1), QStringLiteral("1"));
    EXPECT_EQ(w.PlanerleAktion->text(), QStringLiteral("warten ..."));
    EXPECT_EQ(w.PlaneredSearch->text(), QStringLiteral("Es wird immer nach neuen Dateien gesucht"));
    EXPECT_EQ(w.edVal->text(), QStringLiteral("Einmalig ausführen, Fennoxer bleibt aktiv"));
    // Ends suspended in view 0; both run projects saved their protocols.
    EXPECT_TRUE(w.iNoTimePlaner->isChecked());
    EXPECT_FALSE(w.AutorunPending);
    EXPECT_EQ(w.ViewMode(), 0);
    for (const char* name : {"aus", "web"})
        EXPECT_EQ(files(GetConfigFolder(QLatin1String(name)), QStringLiteral("dateien.zip")).size(), 1) << name;

    // Un-suspending re-arms the run; the next idle pass runs it without delay.
    w.planer().delayHiddenMs = w.planer().delayShownMs = 60000;
    w.iNoTimePlanerClick(w.iNoTimePlaner);
    EXPECT_FALSE(w.iNoTimePlaner->isChecked());
    EXPECT_TRUE(w.AutorunPending);
    w.ApplicationEvents1Idle();
    EXPECT_EQ(ran.size(), 4);
    EXPECT_EQ(w.lvPlanerStatus->topLevelItem(0)->text(1), QStringLiteral("4"));
}

// The scheduler's round loads and checks every project it runs, so the
// window opens no project at start: the list is read and the site walked
// once, by the round. When no round runs (the start delay was cancelled),
// the window opens the project after it.
TEST_F(PlanerWindow, FirstIdleWalksTheOpenedSiteOnlyInTheRound)
{
    makeProject(QStringLiteral("web"), QStringLiteral("true"));
    prog.write(QStringLiteral("FTPFennoxer.ini"), "[Planer]\r\nCheckBox3_Checked=True\r\nComboBox1_ItemIndex=0\r\n");
    TForm1& w = create();
    w.planer().delayHiddenMs = w.planer().delayShownMs = 0;
    const auto walks = [&w] {
        return int(w.protocol().ProtokollLines().filter(QStringLiteral("nach neuen Dateien durchsucht")).size());
    };
    const auto loads = [](TForm1& form) {
        return int(form.protocol().ProtokollLines().filter(QStringLiteral("Projekt web geladen")).size());
    };
    int walksAtRun = -1;
    int loadsAtRun = -1;
    {
        RecordingEngine engine(w);
        engine.onRun = [&](const RunRequest&) {
            walksAtRun = walks();
            loadsAtRun = loads(w);
        };
        w.SetEngine(&engine);
        w.ApplicationEvents1Idle();
        EXPECT_EQ(walksAtRun, 1);
        EXPECT_EQ(loadsAtRun, 1);
    }

    // A cancelled start delay runs no round: the opened project is checked after it.
    window.reset();
    TForm1& again = create();
    again.planer().delayHiddenMs = again.planer().delayShownMs = 60000;
    walksAtRun = -1;
    RecordingEngine idle(again);
    idle.onRun = [&](const RunRequest&) { walksAtRun = 0; };
    again.SetEngine(&idle);
    QTimer::singleShot(300, &again, [&again] { again.planer().PlanerbtnSuspendClick(); });
    again.ApplicationEvents1Idle();
    EXPECT_EQ(walksAtRun, -1);
    EXPECT_EQ(again.CurrentProject(), QStringLiteral("web"));
    EXPECT_EQ(loads(again), 1);
    EXPECT_EQ(int(again.protocol().ProtokollLines().filter(QStringLiteral("nach neuen Dateien durchsucht")).size()), 1);
}

} // namespace
