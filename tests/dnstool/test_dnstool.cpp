// The DNS and ping tool opened from the main window's menu: look-ups, ping
// and trace route against loopback, an unknown name, silent hops, and a
// trace across three network namespaces that the test makes itself.
#include "NetworkNamespaces.h"
#include "Waits.h"
#include "TempDir.h"

#include "dialogs/FennoxerDnsTest.h"
#include "dialogs/ModalAnswers.h"
#include "mainwindow/MainWindow.h"
#include "platform/IcmpEcho.h"
#include "platform/Registry.h"
#include "projects/Folders.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <functional>

namespace {

// Key under which the tool keeps its address history; each entry is a value named by its place in
// the list, and "1" holds the most recent, as the tests read it back.
const QString kHistoryKey = QStringLiteral("Software\\Nuvik\\fennoxer\\MRUdns");

// Each test gets its own program and config folders, so history and settings written by one test
// never reach the next; `window` owns the main window so that TearDown can destroy it.
class DnsTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both variables point at the per-test config folder, so whatever is stored under them
        // lands there and disappears with the folder.
        qputenv("XDG_CONFIG_HOME", cfg.path().toLocal8Bit());
        qputenv("HOME", cfg.path().toLocal8Bit());
        SetProgramFolder(prog.path() + QLatin1Char('/'));
    }
    void TearDown() override
    {
        // The window is destroyed before the program folder is cleared. A test that has already
        // reset the window passes through harmlessly, because reset on an empty pointer does
        // nothing.
        window.reset();
        SetProgramFolder(QString());
    }
    // Opens the tool from the main window's menu and hands it to `drive`.
    void openTool(const std::function<void(TDNSTest&)>& drive)
    {
        // A fresh main window is made for each call. If FormCreate fails, the ASSERT returns from
        // openTool before any action is looked up or triggered.
        window = std::make_unique<TForm1>();
        ASSERT_TRUE(window->FormCreate());
        QAction* item = window->findChild<QAction*>(QStringLiteral("DNS1"));
        ASSERT_TRUE(item);
        EXPECT_EQ(item->text(), QStringLiteral("Ist mein Server erreichbar?"));
        // The handler is queued before trigger(). The tool is modal, so `drive` runs inside
        // trigger() while the dialog is shown, and openTool goes on only after it closes.
        ScriptedDialogs dialogs;
        dialogs.push([&](QDialog& d) { drive(static_cast<TDNSTest&>(d)); });
        item->trigger();
        // Exactly one dialog, with this title, must have been shown; a missing or second dialog
        // fails here.
        ASSERT_EQ(dialogs.asked(), QStringList{QStringLiteral("   Tool [ dns, ping, traceroute ]")});
    }
    // Chooses the operation, types the address and presses Enter, as the
    // keyboard sends it: to the combo box that has the focus. Enter keeps
    // the address in the history and runs the operation, as "Ausführen"
    // does; this waits until its results are in.
    static QStringList enter(TDNSTest& tool, const QString& address, int operation, int wantLines = 1)
    {
        // Operation indices as these tests use them: 0 is the look-up, 1 is ping, 2 is trace
        // route. The operation is set before the text is typed.
        tool.ComboBox1->setCurrentIndex(operation);
        tool.acMRUComboBox1->setEditText(address);
        bool ran = false;
        // The connection records that Enter went through the same Button5 path as "Ausführen". It
        // is removed again after the wait, because the lambda refers to the local `ran`, which is
        // gone once enter() returns.
        const auto started = QObject::connect(tool.Button5, &QPushButton::clicked, [&] { ran = true; });
        QTest::keyClick(tool.acMRUComboBox1, Qt::Key_Return);
        EXPECT_TRUE(WaitUntil([&] { return ran; })) << "Enter ran nothing";
        QObject::disconnect(started);
        return results(tool, wantLines);
    }
    // Runs the chosen operation ("Ausführen") and waits until its results
    // are in (a look-up or a ping returns at once).
    static QStringList run(TDNSTest& tool, int operation, int wantLines = 1)
    {
        tool.ComboBox1->setCurrentIndex(operation);
        tool.Button5->click();
        return results(tool, wantLines);
    }
    // Waits up to 6 s until the tool is idle and has at least wantLines lines. It then checks that
    // the buttons are back in their ready state (Button5 on, Button6 off) and that Memo1 shows
    // exactly MemoLines. On a timeout these checks still run and report the stuck state.
    static QStringList results(TDNSTest& tool, int wantLines)
    {
        (void)QTest::qWaitFor([&] { return !tool.DnsBusy() && tool.MemoLines().size() >= wantLines; }, 6000);
        // wantLines is only a lower bound, so this short extra wait lets any trailing lines arrive
        // before they are compared.
        QTest::qWait(50); // nothing more comes
        EXPECT_TRUE(tool.Button5->isEnabled());
        EXPECT_FALSE(tool.Button6->isEnabled());
        EXPECT_EQ(tool.Memo1->toPlainText(), tool.MemoLines().join(QLatin1Char('\n')));
        return tool.MemoLines();
    }
    // Only NotPermitted counts as "may not ping". Any other error code, such as a timeout, still
    // lets the ping and trace steps run.
    static bool mayPing()
    {
        icmp::EchoRequest r;
        r.target = QStringLiteral("127.0.0.1");
        return icmp::echo(r).errorCode != icmp::NotPermitted;
    }
    TestDir prog, cfg;
    std::unique_ptr<TForm1> window;
};

