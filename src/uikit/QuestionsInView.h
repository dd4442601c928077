#pragma once
// Questions and boxes stay in view. The progress window stays on top of
// the other windows; on a window manager that honours that state (openbox,
// KDE, GNOME, Xfce) a modal question owned by the main window would open
// behind it, with the keyboard focus on the unseen question. Every box and
// modal dialog is therefore prepared before it is shown: it becomes
// transient for the window that stays on top and gets that state too, and
// once shown it is raised and takes the keyboard focus.

class QWidget;

// The window of the program that stays on top of the others, other than
// `except`: a shown one, else a run's progress window that is hidden while
// the program is minimized; nullptr when none.
QWidget* OnTopProgramWindow(const QWidget* except = nullptr);

// Prepares a question's window before it is shown (before exec()).
void KeepQuestionInView(QWidget& question);

// Brings a shown question to the front of the program's windows and gives
// it the keyboard focus.
void BringQuestionForward(QWidget& question);

// The program ends while questions are open: every open message box is
// answered with its default button (OK, else No, else Cancel) and every
// other modal dialog is closed with Cancel.
void CloseOpenQuestions();
