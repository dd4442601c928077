// The change check "Dateiliste " on the main window: while it runs, the
// commands that open another project (the project manager, the project
// selector, a start handed over by a second program call, the scheduler)
// do not run; a check that takes longer than a moment locks the window as a
// run does, a short one leaves it as it is.
#include "TempDir.h"

#include "dialogs/ModalAnswers.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/ProjectCombo.h"
#include "mainwindow/SingleInstance.h"
#include "platform/Registry.h"
#include "projects/Folders.h"
#include "projects/ProjectList.h"
#include "transfer/PlanerRun.h"
#include "uikit/ProgressWindow.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QMenuBar>
#include <QThread>
#include <QTimer>
#include <QtTest/QTest>

namespace {

constexpr int kBigSiteFiles = 2000;

class WindowCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("XDG_CONFIG_HOME", cfg.path().toLocal8Bit());
        qputenv("XDG_DATA_HOME", (cfg.path() + QStringLiteral("/data")).toLocal8Bit());
        SetProgramFolder(prog.path() + QLatin1Char('/'));
        // "Alpha": a generated site of 2,000 files in 40 folders; "Beta":
        // three files, marked for the scheduler.
        QStringList big;
        for (int i = 0; i < kBigSiteFiles; ++i)
            big << QStringLiteral("ordner%1/seite%2.html").arg(i % 40).arg(i);
        makeProject(QStringLiteral("Alpha"), big, QStringLiteral("false"));
        makeProject(QStringLiteral("Beta"), {QStringLiteral("index.html"), QStringLiteral("a.css"), QStringLiteral("b/c.png")},
                    QStringLiteral("true"));
        window = std::make_unique<TForm1>();
        InstallProgressWindow(window.get()); // as the program's start does
        ASSERT_TRUE(window->FormCreate());
        window->projectManager = [this](QWidget*) {
            ++managerCalls;
            return false;
        };
        window->resize(900, 600);
        window->show();
        window->CBaccount->setCurrentIndex(window->CBaccount->indexOfProject(QStringLiteral("Alpha")));
        window->ApplicationEvents1Idle(); // opens Alpha with the check
        ASSERT_EQ(window->CurrentProject(), QStringLiteral("Alpha"));
        ASSERT_EQ(window->fileList().Count(), kBigSiteFiles);
    }
    void TearDown() override
    {
        window.reset();
        SetProgramFolder(QString());
    }
    void makeProject(const QString& name, const QStringList& files, const QString& planer)
    {
        const QString root = prog.path() + QStringLiteral("/sites/") + name + QLatin1Char('/');
        for (const QString& f : files) {
            QDir().mkpath(QFileInfo(root + f).absolutePath());
            QFile file(root + f);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("<html></html>");
        }
        ProjectArchives archives;
        ArchiveSettingsStore store(archives);
        ASSERT_TRUE(store.write(name, ("root=" + root + "\r\nurl=example.org\r\n").toUtf8()));
        Registry::currentUser().writeString(kProjectListKey, name, planer);
    }
    static QWidget* progressWindow()
    {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (qobject_cast<TFormProgress*>(top) && top->isVisible())
                return top;
        return nullptr;
    }
    static bool progressWindowShown() { return progressWindow() != nullptr; }

    TestDir prog;
    TestDir cfg;
    ScriptedAnswers boxes{{}, mres::OK};
    std::unique_ptr<TForm1> window;
    int managerCalls = 0;
};

} // namespace

