#pragma once
// The window placement "Bounds" that the main window and the dialogs keep in
// their sections of the settings file: "left;top;width;height;state;".

#include <QString>
#include <optional>

class QWidget;

// "Bounds": left, top, width, height (each missing when not a number) and
// the window state (0 normal, 1 minimised, 2 maximised).
struct WindowBounds {
    std::optional<int> left, top, width, height;
    int state = 0;
};
WindowBounds ParseBounds(const QString& text);
QString FormatBounds(int left, int top, int width, int height, int state);

// Places a window by a stored placement: nothing for an empty text; state 2
// maximises and ignores the other fields; otherwise each field that is
// missing keeps the window's current value. The window still opens inside
// the screen (see ScreenFit.h); the stored text is left as it is.
void ApplyBounds(QWidget& window, const QString& bounds);
// The placement of a window (its normal geometry while maximised). A window
// that was placed by a stored placement and then only clamped into a smaller
// screen (its geometry still the one the fit gave it) answers the stored
// placement as it was.
QString BoundsOf(const QWidget& window);

// Window properties behind that: the placement applied, and the geometry
// the screen fit gave the window after it.
inline constexpr char kStoredBoundsProperty[] = "fennoxerStoredBounds";
inline constexpr char kFittedGeometryProperty[] = "fennoxerFittedGeometry";
