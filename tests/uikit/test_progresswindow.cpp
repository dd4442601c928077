#include "uikit/MessageBoxes.h"
#include "uikit/ProgressWindow.h"

#include "Waits.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTimer>
#include <QTreeView>

namespace {

constexpr int kBaseHeight = kProgressListHeight + kProgressBottomHeight;

// Installs the real window (optionally with a main window) and a beep
// recorder; closes the window and restores the previous backend afterwards.
class ProgressWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        previous_ = CurrentProgressBackend();
        InstallProgressWindow(nullptr);
        previousBeep_ = SetBeepSink([this](unsigned type) { beeps.push_back(type); });
    }
    void TearDown() override
    {
        CloseProgress();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SetProgressBackend(previous_);
        SetBeepSink(previousBeep_);
    }

    // The texts of row i as the task list shows them.
    static QStringList row(int i)
    {
        const QAbstractItemModel* shown = FormProgress()->taskList()->model();
        if (i >= shown->rowCount())
            return {};
        return {shown->index(i, 0).data().toString(), shown->index(i, 1).data().toString()};
    }
    static int rowCount() { return FormProgress()->taskList()->model()->rowCount(); }

    std::vector<unsigned> beeps;

private:
    ProgressBackend* previous_ = nullptr;
    BeepSink previousBeep_;
};

} // namespace

