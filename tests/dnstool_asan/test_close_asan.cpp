// Closing the DNS and ping tool while its threads still wait for their
// echo: built with AddressSanitizer, so that a thread's end event reaching
// a freed window, or a thread freed twice, fails the test.
#include "NetworkNamespaces.h"
#include "TempDir.h"
#include "Waits.h"

#include "dialogs/FennoxerDnsTest.h"
#include "dialogs/ModalAnswers.h"
#include "platform/Registry.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

class ClosingTheTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        // 127.0.0.1 stays silent here: every echo waits for its time-out.
        if (!scope.enterSilent())
            GTEST_SKIP() << scope.reason().toStdString();
    }
    static void enter(TDNSTest& tool, const QString& address, int operation)
    {
        tool.acMRUComboBox1->setEditText(address);
        QTest::keyClick(tool.acMRUComboBox1->lineEdit(), Qt::Key_Return);
        tool.ComboBox1->setCurrentIndex(operation);
    }
    netns::Scope scope;
    TestDir dir;
    Registry registry{dir.file(QStringLiteral("registry.reg"))};
};

TEST_F(ClosingTheTool, DuringATraceCancelsItAndKeepsTheWindowOpen)
{
    auto tool = std::make_unique<TDNSTest>(registry, QStringLiteral("https://example.invalid/"));
    ScriptedDialogs dialogs;
    QStringList lines;
    bool stayedOpen = false;
    dialogs.push([&](QDialog& d) {
        auto& t = static_cast<TDNSTest&>(d);
        enter(t, QStringLiteral("127.0.0.1"), 2);
        // After the locating ping (4 s) the hop threads wait; then the
        // window is asked to close.
        QTimer::singleShot(5000, &t, [&t, &stayedOpen] {
            EXPECT_GT(t.Pending(), 0);
            t.Button4->click(); // "Schließen": refused while the trace runs
            stayedOpen = t.isVisible();
        });
        QElapsedTimer clock;
        clock.start();
        t.Button5->click(); // the trace returns when it is complete
        EXPECT_LT(clock.elapsed(), 9000);
        lines = t.MemoLines();
        EXPECT_TRUE(t.isVisible());
        t.Button4->click(); // now it closes
        EXPECT_FALSE(t.isVisible());
    });
    tool->Execute();
    EXPECT_TRUE(stayedOpen);
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[lines.size() - 2], QStringLiteral("Abbruch durch Anwender"));
    EXPECT_EQ(lines.last(), QStringLiteral("Trace Route komplett"));
    tool.reset();
    // The stopped threads end at once; their end events find no window.
    EXPECT_TRUE(WaitUntil([] { return LivePingThreadCount() == 0; }));
}

TEST_F(ClosingTheTool, ResultsOfAClosedToolAreDroppedAndTheProgramsEndStopsWaitingThreads)
{
    for (bool programEnds : {false, true}) {
        SCOPED_TRACE(programEnds);
        auto tool = std::make_unique<TDNSTest>(registry, QString());
        ScriptedDialogs dialogs;
        dialogs.push([&](QDialog& d) {
            auto& t = static_cast<TDNSTest&>(d);
            enter(t, QStringLiteral("127.0.0.1"), 1);
            t.Button5->click(); // a ping returns at once; its thread waits
            EXPECT_EQ(LivePingThreadCount(), 1);
            t.Button4->click();
        });
        tool->Execute();
        tool.reset(); // the window is gone; its thread is still waiting
        QTest::qWait(200);
        if (programEnds) {
            QElapsedTimer clock;
            clock.start();
            StopAllPingThreads();
            EXPECT_LT(clock.elapsed(), 1000);
            EXPECT_EQ(LivePingThreadCount(), 0);
            EXPECT_TRUE(RunningPingThreads().isEmpty());
            QTest::qWait(100); // a late end event finds nothing
        } else {
            EXPECT_TRUE(WaitUntil([] { return LivePingThreadCount() == 0; }));
            for (quint64 id : RunningPingThreads())
                EXPECT_EQ(id, 0u);
        }
    }
}

} // namespace
