#pragma once
// What a window on a small screen must show: its frame inside the screen's
// free area, no label, button or group title cut (its text wider or taller
// than the room the widget gives it), no such control over another or
// reaching out of its parent, and every column caption of a list whole.
// Content that scrolls counts as whole: only what the window squeezes is
// cut.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QToolButton>
#include <QWidget>

namespace fitcheck {

inline QString describe(const QWidget* w)
{
    QString text;
    if (auto* l = qobject_cast<const QLabel*>(w))
        text = l->text();
    else if (auto* b = qobject_cast<const QAbstractButton*>(w))
        text = b->text();
    else if (auto* g = qobject_cast<const QGroupBox*>(w))
        text = g->title();
    return QStringLiteral("%1 %2 \"%3\" %4x%5")
        .arg(QLatin1String(w->metaObject()->className()), w->objectName(), text.left(60))
        .arg(w->width())
        .arg(w->height());
}

// The text as drawn: without the mnemonic marks.
inline QString shown(QString text)
{
    text.replace(QLatin1String("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

inline int widest(const QFontMetrics& fm, const QString& text)
{
    int w = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        w = std::max(w, fm.horizontalAdvance(line));
    return w;
}

// How many pixels the control's text lacks (0: it fits); `why` says how.
inline int lacking(const QWidget* w, QString& why)
{
    const QFontMetrics fm = w->fontMetrics();
    if (auto* l = qobject_cast<const QLabel*>(w)) {
        if (l->text().isEmpty() || l->pixmap().isNull() == false)
            return 0;
        if (l->wordWrap()) {
            const int need = l->heightForWidth(l->width());
            why = QStringLiteral("needs %1 px height").arg(need);
            return std::max(0, need - l->height());
        }
        const QSize need = l->minimumSizeHint();
        why = QStringLiteral("needs %1x%2").arg(need.width()).arg(need.height());
        return std::max({0, need.width() - l->width(), need.height() - l->height()});
    }
    if (auto* g = qobject_cast<const QGroupBox*>(w)) {
        if (g->title().isEmpty())
            return 0;
        QStyleOptionGroupBox opt;
        opt.initFrom(g);
        opt.text = g->title();
        opt.textAlignment = g->alignment();
        opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        if (g->isCheckable())
            opt.subControls |= QStyle::SC_GroupBoxCheckBox;
        opt.lineWidth = 1;
        const QRect label = g->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g);
        why = QStringLiteral("title at %1..%2").arg(label.left()).arg(label.right());
        return std::max({0, label.right() - g->rect().right(), -label.left()});
    }
    auto* b = qobject_cast<const QAbstractButton*>(w);
    if (!b || b->text().isEmpty())
        return 0;
    const int text = widest(fm, shown(b->text()));
    const int icon = b->icon().isNull() ? 0 : b->iconSize().width() + 4;
    if (auto* tb = qobject_cast<const QToolButton*>(b)) {
        if (tb->toolButtonStyle() == Qt::ToolButtonIconOnly
            || (tb->toolButtonStyle() == Qt::ToolButtonFollowStyle && !tb->icon().isNull()))
            return 0;
        const QSize need = tb->sizeHint();
        why = QStringLiteral("needs %1x%2").arg(need.width()).arg(need.height());
        return std::max({0, need.width() - 4 - tb->width(), fm.height() - tb->height()});
    }
    QStyleOptionButton opt;
    opt.initFrom(b);
    opt.text = b->text();
    opt.icon = b->icon();
    opt.iconSize = b->iconSize();
    QStyle::SubElement element = QStyle::SE_PushButtonContents;
    if (qobject_cast<const QCheckBox*>(b))
        element = QStyle::SE_CheckBoxContents;
    else if (qobject_cast<const QRadioButton*>(b))
        element = QStyle::SE_RadioButtonContents;
    const QRect room = b->style()->subElementRect(element, &opt, b);
    why = QStringLiteral("text %1 px in %2x%3").arg(text + icon).arg(room.width()).arg(room.height());
    return std::max({0, text + icon - room.width(), fm.height() - room.height()});
}

inline bool checked(const QWidget* w)
{
    if (auto* l = qobject_cast<const QLabel*>(w))
        return !l->text().isEmpty() || !l->pixmap().isNull(); // an empty label draws nothing
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QGroupBox*>(w);
}

// A part that clips its children on purpose: the viewport of a scrolling
// view (what lies beyond is reached by scrolling).
inline bool scrolls(const QWidget* w)
{
    auto* area = w->parentWidget() ? qobject_cast<const QAbstractScrollArea*>(w->parentWidget()) : nullptr;
    return area && area->viewport() == w;
}

inline void expectControlsWhole(QWidget& window, const QString& where)
{
    const auto widgets = window.findChildren<QWidget*>();
    for (QWidget* w : widgets) {
        if (!w->isVisible() || w->isWindow() || !checked(w) || w->window() != &window)
            continue;
        // Inside a list's rows (an editor of a cell) the list scrolls.
        bool inView = false;
        for (QWidget* p = w->parentWidget(); p && p != &window; p = p->parentWidget())
            if (qobject_cast<QAbstractItemView*>(p))
                inView = true;
        if (inView)
            continue;
        QString why;
        const int lack = lacking(w, why);
        EXPECT_LE(lack, 1) << qPrintable(where) << ": cut: " << qPrintable(describe(w)) << " " << qPrintable(why);
        // Inside its parents up to the window or a scrolling viewport.
        QRect r = w->rect();
        QWidget* child = w;
        for (QWidget* p = w->parentWidget(); p && !scrolls(p); child = p, p = p->parentWidget()) {
            r.translate(child->pos());
            const QRect inner = p->rect().adjusted(-1, -1, 1, 1);
            EXPECT_TRUE(inner.contains(r)) << qPrintable(where) << ": " << qPrintable(describe(w)) << " reaches out of "
                                           << qPrintable(describe(p));
            if (!inner.contains(r) || p == &window)
                break;
        }
        // Over no visible sibling.
        if (!w->parentWidget())
            continue;
        for (QObject* o : w->parentWidget()->children()) {
            auto* s = qobject_cast<QWidget*>(o);
            if (!s || s == w || !s->isVisible() || s->isWindow() || (checked(s) && s < w))
                continue;
            if (qobject_cast<QLabel*>(s) && !checked(s))
                continue;
            if (!checked(s) && !s->focusPolicy() && !qobject_cast<QAbstractScrollArea*>(s))
                continue; // a plain container or a decoration
            const QRect both = w->geometry().intersected(s->geometry());
            EXPECT_FALSE(both.width() > 1 && both.height() > 1)
                << qPrintable(where) << ": " << qPrintable(describe(w)) << " overlaps " << qPrintable(describe(s));
        }
    }
}

// Every caption of the window's visible lists shown whole.
inline void expectCaptionsWhole(QWidget& window, const QString& where)
{
    for (QHeaderView* h : window.findChildren<QHeaderView*>()) {
        if (!h->isVisible() || h->orientation() != Qt::Horizontal || !h->model())
            continue;
        const QFontMetrics fm = h->fontMetrics();
        const int margin = 2 * h->style()->pixelMetric(QStyle::PM_HeaderMargin);
        for (int c = 0; c < h->count(); ++c) {
            if (h->isSectionHidden(c))
                continue;
            const QString caption = h->model()->headerData(c, Qt::Horizontal).toString();
            if (caption.isEmpty())
                continue;
            EXPECT_GE(h->sectionSize(c), fm.horizontalAdvance(caption) + margin)
                << qPrintable(where) << ": column \"" << qPrintable(caption) << "\" of "
                << qPrintable(h->parentWidget()->objectName());
        }
    }
}

inline void expectFits(QWidget& window, const QRect& area, const QString& where)
{
    EXPECT_TRUE(area.contains(window.frameGeometry()))
        << qPrintable(where) << ": frame " << window.frameGeometry().x() << "," << window.frameGeometry().y() << " "
        << window.frameGeometry().width() << "x" << window.frameGeometry().height() << " on " << area.width() << "x"
        << area.height();
    expectControlsWhole(window, where);
    expectCaptionsWhole(window, where);
}

} // namespace fitcheck
