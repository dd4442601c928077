#include "uikit/WindowBounds.h"

#include <QVariant>

#include "uikit/ScreenFit.h"

#include <QStringList>
#include <QWidget>

WindowBounds ParseBounds(const QString& text)
{
    WindowBounds b;
    const QStringList f = text.split(QLatin1Char(';'));
    auto field = [&f](int i) -> std::optional<int> {
        if (i >= f.size())
            return std::nullopt;
        bool ok = false;
        const int v = f[i].trimmed().toInt(&ok);
        return ok ? std::optional<int>(v) : std::nullopt;
    };
    b.left = field(0);
    b.top = field(1);
    b.width = field(2);
    b.height = field(3);
    b.state = field(4).value_or(0);
    return b;
}

QString FormatBounds(int left, int top, int width, int height, int state)
{
    return QStringLiteral("%1;%2;%3;%4;%5;").arg(left).arg(top).arg(width).arg(height).arg(state);
}

void ApplyBounds(QWidget& window, const QString& bounds)
{
    if (bounds.trimmed().isEmpty())
        return;
    const WindowBounds b = ParseBounds(bounds);
    if (b.state == 2) {
        window.setWindowState(window.windowState() | Qt::WindowMaximized);
        return;
    }
    const QRect current = window.geometry();
    window.setGeometry(b.left.value_or(current.left()), b.top.value_or(current.top()),
                       b.width.value_or(current.width()), b.height.value_or(current.height()));
    // Remembered, so that a window only clamped into a smaller screen gives
    // back the stored placement unchanged (see BoundsOf).
    window.setProperty(kStoredBoundsProperty, bounds);
    window.setProperty(kFittedGeometryProperty, QVariant());
    // A placement from a larger screen is clamped into this one when the
    // window shows; one applied to a window already shown, now.
    if (window.isVisible())
        FitWindowToScreen(window);
}

QString BoundsOf(const QWidget& window)
{
    // A window the screen made smaller or moved in, and that the user left
    // so, keeps the placement it was given: on a larger screen it opens as
    // before.
    const QVariant fitted = window.property(kFittedGeometryProperty);
    if (fitted.isValid() && !window.isMaximized() && !window.isMinimized() && window.geometry() == fitted.toRect())
        return window.property(kStoredBoundsProperty).toString();
    const QRect g = window.isMaximized() && window.normalGeometry().isValid() ? window.normalGeometry()
                                                                               : window.geometry();
    const int state = window.isMaximized() ? 2 : (window.isMinimized() ? 1 : 0);
    return FormatBounds(g.left(), g.top(), g.width(), g.height(), state);
}