TEST_F(WindowCheck, ProjectsStayWhileACheckRunsAndALongCheckLocksTheWindow)
{
    TForm1& w = *window;
    QAction* manage = w.action(QStringLiteral("ActionProjektVerwaltung"));
    QAction* check = w.action(QStringLiteral("ActionDateiListeAktualisieren"));
    ASSERT_TRUE(manage->isEnabled() && check->isEnabled());
    const int beta = w.CBaccount->indexOfProject(QStringLiteral("Beta"));
    ASSERT_GE(beta, 0);

    // At the check's first pause, every way to another project is tried;
    // once its progress window shows, the check is held (handling events)
    // until it has run well past the lock delay, as a check of a much
    // larger site would be.
    QElapsedTimer sinceStart;
    bool tried = false, held = false, lockedAtOnce = true, lockedLater = false, menuLockedLater = false,
         progressUsable = false;
    bool otherProjectSeen = false, roundSeen = false;
    qint32 handOverAnswer = -1;
    const auto watch = [&] {
        otherProjectSeen = otherProjectSeen || w.CurrentProject() != QStringLiteral("Alpha");
        roundSeen = roundSeen || w.planer().Running() || w.ViewMode() == 2;
    };
    QTimer brake;
    brake.setInterval(0);
    QObject::connect(&brake, &QTimer::timeout, [&] {
        if (!w.CheckRunning())
            return;
        watch();
        if (!tried) {
            tried = true;
            lockedAtOnce = !w.isEnabled();
            manage->trigger();
            w.CBaccount->setCurrentIndex(beta);
            emit w.CBaccount->activated(beta);
            w.WMScheduledStart({}, &handOverAnswer);
            w.AutorunPending = true; // as un-suspending the scheduler sets it
            return;
        }
        if (held || !progressWindowShown())
            return;
        held = true;
        QElapsedTimer hold;
        hold.start();
        while (hold.elapsed() < TForm1::kCheckLockDelayMs + 500) {
            QThread::msleep(5);
            QApplication::processEvents();
            watch();
        }
        lockedLater = !w.isEnabled();
        menuLockedLater = !w.menuBar()->isEnabled();
        progressUsable = progressWindow()->isEnabled();
    });
    brake.start();
    sinceStart.start();
    check->trigger();
    brake.stop();

    ASSERT_TRUE(tried);
    ASSERT_TRUE(held);
    if (sinceStart.elapsed() < TForm1::kCheckLockDelayMs) {
        EXPECT_FALSE(lockedAtOnce);
    }
    EXPECT_TRUE(lockedLater);
    EXPECT_TRUE(menuLockedLater);
    EXPECT_TRUE(progressUsable);
    EXPECT_EQ(managerCalls, 0);
    EXPECT_FALSE(otherProjectSeen);
    EXPECT_FALSE(roundSeen);
    EXPECT_EQ(handOverAnswer, handover::kScheduledTaken);

    // After the check: the window is free, Alpha open with its own counts.
    EXPECT_TRUE(w.isEnabled());
    EXPECT_TRUE(w.menuBar()->isEnabled());
    EXPECT_EQ(w.CurrentProject(), QStringLiteral("Alpha"));
    EXPECT_EQ(w.CBaccount->currentText(), QStringLiteral("Alpha"));
    EXPECT_EQ(w.fileList().Count(), kBigSiteFiles);
    EXPECT_EQ(w.fileList().FilesToSend, kBigSiteFiles);
    // The scheduler waited: its start is still pending (and left alone here).
    EXPECT_TRUE(w.AutorunPending);
    w.AutorunPending = false;

    // The handed-over start runs once the check is over: Beta is opened by
    // it, with Beta's counts.
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.CurrentProject() == QStringLiteral("Beta") && !w.planer().Running(); },
                                20000));
    EXPECT_EQ(w.fileList().Count(), 3);
    EXPECT_EQ(w.fileList().FilesToSend, 3);

    // Outside a check the manager opens again.
    manage->trigger();
    EXPECT_EQ(managerCalls, 1);
}

TEST_F(WindowCheck, AShortCheckLeavesTheWindowAsItIs)
{
    TForm1& w = *window;
    w.CBaccount->setCurrentIndex(w.CBaccount->indexOfProject(QStringLiteral("Beta")));
    w.CBaccountChange();
    ASSERT_EQ(w.CurrentProject(), QStringLiteral("Beta"));
    EXPECT_EQ(w.fileList().FilesToSend, 3);
    bool locked = false, sawCheck = false;
    QTimer probe;
    probe.setInterval(0);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        sawCheck = sawCheck || w.CheckRunning();
        locked = locked || !w.isEnabled();
    });
    probe.start();
    QElapsedTimer took;
    took.start();
    w.action(QStringLiteral("ActionDateiListeAktualisieren"))->trigger();
    probe.stop();
    ASSERT_TRUE(sawCheck);
    if (took.elapsed() < TForm1::kCheckLockDelayMs) {
        EXPECT_FALSE(locked);
    }
    EXPECT_TRUE(w.isEnabled());
    // A second check asked for during one does nothing; F5 neither.
    int nested = 0;
    QTimer::singleShot(0, &w, [&] {
        if (!w.CheckRunning())
            return;
        w.fileList().ActionDateiListeAktualisierenExecute();
        nested += w.fileList().ActionAktualisierenExecute(true) ? 1 : 0;
    });
    w.action(QStringLiteral("ActionDateiListeAktualisieren"))->trigger();
    EXPECT_EQ(nested, 0);
    EXPECT_EQ(w.fileList().FilesToSend, 3);
}
