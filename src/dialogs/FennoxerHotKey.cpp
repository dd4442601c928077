/*
 * Builds and shows the list of the main window's keyboard shortcuts. HotKeyRows walks every
 * QAction below the window and turns each shortcut into German text through GermanShortcutText and
 * keyName. It drops rows whose key text is already listed, appends the fixed Alt+X row and sorts
 * the rows with HotKeyRowBefore. TfrmHotKey fills its tree from those rows on its first showing,
 * and its label shows the current row's short hint, kept in the hidden third column.
 * ShowHotKeyList creates the dialog on the stack and runs it modally, so the rows are built anew
 * for each call.
 */
#include "dialogs/FennoxerHotKey.h"

#include "dialogs/ModalAnswers.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Letters and digits become a character directly, because their Qt key codes are their ASCII codes
// (Key_A is 0x41, giving "A"). Function keys are counted from F1, so Key_F5 gives 5 and then "F5".
// The fixed German names come next, and any other key falls back to Qt's native text.
QString keyName(int key)
{
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return QChar(key);
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return QChar(key);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return QStringLiteral("F") + QString::number(key - Qt::Key_F1 + 1);
    switch (key) {
    case Qt::Key_Backspace: return QStringLiteral("Rück");
    case Qt::Key_Tab: return QStringLiteral("Tab");
    case Qt::Key_Return:
    case Qt::Key_Enter: return QStringLiteral("Eingabe");
    case Qt::Key_Escape: return QStringLiteral("Esc");
    case Qt::Key_Space: return QStringLiteral("Leertaste");
    case Qt::Key_PageUp: return QStringLiteral("BildAuf");
    case Qt::Key_PageDown: return QStringLiteral("BildAb");
    case Qt::Key_End: return QStringLiteral("Ende");
    case Qt::Key_Home: return QStringLiteral("Pos1");
    case Qt::Key_Left: return QStringLiteral("Links");
    case Qt::Key_Up: return QStringLiteral("Auf");
    case Qt::Key_Right: return QStringLiteral("Rechts");
    case Qt::Key_Down: return QStringLiteral("Nach unten");
    case Qt::Key_Insert: return QStringLiteral("Einfg");
    case Qt::Key_Delete: return QStringLiteral("Entf");
    default: return QKeySequence(key).toString(QKeySequence::NativeText);
    }
}

QString shortHint(const QAction& action)
{
    // The status tip may hold several parts split by "|". Only the part before the first "|" is
    // kept, and a tip without one is kept whole.
    return action.statusTip().section(QLatin1Char('|'), 0, 0);
}

} // namespace

QString GermanShortcutText(const QKeySequence& key)
{
    if (key.isEmpty())
        return {};
    // Only the first key of the sequence is shown. Modifiers are written in the fixed order Shift,
    // Control, Alt, so Ctrl+Shift+Del gives "Umsch+Strg+Entf"; other modifiers such as Meta add
    // nothing.
    const QKeyCombination combination = key[0];
    const Qt::KeyboardModifiers mods = combination.keyboardModifiers();
    QString text;
    if (mods & Qt::ShiftModifier)
        text += QStringLiteral("Umsch+");
    if (mods & Qt::ControlModifier)
        text += QStringLiteral("Strg+");
    if (mods & Qt::AltModifier)
        text += QStringLiteral("Alt+");
    return text + keyName(combination.key());
}

bool HotKeyRowBefore(const HotKeyRow& a, const HotKeyRow& b)
{
    // Length decides first: "F5" (2) comes before "Alt+X" (5), which comes before "Strg+B" (6).
    // Only texts of equal length reach the locale comparison.
    if (a.keys.size() != b.keys.size())
        return a.keys.size() < b.keys.size();
    return QString::localeAwareCompare(a.keys, b.keys) < 0;
}