TEST_F(DnsTool, LookUpsPingAndTraceOnLoopback)
{
    // The probe runs before the window opens. When it says no, the test stops after the look-ups
    // and the history is expected to hold only "localhost".
    const bool ping = mayPing();
    openTool([&](TDNSTest& tool) {
        EXPECT_EQ(tool.ComboBox1->currentText(), QStringLiteral("Traceroute"));
        EXPECT_FALSE(tool.Button6->isEnabled());

        // Enter in the address field runs the chosen operation.
        EXPECT_EQ(enter(tool, QStringLiteral("localhost"), 0), QStringList{QStringLiteral("127.0.0.1")});
        EXPECT_EQ(tool.IPEdit->text(), QStringLiteral("127.0.0.1"));
        EXPECT_EQ(tool.acMRUComboBox1->findText(QStringLiteral("localhost")), 0);

        // The reverse look-up takes the address that the forward look-up left in IPEdit and writes
        // the name back into the memo.
        tool.Button2->click(); // "Adresse abfragen": the reverse look-up
        QTest::qWaitFor([&] { return !tool.DnsBusy(); }, 6000);
        EXPECT_EQ(tool.MemoLines(), QStringList{QStringLiteral("localhost")});
        EXPECT_EQ(tool.IPEdit->text(), QStringLiteral("127.0.0.1"));

        if (!ping)
            return;

        // An address typed without Enter is pinged as it stands and kept.
        tool.acMRUComboBox1->setEditText(QStringLiteral("127.0.0.1"));
        // This uses run(), not enter(): the typed edit text is used without Enter and is still put
        // first in the history.
        const QStringList pinged = run(tool, 1);
        EXPECT_EQ(tool.acMRUComboBox1->findText(QStringLiteral("127.0.0.1")), 0);
        ASSERT_EQ(pinged.size(), 1);
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^127\\.0\\.0\\.1, empfange 56 Bytes von 127\\.0\\.0\\.1 in \\d+ms$"))
                        .match(pinged[0])
                        .hasMatch())
            << pinged[0].toStdString();

        // Four lines are expected on loopback: the header, the ping summary, one hop and the
        // closing line.
        const QStringList traced = run(tool, 2, 4);
        ASSERT_EQ(traced.size(), 4) << traced.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(traced[0], QStringLiteral("Trace Route : 127.0.0.1"));
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^Ping 56 Bytes \\d+ msecs$")).match(traced[1]).hasMatch());
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^ 1  [ \\d]{4}  127\\.0\\.0\\.1         localhost$"))
                        .match(traced[2])
                        .hasMatch())
            << traced[2].toStdString();
        EXPECT_EQ(traced[3], QStringLiteral("Trace Route komplett"));
        tool.Button4->click();
        EXPECT_FALSE(tool.isVisible());
    });
    // Once the tool has closed, any ping thread still listed must carry id 0.
    EXPECT_TRUE(RunningPingThreads().isEmpty() || std::all_of(RunningPingThreads().cbegin(),
                                                              RunningPingThreads().cend(),
                                                              [](quint64 id) { return id == 0; }));
    // The history is kept in the registry, most recent first.
    Registry& reg = Registry::currentUser();
    EXPECT_EQ(reg.readString(kHistoryKey, QStringLiteral("1")),
              ping ? QStringLiteral("127.0.0.1") : QStringLiteral("localhost"));
    EXPECT_EQ(reg.readString(kHistoryKey, QStringLiteral("2")), ping ? QStringLiteral("localhost") : QString());
}

