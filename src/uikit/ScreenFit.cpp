#include "uikit/ScreenFit.h"
#include "uikit/WindowBounds.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QMainWindow>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Title bar and borders of a window whose frame the window manager has not
// drawn yet.
const QSize kFrameGuess(16, 40);

const char* const kScrolled = "fennoxerScreenFitScrolled";

QPointer<ScreenFit>& installed()
{
    static QPointer<ScreenFit> filter;
    return filter;
}

bool isFittedWindow(const QWidget& w)
{
    if (!w.isWindow())
        return false;
    switch (w.windowType()) {
    case Qt::Window:
    case Qt::Dialog:
    case Qt::Sheet:
    case Qt::Tool:
        return true;
    default:
        return false; // menus, pop-ups, tool tips, splash screens
    }
}

// The content of a window that may scroll: the central widget of a main
// window (unless it scrolls by itself), else the window itself.
QWidget* scrollableContent(QWidget& window)
{
    if (auto* main = qobject_cast<QMainWindow*>(&window)) {
        QWidget* central = main->centralWidget();
        if (!central || qobject_cast<QAbstractScrollArea*>(central))
            return nullptr;
        return central;
    }
    return window.layout() ? &window : nullptr;
}

// A window whose content needs more room than the screen has: its content
// scrolls from now on.
void letContentScroll(QWidget& window, const QSize& room)
{
    if (window.property(kScrolled).toBool())
        return;
    QSize need = window.minimumSizeHint();
    // Wrapped texts need their height at the width the window can have.
    if (QLayout* l = window.layout(); l && l->hasHeightForWidth())
        need.setHeight(std::max(need.height(), l->totalHeightForWidth(std::min(window.width(), room.width()))));
    if (need.width() <= room.width() && need.height() <= room.height())
        return;
    QWidget* content = scrollableContent(window);
    if (!content)
        return;
    window.setProperty(kScrolled, true);
    const QSize before = window.size();
    if (auto* main = qobject_cast<QMainWindow*>(&window)) {
        QWidget* central = main->takeCentralWidget();
        auto* area = new FitScrollArea;
        area->setWidget(central);
        main->setCentralWidget(area);
    } else {
        ScrollContentOf(*content);
    }
    if (QLayout* l = window.layout())
        l->activate();
    window.resize(before.expandedTo(window.minimumSize()));
}

// A window that Qt sized by its content (no size was set before it was
// shown) gets at most two thirds of the screen from Qt: it grows to what
// its content asks for, as far as the screen has room, so that a window
// that fits the screen shows whole and one that does not scrolls as
// little as it must.
void growToContent(QWidget& window, const QSize& room)
{
    if (window.testAttribute(Qt::WA_Resized) || !window.isVisible())
        return;
    QSize want = window.sizeHint();
    QSize size = window.size().expandedTo(want.boundedTo(room));
    // Wrapped texts: the height at the width the window has (a wrapped
    // label's own hint guesses another width, and the window would open
    // taller or shorter than its content).
    if (QLayout* l = window.layout(); l && l->hasHeightForWidth())
        size.setHeight(std::min(l->totalHeightForWidth(std::min(window.width(), room.width())), room.height()));
    size = size.expandedTo(window.minimumSize()).boundedTo(window.maximumSize());
    if (size != window.size())
        window.resize(size);
}

// A layout below the window whose content changed (a label that got a
// longer text) passes its new height on to the window's layout only once
// it is activated; until then the window would be measured by the old
// content. The deepest layouts come first.
void activateInnerLayouts(QWidget& window)
{
    const QList<QWidget*> widgets = window.findChildren<QWidget*>();
    for (auto it = widgets.crbegin(); it != widgets.crend(); ++it) {
        QWidget* w = *it;
        if (QLayout* l = w->layout(); l && w->window() == &window && w->isVisible())
            l->activate();
    }
}

} // namespace

// ---------------------------------------------------------------- the rule

ScreenFit::ScreenFit(QObject* parent) : QObject(parent) {}

ScreenFit::~ScreenFit()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

void ScreenFit::installOnApplication()
{
    if (installed() || !qApp)
        return;
    installed() = new ScreenFit(qApp);
    qApp->installEventFilter(installed());
}

bool ScreenFit::eventFilter(QObject* watched, QEvent* event)
{
    // A window that the user restores or that comes back from another
    // desktop is where the user left it; only a window the program shows
    // is fitted.
    if (event->type() == QEvent::Show && !event->spontaneous() && watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(watched);
        if (isFittedWindow(*w))
            FitWindowToScreen(*w);
    }
    return false;
}

