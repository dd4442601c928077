#include "uikit/UiTools.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QScreen>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLibraryInfo>
#include <QTranslator>
#include <QStyledItemDelegate>
#include <QPainter>
#include <QWidget>

#include <functional>

namespace {

const char* const kSavedEnabled = "fennoxerSavedEnabled";
const char* const kShadedColumn = "fennoxerShadedColumn";

void forTree(QWidget* w, const std::function<void(QWidget*)>& fn)
{
    fn(w);
    for (QWidget* child : w->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        forTree(child, fn);
}

// Draws the shaded column behind the usual item painting.
class ShadedColumnDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QVariant col = parent()->property(kShadedColumn);
        if (col.isValid() && col.toInt() == index.column() && !(option.state & QStyle::State_Selected)) {
            QColor shade = option.palette.color(QPalette::Base).darker(104);
            painter->fillRect(option.rect, shade);
        }
        QStyledItemDelegate::paint(painter, option, index);
    }
};

} // namespace

bool IsShiftDown()
{
    return QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier;
}

bool IsCtrlDown()
{
    return QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier;
}

void PressKey(int qtKey)
{
    QWidget* target = QApplication::focusWidget();
    if (!target)
        target = QApplication::activeWindow();
    if (!target)
        return;
    QKeyEvent press(QEvent::KeyPress, qtKey, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, qtKey, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QApplication::sendEvent(target, &release);
}

void HighlightListColumn(QAbstractItemView* list, int column)
{
    if (!list)
        return;
    list->setProperty(kShadedColumn, column);
    if (!dynamic_cast<ShadedColumnDelegate*>(list->itemDelegate()))
        list->setItemDelegate(new ShadedColumnDelegate(list));
    list->viewport()->update();
}

int HighlightedListColumn(const QAbstractItemView* list)
{
    const QVariant v = list ? list->property(kShadedColumn) : QVariant();
    return v.isValid() ? v.toInt() : -1;
}

void SetControlsEnabled(const QList<QWidget*>& controls, bool enable)
{
    for (QWidget* c : controls) {
        if (!c)
            continue;
        forTree(c, [enable](QWidget* w) {
            w->setEnabled(enable);
            w->update();
        });
    }
}

void SetControlsEnabledSaved(const QList<QWidget*>& controls, bool restore)
{
    for (QWidget* c : controls) {
        if (!c)
            continue;
        if (!restore) {
            // Every control remembers its own state first, before a
            // parent's disabling hides it.
            forTree(c, [](QWidget* w) { w->setProperty(kSavedEnabled, w->testAttribute(Qt::WA_ForceDisabled) ? 0 : 1); });
            forTree(c, [](QWidget* w) { w->setEnabled(false); });
        } else {
            forTree(c, [](QWidget* w) {
                const QVariant v = w->property(kSavedEnabled);
                w->setEnabled(v.isValid() && v.toInt() == 1);
            });
        }
    }
}

void CentreOnOwner(QWidget* window, const QWidget* owner)
{
    QRect area;
    if (owner && owner->isVisible())
        area = owner->frameGeometry();
    else if (QScreen* screen = QApplication::primaryScreen())
        area = screen->availableGeometry();
    if (area.isValid()) {
        QRect frame = window->frameGeometry();
        frame.moveCenter(area.center());
        window->move(frame.topLeft());
    }
}

bool InstallQtGermanTexts()
{
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QStringLiteral("qtbase_de"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}