TEST_F(DnsTool, HistoryKeepsTheLastTenNamesSorted)
{
    Registry& reg = Registry::currentUser();
    for (int i = 1; i <= 10; ++i)
        reg.writeString(kHistoryKey, QString::number(i), QStringLiteral("host%1.test").arg(i, 2, 10, QLatin1Char('0')));
    openTool([&](TDNSTest& tool) {
        ASSERT_EQ(tool.acMRUComboBox1->count(), 10);
        // The list is shown sorted, so host01 comes first.
        EXPECT_EQ(tool.acMRUComboBox1->itemText(0), QStringLiteral("host01.test"));
        // Enter looks each name up too (".test" names are unknown).
        enter(tool, QStringLiteral("neu.test"), 0);
        // The count stays at 10 after adding, so one name is dropped. The registry checks below
        // show it is host10, the entry stored at "10".
        EXPECT_EQ(tool.acMRUComboBox1->count(), 10);
        // Sorted, "neu.test" comes after every "host…" name, so it lands last at index 9.
        EXPECT_EQ(tool.acMRUComboBox1->itemText(9), QStringLiteral("neu.test"));
        EXPECT_EQ(tool.acMRUComboBox1->currentText(), QStringLiteral("neu.test"));
        // The match is case-insensitive: the stored spelling "host05.test" is selected and nothing
        // new is added. "1" still reads neu.test afterwards.
        enter(tool, QStringLiteral("HOST05.test"), 0); // known already: chosen, not added
        EXPECT_EQ(tool.acMRUComboBox1->currentText(), QStringLiteral("host05.test"));
        EXPECT_EQ(tool.acMRUComboBox1->lineEdit()->maxLength(), 120);
    });
    EXPECT_EQ(reg.readString(kHistoryKey, QStringLiteral("1")), QStringLiteral("neu.test"));
    // neu.test takes "1" and host01–host09 shift to "2"–"10"; no "11" is written.
    EXPECT_EQ(reg.readString(kHistoryKey, QStringLiteral("10")), QStringLiteral("host09.test"));
    EXPECT_FALSE(reg.valueExists(kHistoryKey, QStringLiteral("11")));
}

TEST_F(DnsTool, UnknownNameGivesItsTexts)
{
    netns::Scope scope;
    // The test skips unless it can enter a fresh namespace and point name resolution at a resolver
    // on loopback, configured through a file in cfg.
    if (!scope.enterNew() || !scope.useLoopbackResolver(cfg.file(QStringLiteral("resolv.conf"))))
        GTEST_SKIP() << scope.reason().toStdString();
    netns::NoSuchNameResolver resolver;
    ASSERT_TRUE(resolver.listen());
    openTool([&](TDNSTest& tool) {
        // Typed, not chosen: each command takes the field's text.
        tool.acMRUComboBox1->setEditText(QStringLiteral("gibtesnicht.invalid"));
        // The look-up writes a waiting line before its error line; wantLines of 1 is enough
        // because results() waits briefly for trailing lines.
        EXPECT_EQ(run(tool, 0), (QStringList{QStringLiteral("Warte auf DNS..."),
                                             QStringLiteral("! Bestätigungsantwort: Server nicht gefunden "
                                                            "(gibtesnicht.invalid)")}));
        // A query count above zero proves the look-up really reached the local resolver.
        EXPECT_GT(resolver.queries, 0);
        const QString unknown =
            QStringLiteral("Ping für (gibtesnicht.invalid) nicht möglich, Fehler : Die Adresse wurde nicht gefunden");
        EXPECT_EQ(run(tool, 1), QStringList{unknown});
        // Trace route prints its header and then the same text ping gives, with no hop lines.
        EXPECT_EQ(run(tool, 2, 2), (QStringList{QStringLiteral("Trace Route : gibtesnicht.invalid"), unknown}));
        // A name that failed to resolve is still stored first in the history.
        EXPECT_EQ(tool.acMRUComboBox1->findText(QStringLiteral("gibtesnicht.invalid")), 0);
        // An empty IP field is refused with its message.
        ScriptedAnswers answers;
        tool.IPEdit->clear();
        tool.Button2->click();
        ASSERT_EQ(answers.asked().size(), 1u);
        EXPECT_EQ(answers.asked()[0].message, QStringLiteral("Fehlerhafte IP angegeben"));
    });
}

