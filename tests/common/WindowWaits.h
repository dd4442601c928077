#pragma once
// Waits of the window tests (Waits.h holds the ceiling).

#include "Waits.h"

#include <QApplication>
#include <QWidget>

// Activates the top-level window of `widget` and waits until it is the
// active window. A window of the program's that opens and closes meanwhile
// (the progress window of a change check) takes the activation; the
// offscreen platform gives it back to no window when that one closes, so the
// activation is asked for again then, as a desktop gives it back by itself.
inline bool ActivateAndWait(QWidget* widget, int ceilingMs = kWaitCeilingMs)
{
    QWidget* top = widget->window();
    top->activateWindow();
    return WaitUntil(
        [top] {
            if (!QApplication::activeWindow() && top->isVisible())
                top->activateWindow();
            return top->isActiveWindow();
        },
        ceilingMs);
}
