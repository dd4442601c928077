// The main window in-process: settings values, the hand-over block, the
// project selector, project switching, the action filter and busy state,
// views, status bar, sort marks and the window messages.
#include "TempDir.h"

#include "dialogs/EditDialog.h"
#include "dialogs/ModalAnswers.h"
#include "dialogs/FennoxerEditor.h"
#include "mainwindow/EngineWiring.h"
#include "mainwindow/MainWindow.h"
#include "RecordingEngine.h"
#include "projects/GeneralTools.h"
#include "mainwindow/ProjectCombo.h"
#include "mainwindow/SingleInstance.h"
#include "mainwindow/StartBlock.h"
#include "mainwindow/WindowSettings.h"
#include "platform/Registry.h"
#include "projects/FileListModel.h"
#include "projects/Folders.h"
#include "projects/ProjectList.h"
#include "transfer/Protocol.h"
#include "uikit/BatchedRowsModel.h"

#include <gtest/gtest.h>

#include <QListView>
#include <QAction>
#include <QApplication>
#include <QColor>
#include <QMenu>
#include <QDirIterator>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QStatusBar>
#include <QSysInfo>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolBar>
#include <QScrollBar>
#include <QToolTip>
#include <QHelpEvent>
#include <QTreeView>

namespace {

// Returns an empty array when the file cannot be opened, so a missing archive compares unequal to
// any stored content.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class Window : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The XDG config and data homes are pointed at the cfg folder, and the program folder at
        // prog, before any window is created in the test.
        qputenv("XDG_CONFIG_HOME", cfg.path().toLocal8Bit());
        qputenv("XDG_DATA_HOME", (cfg.path() + QStringLiteral("/data")).toLocal8Bit());
        SetProgramFolder(prog.path() + QLatin1Char('/'));
    }
    void TearDown() override
    {
        // The window is destroyed first because closing it saves into the program folder, which
        // must still be set at that point.
        window.reset();
        SetProgramFolder(QString());
    }
    // A project with its settings archive and its registry value.
    void makeProject(const QString& name, const QString& planer = QStringLiteral("false"), const QByteArray& more = {})
    {
        ProjectArchives archives;
        ArchiveSettingsStore store(archives);
        // Each project root gets two files, so a change check on a fresh project finds exactly the
        // 2 entries the tests expect.
        const QString root = prog.path() + QStringLiteral("/sites/") + name;
        QDir().mkpath(root);
        for (const char* file : {"index.html", "bilder/logo.png"})
            prog.write(QStringLiteral("sites/") + name + QLatin1Char('/') + QLatin1String(file), "x");
        ASSERT_TRUE(store.write(name, ("root=" + root + "\r\nurl=example.org\r\n").toUtf8() + more));
        // The registry value is the scheduler flag. The selector test shows that "True" and "TRUE"
        // count, while "1" and "false" do not.
        Registry::currentUser().writeString(kProjectListKey, name, planer);
    }
    TForm1& create(QStringList params = {})
    {
        // FormCreate must succeed. Assigning a new window destroys the previous one, and with it
        // saves that window's state.
        window = std::make_unique<TForm1>(std::move(params));
        EXPECT_TRUE(window->FormCreate());
        return *window;
    }
    QStringList comboItems() const
    {
        QStringList items;
        // The combo's texts are read in display order, so sorting is checked as well as content.
        for (int i = 0; i < window->CBaccount->count(); ++i)
            items << window->CBaccount->itemText(i);
        return items;
    }

    TestDir prog;
    TestDir cfg;
    ScriptedAnswers boxes{{}, mres::OK};
    std::unique_ptr<TForm1> window;
};

} // namespace

TEST(WindowSettings, ClientWinRatioAndBoundsAreReadAsStored)
{
    struct Ratio {
        const char* text;
        float value;
    } ratios[] = {{"0,6", 0.6f}, {"0.6", 0.6f}, {"0.95", 0.8f}, {"keine Zahl", 0.45f}, {"", 0.45f}, {"0,5,", 0.5f},
                  {"0.3.", 0.3f}, {"0,449999988079071", 0.45f}};
    for (const Ratio& r : ratios)
        EXPECT_FLOAT_EQ(ParseClientWinRatio(QString::fromUtf8(r.text)), r.value) << r.text;
    EXPECT_EQ(FormatClientWinRatio(0.45f), QStringLiteral("0,449999988079071"));

    // The fifth field is the window state, and 2 is the state that makes the window open
    // maximised.
    const WindowBounds max = ParseBounds(QStringLiteral("10;20;800;600;2;"));
    EXPECT_EQ(max.state, 2);
    const WindowBounds normal = ParseBounds(QStringLiteral("10;20;800;600;0;"));
    EXPECT_EQ(normal.left, 10);
    EXPECT_EQ(normal.top, 20);
    EXPECT_EQ(normal.width, 800);
    EXPECT_EQ(normal.height, 600);
    EXPECT_EQ(normal.state, 0);
    // One unreadable field leaves only that field empty, while the fields around it are still
    // read.
    const WindowBounds broken = ParseBounds(QStringLiteral("10;20;x;600;0;"));
    EXPECT_FALSE(broken.width.has_value());
    EXPECT_EQ(broken.height, 600);
    EXPECT_EQ(FormatBounds(10, 20, 800, 600, 0), QStringLiteral("10;20;800;600;0;"));
}

TEST(WindowSettings, BooleansIntegersAndTheSchedulerPause)
{
    IniFile ini;
    ini.setText(QStringLiteral("[Form1]\r\nForm1_ShowHint=0\r\nitb11_Checked=TRUE\r\nitb12_Checked=1\r\n"
                               "iNoTimePlaner_Checked=True\r\nHintHidePause=abc\r\nPanel2_width=250\r\n"
                               "LastAccount=  Beta  \r\n"));
    Form1Settings s;
    // The values show the reading rules: "0" is false; "TRUE" and "1" are true; a missing Folgen1
    // counts as checked; HintHidePause that is not a number falls back to 5000; LastAccount is
    // trimmed; a missing group mode reads as -1.
    s.Read(ini);
    EXPECT_FALSE(s.ShowHint);
    EXPECT_TRUE(s.Itb11);
    EXPECT_TRUE(s.Itb12);
    EXPECT_TRUE(s.Folgen1);       // missing: checked
    EXPECT_FALSE(s.NoTimePlaner); // never read back
    EXPECT_EQ(s.HintHidePause, 5000);
    EXPECT_EQ(s.Panel2Width, 250);
    EXPECT_EQ(s.LastAccount, QStringLiteral("Beta"));
    EXPECT_EQ(s.GroupMode, -1);
}

