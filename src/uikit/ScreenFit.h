#pragma once
// Every window of the program opens inside its screen's free area (the
// screen less its panels and task bars):
// - a window larger than the area is made as large as the area, and one
//   that reaches beyond it (a stored position from a larger screen, a
//   dialog centred over a tall owner) moves in;
// - a window whose content needs more room than the area has shows that
//   content in a scroll area, so that nothing is squeezed, cut or drawn
//   over another control;
// - a stored placement keeps its keys and values: only where the window
//   appears on a smaller screen changes.
// The rule is one event filter on the application that acts when a window
// is shown; FitWindowToScreen() applies it to a window at any other time
// (after a stored placement was applied to a visible window).

#include <QObject>
#include <QRect>
#include <QScrollArea>

class QTabWidget;
class QWidget;

class ScreenFit : public QObject {
    Q_OBJECT
public:
    explicit ScreenFit(QObject* parent = nullptr);
    ~ScreenFit() override;

    // Fits every window of the application from now on (once per
    // application; later calls do nothing).
    static void installOnApplication();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// The free area of the screen the window is on (or, for a stored position,
// the screen that holds its centre; else its own or the primary screen).
QRect AvailableAreaFor(const QWidget& window);
// The window's frame (title bar and borders) around its client area: the
// real one once the window manager drew it, else a generous guess.
QSize FrameExtentOf(const QWidget& window);
// Applies the rule to one top-level window now.
void FitWindowToScreen(QWidget& window);

// A scroll area for content that may be larger than the screen: it asks
// for the content's whole size (so that a window sized by its layout looks
// as without it), but it can be made as small as a few lines, and then
// scrolls.
class FitScrollArea : public QScrollArea {
    Q_OBJECT
public:
    explicit FitScrollArea(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
};

// Puts the content of a page or window (the widgets of its layout) into a
// FitScrollArea that takes the layout's place; returns the scroll area.
// The widget keeps its own pointer identity and its children theirs.
FitScrollArea* ScrollContentOf(QWidget& widget);
// Puts each page of a tab widget into a FitScrollArea (its tab keeps its
// caption, icon, tip and state): on a small screen the page scrolls while
// the controls around the tab widget stay in view.
void ScrollPagesOf(QTabWidget& tabs);
