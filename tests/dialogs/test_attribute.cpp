/*
 * Tests the permission dialog TAttribute, which keeps the letters in AttrString, the octal digits
 * in Edit1 and the nine check boxes in step. Each test sets AttrString (and FolderMode), shows the
 * dialog with runShown and checks its state inside the handler while it is modal, then checks
 * Execute's result once it has closed. ScriptedAnswers answers the message boxes the dialog asks
 * and records each question, so a test can check whether the folder warning was asked.
 */
#include "dialogs/FennoxerAttribute.h"
#include "dialogs/ModalAnswers.h"
#include "projects/UiServices.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QEnterEvent>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

namespace {

// The letters the boxes show, in the order of the permission text.
QString boxLetters(const TAttribute& dlg)
{
    // Box i shows letters[i]: boxes 0-2 are owner, 3-5 group and 6-8 others. A space goes before
    // boxes 3 and 6, so 755 reads "rwx r-x r-x".
    const char letters[] = "rwxrwxrwx";
    QString text;
    for (int i = 0; i < 9; ++i) {
        if (i == 3 || i == 6)
            text += QChar(' ');
        text += dlg.CheckBoxes[i]->isChecked() ? QChar(letters[i]) : QChar('-');
    }
    return text;
}

// Shows the dialog through the answer source and runs `body` on it.
int runShown(TAttribute& dlg, const std::function<void(TAttribute&)>& body)
{
    // The lambda is the scripted handler for the next dialog shown, so body runs while Execute
    // waits. Execute returns Accepted only when body clicked OK; a dialog still open when body
    // returns ends as Rejected.
    ScriptedDialogs dialogs({[&](QDialog&) { body(dlg); }});
    return dlg.Execute();
}

} // namespace

TEST(Attribute, PermissionTableLettersBoxesDigitsAndBack)
{
    // The rows also cover uneven input: empty text gives "000", text without spaces is shown
    // spaced, and a lone triplet such as "-wx" has "--- ---" added for group and others.
    struct Row {
        const char* text;
        const char* digits;
        const char* shown; // the text the boxes show
    } rows[] = {
        {"rwx r-x r-x", "755", "rwx r-x r-x"}, {"rw- r-- r--", "644", "rw- r-- r--"},
        {"rwx rwx rwx", "777", "rwx rwx rwx"}, {"--- --- ---", "000", "--- --- ---"},
        {"r-- -w- --x", "421", "r-- -w- --x"}, {"", "000", "--- --- ---"},
        {"rwxr-x---", "750", "rwx r-x ---"},   {"-wx", "300", "-wx --- ---"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        TAttribute dlg;
        dlg.AttrString = QString::fromLatin1(row.text);
        runShown(dlg, [&](TAttribute& d) {
            EXPECT_EQ(d.Edit1->text(), QLatin1String(row.digits));
            EXPECT_EQ(boxLetters(d), QLatin1String(row.shown));
            EXPECT_EQ(d.AttrString, QLatin1String(row.shown));
        });
        // And back: the digits give the same letters.
        EXPECT_EQ(TAttribute::DigitsToPermissionText(QLatin1String(row.digits)), QLatin1String(row.shown));
        EXPECT_EQ(TAttribute::PermissionTextToDigits(QLatin1String(row.shown)), QLatin1String(row.digits));
    }
    // An empty triplet gives '0'; "r-x" is read 4 + execute 1 = '5'.
    EXPECT_EQ(TAttribute::PermissionTripletToDigit(u""), QChar('0'));
    EXPECT_EQ(TAttribute::PermissionTripletToDigit(u"r-x"), QChar('5'));
}

TEST(Attribute, TypedDigitsAreAppliedOnEnterAndOnLeavingTheField)
{
    // Short input is filled with zeros on the right ("7" gives 700, " 64" gives 640), digits past
    // the third are dropped, and input that is not octal ("8x9") gives 000.
    struct Row {
        const char* typed;
        const char* digits;
        const char* letters;
    } rows[] = {
        {"755", "755", "rwx r-x r-x"}, {"7", "700", "rwx --- ---"},  {"8x9", "000", "--- --- ---"},
        {"7551", "755", "rwx r-x r-x"}, {"", "000", "--- --- ---"},   {" 64", "640", "rw- r-- ---"},
    };
    // Each row runs twice: applied by Return, and applied by moving the focus to Button4, which
    // sends the field a focus-out.
    for (bool byEnter : {true, false}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.typed) + (byEnter ? " Enter" : " focus"));
            TAttribute dlg;
            dlg.AttrString = QStringLiteral("rw- rw- rw-");
            int result = runShown(dlg, [&](TAttribute& d) {
                // Focus changes and the field's focus-out only take effect in the active window,
                // so the dialog is made active first.
                QApplication::setActiveWindow(&d);
                d.Edit1->setFocus();
                d.Edit1->clear();
                QTest::keyClicks(d.Edit1, QLatin1String(row.typed));
                if (byEnter)
                    QTest::keyClick(d.Edit1, Qt::Key_Return);
                else
                    d.Button4->setFocus();
                EXPECT_EQ(d.Edit1->text(), QLatin1String(row.digits));
                EXPECT_EQ(boxLetters(d), QLatin1String(row.letters));
                // Enter is consumed by the field: the dialog stays open.
                EXPECT_TRUE(d.isVisible());
            });
            // Body never clicks OK, and the Return stays in the field, so Execute ends with
            // Rejected.
            EXPECT_EQ(result, QDialog::Rejected);
        }
    }
}

