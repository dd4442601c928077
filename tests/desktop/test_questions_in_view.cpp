// The questions of a run on a desktop whose window manager honours "always
// on top" (openbox on Xvfb, tests/common/with_openbox.sh): the progress
// window stays on top of the other windows, and each question of the run
// must still open above it and above the main window and take the keyboard
// focus. The stack and the active window are read from the window manager
// (the root window's _NET_CLIENT_LIST_STACKING and _NET_ACTIVE_WINDOW); the
// answer is a real key press on the X server (xdotool), which reaches only
// the window that has the focus.
//
// With FENNOXER_STACKING_SHOTS set to a folder, a picture of the screen
// with each question is saved there.
#include "KbdintSshd.h"
#include "KeptIdentity.h"
#include "LoopbackProject.h"
#include "../uikit/BoxDriver.h"

#include "dialogs/SshPromptForm.h"
#include "projects/Folders.h"
#include "transfer/Protocol.h"
#include "transfer/TransferEngine.h"
#include "uikit/ProgressWindow.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QtTest/QTest>

namespace {

// One root-window property of the window manager: its window ids in order.
QList<WId> rootWindows(const char* property)
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QString::fromLatin1(property)});
    xprop.waitForFinished(5000);
    QList<WId> ids;
    static const QRegularExpression hex(QStringLiteral("0x[0-9a-fA-F]+"));
    const QString out = QString::fromLatin1(xprop.readAllStandardOutput());
    for (const QRegularExpressionMatch& m : hex.globalMatch(out.mid(out.indexOf(QLatin1Char('#')))))
        ids << WId(m.captured().toULongLong(nullptr, 16));
    return ids;
}

// What the window manager shows: its stack of windows (bottom first) and
// the active window.
struct ScreenState {
    QList<WId> stack;
    WId active = 0;

    // True when `upper` lies above `lower` in the stack.
    bool above(WId upper, WId lower) const
    {
        const qsizetype u = stack.indexOf(upper);
        const qsizetype l = stack.indexOf(lower);
        return u >= 0 && l >= 0 && u > l;
    }
};

ScreenState screenState()
{
    return {rootWindows("_NET_CLIENT_LIST_STACKING"), rootWindows("_NET_ACTIVE_WINDOW").value(0)};
}

// Handles events until the window manager has `window` on top of its stack
// and active (or the wait's ceiling passed); what it shows then.
ScreenState settledOn(WId window)
{
    ScreenState state = screenState();
    const QDeadlineTimer until(kWaitCeilingMs);
    while (!(state.active == window && state.stack.value(state.stack.size() - 1) == window) && !until.hasExpired()) {
        QTest::qWait(100);
        state = screenState();
    }
    QTest::qWait(300); // the picture shows the drawn windows
    return screenState();
}

void saveScreen(const QString& name)
{
    const QString folder = qEnvironmentVariable("FENNOXER_STACKING_SHOTS");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(name);
    if (QGuiApplication::primaryScreen()->grabWindow(0).save(path))
        std::printf("%s\n", qPrintable(path));
    else
        ADD_FAILURE() << "picture not saved: " << path.toStdString();
}

// Calls `act` once with each modal window that the run shows, in order,
// while the returned timer lives (it polls every 10 ms).
std::unique_ptr<QTimer> onEachQuestion(std::function<void(QWidget*)> act)
{
    auto timer = std::make_unique<QTimer>();
    timer->setInterval(10);
    auto handled = std::make_shared<QPointer<QWidget>>();
    QObject::connect(timer.get(), &QTimer::timeout, [handled, act] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || modal == handled->data())
            return;
        *handled = modal;
        act(modal);
    });
    timer->start();
    return timer;
}

// Types on the X server, as a user does: the keys reach the focused window
// only.
void typeOnScreen(const QStringList& xdotoolArgs)
{
    QProcess::execute(QStringLiteral("xdotool"), xdotoolArgs);
}

