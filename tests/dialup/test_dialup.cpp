// The dial-up command of a connect with the real dial window offscreen and
// the stand-in pppd: the pause with its countdown, cancel and "Wählen", the
// state lines in the protocol, the time-out of a line that never comes up,
// the automatic hang-up, and a system without pppd.
#include "../engine_connect/EngineFixture.h"
#include "FakePppd.h"

#include "dialogs/FennoxerDial.h"
#include "platform/IniFile.h"
#include "transfer/DialupCommands.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// The password is distinctive so the tests can look for it: it must reach FakePppd's password
// file, and never its command line or the protocol.
const QString kPassword = QStringLiteral("Modem-Geheim-42");

// The window's side: the real dial window, and a hook run while it is up.
struct TestUi : DialupUi {
    // Each dial window gets this ini for its placement.
    IniFile ini;
    // Turns null once the window is destroyed, which is how the tests see that the window was
    // freed.
    QPointer<TAnwahl> window;
    std::function<void(TAnwahl&)> whileUp;
    int asked = 0;
    // Counts each request for text and answers with empty text, as if the user entered nothing.
    QString askText(const QString&, const QString&, bool) override
    {
        ++asked;
        return {};
    }
    std::unique_ptr<DialupView> createDialWindow(bool& cancel) override
    {
        auto w = std::make_unique<TAnwahl>(nullptr, cancel, &ini);
        window = w.get();
        if (whileUp)
            QTimer::singleShot(300, w.get(), [this] {
                if (window)
                    whileUp(*window);
            });
        return w;
    }
};

// A dialling project: entry "Provider", user and stored password, a pause of `pause` seconds
// before dialling, and adis for hanging up automatically.
QMap<QString, QString> dialupProject(int pause, bool adis)
{
    return {{QStringLiteral("usedun"), QStringLiteral("true")},
            {QStringLiteral("dun"), QStringLiteral("Provider")},
            {QStringLiteral("connUser"), QStringLiteral("kunde")},
            {QStringLiteral("connPW"), Stored(kPassword)},
            {QStringLiteral("dpause"), QString::number(pause)},
            {QStringLiteral("adis"), adis ? QStringLiteral("true") : QStringLiteral("false")}};
}

} // namespace

