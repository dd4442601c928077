/*
 * Answers a transfer engine question in place: a password through the password prompt, anything
 * else through a message box.
 */
#include "dialogs/EngineAnswers.h"

#include "dialogs/InputDialogs.h"
#include "transfer/EngineQuestion.h"

void AnswerEngineQuestion(EngineQuestion& q)
{
    if (q.kind == QuestionKind::Password) {
        QString typed;
        q.answer = AskPassword(q.text, typed) ? mres::OK : mres::Cancel;
        q.input = typed;
        return;
    }
    q.answer = TaskMessageDlg(q.text, q.messageKind, q.buttons, 0, q.details);
}