TEST(Attribute, BoxClicksChangeTextAndDigits)
{
    TAttribute dlg;
    dlg.AttrString = QStringLiteral("rwx r-x r-x");
    int result = runShown(dlg, [](TAttribute& d) {
        // The click lands at x = 8, on the box's indicator. Group write adds 2 to the middle
        // digit: 755 becomes 775.
        QTest::mouseClick(d.CheckBoxes[4], Qt::LeftButton, {}, QPoint(8, d.CheckBoxes[4]->height() / 2)); // group write on
        EXPECT_EQ(d.AttrString, QStringLiteral("rwx rwx r-x"));
        EXPECT_EQ(d.Edit1->text(), QStringLiteral("775"));
        d.CheckBoxes[8]->click(); // others execute off
        // Turning off others' execute (1) and read (4) leaves 0 for others: 775 becomes 770.
        d.CheckBoxes[6]->click(); // others read off
        EXPECT_EQ(d.AttrString, QStringLiteral("rwx rwx ---"));
        EXPECT_EQ(d.Edit1->text(), QStringLiteral("770"));
        QTest::mouseClick(d.Button1, Qt::LeftButton);
    });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(dlg.Edit1->text(), QStringLiteral("770"));
}

TEST(Attribute, FolderModeAsksBeforeTheOwnerLosesReadOrWrite)
{
    // The question's lines are split by two "\r" characters.
    const QString question = QStringLiteral(
        "Achtung, Sie verlieren die Möglichkeit diesen Ordner zu lesen oder zu schreiben!\r\rSollen die Attribute "
        "wirklich geändert werden ?");
    struct Row {
        bool folder;
        const char* text;
        int answer; // to the question, when asked
        bool asked;
        int result;
    } rows[] = {
        {true, "r-x r-x r-x", mres::No, true, QDialog::Rejected},
        {true, "r-x r-x r-x", mres::Yes, true, QDialog::Accepted},
        {true, "--- --- ---", mres::Yes, true, QDialog::Accepted},
        {true, "rw- --- ---", mres::No, false, QDialog::Accepted},
        {true, "rwx r-x r-x", mres::No, false, QDialog::Accepted},
        {false, "r-- --- ---", mres::No, false, QDialog::Accepted},
    };
    // The question is asked only in folder mode and only when the owner would lose read or write:
    // "r-x" and "---" ask, "rw-" and "rwx" do not, and file mode never asks. Answering No keeps
    // the dialog open, so it ends Rejected.
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.text) + (row.folder ? " folder" : " file"));
        ScriptedAnswers answers({row.answer});
        TAttribute dlg;
        dlg.FolderMode = row.folder;
        dlg.AttrString = QString::fromLatin1(row.text);
        int result = runShown(dlg, [&](TAttribute& d) {
            EXPECT_EQ(d.windowTitle(), row.folder ? QStringLiteral("Ordner Attribute ändern")
                                                  : QStringLiteral("Datei Attribute ändern"));
            d.Button1->click();
            // Refused: the dialog stays open, the handler's end cancels it.
            EXPECT_EQ(d.isVisible(), row.result == QDialog::Rejected);
        });
        EXPECT_EQ(result, row.result);
        ASSERT_EQ(answers.asked().size(), row.asked ? 1u : 0u);
        if (row.asked) {
            EXPECT_EQ(answers.asked()[0].message, question);
            EXPECT_EQ(answers.asked()[0].kind, mkConfirmation);
            EXPECT_EQ(answers.asked()[0].buttons, mbtn::YesNo);
        }
    }
}