std::vector<HotKeyRow> HotKeyRows(const QWidget& window)
{
    std::vector<HotKeyRow> rows;
    // Duplicates are found by a linear scan that compares key texts without case. The first action
    // seen for a key keeps its row, and later ones are dropped.
    const auto add = [&rows](const HotKeyRow& row) {
        const bool known = std::any_of(rows.begin(), rows.end(), [&row](const HotKeyRow& r) {
            return r.keys.compare(row.keys, Qt::CaseInsensitive) == 0;
        });
        if (!known)
            rows.push_back(row);
    };
    for (QAction* action : window.findChildren<QAction*>()) {
        // Separators and items carrying the "boundAction" property give no row.
        if (action->isSeparator() || action->property("boundAction").isValid())
            continue;
        const QString keys = GermanShortcutText(action->shortcut());
        if (keys.isEmpty())
            continue;
        // Every "&" is removed from the caption so that mnemonic markers do not show in the list.
        add({keys, QString(action->text()).remove(QLatin1Char('&')), shortHint(*action)});
    }
    // The fixed row is added after the window's actions, so an action of the window on Alt+X keeps
    // its own row instead.
    add({QStringLiteral("Alt+X"), QStringLiteral("Abbrechen"), QStringLiteral("Laufende Aktion abbrechen!")});
    // A stable sort keeps creation order among rows that compare equal.
    std::stable_sort(rows.begin(), rows.end(), HotKeyRowBefore);
    return rows;
}

TfrmHotKey::TfrmHotKey(QWidget* mainWindow) : QDialog(mainWindow), mainWindow_(mainWindow)
{
    setObjectName(QStringLiteral("frmHotKey"));
    setWindowTitle(QStringLiteral("   Die wichtigsten Tasten im ftp-fennoxer"));
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    auto* layout = new QVBoxLayout(this);
    acRichLabel1 = new QLabel;
    acRichLabel1->setObjectName(QStringLiteral("acRichLabel1"));
    acRichLabel1->setWordWrap(true);
    // The label reserves at least two text lines of height, even when the current row has no hint.
    acRichLabel1->setMinimumHeight(acRichLabel1->fontMetrics().height() * 2);
    layout->addWidget(acRichLabel1);
    lv1 = new QTreeWidget;
    lv1->setObjectName(QStringLiteral("lv1"));
    lv1->setColumnCount(3);
    lv1->setHeaderLabels({QStringLiteral("Tasten"), QStringLiteral("Funktion"), QString()});
    // The third column holds each row's hint. It stays hidden and is read only by lv1SelectItem.
    lv1->setColumnHidden(2, true);
    lv1->setColumnWidth(0, 120);
    lv1->setRootIsDecorated(false);
    lv1->setSelectionBehavior(QAbstractItemView::SelectRows);
    lv1->setSelectionMode(QAbstractItemView::SingleSelection);
    lv1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lv1->setStyleSheet(QStringLiteral("QTreeWidget { background: #ffffe1; gridline-color: #c0c0c0; }"
                                      "QTreeWidget::item { border-bottom: 1px solid #d8d8d8; border-right: 1px "
                                      "solid #d8d8d8; color: black; }"
                                      "QTreeWidget::item:selected { background: #3875d7; color: white; }"));
    lv1->header()->setSectionsClickable(false);
    layout->addWidget(lv1, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    ButtonClose = new QPushButton(QStringLiteral("Schließen"));
    ButtonClose->setObjectName(QStringLiteral("ButtonClose"));
    bottom->addWidget(ButtonClose);
    layout->addLayout(bottom);
    connect(ButtonClose, &QPushButton::clicked, this, &QDialog::close);
    // The old row's hint is cleared before the new one is written, so the label is left empty when
    // the current row goes away.
    connect(lv1, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* now, QTreeWidgetItem* before) {
        if (before)
            lv1SelectItem(before, false);
        if (now)
            lv1SelectItem(now, true);
    });
    resize(440, 420);
}

void TfrmHotKey::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // shown_ limits the filling to the first showing, so a later show keeps the current row.
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

void TfrmHotKey::FormShow()
{
    // With no main window the list stays empty. Otherwise the first row becomes current, and
    // through currentItemChanged its hint appears in the label.
    lv1->clear();
    if (mainWindow_)
        for (const HotKeyRow& row : HotKeyRows(*mainWindow_))
            new QTreeWidgetItem(lv1, {row.keys, row.function, row.hint});
    if (lv1->topLevelItemCount() > 0)
        lv1->setCurrentItem(lv1->topLevelItem(0));
}

void TfrmHotKey::lv1SelectItem(QTreeWidgetItem* item, bool selected)
{
    acRichLabel1->setText(selected && item ? item->text(2) : QString());
}

void TfrmHotKey::keyPressEvent(QKeyEvent* event)
{
    // Escape closes the dialog as accepted instead of taking the base class's handling; every
    // other key goes on to QDialog.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void ShowHotKeyList(QWidget* mainWindow)
{
    // The dialog lives on the stack and is destroyed when the modal run returns.
    TfrmHotKey frmHotKey(mainWindow);
    ExecModal(frmHotKey);
}