TEST(HandOver, ParameterBlockLayout)
{
    using namespace handover;
    // An empty parameter list still gives one zero byte, the block's end mark.
    EXPECT_EQ(BuildParameterBlock({}), QByteArray(1, '\0'));
    // Every argument is followed by a zero byte, and an extra zero byte closes the block.
    EXPECT_EQ(BuildParameterBlock({QStringLiteral("a"), QStringLiteral("b c")}), QByteArray("a\0b c\0\0", 7));
    EXPECT_EQ(ParseParameterBlock(QByteArray("a\0b c\0\0", 7)), (QStringList{"a", "b c"}));
    // A block without its zero end mark parses as no parameters at all.
    EXPECT_TRUE(ParseParameterBlock(QByteArray("ab", 2)).isEmpty());
    const QByteArray m = CopyDataMessage(QByteArray(1, '\0'));
    // The message wrapping the one-byte block is compared as a whole with a fixed hex dump.
    EXPECT_EQ(m.toHex(), QByteArray("4a000000ab1d1fde0100000000"));
}

TEST(ProjectListTest, CommandLineProject)
{
    struct Case {
        QStringList params;
        const char* project;
    } cases[] = {{{"/auto", "-x", "Kunde"}, "Kunde"},
                 {{"/auto", "-x"}, ""},
                 {{"  ", " Kunde A ", "B"}, "Kunde A"},
                 {{}, ""}};
    for (const Case& c : cases)
        EXPECT_EQ(GetCommandLineProject(c.params), QString::fromUtf8(c.project)) << c.params.join('|').toStdString();
}

TEST_F(Window, ProjectsInTheRegistryAppearInTheSelector)
{
    makeProject(QStringLiteral("beta"), QStringLiteral("True"));
    makeProject(QStringLiteral("Alpha"));
    makeProject(QStringLiteral("gamma"), QStringLiteral("1"));
    makeProject(QStringLiteral("Delta"), QStringLiteral("TRUE"));
    TForm1& w = create();
    // The selector is sorted without regard to case: Alpha, beta, Delta, gamma.
    EXPECT_EQ(comboItems(), (QStringList{"Alpha", "beta", "Delta", "gamma"}));
    QStringList planer;
    for (int i = 0; i < w.PlanerProjektListe->count(); ++i)
        planer << w.PlanerProjektListe->item(i)->text();
    // Only beta ("True") and Delta ("TRUE") reach the scheduler list. gamma, stored with "1", does
    // not.
    EXPECT_EQ(planer, (QStringList{"beta", "Delta"}));
    EXPECT_EQ(w.CBaccount->maxVisibleItems(), 30);
    // Nothing is loaded before the first idle pass; then the first project.
    EXPECT_TRUE(w.CurrentProject().isEmpty());
    w.ApplicationEvents1Idle();
    EXPECT_EQ(w.CurrentProject(), QStringLiteral("Alpha"));
    EXPECT_EQ(w.CBaccount->currentText(), QStringLiteral("Alpha"));
}

TEST_F(Window, FirstIdlePassRunsTheChangeCheckWhenTheProjectAsksForIt)
{
    makeProject(QStringLiteral("Alpha"), QStringLiteral("false"), "cbPruefen=True\r\n");
    TForm1& w = create();
    // The flag stays set until the first idle pass has run. That pass both opens the project and
    // runs the change check.
    EXPECT_TRUE(w.FirstIdlePending());
    w.ApplicationEvents1Idle();
    EXPECT_FALSE(w.FirstIdlePending());
    // The change check found the two files that makeProject put into the root.
    EXPECT_EQ(w.fileList().Count(), 2);
    EXPECT_TRUE(w.action(QStringLiteral("ActionDateiListeAktualisieren"))->isEnabled());
    // The first pass runs once.
    w.fileList().ActionNeueListeErstellenExecute();
    w.ApplicationEvents1Idle();
}

TEST_F(Window, FileListCommandsAndANewListForgetsTheSortOrder)
{
    makeProject(QStringLiteral("Alpha"), QStringLiteral("false"), "cbPruefen=True\r\n");
    TForm1& w = create();
    w.ApplicationEvents1Idle();
    ASSERT_EQ(w.fileList().Count(), 2);
    QAction* check = w.action(QStringLiteral("ActionDateiListeAktualisieren"));
    QAction* refresh = w.action(QStringLiteral("ActionAktualisieren"));
    ASSERT_TRUE(check && refresh);
    EXPECT_EQ(check->text(), QStringLiteral("Dateiliste "));
    EXPECT_EQ(check->shortcut(), QKeySequence(QStringLiteral("Ctrl+2")));
    EXPECT_EQ(check->statusTip(),
              QStringLiteral("Überprüft ob die Dateien lokal vorhanden sind und ob diese verändert wurden"));
    EXPECT_EQ(refresh->shortcuts(), (QList<QKeySequence>{QKeySequence(Qt::Key_F5), QKeySequence(QStringLiteral("Ctrl+P")),
                                                         QKeySequence(QStringLiteral("Ctrl+N"))}));

    // Column 2 is given a sort mark and the view's tag is set to 2, so that the new list has
    // something to clear.
    TForm1::SetSortArrow(w.Dateien->header(), 2, true);
    w.Dateien->setProperty("tag", 2);
    ScriptedAnswers answers({mres::Yes, mres::No}); // replace the list; do not mark as sent
    w.fileList().ActionNeueListeErstellenExecute();
    // A new list removes the sort mark and resets the tag to 0, so no old order is applied to the
    // fresh list.
    EXPECT_FALSE(w.Dateien->header()->isSortIndicatorShown());
    EXPECT_EQ(w.Dateien->property("tag").toInt(), 0);
    EXPECT_EQ(w.fileList().Count(), 2);
}

