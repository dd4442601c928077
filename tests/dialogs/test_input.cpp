/*
 * Tests the input boxes (free text, search pattern, mark date, list choice, project choice and
 * password) by driving real dialogs through ScriptedDialogs: each pushed handler answers the next
 * box that opens, and asked() records the box titles in opening order. Some helpers remember the
 * last answer between calls, so every test clears those remembered answers before and after it
 * runs. The helpers below assume each scripted box is a TEditDialog. The last test leaves out the
 * scripted source and answers the box from a timer inside its own modal loop.
 */
#include "dialogs/InputDialogs.h"
#include "dialogs/ModalAnswers.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

namespace {

// Clearing in both SetUp and TearDown keeps the remembered kind, pattern and date from passing
// between tests in either direction.
class InputDialogs : public ::testing::Test {
protected:
    void SetUp() override { ClearRememberedAnswers(); }
    void TearDown() override { ClearRememberedAnswers(); }
};

TEditDialog& box(QDialog& d)
{
    // An unchecked static_cast, valid only because every box these tests receive is a TEditDialog.
    return static_cast<TEditDialog&>(d);
}

QLineEdit* line(QDialog& d)
{
    // Yields nullptr when the edit control is a QDateEdit or a QListWidget, so use it only on text
    // boxes.
    return qobject_cast<QLineEdit*>(box(d).EditControl());
}

void typeInto(QDialog& d, const QString& text)
{
    QLineEdit* edit = line(d);
    // Selecting first makes the typed text replace any preset value instead of being inserted into
    // it.
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

} // namespace

// The second box is closed with Escape, yet AskText still returns the typed "getippt", as the test
// name says.
TEST_F(InputDialogs, AskTextReturnsTheTextWhicheverWayTheBoxClosed)
{
    ScriptedDialogs dialogs;
    dialogs.push([](QDialog& d) {
        EXPECT_EQ(d.parentWidget(), nullptr);
        EXPECT_EQ(line(d)->text(), QStringLiteral("alt"));
        typeInto(d, QStringLiteral("neu"));
        QTest::mouseClick(box(d).OkButton(), Qt::LeftButton);
    });
    dialogs.push([](QDialog& d) {
        typeInto(d, QStringLiteral("getippt"));
        QTest::keyClick(&d, Qt::Key_Escape);
    });
    EXPECT_EQ(AskText(QStringLiteral("Titel"), QStringLiteral("Name:"), QStringLiteral("alt")), QStringLiteral("neu"));
    EXPECT_EQ(AskText(QStringLiteral("Titel"), QStringLiteral("Name:"), QStringLiteral("alt")),
              QStringLiteral("getippt"));
    // One title per box, in opening order, so two calls give two entries.
    EXPECT_EQ(dialogs.asked(), QStringList({QStringLiteral("Titel"), QStringLiteral("Titel")}));
}

// The caption label is found by its object name "EditCaption"; Top requires its bottom to be at or
// above the edit's top, Left requires its right edge to be at or left of the edit's left edge.
TEST_F(InputDialogs, CaptionStandsLeftOrAbove)
{
    for (int pos : {editcaption::Left, editcaption::Top}) {
        ScriptedDialogs dialogs({[pos](QDialog& d) {
            auto* caption = d.findChild<QLabel*>(QStringLiteral("EditCaption"));
            ASSERT_NE(caption, nullptr);
            EXPECT_EQ(caption->text(), QStringLiteral("Benutzername:"));
            QRect c = caption->geometry(), e = box(d).EditControl()->geometry();
            if (pos == editcaption::Top)
                EXPECT_LE(c.bottom(), e.top());
            else
                EXPECT_LE(c.right(), e.left());
            PressOk(d);
        }});
        if (pos == editcaption::Top)
            AskTextCaptionTop(QStringLiteral("Einwahl"), QStringLiteral("Benutzername:"), QString());
        else
            AskText(QStringLiteral("Einwahl"), QStringLiteral("Benutzername:"), QString(), pos);
        EXPECT_EQ(dialogs.asked().size(), 1);
    }
}

// The kinds are radio buttons 200 to 202, and the return value is the checked id minus 200 (201
// gives 1, 202 gives 2). Both a cancel and an OK with a blank pattern return -1 and leave the
// pattern empty.
TEST_F(InputDialogs, SearchPatternRemembersKindAndPattern)
{
    ScriptedDialogs dialogs;
    // 1: first call, nothing remembered; folder names, pattern with blanks.
    dialogs.push([](QDialog& d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Dateien in der Liste suchen und markieren"));
        EXPECT_TRUE(box(d).RadioButton(200)->isChecked());
        EXPECT_EQ(box(d).RadioButton(201)->text(), QStringLiteral("Ordnernamen"));
        EXPECT_EQ(box(d).RadioButton(202)->text(), QStringLiteral("Erweiterung wie .html"));
        EXPECT_EQ(line(d)->text(), QString());
        // Clicking 8 pixels in from the left edge, at half height, hits the button's indicator
        // rather than its text.
        QTest::mouseClick(box(d).RadioButton(201), Qt::LeftButton, {}, QPoint(8, box(d).RadioButton(201)->height() / 2));
        // The surrounding blanks are trimmed: the result and the next box both show "info*.php".
        typeInto(d, QStringLiteral("  info*.php  "));
        box(d).OkButton()->click();
    });
    // 2: opens with the last kind and pattern; cancelled.
    dialogs.push([](QDialog& d) {
        EXPECT_TRUE(box(d).RadioButton(201)->isChecked());
        EXPECT_EQ(line(d)->text(), QStringLiteral("info*.php"));
        // This kind and text are set but then cancelled, so box 3 still shows 201 and "info*.php".
        box(d).RadioButton(202)->click();
        typeInto(d, QStringLiteral("x"));
        box(d).CancelButton()->click();
    });
    // 3: still the remembered ones; blanks confirmed.
    dialogs.push([](QDialog& d) {
        EXPECT_TRUE(box(d).RadioButton(201)->isChecked());
        EXPECT_EQ(line(d)->text(), QStringLiteral("info*.php"));
        box(d).RadioButton(202)->click();
        typeInto(d, QStringLiteral("   "));
        PressOk(d);
    });
    // 4: the empty pattern and the kind were remembered; a given pattern wins.
    dialogs.push([](QDialog& d) {
        EXPECT_TRUE(box(d).RadioButton(202)->isChecked());
        EXPECT_EQ(line(d)->text(), QStringLiteral("*.gif"));
        PressOk(d);
    });

    QString pattern;
    EXPECT_EQ(AskSearchPattern(pattern), 1);
    EXPECT_EQ(pattern, QStringLiteral("info*.php"));
    QString second;
    EXPECT_EQ(AskSearchPattern(second), -1);
    EXPECT_EQ(second, QString());
    QString third;
    EXPECT_EQ(AskSearchPattern(third), -1);
    EXPECT_EQ(third, QString());
    QString fourth = QStringLiteral("*.gif");
    // Box 4 shows the passed "*.gif" even though an empty pattern was remembered, and it returns 2
    // for the remembered kind 202.
    EXPECT_EQ(AskSearchPattern(fourth), 2);
    EXPECT_EQ(fourth, QStringLiteral("*.gif"));
}

TEST_F(InputDialogs, DetailsOpenAndCloseWithTheirToggleTexts)
{
    ScriptedDialogs dialogs({[](QDialog& d) {
        QPushButton* toggle = box(d).DetailsButton();
        QLabel* details = box(d).DetailsLabel();
        ASSERT_TRUE(toggle && details);
        EXPECT_EQ(toggle->text(), QStringLiteral("Weitere Informationen"));
        EXPECT_FALSE(details->isVisible());
        toggle->click();
        EXPECT_EQ(toggle->text(), QStringLiteral("Weniger Informationen"));
        EXPECT_TRUE(details->isVisible());
        EXPECT_TRUE(details->text().startsWith(
            QStringLiteral("Nutzen Sie WildCards * oder Joker ?<br><br>Beispiele für Suchmuster:<br><br>"
                           "<b>info*.php*</b> &nbsp;findet")));
        toggle->click();
        EXPECT_EQ(toggle->text(), QStringLiteral("Weitere Informationen"));
        EXPECT_FALSE(details->isVisible());
    }});
    QString pattern;
    AskSearchPattern(pattern);
    // Only the marks "<b>" and "</b>" are markup; other text stays as written.
    EXPECT_EQ(TEditDialog::DetailsToRichText(QStringLiteral("<b>a</b> <i>&\rz")),
              QStringLiteral("<b>a</b> &lt;i&gt;&amp;<br>z"));
}

// The return value is 1 for "before" (201) and 0 for 200, and -1 on cancel. A confirmed day is
// remembered and shown in place of the passed date: box 3 shows chosen, not 2023-07-07.
TEST_F(InputDialogs, MarkDateShowsTodayFirstThenTheDayChosenBefore)
{
    const QDate chosen(2024, 3, 5);
    ScriptedDialogs dialogs;
    dialogs.push([&](QDialog& d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Dateien nach Datum markieren"));
        auto* date = qobject_cast<QDateEdit*>(box(d).EditControl());
        ASSERT_NE(date, nullptr);
        EXPECT_TRUE(date->calendarPopup());
        EXPECT_EQ(date->date(), QDate::currentDate());
        EXPECT_TRUE(box(d).RadioButton(200)->isChecked());
        EXPECT_EQ(box(d).RadioButton(201)->text(), QStringLiteral("vor dem Datum geändert wurden"));
        date->setDate(chosen);
        box(d).RadioButton(201)->click();
        PressOk(d);
    });
    dialogs.push([&](QDialog& d) {
        auto* date = qobject_cast<QDateEdit*>(box(d).EditControl());
        EXPECT_EQ(date->date(), chosen);
        // The displayed format is day.month.year with leading zeros.
        EXPECT_EQ(date->text(), QStringLiteral("05.03.2024"));
        EXPECT_TRUE(box(d).RadioButton(201)->isChecked());
        date->setDate(QDate(2020, 1, 1));
        PressCancel(d);
    });
    dialogs.push([&](QDialog& d) {
        // The cancelled box remembered nothing.
        EXPECT_EQ(qobject_cast<QDateEdit*>(box(d).EditControl())->date(), chosen);
        box(d).RadioButton(200)->click();
        PressOk(d);
    });
    QDate day = QDate::currentDate();
    EXPECT_EQ(AskMarkDate(day), 1);
    EXPECT_EQ(day, chosen);
    QDate other(2023, 7, 7);
    // A cancel leaves the passed date unchanged.
    EXPECT_EQ(AskMarkDate(other), -1);
    EXPECT_EQ(other, QDate(2023, 7, 7));
    EXPECT_EQ(AskMarkDate(other), 0);
    EXPECT_EQ(other, chosen);
}

TEST_F(InputDialogs, ListHeightFollowsItemsAndMainWindow)
{
    struct Row {
        int windowHeight, items, height;
    } rows[] = {{900, 5, 240}, {900, 40, 640}, {900, 100, 740}, {300, 100, 240}, {900, 0, 240}};
    for (const Row& row : rows)
        EXPECT_EQ(ListChoiceHeight(row.windowHeight, row.items), row.height) << row.windowHeight << " " << row.items;

    QMainWindow main;
    main.resize(700, 900);
    main.show();
    // Real boxes next to a 900-high main window use the same heights as the table rows for 5 and
    // 40 items; a cancel returns false and leaves index at 0.
    for (int items : {5, 40}) {
        QStringList names;
        for (int i = 0; i < items; ++i)
            names << QStringLiteral("Eintrag %1").arg(i);
        int height = -1;
        ScriptedDialogs dialogs({[&](QDialog& d) {
            height = box(d).EditControl()->height();
            PressCancel(d);
        }});
        int index = 0;
        EXPECT_FALSE(AskListChoice(QStringLiteral("Wahl"), QStringLiteral("Bitte:"), index, editcaption::Top, names));
        EXPECT_EQ(index, 0);
        EXPECT_EQ(height, items == 5 ? 240 : 640);
    }
}

TEST_F(InputDialogs, ListChoicePreselectsAndReturnsTheChosenPosition)
{
    QWidget owner;
    owner.setWindowTitle(QStringLiteral("Besitzer"));
    owner.show();
    // Making owner the active window is what the box's parent check below depends on.
    QApplication::setActiveWindow(&owner);
    const QStringList items{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")};
    ScriptedDialogs dialogs({[&](QDialog& d) {
        EXPECT_EQ(d.parentWidget(), &owner);
        auto* list = qobject_cast<QListWidget*>(box(d).EditControl());
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->count(), 4);
        // The incoming index 1 is preselected, and a click on row 3 comes back through index.
        EXPECT_EQ(list->currentRow(), 1);
        QRect r = list->visualItemRect(list->item(3));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
        PressOk(d);
    }});
    int index = 1;
    EXPECT_TRUE(AskListChoice(QStringLiteral("Wahl"), QStringLiteral("Bitte:"), index, editcaption::Left, items));
    EXPECT_EQ(index, 3);
}

TEST_F(InputDialogs, ChooseProject)
{
    const QStringList projects{QStringLiteral("Alpha"), QStringLiteral("Beta"), QStringLiteral("Gamma")};
    ScriptedDialogs dialogs;
    // A current name that is no project: nothing preselected; cancelled.
    dialogs.push([](QDialog& d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Projekt auswählen"));
        EXPECT_EQ(d.findChild<QLabel*>(QStringLiteral("EditCaption"))->text(),
                  QStringLiteral("Bitte wählen Sie ein Projekt aus:"));
        auto* list = qobject_cast<QListWidget*>(box(d).EditControl());
        EXPECT_TRUE(list->selectedItems().isEmpty());
        PressCancel(d);
    });
    // OK without a choice: no project.
    dialogs.push([](QDialog& d) { PressOk(d); });
    // The current project preselected; another one chosen.
    dialogs.push([](QDialog& d) {
        auto* list = qobject_cast<QListWidget*>(box(d).EditControl());
        EXPECT_EQ(list->currentRow(), 1);
        EXPECT_TRUE(list->item(1)->isSelected());
        list->setCurrentRow(2);
        PressOk(d);
    });
    // Without a current name, the last chosen one is preselected.
    dialogs.push([](QDialog& d) {
        EXPECT_EQ(qobject_cast<QListWidget*>(box(d).EditControl())->currentRow(), 2);
        PressOk(d);
    });
    // The index starts at 7, outside the three projects; only the later calls check it.
    int index = 7;
    EXPECT_FALSE(ChooseProject(projects, index, QStringLiteral("Delta")));
    // An OK with nothing selected still returns false.
    EXPECT_FALSE(ChooseProject(projects, index, QStringLiteral("Delta")));
    EXPECT_TRUE(ChooseProject(projects, index, QStringLiteral("Beta")));
    // Row 2 was chosen in box 3, and box 4 preselects it from the remembered choice because no
    // current name is given.
    EXPECT_EQ(index, 2);
    EXPECT_TRUE(ChooseProject(projects, index, QString()));
    EXPECT_EQ(index, 2);
}

TEST_F(InputDialogs, PasswordIsMaskedAndOnlyInThePasswordBox)
{
    ScriptedDialogs dialogs;
    dialogs.push([](QDialog& d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Kennworteingabe"));
        EXPECT_EQ(d.findChild<QLabel*>(QStringLiteral("Instruction"))->text(), QStringLiteral("Server ftp.example.de"));
        EXPECT_EQ(d.findChild<QLabel*>(QStringLiteral("EditCaption"))->text(),
                  QStringLiteral("Bitte Kennwort eingeben:"));
        EXPECT_EQ(d.findChild<QLabel*>(QStringLiteral("MainIcon")), nullptr);
        auto* edit = qobject_cast<TpwEdit*>(box(d).EditControl());
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->text(), QString());
        QTest::keyClicks(edit, QStringLiteral("ge heim"));
        // Every character is masked, including the blank: seven characters give seven asterisks.
        EXPECT_EQ(edit->displayText(), QStringLiteral("*******"));
        PressOk(d);
    });
    dialogs.push([](QDialog& d) {
        QTest::keyClicks(line(d), QStringLiteral("abc"));
        PressCancel(d);
    });
    dialogs.push([](QDialog& d) {
        EXPECT_EQ(qobject_cast<TpwEdit*>(box(d).EditControl()), nullptr);
        QTest::keyClicks(line(d), QStringLiteral("klar"));
        EXPECT_EQ(line(d)->displayText(), QStringLiteral("klar"));
        PressOk(d);
    });
    QString password = QStringLiteral("vorher");
    EXPECT_TRUE(AskPassword(QStringLiteral("Server ftp.example.de"), password));
    EXPECT_EQ(password, QStringLiteral("ge heim")); // never trimmed
    // A cancelled password box returns false and empties the password instead of keeping the old
    // one.
    EXPECT_FALSE(AskPassword(QStringLiteral("Server"), password));
    EXPECT_EQ(password, QString());
    // The password box's edit events must be back to the standard set once it closes, so later
    // plain boxes get an ordinary line edit.
    EXPECT_EQ(RegisteredEditEvents(EditType::Edit), StandardEditEvents());
    EXPECT_EQ(AskText(QStringLiteral("Text"), QStringLiteral("Wert:"), QString()), QStringLiteral("klar"));
}

