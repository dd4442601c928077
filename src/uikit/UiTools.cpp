/*
 * Small widget helpers that keep their state on the widgets themselves. List views get a
 * replacement item delegate plus a dynamic property naming the shaded column. Groups of controls
 * are enabled or disabled by walking their widget trees, and a saved disable records each
 * control's previous state in another property. The remaining helpers query or send keyboard
 * input, centre a window, or install Qt's German translation.
 */
#include "uikit/UiTools.h"

#include <QAbstractItemView>
#include <QFontMetrics>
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

// Dynamic property names: the state lives on each widget for as long as the widget does and needs
// no table.
const char* const kSavedEnabled = "fennoxerSavedEnabled";
const char* const kShadedColumn = "fennoxerShadedColumn";

// Visits the widget first, then each direct child recursively, so every descendant is reached
// once, parents before children.
void forTree(QWidget* w, const std::function<void(QWidget*)>& fn)
{
    fn(w);
    for (QWidget* child : w->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        forTree(child, fn);
}

// Rows tall enough for the marks on capitals and the tails below the line.
class FittedRowsDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        QStyleOptionViewItem item = option;
        initStyleOption(&item, index);
        // Caches the height for the last font seen; the metrics are measured again only when a row
        // asks with a different font.
        if (height_ == 0 || item.font != font_) {
            font_ = item.font;
            height_ = RowHeightForFont(font_);
        }
        // Never shrinks a row below what the style asked for; it only raises it.
        size.setHeight(qMax(size.height(), height_));
        return size;
    }

private:
    mutable QFont font_;
    mutable int height_ = 0;
};

// Draws the shaded column behind the usual item painting.
class ShadedColumnDelegate : public FittedRowsDelegate {
public:
    using FittedRowsDelegate::FittedRowsDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The column is read from the list's property at every paint, so HighlightListColumn can
        // change it without a new delegate; selected cells keep the selection colour.
        const QVariant col = parent()->property(kShadedColumn);
        if (col.isValid() && col.toInt() == index.column() && !(option.state & QStyle::State_Selected)) {
            QColor shade = option.palette.color(QPalette::Base).darker(104);
            painter->fillRect(option.rect, shade);
        }
        FittedRowsDelegate::paint(painter, option, index);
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

int RowHeightForFont(const QFont& font)
{
    // In common fonts the marks on capitals ("Ö", "Â") reach above the
    // ascent that the line height counts; a row of the line height cuts
    // them off. The text stands in the middle of its row, so the row grows
    // by what sticks out, above and below alike, and one pixel each side.
    const QFontMetrics metrics(font);
    const QRect marks = metrics.tightBoundingRect(QStringLiteral("ÄÖÜÂÊÎÔÛÅÉÈ"));
    const QRect tails = metrics.tightBoundingRect(QStringLiteral("gjpqyÇ"));
    // Example: with ascent 12 and marks reaching 14 pixels above the baseline (top -14), above is
    // 2. With tails at bottom 4 and descent 3, below is 4 + 1 - 3 = 2. A line height of 16 then
    // gives 16 + 2*2 + 2 = 22.
    const int above = qMax(0, -marks.top() - metrics.ascent());
    const int below = qMax(0, tails.bottom() + 1 - metrics.descent());
    return metrics.height() + 2 * qMax(above, below) + 2;
}

void FitListRowsToFont(QAbstractItemView* list)
{
    // Installs only when the current delegate is not already one of these (the shaded delegate
    // derives from it), so repeated calls keep the existing delegate and its cached height.
    if (list && !dynamic_cast<FittedRowsDelegate*>(list->itemDelegate()))
        list->setItemDelegate(new FittedRowsDelegate(list));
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
                // A widget without a saved value, such as one added after the disable, stays
                // disabled on restore.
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
    // The area stays invalid only with no visible owner and no primary screen; the window then is
    // not moved.
    if (area.isValid()) {
        QRect frame = window->frameGeometry();
        frame.moveCenter(area.center());
        window->move(frame.topLeft());
    }
}

bool InstallQtGermanTexts()
{
    auto* translator = new QTranslator(QCoreApplication::instance());
    // Parented to the application object so it lives as long as the application; on a failed load
    // it is deleted at once.
    if (!translator->load(QStringLiteral("qtbase_de"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}