TEST_F(Window, DontReadProjektLoadsTheNamedProjectWithoutTheCheck)
{
    makeProject(QStringLiteral("Alpha"), QStringLiteral("false"), "cbPruefen=True\r\n");
    makeProject(QStringLiteral("Beta"), QStringLiteral("false"), "cbPruefen=True\r\n");
    QFile f(prog.file(QStringLiteral("FTPFennoxer.ini")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Form1]\r\nDontReadProjekt=True\r\n");
    f.close();
    // The parameters name Beta, so the named project is opened instead of the first one.
    TForm1& w = create({QStringLiteral("/x"), QStringLiteral("Beta")});
    w.ApplicationEvents1Idle();
    EXPECT_EQ(w.CurrentProject(), QStringLiteral("Beta"));
    // DontReadProjekt suppresses the change check that cbPruefen would run, so Beta opens with an
    // empty list.
    EXPECT_EQ(w.fileList().Count(), 0); // loaded without the change check
}

TEST_F(Window, NoRegistryKeyLeavesTheSelectorEmpty)
{
    TForm1& w = create();
    // Without the registry key, both lists stay empty and the idle pass opens nothing.
    EXPECT_EQ(w.CBaccount->count(), 0);
    EXPECT_EQ(w.PlanerProjektListe->count(), 0);
    w.ApplicationEvents1Idle();
    EXPECT_TRUE(w.CurrentProject().isEmpty());
}

TEST_F(Window, ChoosingAnotherProjectSavesTheListAndTheProtocolOfThePrevious)
{
    makeProject(QStringLiteral("Alpha"));
    makeProject(QStringLiteral("Beta"));
    TForm1& w = create();
    w.ApplicationEvents1Idle();
    ASSERT_EQ(w.CurrentProject(), QStringLiteral("Alpha"));
    // No stored list yet: the change check at start has made one.
    ASSERT_EQ(w.fileList().Count(), 2);
    EXPECT_TRUE(w.action(QStringLiteral("ActionSave"))->isEnabled());
    // The list exists only in memory so far, and Alpha has no file-list archive yet.
    EXPECT_TRUE(ProjectArchives::FindWithoutCase(GetConfigFolder(QStringLiteral("Alpha")), ProjectArchives::kFileListArchive).isEmpty());
    for (int i = 0; i < 25; ++i)
        w.protocol().WriteProtokoll(QStringLiteral("+ Zeile %1").arg(i));
    w.CBaccount->setCurrentIndex(1);
    // Switching projects writes Alpha's protocol as one .ftplog file, saves Alpha's file list, and
    // moves the protocol to Beta.
    w.CBaccountChange();
    EXPECT_EQ(w.CurrentProject(), QStringLiteral("Beta"));
    // After the switch the window is no longer busy, and Panel2 is enabled again.
    EXPECT_FALSE(w.IsBusy());
    EXPECT_TRUE(w.Panel2->isEnabled());
    QStringList logs;
    QDirIterator it(GetConfigFolder(QStringLiteral("Alpha")), {QStringLiteral("*.ftplog")}, QDir::Files);
    while (it.hasNext())
        logs << it.next();
    ASSERT_EQ(logs.size(), 1);
    QFile log(logs.first());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("Zeile 24"));
    EXPECT_EQ(w.protocol().CurrentProject(), QStringLiteral("Beta"));
    EXPECT_FALSE(ProjectArchives::FindWithoutCase(GetConfigFolder(QStringLiteral("Alpha")), ProjectArchives::kFileListArchive).isEmpty());
    EXPECT_EQ(w.fileList().Count(), 2); // Beta's own files
    EXPECT_EQ(w.fileList().Entry(0).Caption.left(3), QStringLiteral("..\\"));
    // Back to Alpha: its saved list is loaded.
    w.CBaccount->setCurrentIndex(0);
    w.CBaccountChange();
    // Returning to Alpha loads the list saved at the switch. Both the list and its model show its
    // 2 entries.
    EXPECT_EQ(w.fileList().Count(), 2);
    EXPECT_EQ(w.fileListModel()->rowCount(), 2);
    w.CBaccount->setCurrentIndex(1);
    w.CBaccountChange();
    // Choosing the open project again changes nothing.
    w.CBaccountChange();
    EXPECT_EQ(w.CurrentProject(), QStringLiteral("Beta"));
}

TEST_F(Window, ManyProjectsAreChosenInTheChoiceDialog)
{
    for (int i = 0; i < 31; ++i)
        makeProject(QStringLiteral("P%1").arg(i, 2, 10, QLatin1Char('0')));
    TForm1& w = create();
    w.ApplicationEvents1Idle();
    ASSERT_EQ(w.CurrentProject(), QStringLiteral("P00"));
    ScriptedDialogs dialogs;
    dialogs.push([](QDialog& d) {
        auto* list = qobject_cast<QListWidget*>(static_cast<TEditDialog&>(d).EditControl());
        ASSERT_TRUE(list);
        // With 31 projects, opening the popup shows a choice dialog instead of the drop-down. The
        // dialog lists every project with the open one preselected.
        EXPECT_EQ(list->count(), 31);
        EXPECT_EQ(list->currentRow(), 0); // the open project preselected
        // Row 30 is P30, the last in sorted order, and OK makes it the open project.
        list->setCurrentRow(30);
        PressOk(d);
    });
    w.CBaccount->showPopup();
    EXPECT_EQ(dialogs.asked(), QStringList{QStringLiteral("Projekt auswählen")});
    EXPECT_EQ(w.CurrentProject(), QStringLiteral("P30"));
    EXPECT_TRUE(w.CBaccount->isEnabled());
}

TEST_F(Window, ThirtyProjectsUseTheOrdinaryDropDown)
{
    for (int i = 0; i < 30; ++i)
        makeProject(QStringLiteral("P%1").arg(i, 2, 10, QLatin1Char('0')));
    TForm1& w = create();
    w.show();
    ScriptedDialogs dialogs;
    w.CBaccount->showPopup();
    // 30 projects stay within the 30 visible items of the drop-down, so no dialog is asked for.
    EXPECT_TRUE(dialogs.asked().isEmpty());
    w.CBaccount->hidePopup();
}

TEST_F(Window, ListCommandsDoNotRunWhileBusyOrInTheClientView)
{
    TForm1& w = create();
    QAction* run = w.action(QStringLiteral("ActionDateiListeSenden"));
    QAction* quit = w.action(QStringLiteral("ActionProgrammBeenden"));
    ASSERT_TRUE(run && quit);
    EXPECT_EQ(run->text(), QStringLiteral("Aufgaben erledigen  "));
    EXPECT_EQ(run->shortcut(), QKeySequence(QStringLiteral("Ctrl+S")));
    EXPECT_EQ(run->shortcuts().value(1), QKeySequence(QStringLiteral("Ctrl+3")));
    EXPECT_EQ(run->statusTip(), QStringLiteral("Anstehene Aufgaben der Dateiliste erledigen"));
    // The run command has tag 1 and quitting has tag 0. Only the tagged command is held back
    // below.
    EXPECT_EQ(w.ActionTag(QStringLiteral("ActionDateiListeSenden")), 1);
    EXPECT_EQ(w.ActionTag(QStringLiteral("ActionProgrammBeenden")), 0);
    // ActionList1Execute returns true for a command it holds back and false for one it lets
    // through.
    EXPECT_FALSE(w.ActionList1Execute(run));
    w.BeginBusy();
    // A second BeginBusy does not nest, so the single EndBusy below ends the busy state.
    w.BeginBusy(); // not nested
    EXPECT_TRUE(w.IsBusy());
    EXPECT_FALSE(w.Panel2->isEnabled());
    // While busy, the run command is held back but quitting still goes through.
    EXPECT_TRUE(w.ActionList1Execute(run));
    EXPECT_FALSE(w.ActionList1Execute(quit));
    w.EndBusy();
    EXPECT_FALSE(w.IsBusy());
    EXPECT_TRUE(w.Panel2->isEnabled());
    EXPECT_FALSE(w.ActionList1Execute(run));
    w.SetViewMode(1);
    EXPECT_TRUE(w.IsClientView());
    // The client view (mode 1) holds the run command back as well, and view mode 0 lets it through
    // again.
    EXPECT_TRUE(w.ActionList1Execute(run));
    w.SetViewMode(0);
    EXPECT_FALSE(w.ActionList1Execute(run));
}