TEST_F(DnsTool, EightSilentHopsStopTheTrace)
{
    netns::Scope scope;
    if (!scope.enterSilent())
        GTEST_SKIP() << scope.reason().toStdString();
    openTool([&](TDNSTest& tool) {
        // The 3 is only a minimum, since results() also waits for the tool to be idle. The full
        // output is the header, the ping error, eight hop lines (indices 2–9), the stop message
        // and "Trace Route komplett": 12 lines.
        const QStringList lines = enter(tool, QStringLiteral("127.0.0.1"), 2, 3);
        const QString all = lines.join(QLatin1Char('\n'));
        ASSERT_GE(lines.size(), 12) << all.toStdString();
        EXPECT_EQ(lines[0], QStringLiteral("Trace Route : 127.0.0.1"));
        EXPECT_EQ(lines[1], QStringLiteral("Ping für (127.0.0.1) nicht möglich, Fehler : Request timed out"));
        for (int hop = 1; hop <= 8; ++hop)
            EXPECT_EQ(lines[1 + hop], QStringLiteral("%1     0                    Request Zeitüberschreitung")
                                          .arg(hop, 2))
                << all.toStdString();
        EXPECT_TRUE(lines.contains(QStringLiteral("Angehalten wegen zu vieler Fehler"))) << all.toStdString();
        EXPECT_EQ(lines.last(), QStringLiteral("Trace Route komplett"));
        // The trace ends because of too many errors, not because the user cancelled it.
        EXPECT_FALSE(lines.contains(QStringLiteral("Abbruch durch Anwender")));
    });
}

TEST_F(DnsTool, TheProgramsEndStopsThreadsStillWaiting)
{
    netns::Scope scope;
    if (!scope.enterSilent())
        GTEST_SKIP() << scope.reason().toStdString();
    openTool([&](TDNSTest& tool) {
        tool.acMRUComboBox1->setEditText(QStringLiteral("127.0.0.1"));
        tool.ComboBox1->setCurrentIndex(1);
        tool.Button5->click(); // the ping's thread waits for its time-out
        tool.Button4->click();
    });
    // After the tool has closed, its ping thread is still alive and waiting for its echo.
    EXPECT_EQ(LivePingThreadCount(), 1);
    QElapsedTimer clock;
    clock.start();
    window.reset(); // the main window's teardown
    // Destroying the main window must stop that waiting thread within 2 s, without waiting for its
    // time-out.
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_EQ(LivePingThreadCount(), 0);
}

