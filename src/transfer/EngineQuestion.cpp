/*
 * Answers engine questions with a message box, except password questions, which stay unanswered;
 * one shared instance serves every caller.
 */
#include "transfer/EngineQuestion.h"

void BoxQuestions::ask(EngineQuestion& q)
{
    if (q.kind == QuestionKind::Password)
        return;
    q.answer = TaskMessageDlg(q.text, q.messageKind, q.buttons, 0, q.details);
}

BoxQuestions& BoxQuestions::instance()
{
    static BoxQuestions sink;
    return sink;
}