// The program's start joins the engine: the window's stores in the common
// data folder (old keys of the program folder moved there when the window
// was created), its questions answered by the window's boxes, the file
// list's run commands and the list view's selection.
TEST_F(Window, StartJoinsTheEngineToTheWindow)
{
    // An old-style key is placed in the program's Config folder before the window is created, to
    // show where it is moved.
    const QByteArray oldKey = "old.example.de ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIOv0vLpG8b7aQ0sKxQ0i6v9H2cJYVYc3pL1l9uVtB3a1\n";
    QDir().mkpath(GetConfigFolder());
    QFile old(GetConfigFolder() + QStringLiteral("known_hosts"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write(oldKey);
    old.close();
    TForm1& w = create();
    AttachTransferEngine(w);
    ASSERT_TRUE(w.engine);
    // The engine works on the window's own trust stores, not on a copy.
    EXPECT_EQ(&w.engine->stores(), &w.trustStores());
    EXPECT_EQ(w.engine->stores().folder(), StripTrailingSlash(GetCommonDataFolder()));
    EXPECT_EQ(w.engine->stores().certificates().filePath(), GetCommonDataFolder() + QStringLiteral("known_certificates"));
    QFile moved(GetCommonDataFolder() + QStringLiteral("SSH/known_hosts"));
    ASSERT_TRUE(moved.open(QIODevice::ReadOnly));
    EXPECT_EQ(moved.readAll(), oldKey);
    EXPECT_FALSE(QFile::exists(GetConfigFolder() + QStringLiteral("known_hosts")));
    // Each of these callbacks must be set by the attach step, so the engine, the file list and the
    // list view can call each other.
    EXPECT_TRUE(w.fileList().RunJobs);
    EXPECT_TRUE(w.fileList().DeleteLostFiles);
    EXPECT_TRUE(w.engine->queue().IsSelected);
    EXPECT_TRUE(w.engine->queue().DeselectAll);
    EXPECT_TRUE(w.engine->queue().SelectEntry);
    EXPECT_TRUE(w.engine->connection().ProjectPosition);
    EXPECT_TRUE(w.engine->connection().SetSessionTimeText);
    // The run switches the project selector off through its typed command.
    w.SetActionEnabled(UiAction::ProjectSelector, false);
    EXPECT_FALSE(w.CBaccount->isEnabled());
    w.SetActionEnabled(UiAction::ProjectSelector, true);
    EXPECT_TRUE(w.CBaccount->isEnabled());
    // The engine's question is routed to the window's message box. The scripted Yes becomes the
    // question's answer, and the message is passed on unchanged.
    ScriptedAnswers boxes({mres::Yes});
    EngineQuestion q = EngineQuestion::trust(QuestionKind::HostKey, QStringLiteral("Schlüssel?"), mkConfirmation,
                                             mbtn::Yes | mbtn::No | mbtn::Cancel);
    w.engine->ask(q);
    EXPECT_EQ(q.answer, mres::Yes);
    ASSERT_EQ(boxes.asked().size(), 1u);
    EXPECT_EQ(boxes.asked()[0].message, QStringLiteral("Schlüssel?"));
}

TEST_F(Window, RunCommandGoesToTheEngineWhenAProjectIsOpen)
{
    makeProject(QStringLiteral("Alpha"));
    TForm1& w = create();
    QAction* run = w.action(QStringLiteral("ActionDateiListeSenden"));
    w.ApplicationEvents1Idle();
    // Without an engine, the run command stays disabled even with a project open.
    EXPECT_FALSE(run->isEnabled()); // no engine attached
    RecordingEngine engine(w);
    w.SetEngine(&engine);
    // The command's state is updated on the idle pass, so it becomes enabled only after this
    // second pass with the engine set.
    w.ApplicationEvents1Idle();
    ASSERT_TRUE(run->isEnabled());
    run->trigger();
    ASSERT_EQ(engine.requests.size(), 1);
    EXPECT_EQ(engine.requests[0].kind, RunKind::Jobs);
    // A run started from the command is a jobs run and is marked as attended.
    EXPECT_TRUE(engine.requests[0].attended);
    w.BeginBusy();
    // While busy, the trigger reaches no engine, so the number of requests stays at 1.
    run->trigger();
    w.EndBusy();
    EXPECT_EQ(engine.requests.size(), 1);
    // The engine is a local object and is destroyed before the window, so the window must drop its
    // pointer to it first.
    w.SetEngine(nullptr);
}

TEST_F(Window, ViewModesAndTheMainMenu)
{
    TForm1& w = create();
    w.show();
    EXPECT_EQ(w.ViewMode(), 0);
    // View mode 2 hides the menu bar and shows hdAuto. Mode 0 brings back the menu bar and
    // hdDateien.
    w.SetViewMode(2);
    EXPECT_EQ(w.ViewMode(), 2);
    EXPECT_FALSE(w.menuBar()->isVisible());
    EXPECT_TRUE(w.hdAuto->isVisible());
    w.SetViewMode(0);
    EXPECT_TRUE(w.menuBar()->isVisible());
    EXPECT_TRUE(w.hdDateien->isVisible());
    w.hide();
    // The window is hidden and hdClient is sized by hand, so the pane height follows from 720 and
    // the stored ratio alone.
    w.hdClient->resize(800, 720);
    w.SetViewMode(1);
    EXPECT_EQ(w.acp4->height(), 323); // 720 × single-precision 0.45, the fraction cut off
    EXPECT_EQ(w.acLabelLokal->text(), QStringLiteral("Lokaler Computer : ") + QSysInfo::machineHostName() +
                                          QStringLiteral("  Projekt : "));
    // The scheduler menu item is disabled in the client view and enabled again in view mode 0.
    EXPECT_FALSE(w.Zeitsteuerung1->isEnabled());
    w.SetViewMode(0);
    EXPECT_TRUE(w.Zeitsteuerung1->isEnabled());
}

TEST_F(Window, StatusBarPanelsExplainThemselves)
{
    TForm1& w = create();
    w.show();
    QApplication::processEvents();
    EXPECT_EQ(w.statusPanel1->text(), QStringLiteral("00:00:00"));
    // The two panels plus 16 pixels fill the status bar's contents width.
    EXPECT_EQ(w.statusPanel0->width() + w.statusPanel1->width() + 16, w.statusBar()->contentsRect().width());
    // A point at three quarters of panel1's width is mapped into status-bar coordinates, because
    // StatusBarClickAt takes an x position on the bar.
    const int panel1 = w.statusPanel1->mapTo(w.statusBar(), QPoint(w.statusPanel1->width() * 3 / 4, 1)).x();
    w.StatusBarClickAt(panel1);
    EXPECT_EQ(w.statusPanel0->text(), QStringLiteral("Zeigt wie lange eine Verbingung zum Server besteht"));
    // x = 5 falls in panel0, whose click brings back the hint-panel text.
    w.StatusBarClickAt(5);
    EXPECT_EQ(w.statusPanel0->text(), QStringLiteral("Zeigt Hinweise zu den Komponenten unter dem Mauszeiger"));
}

TEST_F(Window, SortMarkOnOneColumnOnly)
{
    QTreeView view;
    QHeaderView* header = view.header();
    // true gives the descending mark and false the ascending one. Each call moves the single mark
    // to its column.
    TForm1::SetSortArrow(header, 2, true);
    EXPECT_EQ(header->sortIndicatorSection(), 2);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    TForm1::SetSortArrow(header, 1, false);
    EXPECT_EQ(header->sortIndicatorSection(), 1);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
    TForm1::ClearSortArrows(header);
    EXPECT_FALSE(header->isSortIndicatorShown());
}

TEST_F(Window, DeletionQuestionWarnsFirst)
{
    TForm1& w = create();
    ScriptedAnswers answers({mres::Yes, mres::No});
    // Yes answers true and No answers false. Both questions carry the deletion warning.
    EXPECT_TRUE(w.MsgSecure(QStringLiteral("Datei löschen?")));
    EXPECT_FALSE(w.MsgSecure(QStringLiteral("Datei löschen?")));
    ASSERT_EQ(answers.asked().size(), 2u);
    // The warning comes before the question, separated by two CR characters, and is asked as a
    // warning with Yes and No.
    EXPECT_EQ(answers.asked()[0].message,
              QStringLiteral("Gelöschte Dateien/Ordner können nicht wieder hergestellt werden\r\rDatei löschen?"));
    EXPECT_EQ(answers.asked()[0].kind, mkWarning);
    EXPECT_EQ(answers.asked()[0].buttons, mbtn::YesNo);
}

TEST(Throughput, OnceASecond)
{
    struct Case {
        qint32 bytes;
        quint32 ms;
        bool shown;
        qint32 rate;
    } cases[] = {{40000, 1000, true, 40000}, {30000, 999, true, 30030}, {5, 0, false, 0}, {-1000, 1000, true, -1000}};
    for (const Case& c : cases) {
        qint32 rate = 0;
        EXPECT_EQ(ThroughputPerSecond(c.bytes, c.ms, rate), c.shown) << c.bytes;
        if (c.shown) {
            EXPECT_EQ(rate, c.rate) << c.bytes;
        }
    }
}

TEST(Throughput, RateText)
{
    struct Case {
        qint32 rate;
        const char* text;
    } cases[] = {{0, "-"},           {512, "512 b"},          {1023, "1023 b"},        {1024, "1 kb"},
                 {1536, "2 kb"},     {1048575, "1024 kb"},    {1048576, "1,00 mb"},    {1572864, "1,50 mb"},
                 {2147483647, "2,00 gb"}, {-1073741824, "-1,00 gb"}};
    for (const Case& c : cases)
        EXPECT_EQ(FormatTransferSize(c.rate), QString::fromUtf8(c.text)) << c.rate;
}

TEST_F(Window, SuspendQueryEndsTheProgramAndIsAlwaysAnswered1)
{
    TForm1& w = create();
    w.show();
    bool quit = false;
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [&quit] { quit = true; });
    // The timer fires inside exec(), so the broadcasts arrive with the event loop running, as they
    // would in real use.
    QTimer::singleShot(0, &w, [&w] {
        EXPECT_EQ(w.WMPowerBroadcast(0), 1);
        EXPECT_EQ(w.WMPowerBroadcast(0), 1); // after the loop has been told to end
        EXPECT_EQ(w.WMPowerBroadcast(7), 1);
    });
    // exec() returns only because the first suspend query ended the loop.
    QApplication::exec();
    EXPECT_TRUE(quit);
    EXPECT_TRUE(w.AbortRequested());
    EXPECT_TRUE(w.IsAbortRequested());
    EXPECT_FALSE(w.isVisible());
    // Three broadcasts log the power-down line only once.
    EXPECT_EQ(w.protocol().ProtokollLines().filter(QStringLiteral("Powerdown Nachricht von Windows")).size(), 1);
}

TEST_F(Window, WaitEndsOnAbortAndTheIdlePassClearsTheFlag)
{
    TForm1& w = create();
    QTimer::singleShot(50, &w, [&w] { w.SetAbortRequested(true); });
    // The abort set after 50 ms ends the wait early with false instead of lasting the full 60 s.
    EXPECT_FALSE(w.WaitWithMessages(60000));
    EXPECT_TRUE(w.AbortRequested());
    w.ApplicationEvents1Idle();
    // The idle pass clears the abort flag. After that, a zero-length wait returns true.
    EXPECT_FALSE(w.AbortRequested());
    EXPECT_TRUE(w.WaitWithMessages(0));
}

TEST_F(Window, ShowFromTrayOnlyWithParameter111)
{
    TForm1& w = create();
    w.iMinToTray->setChecked(true);
    w.show();
    w.ApplicationEvents1Minimize();
    EXPECT_FALSE(w.isVisible());
    // Only the parameter 111 brings the window back from the tray. Any other value, such as 5, is
    // ignored.
    w.WMShowFromTray(5);
    EXPECT_FALSE(w.isVisible());
    w.WMShowFromTray(111);
    EXPECT_TRUE(w.isVisible());
    // Once the window is shown again, the tray icon is hidden.
    EXPECT_FALSE(w.TrayIcon1->isVisible());
    // Without the tray setting minimising stays the platform's.
    w.iMinToTray->setChecked(false);
    w.ApplicationEvents1Minimize();
    EXPECT_TRUE(w.isVisible());
}

TEST_F(Window, SettingsAreAppliedAtStart)
{
    QFile f(prog.file(QStringLiteral("FTPFennoxer.ini")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Form1]\r\nBounds=10;20;800;600;0;\r\nitb11_Checked=True\r\nClientWinRatio=0,6\r\n"
            "iMinToTray_Checked=1\r\niNoTimePlaner_Checked=True\r\nPlanerNoSound=true\r\n[Sound]\r\nx=1\r\n");
    f.close();
    TForm1& w = create();
    // The stored bounds give the size. The state field 0 leaves the window normal.
    EXPECT_EQ(w.geometry().size(), QSize(800, 600));
    EXPECT_TRUE(w.itb11->isChecked());
    EXPECT_FALSE(w.itb13->isChecked());
    EXPECT_TRUE(w.iMinToTray->isChecked());
    // iNoTimePlaner stays unchecked although stored as True, matching the settings test where it
    // is never read back.
    EXPECT_FALSE(w.iNoTimePlaner->isChecked());
    EXPECT_FLOAT_EQ(w.PaneRatio, 0.6f);
    // Checking ASCII at start is logged in the protocol.
    EXPECT_TRUE(w.protocol().ProtokollText().contains(QStringLiteral("Sie haben den Transfermodus ASCII gewählt")));
    // Clicking the checked transfer mode leaves none checked (automatic).
    EXPECT_EQ(w.itb11->text(), QStringLiteral("Transfermode ASCII"));
    w.itb11->trigger();
    EXPECT_FALSE(w.itb11->isChecked() || w.itb12->isChecked() || w.itb13->isChecked());
    w.itb11->trigger();
    EXPECT_TRUE(w.itb11->isChecked());
    // FormDestroy writes the Form1 section back and leaves the [Sound] section as it was.
    w.FormDestroy();
    IniFile ini(prog.file(QStringLiteral("FTPFennoxer.ini")));
    ini.load();
    EXPECT_EQ(ini.readString("Sound", "x"), QStringLiteral("1")); // other sections stay
    // 0.6 is stored in single precision, so it is written back as 0,600000023841858.
    EXPECT_EQ(ini.readString("Form1", "ClientWinRatio"), QStringLiteral("0,600000023841858"));
    EXPECT_EQ(ini.readString("Form1", "itb11_Checked"), QStringLiteral("True"));
    EXPECT_EQ(ini.readString("Form1", "PlanerNoSound"), QStringLiteral("True"));
}

TEST_F(Window, StartsNormalMinimisedOrInTheTray)
{
    struct Case {
        const char* ini;
        bool visible;
        bool minimised;
        bool tray;
    } cases[] = {{"", true, false, false},
                 {"iMinimize_Checked=True\r\n", true, true, false},
                 {"iMinimize_Checked=True\r\niMinToTray_Checked=True\r\n", false, false, true},
                 {"iMinToTray_Checked=True\r\n", true, false, false}};
    for (const Case& c : cases) {
        QFile f(prog.file(QStringLiteral("FTPFennoxer.ini")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("[Form1]\r\n") + c.ini);
        f.close();
        TForm1& w = create();
        // ShowMainWindowAtStart decides the start state. The pending events are then processed so
        // visibility and minimised state have settled.
        ShowMainWindowAtStart(w);
        QApplication::processEvents();
        EXPECT_EQ(w.isVisible(), c.visible) << c.ini;
        EXPECT_EQ(w.isMinimized(), c.minimised) << c.ini;
        EXPECT_EQ(w.TrayIcon1->isVisible(), c.tray) << c.ini;
        // Each case must build a new window, so the settings file just written is read again.
        window.reset();
    }
}

TEST_F(Window, HintsFollowTheMenuItem)
{
    TForm1& w = create();
    w.show();
    QWidget* button = w.ToolBar1->widgetForAction(w.action(QStringLiteral("ActionAktualisieren")));
    ASSERT_TRUE(button);
    QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), button->mapToGlobal(QPoint(2, 2)));
    w.iHint->setChecked(false);
    // With hints turned off, the tooltip event shows nothing. With them on, the action's text is
    // shown.
    QApplication::sendEvent(button, &help);
    EXPECT_FALSE(QToolTip::isVisible());
    w.iHint->setChecked(true);
    QApplication::sendEvent(button, &help);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Aktualisieren"));
    QToolTip::hideText();
}

