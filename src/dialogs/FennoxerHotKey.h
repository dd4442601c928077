#pragma once
// The shortcut list: the keyboard shortcuts of the main window, built each
// time from the window's own actions and menu items, so that it always
// matches the shortcuts the window really has. Nothing is stored.

#include <QDialog>
#include <QKeySequence>
#include <QString>
#include <vector>

class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

// The German text of a shortcut's first key: "Umsch+", "Strg+", "Alt+" in
// this order, then the key ("F5", "Entf", "Nach unten", ...). Empty for an
// empty sequence.
QString GermanShortcutText(const QKeySequence& key);

struct HotKeyRow {
    QString keys;     // "Strg+B"
    QString function; // the caption without "&"
    QString hint;     // the short hint: the hint's part before the first "|"
};

// The rows for the actions and menu items of `window`, in creation order:
// one row per key text (the first wins, compared without case); a menu item
// that stands for another action (property "boundAction") gives none; then
// the progress window's "Alt+X". Sorted as the list shows them.
std::vector<HotKeyRow> HotKeyRows(const QWidget& window);

// The list's order: a shorter key text first, equal lengths by the locale's
// text comparison. True when `a` comes before `b`.
bool HotKeyRowBefore(const HotKeyRow& a, const HotKeyRow& b);

class TfrmHotKey : public QDialog {
    Q_OBJECT
public:
    explicit TfrmHotKey(QWidget* mainWindow);

    QLabel* acRichLabel1 = nullptr;
    QTreeWidget* lv1 = nullptr; // "Tasten", "Funktion"; the hint in the hidden third column
    QPushButton* ButtonClose = nullptr;

    void FormShow();
    void lv1SelectItem(QTreeWidgetItem* item, bool selected);

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* mainWindow_;
    bool shown_ = false;
};

// Shows the list for the main window modally.
void ShowHotKeyList(QWidget* mainWindow);