TEST_F(InputDialogs, AskTextMaskedForADialUpPassword)
{
    ScriptedDialogs dialogs;
    dialogs.push([](QDialog& d) {
        ASSERT_NE(qobject_cast<TpwEdit*>(box(d).EditControl()), nullptr);
        QTest::keyClicks(line(d), QStringLiteral("pw"));
        EXPECT_EQ(line(d)->displayText(), QStringLiteral("**"));
        PressOk(d);
    });
    dialogs.push([](QDialog& d) {
        EXPECT_EQ(qobject_cast<TpwEdit*>(box(d).EditControl()), nullptr);
        PressOk(d);
    });
    // The fourth argument true switches AskTextCaptionTop to the masked TpwEdit; the next call
    // without it gets a plain edit again.
    EXPECT_EQ(AskTextCaptionTop(QStringLiteral("Einwahl"), QStringLiteral("Kennwort:"), QString(), true),
              QStringLiteral("pw"));
    EXPECT_EQ(AskTextCaptionTop(QStringLiteral("Einwahl"), QStringLiteral("Benutzer:"), QStringLiteral("u")),
              QStringLiteral("u"));
    EXPECT_EQ(RegisteredEditEvents(EditType::Edit), StandardEditEvents());
}

TEST_F(InputDialogs, UnansweredBoxIsCancelledNotLeftOpen)
{
    // With no handler, each box is cancelled at once: both calls return false, both are still
    // recorded, and no visible top-level window is left behind.
    ScriptedDialogs dialogs; // no handler at all
    QString password;
    EXPECT_FALSE(AskPassword(QStringLiteral("?"), password));
    int index = 0;
    EXPECT_FALSE(AskListChoice(QStringLiteral("Wahl"), QStringLiteral("Bitte:"), index, editcaption::Top,
                               {QStringLiteral("a")}));
    EXPECT_EQ(dialogs.asked().size(), 2);
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty() ||
                std::none_of(QApplication::topLevelWidgets().begin(), QApplication::topLevelWidgets().end(),
                             [](QWidget* w) { return w->isVisible(); }));
}

TEST_F(InputDialogs, WithoutAnswerSourceTheBoxRunsModally)
{
    // The program's way: exec(). Answered from inside the box's own loop.
    bool seen = false;
    QTimer poll;
    poll.setInterval(10);
    // Polling every 10 ms waits until exec() has made the box the active modal widget, then types
    // into it from inside that loop.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* d = qobject_cast<TEditDialog*>(QApplication::activeModalWidget());
        if (!d || !d->isVisible())
            return;
        poll.stop();
        seen = true;
        QTest::keyClicks(qobject_cast<QLineEdit*>(d->EditControl()), QStringLiteral("modal"));
        QTest::keyClick(d->EditControl(), Qt::Key_Return); // the default button
    });
    poll.start();
    // After 5 seconds any modal widget still open is closed, so a box that was never answered
    // cannot hang the test run.
    QTimer::singleShot(5000, [] {
        if (QWidget* w = QApplication::activeModalWidget())
            w->close();
    });
    QString password;
    EXPECT_TRUE(AskPassword(QStringLiteral("Kennwort"), password));
    EXPECT_TRUE(seen);
    EXPECT_EQ(password, QStringLiteral("modal"));
}
