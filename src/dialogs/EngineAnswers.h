#pragma once
// The window's answers to the transfer engine's questions: a password in
// the password dialog, every other question in a message box (both through
// their injectable answer sources, so that tests answer them).

struct EngineQuestion;

void AnswerEngineQuestion(EngineQuestion& question);