// ns0 (this test) -> ns1 -> ns2 -> ns3: two routers, then the target.
TEST_F(DnsTool, TraceAcrossThreeNamespacesShowsEachHop)
{
    // The process id in the names keeps concurrent runs from using the same namespace names; the
    // suffixes a–d name the four namespaces.
    const QString p = QStringLiteral("fx30%1").arg(::getpid());
    const QString n0 = p + QStringLiteral("a"), n1 = p + QStringLiteral("b"), n2 = p + QStringLiteral("c"),
                  n3 = p + QStringLiteral("d");
    netns::Named spaces({n0, n1, n2, n3});
    // These build argument lists: one addresses namespace ns with "-n ns", the other runs a
    // command inside ns with "netns exec ns".
    const auto ip = [](const QString& ns, const QString& command) {
        return QStringList{QStringLiteral("-n"), ns} + command.split(QLatin1Char(' '));
    };
    const auto exec = [](const QString& ns, const QString& command) {
        return QStringList{QStringLiteral("netns"), QStringLiteral("exec"), ns} + command.split(QLatin1Char(' '));
    };
    const QString failed = spaces.create({
        ip(n0, QStringLiteral("link add v01 type veth peer name v10 netns ") + n1),
        ip(n1, QStringLiteral("link add v12 type veth peer name v21 netns ") + n2),
        ip(n2, QStringLiteral("link add v23 type veth peer name v32 netns ") + n3),
        ip(n0, QStringLiteral("addr add 10.231.1.1/24 dev v01")),
        ip(n1, QStringLiteral("addr add 10.231.1.2/24 dev v10")),
        ip(n1, QStringLiteral("addr add 10.231.2.1/24 dev v12")),
        ip(n2, QStringLiteral("addr add 10.231.2.2/24 dev v21")),
        ip(n2, QStringLiteral("addr add 10.231.3.1/24 dev v23")),
        ip(n3, QStringLiteral("addr add 10.231.3.2/24 dev v32")),
        ip(n0, QStringLiteral("link set lo up")), ip(n0, QStringLiteral("link set v01 up")),
        ip(n1, QStringLiteral("link set v10 up")), ip(n1, QStringLiteral("link set v12 up")),
        ip(n2, QStringLiteral("link set v21 up")), ip(n2, QStringLiteral("link set v23 up")),
        ip(n3, QStringLiteral("link set v32 up")),
        ip(n0, QStringLiteral("route add 10.231.0.0/16 via 10.231.1.2")),
        ip(n1, QStringLiteral("route add 10.231.3.0/24 via 10.231.2.2")),
        ip(n2, QStringLiteral("route add 10.231.1.0/24 via 10.231.2.1")),
        ip(n3, QStringLiteral("route add 10.231.0.0/16 via 10.231.3.1")),
        exec(n1, QStringLiteral("sysctl -q -w net.ipv4.ip_forward=1")),
        exec(n2, QStringLiteral("sysctl -q -w net.ipv4.ip_forward=1")),
    });
    if (!failed.isEmpty())
        GTEST_SKIP() << "the machine refuses the namespaces: " << failed.toStdString();
    netns::Scope scope;
    if (!scope.enterNamed(n0))
        GTEST_SKIP() << scope.reason().toStdString();
    openTool([&](TDNSTest& tool) {
        // Six lines are expected: the header, the ping line, three hops and the closing line.
        const QStringList lines = enter(tool, QStringLiteral("10.231.3.2"), 2, 6);
        const QString all = lines.join(QLatin1Char('\n'));
        ASSERT_EQ(lines.size(), 6) << all.toStdString();
        EXPECT_EQ(lines[0], QStringLiteral("Trace Route : 10.231.3.2"));
        EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Ping 56 Bytes "))) << all.toStdString();
        // Each router answers from the interface that faces the sender (b's v10, c's v21), and the
        // last hop is the target itself.
        const char* hops[] = {"10.231.1.2", "10.231.2.2", "10.231.3.2"};
        for (int hop = 1; hop <= 3; ++hop) {
            const QString address = QString::fromLatin1(hops[hop - 1]);
            // For each hop the expected line is the hop number, a four-character time column, the
            // address padded to 16 characters, two spaces and the address again.
            EXPECT_TRUE(QRegularExpression(QStringLiteral("^ %1  [ \\d]{4}  %2  %3$")
                                               .arg(hop)
                                               .arg(QRegularExpression::escape(address.leftJustified(16)),
                                                    QRegularExpression::escape(address)))
                            .match(lines[1 + hop])
                            .hasMatch())
                << all.toStdString();
        }
        EXPECT_EQ(lines[5], QStringLiteral("Trace Route komplett"));
    });
}

} // namespace