TEST_F(Window, EndingAtTheMissingRootQuestionDoesNotOverwriteTheStoredList)
{
    makeProject(QStringLiteral("Alpha"));
    {
        TForm1& w = create();
        w.ApplicationEvents1Idle(); // the change check makes the list
        ASSERT_EQ(w.fileList().Count(), 2);
        // Destroying the window saves Alpha's list into the archive that is compared below.
        window.reset(); // saved at the end
    }
    const QString archive =
        ProjectArchives::FindWithoutCase(GetConfigFolder(QStringLiteral("Alpha")), ProjectArchives::kFileListArchive);
    ASSERT_FALSE(archive.isEmpty());
    const QByteArray stored = readFile(archive);
    // Removing the site folder makes the next start ask about the missing root. The scripted Yes
    // ends the program.
    QDir(prog.file(QStringLiteral("sites/Alpha"))).removeRecursively();
    ScriptedAnswers quit({mres::Yes});
    TForm1& w = create();
    w.ApplicationEvents1Idle();
    ASSERT_EQ(quit.asked().size(), 1u);
    EXPECT_TRUE(quit.asked()[0].message.contains(QStringLiteral("existiert nicht mehr")));
    EXPECT_TRUE(w.IsAbortRequested()); // the program ends
    // Even with the save command enabled, ending at this question must leave the stored archive
    // byte for byte as it was.
    w.SetActionEnabled(QStringLiteral("ActionSave"), true); // as if something had changed
    window.reset();
    EXPECT_EQ(readFile(archive), stored);
}