QRect AvailableAreaFor(const QWidget& window)
{
    QScreen* screen = nullptr;
    // A window not on a screen yet is where its position says; a position
    // on no screen (stored on a screen that is gone) counts for its own.
    if (!window.testAttribute(Qt::WA_WState_Created) || !window.isVisible())
        screen = QGuiApplication::screenAt(window.geometry().center());
    if (!screen)
        screen = window.screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

QSize FrameExtentOf(const QWidget& window)
{
    const QSize frame = window.frameGeometry().size() - window.geometry().size();
    if (window.isVisible() && window.testAttribute(Qt::WA_WState_Created) && frame.width() > 0 && frame.height() > 0)
        return frame;
    return kFrameGuess;
}

void FitWindowToScreen(QWidget& window)
{
    if (!isFittedWindow(window) || window.isMaximized() || window.isFullScreen() || window.isMinimized())
        return;
    const QRect area = AvailableAreaFor(window);
    if (area.isEmpty())
        return;
    const QRect before = window.geometry();
    activateInnerLayouts(window);
    const QSize frame = FrameExtentOf(window);
    const QSize room = (area.size() - frame).expandedTo(QSize(1, 1));
    growToContent(window, room);
    letContentScroll(window, room);
    // Wrapped texts get the height they need at the window's width, as far
    // as the screen has room (beyond it, the content scrolls).
    if (QLayout* l = window.layout(); l && l->hasHeightForWidth()) {
        const int height = std::min(l->totalHeightForWidth(window.width()), room.height());
        if (height > window.height())
            window.resize(window.width(), height);
    }
    // The screen may lower a minimum; the widgets keep theirs, and where
    // their window becomes smaller than they need, the content scrolls.
    if (window.minimumWidth() > room.width() || window.minimumHeight() > room.height())
        window.setMinimumSize(window.minimumSize().boundedTo(room));
    const QSize fitted = window.size().boundedTo(room);
    if (fitted != window.size())
        window.resize(fitted);
    // The frame moves in where it reaches beyond the free area. A window
    // that exists on the screen but has no frame yet is placed by its client
    // area: its frame will lie around it.
    const QRect client = window.geometry();
    const bool frameKnown = window.frameGeometry() != client;
    const bool byClient = window.testAttribute(Qt::WA_WState_Created) && !frameKnown;
    const QPoint border(frame.width() / 2, frame.height() - frame.width() / 2);
    const QPoint at = frameKnown ? window.frameGeometry().topLeft() : byClient ? client.topLeft() - border : window.pos();
    QRect g(at, window.size() + frame);
    if (g.right() > area.right())
        g.moveRight(area.right());
    if (g.bottom() > area.bottom())
        g.moveBottom(area.bottom());
    g.moveLeft(std::max(g.left(), area.left()));
    g.moveTop(std::max(g.top(), area.top()));
    if (g.topLeft() != at)
        window.move(byClient ? g.topLeft() + border : g.topLeft());
    // A stored placement that the screen changed is kept as stored, unless
    // the user moves or sizes the window afterwards (see BoundsOf).
    if (window.property(kStoredBoundsProperty).isValid() && window.geometry() != before)
        window.setProperty(kFittedGeometryProperty, window.geometry());
}

// ---------------------------------------------------------------- scrolling

FitScrollArea::FitScrollArea(QWidget* parent) : QScrollArea(parent)
{
    setObjectName(QStringLiteral("ScreenFitScroll"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
}

QSize FitScrollArea::sizeHint() const
{
    const int f = 2 * frameWidth();
    if (!widget())
        return QScrollArea::sizeHint();
    QSize hint = widget()->sizeHint().expandedTo(widget()->minimumSizeHint());
    if (widget()->hasHeightForWidth())
        hint.setHeight(std::max(hint.height(), widget()->heightForWidth(hint.width())));
    return hint + QSize(f, f);
}

QSize FitScrollArea::minimumSizeHint() const
{
    // A few lines of the content and the scroll bars to reach the rest.
    const int line = fontMetrics().height();
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    return QSize(6 * line + bar, 4 * line + bar);
}

FitScrollArea* ScrollContentOf(QWidget& widget)
{
    QLayout* layout = widget.layout();
    auto* content = new QWidget;
    content->setObjectName(widget.objectName() + QStringLiteral("Content"));
    // The content takes the layout over (and with it the widgets it
    // arranges); the widget keeps only the scroll area.
    if (layout)
        content->setLayout(layout);
    auto* area = new FitScrollArea;
    area->setWidget(content);
    auto* outer = new QVBoxLayout(&widget);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(area);
    return area;
}

void ScrollPagesOf(QTabWidget& tabs)
{
    const int current = tabs.currentIndex();
    for (int i = 0; i < tabs.count(); ++i) {
        QWidget* page = tabs.widget(i);
        if (!page || qobject_cast<FitScrollArea*>(page))
            continue;
        const QString text = tabs.tabText(i), tip = tabs.tabToolTip(i);
        const QIcon icon = tabs.tabIcon(i);
        const bool enabled = tabs.isTabEnabled(i);
        tabs.removeTab(i);
        auto* area = new FitScrollArea;
        area->setObjectName(page->objectName() + QStringLiteral("Scroll"));
        area->setWidget(page);
        tabs.insertTab(i, area, icon, text);
        tabs.setTabToolTip(i, tip);
        tabs.setTabEnabled(i, enabled);
    }
    tabs.setCurrentIndex(current);
}
