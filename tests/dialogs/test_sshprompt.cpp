/*
 * Checks the prompt form: SetPrompts shows or hides the name and instruction labels, builds one
 * label and edit row per prompt and sizes the panel and form to fit, Execute runs it modally while
 * a ScriptedDialogs script types and clicks, and GetResponses copies the typed texts into the
 * caller's list. Each SetPrompts replaces the previous rows, and GetResponses leaves no rows
 * behind, so one form serves several rounds.
 */
#include "dialogs/ModalAnswers.h"
#include "dialogs/SshPromptForm.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

TEST(SshPrompt, TwoPromptsWithoutNameAndInstruction)
{
    TfmPrompt form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Benutzer-Eingabe erforderlich"));
    form.SetPrompts(QString(), QString(), {QStringLiteral("Password:"), QStringLiteral("Token:")});
    EXPECT_FALSE(form.lbName->isVisibleTo(&form));
    EXPECT_FALSE(form.lbInstr->isVisibleTo(&form));
    // Rows sit 48 pixels apart from y 8, so two prompts need 8 + 2 × 48 = 104 for the panel; the
    // form is 70 taller than the panel.
    EXPECT_EQ(form.MainPanel->height(), 104);
    EXPECT_EQ(form.height(), 174);
    ASSERT_EQ(form.PromptLabels().size(), 2);
    ASSERT_EQ(form.PromptEdits().size(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(form.PromptLabels()[i]->pos(), QPoint(16, 8 + 48 * i));
        EXPECT_EQ(form.PromptEdits()[i]->pos(), QPoint(16, 8 + 48 * i + 18));
        EXPECT_EQ(form.PromptEdits()[i]->width(), 200);
        EXPECT_EQ(form.PromptEdits()[i]->text(), QString());
    }
    EXPECT_EQ(form.PromptLabels()[1]->text(), QStringLiteral("Token:"));
}

TEST(SshPrompt, NameAndInstructionThenASecondRoundWithOnePrompt)
{
    TfmPrompt form;
    form.SetPrompts(QStringLiteral("Anmeldung"), QString(), {QStringLiteral("a:"), QStringLiteral("b:")});
    EXPECT_TRUE(form.lbName->isVisibleTo(&form));
    EXPECT_FALSE(form.lbInstr->isVisibleTo(&form));
    EXPECT_EQ(form.lbName->pos(), QPoint(16, 8));
    EXPECT_TRUE(form.lbName->font().bold());
    // A visible name pushes the rows down by 48: 56 + 2 × 48 = 152 for the panel and 152 + 70 =
    // 222 for the form.
    EXPECT_EQ(form.MainPanel->height(), 56 + 96);
    EXPECT_EQ(form.height(), 56 + 70 + 96);

    form.SetPrompts(QString(), QStringLiteral("Bitte den Code eingeben"), {QStringLiteral("Code:")});
    EXPECT_FALSE(form.lbName->isVisibleTo(&form));
    EXPECT_TRUE(form.lbInstr->isVisibleTo(&form));
    // Without a name the instruction still sits at y 32, and one prompt gives 56 + 48 = 104, the
    // same panel height as two prompts without labels.
    EXPECT_EQ(form.lbInstr->pos(), QPoint(16, 32));
    EXPECT_EQ(form.PromptEdits().size(), 1);
    EXPECT_EQ(form.findChildren<QLineEdit*>().size(), 1); // the first round's rows are gone
    EXPECT_EQ(form.MainPanel->height(), 104);
    EXPECT_EQ(form.height(), 174);
}

// GetResponses overwrites only as many entries as there are prompts: a third entry keeps "z", a
// one-entry list takes only "eins", and an empty list stays empty.
TEST(SshPrompt, AnswersGoIntoTheCallersPlaces)
{
    struct Row {
        QStringList before;
        QStringList after;
    } rows[] = {
        {{QStringLiteral("x")}, {QStringLiteral("eins")}},
        {{QStringLiteral("x"), QStringLiteral("y")}, {QStringLiteral("eins"), QStringLiteral("zwei")}},
        {{QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z")},
         {QStringLiteral("eins"), QStringLiteral("zwei"), QStringLiteral("z")}},
        {{}, {}},
    };
    for (const Row& row : rows) {
        TfmPrompt form;
        form.SetPrompts(QStringLiteral("n"), QStringLiteral("i"), {QStringLiteral("1:"), QStringLiteral("2:")});
        ScriptedDialogs dialogs({[&](QDialog&) {
            // The first edit has the focus when the form comes up.
            EXPECT_EQ(form.focusWidget(), form.PromptEdits()[0]);
            QTest::keyClicks(form.PromptEdits()[0], QStringLiteral("eins"));
            QTest::keyClicks(form.PromptEdits()[1], QStringLiteral("zwei"));
            QTest::mouseClick(form.OkButton, Qt::LeftButton);
        }});
        EXPECT_EQ(form.Execute(), QDialog::Accepted);
        QStringList answers = row.before;
        form.GetResponses(answers);
        EXPECT_EQ(answers, row.after);
        EXPECT_TRUE(form.PromptEdits().isEmpty());
        EXPECT_TRUE(form.PromptLabels().isEmpty());
    }
}

// Closing rejects the form, yet the text typed before still comes back from GetResponses.
TEST(SshPrompt, ClosingTheWindowKeepsTheTypedTexts)
{
    TfmPrompt form;
    form.SetPrompts(QString(), QString(), {QStringLiteral("Password:")});
    ScriptedDialogs dialogs({[&](QDialog& d) {
        QTest::keyClicks(form.PromptEdits()[0], QStringLiteral("teil"));
        d.close();
    }});
    EXPECT_EQ(form.Execute(), QDialog::Rejected);
    QStringList answers{QString()};
    form.GetResponses(answers);
    EXPECT_EQ(answers, QStringList{QStringLiteral("teil")});
}

TEST(SshPrompt, AnswersAskedWithoutEchoAreMasked)
{
    TfmPrompt form;
    // The flags follow the prompts: true shows the answer, false masks it; a later SetPrompts
    // without flags shows it again.
    form.SetPrompts(QString(), QString(), {QStringLiteral("User:"), QStringLiteral("Password:")}, {true, false});
    EXPECT_EQ(form.PromptEdits()[0]->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(form.PromptEdits()[1]->echoMode(), QLineEdit::Password);
    QTest::keyClicks(form.PromptEdits()[1], QStringLiteral("abc"));
    EXPECT_EQ(form.PromptEdits()[1]->displayText(), QStringLiteral("***"));
    form.SetPrompts(QString(), QString(), {QStringLiteral("Password:")});
    EXPECT_EQ(form.PromptEdits()[0]->echoMode(), QLineEdit::Normal);
}