TEST_F(Window, StoredMaximisedStateOpensMaximised)
{
    QFile f(prog.file(QStringLiteral("FTPFennoxer.ini")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Form1]\r\nBounds=10;20;800;600;2;\r\n");
    f.close();
    TForm1& w = create();
    // The state field 2 opens the window maximised, and destroying it writes ";2;" back.
    EXPECT_TRUE(w.windowState() & Qt::WindowMaximized);
    window.reset();
    IniFile ini(prog.file(QStringLiteral("FTPFennoxer.ini")));
    ini.load();
    EXPECT_TRUE(ini.readString("Form1", "Bounds").endsWith(QStringLiteral(";2;")));
}

TEST_F(Window, ProtocolMenusCommandsAndView)
{
    TForm1& w = create();
    QMenu* log = nullptr;
    QMenu* problems = nullptr;
    for (QAction* m : w.menuBar()->actions()) {
        if (m->text() == QStringLiteral("Protokolle"))
            log = m->menu();
        if (m->text() == QStringLiteral("Problemlösung"))
            problems = m->menu();
    }
    ASSERT_TRUE(log && problems);
    QStringList captions;
    // Separators are written as "-", so the menu's layout is checked along with its texts.
    for (QAction* a : log->actions())
        captions << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(captions, (QStringList{"Protokolle verwalten ...", "-", "Aktuelles Protokoll in Editor laden ...",
                                     "Aktuelles Protokoll löschen", "Aktuelles Protokoll in Zwischenablage kopieren"}));
    ASSERT_EQ(problems->actions().size(), 2);
    EXPECT_EQ(problems->actions()[0], w.iLogDebugger);
    EXPECT_EQ(problems->actions()[1], w.DNS1);
    EXPECT_EQ(w.DNS1->text(), QStringLiteral("Ist mein Server erreichbar?"));
    EXPECT_EQ(w.iLogDebugger->text(), QStringLiteral("Debugger einschalten"));
    QStringList popup;
    for (QAction* a : w.PopFtplog->actions())
        popup << a->text();
    EXPECT_EQ(popup, (QStringList{"Aktuelles Protokoll löschen", "Aktuelles Protokoll in Editor laden ...",
                                  "Aktuelles Protokoll in die Zwischenablage kopieren"}));
    EXPECT_EQ(w.PopFtplog->actions()[0]->shortcut(), QKeySequence(Qt::Key_Delete));
    EXPECT_EQ(w.LVProtokoll->toolTip(), QStringLiteral("Das aktuelle Protokoll.\r\nMit Doppelklick in den Editor ladbar."));

    // Empty: the three commands are off, viewing opens no editor.
    QAction* view = w.action(QStringLiteral("ActionViewLog"));
    QAction* clear = w.action(QStringLiteral("ActionClearLog"));
    EXPECT_FALSE(view->isEnabled() || clear->isEnabled() || w.action(QStringLiteral("ActionCopyLog"))->isEnabled());
    // The popup's delete entry follows the same rule as the clear command and is disabled while
    // the protocol is empty.
    EXPECT_FALSE(w.PopFtplog->actions()[0]->isEnabled());
    QStringList opened;
    // The editor hook records each call as status, file name and text joined by '|'. It also
    // requires that protocol text always opens read-only and never as a remote copy.
    w.textEditor = [&opened](QWidget*, const EditorInput& in) {
        EXPECT_TRUE(in.readOnly);
        EXPECT_FALSE(in.remoteCopy);
        opened << in.statusText + QLatin1Char('|') + in.fileName + QLatin1Char('|') + in.text;
    };
    w.ActionViewLogExecute();
    EXPECT_TRUE(opened.isEmpty());

    // The column follows the width; a line longer than the pane widens it
    // and brings the horizontal scroll bar, so that it can be read whole.
    w.show();
    w.resize(w.width() + 40, w.height());
    QApplication::processEvents();
    ASSERT_GT(w.LVProtokoll->width(), 100);
    // The column's grid width follows the viewport width as long as every line fits.
    EXPECT_EQ(w.LVProtokoll->gridSize().width(), w.LVProtokoll->viewport()->width());
    EXPECT_EQ(w.LVProtokoll->horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    EXPECT_EQ(w.LVProtokoll->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    // The view takes new lines in batches; this passes the waiting ones on.
    const auto showBatch = [&w] {
        auto* batched = qobject_cast<BatchedRowsModel*>(w.LVProtokoll->model());
        ASSERT_TRUE(batched);
        batched->flush();
        QApplication::processEvents();
    };
    for (int i = 0; i < 3; ++i)
        w.protocol().WriteProtokoll(QStringLiteral("+Zeile %1").arg(i));
    showBatch();
    EXPECT_EQ(w.LVProtokoll->gridSize().width(), w.LVProtokoll->viewport()->width());
    EXPECT_FALSE(w.LVProtokoll->horizontalScrollBar()->isVisible());
    w.protocol().WriteProtokoll(QStringLiteral("!kaputt"));
    const QString longLine = QStringLiteral("+Ein langer Pfad ") + QString(300, QLatin1Char('x')) + QStringLiteral(" Ende");
    w.protocol().WriteProtokoll(longLine);
    showBatch();
    // Row 4 is the long line (rows 0 to 2 are the "Zeile" lines and row 3 is "!kaputt"). Its width
    // is measured on the displayed text, not on the text as written.
    const QString shown = w.protocol().data(w.protocol().index(4), Qt::DisplayRole).toString();
    EXPECT_GE(w.LVProtokoll->gridSize().width(), w.LVProtokoll->fontMetrics().horizontalAdvance(shown));
    EXPECT_TRUE(w.LVProtokoll->horizontalScrollBar()->isVisible());
    // The long line is painted whole: its cell holds all of its text, and
    // the scroll bar reaches its end.
    const QModelIndex longRow = w.LVProtokoll->model()->index(4, 0);
    EXPECT_GE(w.LVProtokoll->visualRect(longRow).width(), w.LVProtokoll->fontMetrics().horizontalAdvance(shown));
    EXPECT_GE(w.LVProtokoll->horizontalScrollBar()->maximum() + w.LVProtokoll->viewport()->width(),
              w.LVProtokoll->fontMetrics().horizontalAdvance(shown));
    // Every row has the same height, that of one line.
    EXPECT_EQ(w.LVProtokoll->visualRect(w.LVProtokoll->model()->index(0, 0)).height(),
              w.LVProtokoll->visualRect(longRow).height());
    EXPECT_TRUE(view->isEnabled() && clear->isEnabled());
    EXPECT_TRUE(w.PopFtplog->actions()[0]->isEnabled());
    // The line written with a leading "!" is shown in red.
    EXPECT_EQ(w.protocol().data(w.protocol().index(3), Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));

    view->trigger();
    ASSERT_EQ(opened.size(), 1);
    // The editor gets " Log Buffer" as status, no file name, and the whole protocol text.
    EXPECT_EQ(opened[0], QStringLiteral(" Log Buffer||") + w.protocol().ProtokollText());

    // Del in the protocol view clears it.
    w.LVProtokoll->setFocus();
    w.PopFtplog->actions()[0]->trigger();
    // Clearing empties the protocol. After the events are processed, the column width falls back
    // to the viewport width and the clear command turns off.
    EXPECT_EQ(w.protocol().LineCount(), 0);
    QApplication::processEvents();
    EXPECT_EQ(w.LVProtokoll->gridSize().width(), w.LVProtokoll->viewport()->width());
    EXPECT_FALSE(clear->isEnabled());
}

TEST_F(Window, ManagingProtocolFilesSavesFirstAndShowsEachChosenFile)
{
    makeProject(QStringLiteral("Alpha"));
    TForm1& w = create();
    w.ApplicationEvents1Idle();
    QAction* manage = w.action(QStringLiteral("ActionLogDateien"));
    // The manage command stays disabled until a log-file browser is set and an idle pass has run.
    EXPECT_FALSE(manage->isEnabled()); // no log-file browser yet
    int shown = 0;
    int browsed = 0;
    w.logFileBrowser = [&](QWidget*, const QStringList& projects, const QString& open,
                           const std::function<void(const QString&)>& show) {
        ++browsed;
        EXPECT_EQ(projects, QStringList{QStringLiteral("Alpha")});
        EXPECT_EQ(open, QStringLiteral("Alpha"));
        const QString folder = GetConfigFolder(open);
        const QStringList logs = QDir(folder).entryList({QStringLiteral("*.ftplog")}, QDir::Files);
        // Exactly one .ftplog must be present, showing that the protocol was saved before the
        // browser opened.
        EXPECT_EQ(logs.size(), 1); // the protocol was written first
        show(folder + logs.value(0));
        // The same file is shown twice, and each call must open the editor, giving the 2 editor
        // calls counted below.
        show(folder + logs.value(0));
    };
    QStringList opened;
    w.textEditor = [&](QWidget*, const EditorInput& in) {
        ++shown;
        EXPECT_EQ(in.statusText, in.fileName);
        EXPECT_TRUE(in.text.isEmpty());
        EXPECT_TRUE(in.readOnly); // protocol files are shown, not changed
        opened << in.fileName;
    };
    for (int i = 0; i < 19; ++i)
        w.protocol().WriteProtokoll(QStringLiteral("+Zeile %1").arg(i));
    w.ApplicationEvents1Idle();
    ASSERT_TRUE(manage->isEnabled());
    manage->trigger();
    // Saving first empties the protocol, while the command stays enabled afterwards.
    EXPECT_EQ(w.protocol().LineCount(), 0);
    EXPECT_EQ(browsed, 1);
    EXPECT_EQ(shown, 2);
    ASSERT_EQ(opened.size(), 2);
    EXPECT_TRUE(opened[0].endsWith(QStringLiteral(".ftplog")));
    EXPECT_TRUE(manage->isEnabled());
}

TEST_F(Window, ClosingTheProjectManagerOpensWhatIsLeft)
{
    // What the manager did, and the project open afterwards.
    struct Case {
        QStringList before;
        QStringList after;
        const char* open;
        int entries;
    } cases[] = {{{"Alpha", "Beta"}, {"Beta", "Gamma"}, "Beta", 2},   // the open project deleted
                 {{"Alpha"}, {}, "", 0},                              // the last project deleted
                 {{}, {"Erstes"}, "Erstes", 2}};                      // the first project created
    for (const Case& c : cases) {
        // The project list is deleted before each case, so every case starts only from its own
        // "before" projects.
        Registry::currentUser().deleteKey(kProjectListKey);
        for (const QString& name : c.before)
            makeProject(name);
        TForm1& w = create();
        w.ApplicationEvents1Idle();
        w.protocol().WriteProtokoll(QStringLiteral("+vorher"));
        // The manager stub replaces the registry's project list with the case's "after" list and
        // reports true.
        w.projectManager = [this, &c](QWidget*) {
            Registry::currentUser().deleteKey(kProjectListKey);
            for (const QString& name : c.after)
                makeProject(name);
            return true;
        };
        w.ActionProjektVerwaltungExecute(true);
        EXPECT_EQ(w.CurrentProject(), QString::fromUtf8(c.open)) << c.open;
        EXPECT_EQ(w.CBaccount->currentText(), QString::fromUtf8(c.open));
        // A project that is opened again gets its list from the change check, giving 2 entries.
        // With no project left, the list is empty.
        EXPECT_EQ(w.fileList().Count(), c.entries) << c.open;
        EXPECT_EQ(w.protocol().ProtokollLines().filter(QStringLiteral("vorher")).size(), 1); // not saved away
        if (c.before.isEmpty()) // the new list is saved at once
            EXPECT_FALSE(ProjectArchives::FindWithoutCase(GetConfigFolder(QStringLiteral("Erstes")),
                                                          ProjectArchives::kFileListArchive)
                             .isEmpty());
        // Each case needs a fresh window, since the next one recreates the projects.
        window.reset();
    }
}

TEST_F(Window, ASecondStartRestoresTheWindowFromTheTray)
{
    TForm1& w = create();
    w.iMinToTray->setChecked(true);
    w.show();
    QWidget other;
    other.show();
    // Minimising to the tray hides the other top-level window as well as the main one.
    w.ApplicationEvents1Minimize();
    EXPECT_FALSE(w.isVisible() || other.isVisible());
    EXPECT_TRUE(w.TrayIcon1->isVisible());
    // A second start brings back every hidden window and takes the tray icon away.
    ActivateForSecondStart(w);
    EXPECT_TRUE(w.isVisible() && other.isVisible());
    EXPECT_FALSE(w.TrayIcon1->isVisible());
}

TEST_F(Window, HelpItemOpensTheHelpFileOrSaysItIsMissing)
{
    {
        TForm1& w = create();
        QAction* help = w.findChild<QAction*>(QStringLiteral("HilfezumProgramm1"));
        ASSERT_TRUE(help);
        EXPECT_EQ(help->shortcut(), QKeySequence(Qt::Key_F1));
        // Without the help file, F1 works only in the main window and shows the not-found message.
        EXPECT_EQ(help->shortcutContext(), Qt::WindowShortcut); // no help file: F1 only in the main window
        ScriptedAnswers answers;
        help->trigger();
        ASSERT_EQ(answers.asked().size(), 1u);
        EXPECT_EQ(answers.asked()[0].message, QStringLiteral("Die Hilfe Datei wurde nicht gefunden"));
    }
    window.reset();
    // Once a help file is present, F1 becomes an application-wide shortcut, and the help item
    // heads the help menu.
    prog.write(QStringLiteral("FTPFennoxer.chm"), "ITSF");
    QAction* help = create().findChild<QAction*>(QStringLiteral("HilfezumProgramm1"));
    ASSERT_TRUE(help);
    EXPECT_EQ(help->shortcut(), QKeySequence(Qt::Key_F1));
    EXPECT_EQ(help->shortcutContext(), Qt::ApplicationShortcut);
    EXPECT_EQ(help->text(), QStringLiteral("Hilfe zum Programm"));
    auto* menu = window->findChild<QMenu*>(QStringLiteral("Hilfe1"));
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->actions().value(0), help);
    EXPECT_EQ(menu->actions().value(1)->text(), QStringLiteral("Tastaturbelegung anzeigen"));
}

TEST_F(Window, ProtocolPanelShowsThreeRows)
{
    TForm1& w = create();
    for (int i = 0; i < 5; ++i)
        w.protocol().WriteProtokoll(QStringLiteral("+Zeile %1").arg(i));
    w.show();
    w.resize(w.width(), w.height() + 10);
    QApplication::processEvents();
    // The panel must be high enough for at least three rows, each as high as the first row's size
    // hint.
    EXPECT_GE(w.LVProtokoll->viewport()->height(), 3 * w.LVProtokoll->sizeHintForRow(0));
}

TEST_F(Window, IdleClientSessionSendsAKeepAliveEvery61Ticks)
{
    TForm1& w = create();
    RecordingEngine engine(w);
    engine.session = true;
    engine.elapsed = QStringLiteral("00:01:02");
    // A reference to the counter is taken so that each check below reads the engine's current
    // count.
    const int& pwd = engine.keepAlives;
    w.SetEngine(&engine);
    // Keep-alives are sent only in the client view (mode 1) while a session is active.
    w.SetViewMode(1);
    const auto ticks = [&w](int n) {
        for (int i = 0; i < n; ++i)
            w.msEstTimer1DisplayEstTime(QString());
    };
    ticks(59);
    EXPECT_EQ(pwd, 0);
    ticks(1);
    // The first keep-alive goes out after 60 ticks. Each later one follows 61 ticks after the
    // previous one, so 60 more ticks send nothing and the 61st sends the second.
    EXPECT_EQ(pwd, 1); // 60 ticks after the start
    ticks(60);
    EXPECT_EQ(pwd, 1);
    ticks(1);
    EXPECT_EQ(pwd, 2); // then every 61
    // On a tick, panel1 shows the engine's elapsed session text.
    EXPECT_EQ(w.statusPanel1->text(), QStringLiteral("00:01:02"));
    // Outside the client view no keep-alive is sent.
    w.SetViewMode(0);
    ticks(200);
    // In view mode 0, 200 ticks send no keep-alive.
    EXPECT_EQ(pwd, 2);
}