class QuestionsInView : public ::testing::Test, protected LoopbackProject {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb")
            || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("xprop")).isEmpty())
            GTEST_SKIP() << "needs an X server with openbox (tests/common/with_openbox.sh), xprop and xdotool";
    }
    void TearDown() override { window.reset(); } // while the box answers still stand

    // The check, then the run command as the toolbar starts it; waits for
    // the run's end. A check that finds nothing to send leaves a run that
    // ends at once, without a question: that is the test's own fault.
    void checkAndRun()
    {
        window->action(QStringLiteral("ActionDateiListeAktualisieren"))->trigger();
        ASSERT_GT(window->fileList().FilesToSend, 0)
            << "nothing to send after the check:\n"
            << window->protocol().ProtokollLines().join(QLatin1Char('\n')).toStdString();
        runAndWait();
    }

    ScriptedAnswers boxes{{}, mres::OK};
};

} // namespace

// A first-seen host key, a changed host key and a changed certificate:
// each question opens above the progress window and the main window and
// is the active window; Enter, typed on the X server, answers it with its
// default button ("Ja" for the first-seen key, "Nein" for a changed
// identity).
TEST_F(QuestionsInView, ServerIdentityQuestionsOpenAboveTheProgressWindowAndTakeTheFocus)
{
    struct Case {
        const char* name;
        LoopbackServer server;
        bool keptIdentity; // another identity stored before: a changed one
        const char* question;
        int answer; // Enter's answer
        const char* protocolLine; // nullptr: the site is sent
    };
    const Case cases[] = {
        {"new-host-key", LoopbackServer::Sftp, false, "Sie verbinden zum ersten Mal", mres::Yes, nullptr},
        {"changed-host-key", LoopbackServer::Sftp, true, "hat sich geändert", mres::No,
         "Verbindungsaufbau wurde vom Anwender unterbunden"},
        {"changed-certificate", LoopbackServer::FtpsExplicit, true, "Das Zertifikat des Servers", mres::No,
         "Geändertes Zertifikat von "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.reset();
        QDir(GetCommonDataFolder()).removeRecursively(); // no identity kept from the case before
        // Nor the file list the case before saved: it holds index.html as
        // sent, and the same bytes written again within the same two seconds
        // (the dates' resolution) leave nothing to send, and no question.
        QDir(GetConfigFolder(QStringLiteral("Kunde"))).removeRecursively();
        put(QStringLiteral("index.html"), "<html>Start</html>\n");
        const QStringList settings = LoopbackServerSettings(c.server);
        if (!makeServerFolder(QStringLiteral("fx_inview")) || !storeProject(settings))
            GTEST_SKIP() << "loopback servers not started (CTest fixtures ftp_servers, ssh_server)";
        const QString host = settings.filter(QStringLiteral("url=")).value(0).mid(4);
        const int port = settings.filter(QStringLiteral("port=")).value(0).mid(5).toInt();
        if (c.keptIdentity)
            ASSERT_FALSE(KeepOtherIdentity(c.server == LoopbackServer::Sftp, host, port).line.isEmpty());

        createWindow();
        window->show();
        window->ApplicationEvents1Idle();
        ASSERT_EQ(window->CurrentProject(), QStringLiteral("Kunde"));

        RealBoxes real;
        QString asked;
        ScreenState seen;
        WId boxId = 0, progressId = 0;
        bool progressShown = false;
        int answered = -1;
        OnNextBox(
            [&](TTaskDialog* box) {
                asked = box->messageLabel()->text();
                TFormProgress* progress = FormProgress();
                progressShown = progress && progress->isVisible();
                progressId = progress ? progress->winId() : 0;
                boxId = box->winId();
                seen = settledOn(boxId);
                saveScreen(QStringLiteral("question-above-progress-%1.png").arg(QString::fromLatin1(c.name)));
                // Enter as the user types it: the X server hands it to the
                // focused window only. A box the key did not reach is
                // closed after the wait's ceiling, so that the run ends.
                QPointer<TTaskDialog> open(box);
                QObject::connect(box, &QDialog::finished, box, [&answered](int result) { answered = result; });
                QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")});
                QTimer::singleShot(kWaitCeilingMs, box, [open] {
                    if (open && open->isVisible())
                        open->done(mres::Cancel);
                });
            },
            60000);
        checkAndRun();

        EXPECT_TRUE(asked.contains(QString::fromUtf8(c.question))) << asked.toStdString();
        EXPECT_TRUE(progressShown);
        const auto ids = [&] {
            QStringList s;
            for (WId id : seen.stack)
                s << QString::number(id, 16);
            return QStringLiteral("stack (bottom first) %1; box %2, progress %3, main %4, active %5")
                .arg(s.join(QLatin1Char(' ')), QString::number(boxId, 16), QString::number(progressId, 16),
                     QString::number(window->winId(), 16), QString::number(seen.active, 16))
                .toStdString();
        };
        EXPECT_TRUE(seen.above(boxId, progressId)) << ids();
        EXPECT_TRUE(seen.above(boxId, window->winId())) << ids();
        EXPECT_EQ(seen.active, boxId) << ids();
        EXPECT_EQ(answered, c.answer);
        const QStringList lines = window->protocol().ProtokollLines();
        if (c.protocolLine)
            EXPECT_FALSE(lines.filter(QString::fromUtf8(c.protocolLine)).isEmpty()) << lines.join('\n').toStdString();
        else
            EXPECT_EQ(TreeOf(serverDir)[QStringLiteral("index.html")], "<html>Start</html>\n")
                << lines.join('\n').toStdString();
        if (c.protocolLine)
            EXPECT_TRUE(TreeOf(serverDir).empty());
        window.reset();
    }
}

// The prompt window of a keyboard-interactive SSH login (a question that
// the stored password cannot answer) is a dialog of its own, not a message
// box: it also opens above the progress window with the focus, and the
// answer typed on the X server reaches the server.
TEST_F(QuestionsInView, SshPromptOfARunOpensAboveTheProgressWindowAndTakesTheTypedAnswer)
{
    TestDir logs, serverRoot;
    KbdintSshd server(logs.file(QStringLiteral("log")), serverRoot.path(),
                      {{QStringLiteral("Bestätigungscode: "), QStringLiteral("4711"), true}});
    ASSERT_TRUE(server.running()) << server.output().toStdString();
    serverDir = QFileInfo(serverRoot.path()).canonicalFilePath();
    useAccount(QStringLiteral("kunde"), QStringLiteral("geheim"));
    put(QStringLiteral("index.html"), "<html>Start</html>\n");
    ASSERT_TRUE(storeProject({QStringLiteral("url=127.0.0.1"), QStringLiteral("port=") + QString::number(server.port()),
                              QStringLiteral("usever=3")}));
    createWindow();
    window->show();
    window->ApplicationEvents1Idle();

    RealBoxes real;
    QStringList asked;
    ScreenState seen;
    WId promptId = 0, progressId = 0;
    const auto watcher = onEachQuestion([&](QWidget* question) {
        asked << question->windowTitle();
        if (!qobject_cast<TfmPrompt*>(question)) {
            // The server's key, seen the first time: Enter, "Ja".
            settledOn(question->winId());
            typeOnScreen({QStringLiteral("key"), QStringLiteral("Return")});
            return;
        }
        TFormProgress* progress = FormProgress();
        progressId = progress && progress->isVisible() ? progress->winId() : 0;
        promptId = question->winId();
        seen = settledOn(promptId);
        saveScreen(QStringLiteral("question-above-progress-ssh-prompt.png"));
        typeOnScreen({QStringLiteral("type"), QStringLiteral("4711")});
        typeOnScreen({QStringLiteral("key"), QStringLiteral("Return")});
        QTimer::singleShot(kWaitCeilingMs, question, [open = QPointer<QWidget>(question)] {
            if (open && open->isVisible())
                open->close();
        });
    });
    checkAndRun();

    EXPECT_EQ(asked.size(), 2) << asked.join(QLatin1Char('|')).toStdString();
    EXPECT_NE(progressId, WId(0));
    EXPECT_TRUE(seen.above(promptId, progressId));
    EXPECT_TRUE(seen.above(promptId, window->winId()));
    EXPECT_EQ(seen.active, promptId);
    EXPECT_EQ(server.answers(), QList<QStringList>{{QStringLiteral("4711")}}) << server.output().toStdString();
    EXPECT_EQ(TreeOf(serverDir)[QStringLiteral("index.html")], "<html>Start</html>\n")
        << window->protocol().ProtokollLines().join('\n').toStdString();
}
