#pragma once
// Small modal input boxes on the edit dialog: a free text, a search pattern
// with its kind, a day with the direction of the comparison, a choice from
// a list (and on it the project chooser) and a password. The search, date
// and project boxes remember the user's last answer for the next call
// during the same program run.

#include "dialogs/EditDialog.h"

#include <QDate>
#include <QString>
#include <QStringList>

// A plain edit line preset with the default text, its caption to the left
// (editcaption::Left) or above (editcaption::Top). The box has no owner
// window. Returns the edit line's text, whichever way the box closed.
// `masked` shows the text as "*" (for passwords, such as a dial-up
// connection's).
QString AskText(const QString& title, const QString& caption, const QString& defaultText,
                int captionPos = editcaption::Left, bool masked = false);
// AskText with the caption above.
QString AskTextCaptionTop(const QString& title, const QString& caption, const QString& defaultText,
                          bool masked = false);

// Asks for a search pattern and its kind: 0 file names, 1 folder names,
// 2 extensions; -1 when cancelled or when the pattern is empty. The
// pattern comes back trimmed.
int AskSearchPattern(QString& pattern);

// Asks for a day and the direction: 0 changed since the day, 1 changed
// before the day; -1 when cancelled.
int AskMarkDate(QDate& day);

// A list box with the items, the entry at `index` preselected (none when
// it is out of range); on OK `index` becomes the chosen entry's position
// (-1 when none was chosen). True on OK.
bool AskListChoice(const QString& title, const QString& caption, int& index, int captionPos,
                   const QStringList& items);
// Height of the list box: 16 pixels per item, at most the main window's
// height minus 160, at least 240.
int ListChoiceHeight(int mainWindowHeight, int itemCount);

// The project chooser. `index` becomes the chosen project's position.
// True when a project was chosen.
bool ChooseProject(const QStringList& projectNames, int& index, const QString& currentName);

// A masked password box with the given instruction. True on OK with the
// typed text in `text`; otherwise false and `text` empty.
bool AskPassword(const QString& instruction, QString& text);

// Forgets every remembered answer (done at program end).
void ClearRememberedAnswers();