TEST_F(ProgressWindowTest, OpensInItsFirstState)
{
    EXPECT_FALSE(ProgressIsOpen());
    OpenProgress();
    ASSERT_TRUE(ProgressIsOpen());
    TFormProgress* form = FormProgress();
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->windowTitle(), QStringLiteral("ftp-fennoxer Fortschritts-Anzeige"));
    EXPECT_TRUE(form->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(form->button()->text(), QStringLiteral("Abbrechen"));
    EXPECT_TRUE(form->button()->isEnabled());
    EXPECT_TRUE(form->helpPanel()->isHidden());
    EXPECT_TRUE(form->barPanel()->isHidden());
    EXPECT_EQ(form->size(), QSize(524, kBaseHeight));
    QTreeView* list = form->taskList();
    EXPECT_EQ(list->model()->headerData(0, Qt::Horizontal), QStringLiteral("Aufgabe"));
    EXPECT_EQ(list->model()->headerData(1, Qt::Horizontal), QStringLiteral("Aktuelle Aktion"));
    EXPECT_EQ(list->columnWidth(0), 170);
    EXPECT_FALSE(list->header()->sectionsClickable());
    EXPECT_EQ(list->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(rowCount(), 0);
    EXPECT_FALSE(ProgressAbortRequested());

    SetProgressCaption(QStringLiteral("Verbinde"));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Verbinde"));
}

TEST_F(ProgressWindowTest, CancelButtonCloseBoxAndAltXRaiseTheAbortFlag)
{
    OpenProgress();
    TFormProgress* form = FormProgress();
    form->button()->click();
    EXPECT_TRUE(ProgressAbortRequested());
    EXPECT_EQ(beeps, std::vector<unsigned>{0u});

    // A fresh open clears the flag; the close box raises it but leaves the window open.
    OpenProgress();
    EXPECT_EQ(FormProgress(), form);
    EXPECT_FALSE(ProgressAbortRequested());
    EXPECT_FALSE(form->close());
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(ProgressIsOpen());
    EXPECT_TRUE(ProgressAbortRequested());

    OpenProgress();
    QApplication::setActiveWindow(form);
    QTest::keyClick(form->taskList(), Qt::Key_X, Qt::AltModifier);
    EXPECT_TRUE(ProgressAbortRequested());
    // Ctrl+X or X alone do nothing.
    OpenProgress();
    QTest::keyClick(form->taskList(), Qt::Key_X, Qt::ControlModifier);
    QTest::keyClick(form->taskList(), Qt::Key_X);
    EXPECT_FALSE(ProgressAbortRequested());

    // The button stays a cancel button after a failure, too.
    SetProgressButton(QStringLiteral("Beenden"));
    EXPECT_EQ(form->button()->text(), QStringLiteral("Beenden"));
    form->button()->click();
    EXPECT_TRUE(ProgressAbortRequested());
    EXPECT_TRUE(ProgressIsOpen());

    CloseProgress();
    EXPECT_FALSE(ProgressIsOpen());
    EXPECT_FALSE(ProgressAbortRequested());
    EXPECT_EQ(FormProgress(), nullptr);
    // Calls on no window do nothing.
    AddProgressRow(QStringLiteral("a"), QStringLiteral("b"));
    SetProgressButton(QStringLiteral("x"));
    CloseProgress();
}

// The task column is as wide as its widest text; where the action column
// would get too narrow the window widens, never beyond the screen; a fresh
// open gives back the first widths. A long path keeps its start and end.
TEST_F(ProgressWindowTest, TaskColumnFollowsItsTexts)
{
    OpenProgress();
    TFormProgress* form = FormProgress();
    const int room = form->screen()->availableGeometry().width();
    QTreeView* list = form->taskList();
    EXPECT_EQ(list->textElideMode(), Qt::ElideMiddle);
    const auto needed = [list](int row) {
        QStyleOptionViewItem option;
        option.initFrom(list);
        option.widget = list;
        return list->itemDelegate()->sizeHint(option, list->model()->index(row, 0)).width();
    };
    const struct {
        QString task;
        bool whole; // the cell shows the whole text
        bool wider; // the window is wider than at first
    } cases[] = {
        {QStringLiteral("Sende Datei"), true, false},
        {QStringLiteral("Warte auf Antwort vom Server"), true, false},
        {QStringLiteral("Fehler: ") + QString(60, QLatin1Char('x')), true, true},
        {QStringLiteral("Fehler: ") + QString(2000, QLatin1Char('y')), false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.task.left(40).toStdString());
        OpenProgress();
        AddProgressRow(c.task, QStringLiteral("RETR /www/ende.htm"));
        list = form->taskList();
        QApplication::processEvents(); // the list's new size
        const int shown = list->columnWidth(0);
        EXPECT_EQ(shown >= needed(0), c.whole) << shown << " of " << needed(0);
        EXPECT_GE(shown, 170);
        EXPECT_EQ(form->width() > 524, c.wider) << form->width();
        EXPECT_LE(form->frameGeometry().width(), room);
        EXPECT_GE(list->viewport()->width() - shown, 120) << "the action column keeps its room";
    }
    OpenProgress();
    EXPECT_EQ(form->width(), 524);
    EXPECT_EQ(form->taskList()->columnWidth(0), 170);
}

// The action column shows a command whole where the screen has room for
// it beside the whole task; a longer one keeps the window within the
// screen and is cut in the middle. A fresh open gives back the first width.
TEST_F(ProgressWindowTest, ActionColumnShowsTheCommandWhereTheScreenHasRoom)
{
    OpenProgress();
    TFormProgress* form = FormProgress();
    const int room = form->screen()->availableGeometry().width();
    const QString task = QStringLiteral("Warte auf Antwort vom Server");
    const struct {
        QString command;
        bool whole;
    } cases[] = {
        {QStringLiteral("RETR /www/") + QString(50, QLatin1Char('a')) + QStringLiteral("/ende.htm"), true},
        {QStringLiteral("RETR /www/") + QString(2000, QLatin1Char('b')) + QStringLiteral("/ende.htm"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command.left(40).toStdString());
        OpenProgress();
        AddProgressRow(task, c.command);
        QTreeView* list = form->taskList();
        QApplication::processEvents(); // the list's new size
        QStyleOptionViewItem option;
        option.initFrom(list);
        option.widget = list;
        const auto needed = [&](int column) {
            return list->itemDelegate()->sizeHint(option, list->model()->index(0, column)).width();
        };
        const int shown = list->visualRect(list->model()->index(0, 1)).width();
        EXPECT_EQ(shown >= needed(1), c.whole) << shown << " of " << needed(1);
        EXPECT_GE(list->columnWidth(0), needed(0)) << "the task shows whole";
        EXPECT_GT(form->width(), 524);
        EXPECT_LE(form->frameGeometry().width(), room);
    }
    OpenProgress();
    EXPECT_EQ(form->width(), 524);
}

TEST_F(ProgressWindowTest, RowsAndHelpText)
{
    OpenProgress();
    TFormProgress* form = FormProgress();
    SetProgressRowText(0, QStringLiteral("nichts")); // no row yet: nothing happens
    AddProgressRow(QStringLiteral("Verbinden"), QStringLiteral("ftp.example.org"));
    AddProgressRow(QStringLiteral("Anmelden"), QStringLiteral("USER web"));
    EXPECT_EQ(row(0), (QStringList{"Verbinden", "ftp.example.org"}));
    EXPECT_EQ(row(1), (QStringList{"Anmelden", "USER web"}));

    const struct {
        const char* text;
        const char* row;
        const char* help;
    } cases[] = {
        {"fertig", "fertig", ""},
        {"530 Login falsch\r\nBenutzer oder Passwort prüfen", "530 Login falsch",
         "530 Login falsch\nBenutzer oder Passwort prüfen"},
        {"\rnur eine Zeile", "\rnur eine Zeile", "530 Login falsch\nBenutzer oder Passwort prüfen"},
    };
    for (const auto& c : cases) {
        SetProgressRowText(0, QString::fromUtf8(c.text));
        EXPECT_EQ(row(1)[1], QString::fromUtf8(c.row)) << c.text;
        EXPECT_EQ(row(1)[0], QStringLiteral("Anmelden"));
        EXPECT_EQ(form->helpText()->toPlainText(), QString::fromUtf8(c.help)) << c.text;
        EXPECT_TRUE(form->helpPanel()->isHidden());
    }
    EXPECT_EQ(row(0)[1], QStringLiteral("ftp.example.org"));

    // The help panel comes with the button text of a failure.
    SetProgressButton(QStringLiteral("Schließen"));
    EXPECT_FALSE(form->helpPanel()->isHidden());
    EXPECT_EQ(form->height(), kBaseHeight + kProgressHelpHeight);
    SetProgressButton(QString());
    EXPECT_EQ(form->button()->text(), QStringLiteral("Abbrechen"));

    // Opening again starts over.
    OpenProgress();
    EXPECT_EQ(rowCount(), 0);
    EXPECT_TRUE(form->helpPanel()->isHidden());
    EXPECT_TRUE(form->helpText()->toPlainText().isEmpty());
    EXPECT_EQ(form->height(), kBaseHeight);
}

TEST_F(ProgressWindowTest, CountdownRow)
{
    OpenProgress();
    TFormProgress* form = FormProgress();
    StartProgressCountdown(60);
    AddProgressRow(QStringLiteral("Verbinden"), QStringLiteral("ftp.example.org"));
    EXPECT_EQ(row(0), (QStringList{"Restzeit : 60", "Zeitüberschreitung"}));
    QProgressBar* bar = form->firstRowBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->maximum(), 60);
    EXPECT_EQ(bar->value(), 60);
    ASSERT_NE(form->countdownTimer(), nullptr);
    EXPECT_TRUE(form->countdownTimer()->isActive());
    EXPECT_EQ(form->countdownTimer()->interval(), 1000);

    // The real timer ticks once a second.
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(WaitUntil([&] { return bar->value() != 60; }));
    EXPECT_GE(clock.elapsed(), 900);
    EXPECT_EQ(row(0)[0], QStringLiteral("Restzeit : 59 Sekunden"));
    EXPECT_EQ(bar->value(), 59);

    // A failure's button text stops the countdown where it stands.
    SetProgressButton(QStringLiteral("Beenden"));
    EXPECT_EQ(form->countdownTimer(), nullptr);
    QTest::qWait(1150);
    EXPECT_EQ(row(0)[0], QStringLiteral("Restzeit : 59 Sekunden"));

    // Down to zero, then the time-out.
    OpenProgress();
    EXPECT_EQ(form->countdownTimer(), nullptr);
    StartProgressCountdown(2);
    form->countdownTimer()->stop(); // ticks by hand from here
    const char* expected[] = {"Restzeit : 1 Sekunden", "Restzeit : 0 Sekunden", "Zeitüberschreitung"};
    for (const char* text : expected) {
        form->countdownTimer()->start();
        form->CountdownTimerTimer();
        EXPECT_EQ(row(0)[0], QString::fromUtf8(text));
    }
    EXPECT_FALSE(form->countdownTimer()->isActive());
    EXPECT_EQ(form->firstRowBar()->value(), 0);

    // A first row without a bar makes the tick do nothing.
    OpenProgress();
    AddProgressRow(QStringLiteral("Datei"), QStringLiteral("a.htm"));
    StartProgressCountdown(5);
    form->CountdownTimerTimer();
    EXPECT_EQ(row(0), (QStringList{"Datei", "a.htm"}));
    EXPECT_EQ(row(1)[0], QStringLiteral("Restzeit : 5"));
}

TEST_F(ProgressWindowTest, BarPanelFollowsTheProcedures)
{
    OpenProgress();
    TFormProgress* form = FormProgress();
    SetProgressPosition(30);
    EXPECT_TRUE(form->barPanel()->isHidden());

    ShowProgressBar();
    EXPECT_FALSE(form->barPanel()->isHidden());
    EXPECT_EQ(form->height(), kBaseHeight + kProgressBarPanelHeight);
    EXPECT_EQ(form->bar()->value(), 0);
    EXPECT_EQ(form->bar()->maximum(), 100);
    EXPECT_EQ(form->bar()->palette().color(QPalette::Highlight), QColor(130, 175, 190));

    SetProgressTasks(QStringLiteral("3 / 12"));
    SetProgressRemaining(QStringLiteral("00:01:05"));
    SetProgressThroughput(QStringLiteral("1,25 MB"));
    SetProgressPosition(40);
    SetProgressBarFormat(QStringLiteral("Bandlimit: 50 KB"));
    EXPECT_EQ(form->tasksValue()->text(), QStringLiteral("3 / 12"));
    EXPECT_EQ(form->remainingValue()->text(), QStringLiteral("00:01:05"));
    EXPECT_EQ(form->throughputValue()->text(), QStringLiteral("1,25 MB"));
    EXPECT_EQ(form->bar()->value(), 40);
    EXPECT_EQ(form->bar()->format(), QStringLiteral("Bandlimit: 50 KB"));
    EXPECT_TRUE(form->bar()->isTextVisible());
    EXPECT_EQ(form->tasksValue()->toolTip(), QStringLiteral("Anzahl der Aufgaben"));
    EXPECT_EQ(form->remainingValue()->toolTip(), QStringLiteral("Erwartete Restzeit für den Transfer"));
    EXPECT_EQ(form->throughputValue()->toolTip(), QStringLiteral("Datendurchsatz / Sekunde"));

    // Showing the bar again starts it over but keeps the throughput.
    ShowProgressBar();
    EXPECT_EQ(form->bar()->value(), 0);
    EXPECT_TRUE(form->tasksValue()->text().isEmpty());
    EXPECT_TRUE(form->remainingValue()->text().isEmpty());
    EXPECT_EQ(form->throughputValue()->text(), QStringLiteral("1,25 MB"));
    EXPECT_EQ(form->height(), kBaseHeight + kProgressBarPanelHeight);

    SetProgressBarFormat(QString());
    EXPECT_FALSE(form->bar()->isTextVisible());

    OpenProgress();
    EXPECT_TRUE(form->barPanel()->isHidden());
    EXPECT_TRUE(form->throughputValue()->text().isEmpty());
    EXPECT_TRUE(form->bar()->format().isEmpty());
}

TEST_F(ProgressWindowTest, HiddenWhileTheProgramIsMinimized)
{
    QWidget main;
    main.setWindowTitle(QStringLiteral("ftp - fennoxer"));
    main.show();
    main.showMinimized();
    InstallProgressWindow(&main);
    OpenProgress();
    ASSERT_TRUE(ProgressIsOpen());
    EXPECT_FALSE(FormProgress()->isVisible());
    AddProgressRow(QStringLiteral("Verbinden"), QStringLiteral("ftp.example.org"));
    EXPECT_EQ(rowCount(), 1);

    main.showNormal();
    RaiseProgress();
    EXPECT_TRUE(FormProgress()->isVisible());
    EXPECT_EQ(beeps, std::vector<unsigned>{0u});
    CloseProgress();

    // An active main window shows it at once.
    QCoreApplication::processEvents();
    main.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
    OpenProgress();
    EXPECT_TRUE(FormProgress()->isVisible());
    CloseProgress();

    // A main window that is not the active one (a question box has just
    // closed, the focus has not come back yet) shows it too, without the
    // window taking the focus.
    QWidget box;
    box.setWindowTitle(QStringLiteral("Frage"));
    box.show();
    box.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&box));
    ASSERT_FALSE(main.isActiveWindow());
    OpenProgress();
    EXPECT_TRUE(FormProgress()->isVisible());
    EXPECT_TRUE(FormProgress()->testAttribute(Qt::WA_ShowWithoutActivating));
    CloseProgress();

    // A hidden program (in the tray) keeps it hidden.
    box.hide();
    main.hide();
    OpenProgress();
    EXPECT_FALSE(FormProgress()->isVisible());
    CloseProgress();
    InstallProgressWindow(nullptr);
}

TEST_F(ProgressWindowTest, MinimizingItMinimizesTheProgram)
{
    QWidget main;
    main.show();
    OpenProgress();
    FormProgress()->showMinimized();
    EXPECT_TRUE(main.isMinimized());
}
