#pragma once
// Small user-interface helpers: modifier keys, a synthetic key press,
// the shaded sort column of a list, and enabling groups of controls.

#include <QList>

class QAbstractItemView;
class QFont;
class QWidget;

bool IsShiftDown();
bool IsCtrlDown();
// Sends a key press (and release) of the key to the focused widget.
void PressKey(int qtKey);
// The height of a list row that shows the font's tallest letters whole:
// the marks on capitals ("Ö") and the tails below the line ("g").
int RowHeightForFont(const QFont& font);
// Gives the list's rows that height (at least), in the font each row uses.
void FitListRowsToFont(QAbstractItemView* list);
// Marks the column as the list's selected (shaded) column; the rows keep
// the height FitListRowsToFont gives them.
void HighlightListColumn(QAbstractItemView* list, int column);
// The list's shaded column, -1 when none.
int HighlightedListColumn(const QAbstractItemView* list);
// Sets the enabled state of the controls and, recursively, of all their children.
void SetControlsEnabled(const QList<QWidget*>& controls, bool enable);
// Disabling remembers each control's enabled state (recursively) and
// disables it; restoring enables exactly the controls that were enabled.
void SetControlsEnabledSaved(const QList<QWidget*>& controls, bool restore);

// Moves a window to the middle of its visible owner, else of the screen.
void CentreOnOwner(QWidget* window, const QWidget* owner);

// Qt's own texts (the file, folder, print and colour dialogs, the standard
// buttons, the edit fields' context menus) in German, from the translations
// that Qt installs beside itself. False when they are not installed; the
// texts then stay English.
bool InstallQtGermanTexts();
