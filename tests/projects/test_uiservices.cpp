/*
 * Checks the message-box services without a GUI. While a ScriptedAnswers object lives, it answers
 * each box from its queue in order and records what was asked. After it is destroyed no backend is
 * installed and the headless defaults apply. HeadlessServices is checked for its timed wait, its
 * abort flag and its action switches.
 */
#include "projects/UiServices.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

TEST(UiServices, ScriptedAnswersAnswerEveryBoxInOrder)
{
    {
        // Two answers are queued: the third question falls back to No, and the error box is still
        // recorded.
        ScriptedAnswers answers({mres::Yes, mres::No});
        EXPECT_TRUE(AskConfirmation(QStringLiteral("Löschen?")));
        EXPECT_FALSE(AskWarningQuestion(QStringLiteral("Wirklich?"), QStringLiteral("<b>x</b>")));
        EXPECT_FALSE(AskConfirmation(QStringLiteral("Noch einmal?"))); // fallback: No
        ShowErrorMessage(QStringLiteral("Fehler"));
        // Four entries: every box is recorded, answered from the queue or not.
        ASSERT_EQ(answers.asked().size(), 4u);
        EXPECT_EQ(answers.asked()[0].kind, mkConfirmation);
        EXPECT_EQ(answers.asked()[0].buttons, mbtn::YesNo);
        EXPECT_EQ(answers.asked()[1].kind, mkWarning);
        EXPECT_EQ(answers.asked()[1].details, QStringLiteral("<b>x</b>"));
        EXPECT_EQ(answers.asked()[3].kind, mkError);
        EXPECT_EQ(answers.asked()[3].buttons, mbtn::OK);
    }
    // Headless again: questions are answered No, boxes with OK with OK.
    EXPECT_EQ(CurrentMessageBoxBackend(), nullptr);
    EXPECT_FALSE(AskConfirmation(QStringLiteral("?")));
    EXPECT_EQ(TaskMessageDlg(QStringLiteral("i"), mkInformation, mbtn::OK, 10, QString()), mres::OK);
}

TEST(UiServices, HeadlessWaitEndsOnAbort)
{
    HeadlessServices s;
    QElapsedTimer t;
    t.start();
    // Without an abort the wait runs its full time and returns true; with the abort flag set it
    // returns false at once.
    EXPECT_TRUE(s.WaitWithMessages(30));
    EXPECT_GE(t.elapsed(), 29);
    s.SetAbortRequested(true);
    t.restart();
    EXPECT_FALSE(s.WaitWithMessages(30000));
    EXPECT_LT(t.elapsed(), 20000); // at once, long before the 30 s
    s.SetActionEnabled(UiAction::DateiListeSenden, false);
    // An action can be named by its enum value or by its "Action"-prefixed name.
    EXPECT_FALSE(s.ActionEnabled(QStringLiteral("ActionDateiListeSenden")));
    s.SetActionEnabled(UiAction::DateiListeSenden, true);
    EXPECT_TRUE(s.ActionEnabled(UiAction::DateiListeSenden));
    EXPECT_FALSE(ProgressIsOpen());
    EXPECT_FALSE(ProgressAbortRequested());
}