TEST(Attribute, OwnerReadBoxUncheckedInFolderModeAsks)
{
    ScriptedAnswers answers({mres::No});
    TAttribute dlg;
    dlg.FolderMode = true;
    dlg.AttrString = QStringLiteral("rwx r-x r-x");
    int result = runShown(dlg, [](TAttribute& d) {
        // In folder mode the owner's read box has a "!" in its label. Clicking it off takes read
        // (4) from 7, giving 3, so the digits become 355.
        EXPECT_EQ(d.CheckBoxes[0]->text(), QStringLiteral("4 lesen !"));
        d.CheckBoxes[0]->click();
        EXPECT_EQ(d.Edit1->text(), QStringLiteral("355"));
        d.Button1->click();
        EXPECT_TRUE(d.isVisible());
    });
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_EQ(answers.asked().size(), 1u);
}

TEST(Attribute, DigitsTypedButNotAppliedCountOnOk)
{
    // OK by its shortcut while the field still holds "7": the caller reads "700".
    TAttribute dlg;
    // The button's text is set before Execute and checked after it, so the dialog leaves a
    // caller's button text as it is.
    dlg.Button1->setText(QStringLiteral("Übernehmen"));
    dlg.AttrString = QStringLiteral("rw- r-- r--");
    int result = runShown(dlg, [](TAttribute& d) {
        // setText changes the field without Return or a focus change, so "7" is applied only by
        // OK, which fills it to "700".
        d.Edit1->setText(QStringLiteral("7"));
        d.Button1->click();
    });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(dlg.Edit1->text(), QStringLiteral("700"));
    EXPECT_EQ(dlg.Button1->text(), QStringLiteral("Übernehmen"));
}

TEST(Attribute, EscapeCancelsAndTheCallerKeepsItsValue)
{
    TAttribute dlg;
    dlg.AttrString = QStringLiteral("rw- r-- r--");
    QString callerValue = QStringLiteral("644");
    int result = runShown(dlg, [](TAttribute& d) {
        // The box change is made before Escape. A caller copies Edit1 only on Accepted, so it
        // keeps "644" even though the dialog changed.
        d.CheckBoxes[2]->click();
        QTest::keyClick(&d, Qt::Key_Escape);
        EXPECT_FALSE(d.isVisible());
    });
    EXPECT_EQ(result, QDialog::Rejected);
    if (result == QDialog::Accepted)
        callerValue = dlg.Edit1->text();
    EXPECT_EQ(callerValue, QStringLiteral("644"));
}

TEST(Attribute, HintOfTheControlUnderThePointerIsShown)
{
    TAttribute dlg;
    runShown(dlg, [](TAttribute& d) {
        struct Row {
            QWidget* widget;
            QString start;
        } rows[] = {
            {d.Edit1, QStringLiteral("Oktalcode der Schutzbits für alle Attribute wie sie beim Unix Kommando "
                                     "\"chmod\" angegeben werden.\nEine Eingabe hier mit <ENTER> abschließen.")},
            {d.CheckBoxes[1], QStringLiteral("Datei-Attribute für den Anwender ändern.\nSie sollten die Rechte")},
            {d.Groups[1], QStringLiteral("Datei-Attribute für den Benutzer der gleichern \"Gruppe\" ändern. \n\n")},
            {d.CheckBoxes[7], QStringLiteral("Die Rechte für die Gruppe \"Sonstige\"  betreffen")},
            {d.Button1, QStringLiteral("Die geänderten Rechte werden übernommen")},
        };
        for (const Row& row : rows) {
            // The enter event goes straight to the widget without moving the pointer. Memo1 then
            // shows that widget's hint, which the test checks by its opening words.
            QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
            QApplication::sendEvent(row.widget, &enter);
            EXPECT_TRUE(d.Memo1->toPlainText().startsWith(row.start)) << d.Memo1->toPlainText().toStdString();
        }
    });
}
