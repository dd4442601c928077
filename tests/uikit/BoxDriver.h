#pragma once
// Drives the modal boxes that a test opens: waits (inside the box's own
// event loop) until a box is shown and hands it to the test's action.

#include "uikit/MessageBoxes.h"

#include <QApplication>
#include <QTimer>

#include <functional>
#include <memory>

// Calls `act` once with the next message box that becomes the active modal
// window. Polls every 10 ms; gives up after `timeoutMs`.
inline void OnNextBox(std::function<void(TTaskDialog*)> act, int timeoutMs = 5000)
{
    auto* timer = new QTimer;
    auto waited = std::make_shared<int>(0);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, waited, act, timeoutMs] {
        auto* box = qobject_cast<TTaskDialog*>(QApplication::activeModalWidget());
        if (box && box->isVisible()) {
            timer->stop();
            timer->deleteLater();
            act(box);
            return;
        }
        *waited += 10;
        if (*waited > timeoutMs) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

// Installs the real boxes and a beep recorder for the life of a test.
struct RealBoxes {
    RealBoxes()
    {
        previous = CurrentMessageBoxBackend();
        InstallMessageBoxes();
        previousBeep = SetBeepSink([this](unsigned type) { beeps.push_back(type); });
    }
    ~RealBoxes()
    {
        SetMessageBoxBackend(previous);
        SetBeepSink(previousBeep);
    }
    MessageBoxBackend* previous;
    BeepSink previousBeep;
    std::vector<unsigned> beeps;
};