// Both the Abbrechen button and Esc end the 8-second pause: nothing is dialled, no entry is set,
// the protocol records the cancel and the window is freed.
TEST(Dialup, CancelDuringTheCountdownDialsNothing)
{
    struct Case {
        const char* how;
        std::function<void(TAnwahl&)> cancel;
    };
    const Case cases[] = {
        {"Abbrechen", [](TAnwahl& w) { w.Button1->click(); }},
        {"Esc",
         [](TAnwahl& w) {
             QKeyEvent esc(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
             QApplication::sendEvent(&w, &esc);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        // A fresh FakePppd per case, so started() reflects only that case.
        FakePppd fake;
        fake.addPeer(QStringLiteral("provider"), QStringLiteral("connect"));
        Engine e(dialupProject(8, true));
        DialupCommands dialup(e.project, e.protocol, &e.services, fake.setup());
        TestUi ui;
        QString countdown, firstLine;
        ui.whileUp = [&](TAnwahl& w) {
            countdown = w.Label3->text();
            firstLine = w.Memo1->toPlainText();
            c.cancel(w);
        };
        dialup.Ui = &ui;
        dialup.ActionModemConnectExecute();
        EXPECT_FALSE(dialup.DialupReady);
        EXPECT_TRUE(dialup.DialupEntry.isEmpty());
        // The hook runs 300 ms after the window appears, so the label may already have counted one
        // second down.
        EXPECT_TRUE(countdown == QStringLiteral("Warte 8 Sekunden") || countdown == QStringLiteral("Warte 7 Sekunden"))
            << countdown.toStdString();
        EXPECT_EQ(firstLine, QStringLiteral("Warte 8 Sekunden"));
        EXPECT_TRUE(e.HasLine(QStringLiteral("DFÜ-Status : Anwahl abgebrochen durch Anwender"))) << e.Text().toStdString();
        EXPECT_FALSE(fake.started()); // pppd never ran
        EXPECT_TRUE(ui.window.isNull()); // the window is freed
        // With nothing dialled there is no line to hang up, so the off action stays disabled.
        EXPECT_FALSE(dialup.ActionModemOffEnabled());
    }
}

// Pause 30 with adis: "Wählen" skips the wait, the states reach the window and the protocol, the
// password travels only through the password file, a second connect reuses the line, and the off
// action hangs it up.
TEST(Dialup, DialNowConnectsWritesStatesAndHangsUpWithAdis)
{
    FakePppd fake;
    fake.addPeer(QStringLiteral("provider"), QStringLiteral("connect"));
    Engine e(dialupProject(30, true));
    DialupCommands dialup(e.project, e.protocol, &e.services, fake.setup());
    TestUi ui;
    QStringList memo;
    ui.whileUp = [&](TAnwahl& w) {
        w.apl2->click(); // "Wählen": no 30 seconds of waiting
        // The window is freed before the connect returns, so its memo is copied on every change;
        // with the window as context the connection ends with it.
        QObject::connect(w.Memo1, &QPlainTextEdit::textChanged, &w, [&memo, &w] {
            memo = w.Memo1->toPlainText().split(QLatin1Char('\n'));
        });
    };
    dialup.Ui = &ui;
    QElapsedTimer t;
    t.start();
    dialup.ActionModemConnectExecute();
    // Well under the 30 seconds of pause, which shows that "Wählen" cut the wait short.
    EXPECT_LT(t.elapsed(), 20000);
    ASSERT_TRUE(dialup.DialupReady) << e.Text().toStdString();
    EXPECT_EQ(dialup.DialupEntry, QStringLiteral("provider"));
    // Every state reached the window, one line each, in the order of the dial.
    EXPECT_EQ(memo, (QStringList{"Warte 30 Sekunden", "Starte Anwahl", "Öffne Seriell-Port", "Seriell Port geöffnet",
                                 "Verbinde / Wähle", "Verbinde / Antworte", "Verbunden, Regeln aushandeln",
                                 "Login bestätigt", "Projection Completion", "Verbunden"}));
    // Only some states are checked in the protocol, each after "DFÜ : ".
    for (const char* state : {"Verbinde / Wähle", "Verbunden, Regeln aushandeln", "Login bestätigt", "Verbunden"})
        EXPECT_TRUE(e.HasLine(QStringLiteral("DFÜ : ") + QString::fromUtf8(state))) << state;
    EXPECT_EQ(fake.read(QStringLiteral("password")), kPassword.toUtf8());
    EXPECT_FALSE(fake.read(QStringLiteral("cmdline")).contains(kPassword.toUtf8()));

    // A second connect reuses the line.
    dialup.ActionModemConnectExecute();
    EXPECT_TRUE(dialup.DialupReady);

    ASSERT_TRUE(dialup.ActionModemOffEnabled());
    // With adis the program owns the line, so the off action hangs it up, FakePppd records
    // "hungup", and the action is disabled afterwards.
    dialup.ActionModemOffExecute();
    EXPECT_TRUE(e.HasLine(QStringLiteral("DFÜ-Status : Verbindung beendet durch ftp-Fennoxer")));
    EXPECT_EQ(fake.read(QStringLiteral("hungup")).trimmed(), QByteArray("hungup"));
    EXPECT_FALSE(dialup.ActionModemOffEnabled());
    EXPECT_FALSE(e.Text().contains(kPassword));
}

TEST(Dialup, WithoutAdisTheLineStaysUp)
{
    FakePppd fake;
    fake.addPeer(QStringLiteral("provider"), QStringLiteral("connect"));
    // Pause 0 and no adis: the line comes up, but the program will not hang it up on its own.
    Engine e(dialupProject(0, false));
    DialupCommands dialup(e.project, e.protocol, &e.services, fake.setup());
    dialup.ActionModemConnectExecute(); // no window: dials at once
    ASSERT_TRUE(dialup.DialupReady) << e.Text().toStdString();
    EXPECT_FALSE(dialup.ActionModemOffEnabled());
    dialup.ActionModemOffExecute(); // disabled: does nothing
    EXPECT_FALSE(e.HasLine(QStringLiteral("Verbindung beendet")));
    EXPECT_TRUE(fake.read(QStringLiteral("hungup")).isEmpty());
    // Hangs up directly through the dial-up object so the line does not outlive the test.
    dialup.Ras()->HangUp();
}

TEST(Dialup, ALineThatNeverComesUpEndsAtTheTimeOut)
{
    FakePppd fake;
    fake.addPeer(QStringLiteral("provider"), QStringLiteral("never"));
    Engine e(dialupProject(0, true));
    // The peer never comes up; the elapsed time must be at least 1900 ms and below 10000 ms,
    // matching the 2 given to setup.
    DialupCommands dialup(e.project, e.protocol, &e.services, fake.setup(2));
    TestUi ui;
    dialup.Ui = &ui;
    QElapsedTimer t;
    t.start();
    dialup.ActionModemConnectExecute();
    EXPECT_GE(t.elapsed(), 1900);
    EXPECT_LT(t.elapsed(), 10000);
    EXPECT_FALSE(dialup.DialupReady);
    EXPECT_TRUE(dialup.DialupEntry.isEmpty());
    EXPECT_TRUE(e.HasLine(QStringLiteral("DFÜ : ") + TRAS::GetErrorText(raserror::TimedOut))) << e.Text().toStdString();
    // A line that timed out is still hung up.
    EXPECT_EQ(fake.read(QStringLiteral("hungup")).trimmed(), QByteArray("hungup"));
}

TEST(Dialup, FailedLoginEndsWithItsErrorLine)
{
    FakePppd fake;
    // A peer that fails the login leaves the AuthFailed error text in the protocol.
    fake.addPeer(QStringLiteral("provider"), QStringLiteral("authfail"));
    Engine e(dialupProject(0, true));
    DialupCommands dialup(e.project, e.protocol, &e.services, fake.setup());
    dialup.ActionModemConnectExecute();
    EXPECT_FALSE(dialup.DialupReady);
    EXPECT_TRUE(e.HasLine(QStringLiteral("DFÜ : ") + TRAS::GetErrorText(raserror::AuthFailed))) << e.Text().toStdString();
}

TEST(Dialup, WithoutPppdOrCredentials)
{
    FakePppd fake;
    fake.addPeer(QStringLiteral("provider"), QStringLiteral("connect"));
    {
        // No pppd: no entries, the project connects directly.
        Engine e(dialupProject(0, true));
        PppSetup none = fake.setup();
        // A pppd path that does not exist leaves the project without a dial-up object, and the
        // connect counts as ready without dialling.
        none.program = QStringLiteral("/nonexistent/pppd");
        DialupCommands dialup(e.project, e.protocol, &e.services, none);
        dialup.ActionModemConnectExecute();
        EXPECT_TRUE(dialup.DialupReady);
        EXPECT_EQ(dialup.Ras(), nullptr);
    }
    {
        // No password stored and none given: no dial.
        QMap<QString, QString> settings = dialupProject(0, true);
        settings.remove(QStringLiteral("connPW"));
        Engine e(settings);
        DialupCommands dialup(e.project, e.protocol, &e.services, fake.setup());
        TestUi ui;
        dialup.Ui = &ui;
        dialup.ActionModemConnectExecute();
        EXPECT_FALSE(dialup.DialupReady);
        // Without a stored password the user is asked once; the empty answer stops the dial.
        EXPECT_EQ(ui.asked, 1);
    }
    // In neither case did FakePppd start.
    EXPECT_FALSE(fake.started());
}

TEST(Dialup, WindowPlacement)
{
    bool cancel = false;
    TestDir dir;
    IniFile ini(dir.file(QStringLiteral("FTPFennoxer.ini")));
    {
        // A window built with the ini reads its placement from "Bounds" in the Modem section.
        TAnwahl w(nullptr, cancel, &ini);
        EXPECT_FALSE(w.Placed()); // no "Bounds": centred
        EXPECT_EQ(w.windowTitle(), QStringLiteral("ftp-fennoxer Modem"));
        EXPECT_TRUE(w.windowFlags() & Qt::FramelessWindowHint);
    }
    // Bounds holds x;y;width;height;state; here the window is at 40,50 with a size of 500×320.
    ini.writeString(QStringLiteral("Modem"), QStringLiteral("Bounds"), QStringLiteral("40;50;500;320;0;"));
    {
        TAnwahl w(nullptr, cancel, &ini);
        EXPECT_TRUE(w.Placed());
        EXPECT_EQ(w.geometry(), QRect(40, 50, 500, 320));
        w.setGeometry(60, 70, 480, 300);
        // Closing writes the moved geometry back, which is read below through a second IniFile on
        // the same file.
        w.close(); // closing keeps the placement
    }
    IniFile again(ini.fileName());
    again.load();
    EXPECT_EQ(again.readString(QStringLiteral("Modem"), QStringLiteral("Bounds")), QStringLiteral("60;70;480;300;0;"));
    // A last field of 2 gives a maximized window, where 0 kept the normal state.
    ini.writeString(QStringLiteral("Modem"), QStringLiteral("Bounds"), QStringLiteral("1;2;3;4;2;"));
    TAnwahl max(nullptr, cancel, &ini);
    EXPECT_TRUE(max.windowState() & Qt::WindowMaximized);
}

// A line brought up outside the program is the project's line: the connect
// dials nothing, and the user's hang-up asks and then ends it.
TEST(Dialup, ALineUpOutsideIsReusedAndTheUserHangsItUp)
{
    FakePppd fake;
    fake.addPeer(QStringLiteral("provider"), QStringLiteral("connect"));
    const qint64 pid = fake.startOutside(QStringLiteral("provider"));
    ASSERT_GT(pid, 0);
    // The outside pppd is killed when the test ends, however it ends.
    const auto stop = qScopeGuard([pid] { ::kill(pid_t(pid), SIGKILL); });
    QDeadlineTimer until(5000);
    // Waits up to 5 s for the outside line to come up.
    while (!fake.lineUp() && !until.hasExpired())
        QThread::msleep(20);

    Engine e(dialupProject(0, true));
    DialupCommands dialup(e.project, e.protocol, &e.services, fake.setup());
    TestUi ui;
    dialup.Ui = &ui;
    // The dial-up object and the entry are already found at construction, from the line that is
    // up.
    ASSERT_NE(dialup.Ras(), nullptr);
    EXPECT_EQ(dialup.DialupEntry, QStringLiteral("provider"));
    dialup.ActionModemConnectExecute();
    EXPECT_TRUE(dialup.DialupReady);
    EXPECT_TRUE(ui.window.isNull()); // no dial window: nothing was dialled
    // The recorded command line lacks "nodetach", so it is still the one from the outside start.
    EXPECT_FALSE(fake.read(QStringLiteral("cmdline")).contains("nodetach"));
    EXPECT_FALSE(dialup.ActionModemOffEnabled()); // the program did not dial it

    const QString question = QStringLiteral("Verbindung provider\nSoll die Modem-Verbindung getrennt werden ?");
    {
        // Answering No leaves the line up and the entry set.
        ScriptedAnswers no({mres::No});
        dialup.ActionModemOffButtonExecute();
        ASSERT_EQ(no.asked().size(), 1u);
        EXPECT_EQ(no.asked()[0].message, question);
        EXPECT_EQ(no.asked()[0].kind, mkConfirmation);
    }
    EXPECT_EQ(dialup.DialupEntry, QStringLiteral("provider"));
    EXPECT_TRUE(fake.read(QStringLiteral("hungup")).isEmpty());

    // A view mode other than 0 checks that hanging up returns the view to the file list.
    e.services.viewMode = 1;
    ScriptedAnswers yes({mres::Yes});
    dialup.ActionModemOffButtonExecute();
    ASSERT_EQ(yes.asked().size(), 1u);
    QDeadlineTimer gone(5000);
    // The hang-up may arrive later, so the hungup file is polled for up to 5 s.
    while (fake.read(QStringLiteral("hungup")).isEmpty() && !gone.hasExpired())
        QThread::msleep(20);
    EXPECT_EQ(fake.read(QStringLiteral("hungup")).trimmed(), QByteArray("hungup"));
    EXPECT_TRUE(dialup.DialupEntry.isEmpty());
    EXPECT_TRUE(e.HasLine(QStringLiteral("DFÜ-Status : Verbindung beendet durch Anwender"))) << e.Text().toStdString();
    EXPECT_EQ(e.services.viewMode, 0); // back to the file list
    // A fresh look for lines that are up finds none once the outside line is gone.
    dialup.RefreshDialupEntry();
    EXPECT_TRUE(dialup.DialupEntry.isEmpty());
}

// The project manager's connection test dials the entry chosen there with
// the user and password given there, whatever the open project says; the
// line stays up and the open project keeps no dial-up object it does not use.
TEST(Dialup, TheConnectionTestDialsTheChosenEntry)
{
    FakePppd fake;
    fake.addPeer(QStringLiteral("provider"), QStringLiteral("never"));
    fake.addPeer(QStringLiteral("zweiter"), QStringLiteral("connect"));
    // The open project does not dial, so it has no dial-up object before or after the test.
    Engine e({{QStringLiteral("usedun"), QStringLiteral("false")}});
    DialupCommands dialup(e.project, e.protocol, &e.services, fake.setup());
    EXPECT_EQ(dialup.Ras(), nullptr);
    TestUi ui;
    dialup.Ui = &ui;
    // The leading space of the user name does not reach the command line, which holds "user
    // testkunde ".
    dialup.TestDial(QStringLiteral("zweiter"), QStringLiteral(" testkunde "), QStringLiteral("Test-Passwort-5"), 0);
    EXPECT_TRUE(dialup.DialupReady) << e.Text().toStdString();
    EXPECT_EQ(fake.read(QStringLiteral("password")), QByteArray("Test-Passwort-5"));
    const QByteArray cmdline = fake.read(QStringLiteral("cmdline"));
    EXPECT_TRUE(cmdline.contains("peers/zweiter")) << cmdline.constData();
    EXPECT_TRUE(cmdline.contains("user testkunde ")) << cmdline.constData();
    EXPECT_TRUE(e.HasLine(QStringLiteral("DFÜ : Verbunden")));
    EXPECT_EQ(dialup.Ras(), nullptr); // the open project dials not
    EXPECT_FALSE(dialup.ActionModemOffEnabled());
    // FakePppd records the pppd process id; signal 0 only checks that the process still exists,
    // and SIGTERM then ends the line the test left up.
    const qint64 pid = fake.read(QStringLiteral("pid")).trimmed().toLongLong();
    ASSERT_GT(pid, 0);
    EXPECT_EQ(::kill(pid_t(pid), 0), 0); // the line stays up
    ::kill(pid_t(pid), SIGTERM);
}

// One object serves the dialling projects one after the other: the line it
// holds and its pending automatic hang-up stay; a project that does not
// dial drops the object, and the pending hang-up is made first.
TEST(Dialup, TheObjectFollowsTheOpenProject)
{
    FakePppd fake;
    fake.addPeer(QStringLiteral("provider"), QStringLiteral("connect"));
    fake.addPeer(QStringLiteral("zweiter"), QStringLiteral("never"));
    Engine e(dialupProject(0, true));
    DialupCommands dialup(e.project, e.protocol, &e.services, fake.setup());
    // Each read of the project file runs LoadProject through OnOpened.
    e.project.OnOpened = [&] { dialup.LoadProject(); };
    // reopen writes the settings plus the local root as the project's text, CP1252-encoded, and
    // reads the project again.
    const auto reopen = [&](const QMap<QString, QString>& settings) {
        SettingsList list;
        for (auto it = settings.cbegin(); it != settings.cend(); ++it)
            WriteSettingStr(list, it.key(), it.value());
        WriteSettingStr(list, QStringLiteral("root"), e.local.path());
        cp1252::encode(SettingsToText(list), e.text);
        e.project.ReadProjektFile(QStringLiteral("Testprojekt"));
    };
    dialup.ActionModemConnectExecute();
    ASSERT_TRUE(dialup.DialupReady) << e.Text().toStdString();
    ASSERT_TRUE(dialup.ActionModemOffEnabled());
    TRAS* object = dialup.Ras();

    QMap<QString, QString> second = dialupProject(0, false);
    // The entry name is given in upper case; the object's EntryName below is "zweiter".
    second[QStringLiteral("dun")] = QStringLiteral("ZWEITER");
    reopen(second);
    ASSERT_EQ(dialup.Ras(), object);
    EXPECT_EQ(object->EntryName, QStringLiteral("zweiter"));
    // The object now names the second entry, but the line that is up is still "provider", and its
    // pending automatic hang-up stays.
    EXPECT_EQ(dialup.DialupEntry, QStringLiteral("provider")); // the line that is up
    EXPECT_TRUE(dialup.ActionModemOffEnabled());
    EXPECT_TRUE(fake.read(QStringLiteral("hungup")).isEmpty());

    // The non-dialling project leaves no object and no entry, and the hang-up of the first line is
    // recorded.
    reopen({{QStringLiteral("usedun"), QStringLiteral("false")}});
    EXPECT_EQ(dialup.Ras(), nullptr);
    EXPECT_TRUE(dialup.DialupEntry.isEmpty());
    EXPECT_FALSE(dialup.ActionModemOffEnabled());
    EXPECT_EQ(fake.read(QStringLiteral("hungup")).trimmed(), QByteArray("hungup"));
    EXPECT_TRUE(e.HasLine(QStringLiteral("DFÜ-Status : Verbindung beendet durch ftp-Fennoxer")));
}
