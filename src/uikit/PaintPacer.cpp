/*
 * Slows a window's repaints to at most one per interval, as an application-wide event filter on
 * UpdateRequest events. For each widget it keeps the time of the last paint and whether a request
 * is held. A request that comes too early is swallowed, and one single-shot timer per window later
 * calls handOn. handOn sends a fresh request while handingOn_ lets it through the filter.
 */
#include "uikit/PaintPacer.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

PaintPacer::PaintPacer(int intervalMs, QObject* parent) : QObject(parent), intervalMs_(intervalMs)
{
    // lastPaintMs starts far in the past, so a window's first request always passes.
    clock_.start();
}

PaintPacer::~PaintPacer()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

void PaintPacer::installOnApplication()
{
    qApp->installEventFilter(this);
}

bool PaintPacer::eventFilter(QObject* watched, QEvent* event)
{
    // handingOn_ lets the request that handOn sends itself pass untouched.
    if (event->type() != QEvent::UpdateRequest || handingOn_ || !watched->isWidgetType())
        return false;
    auto it = windows_.find(watched);
    if (it == windows_.end()) {
        it = windows_.insert(watched, Window{});
        connect(watched, &QObject::destroyed, this, [this, watched] { windows_.remove(watched); });
    }
    Window& w = *it;
    const qint64 now = clock_.elapsed();
    // Example with intervalMs_ 20 and the last paint at 100: a request at 110 gives wait 10 and is
    // held, while a request at 125 gives wait -5, passes and records 125.
    const qint64 wait = w.lastPaintMs + intervalMs_ - now;
    if (wait <= 0) {
        w.lastPaintMs = now;
        return false;
    }
    // Qt asks once and waits for this request before it asks again, so the
    // changes that come meanwhile gather behind it.
    if (!w.held) {
        w.held = true;
        QTimer::singleShot(int(wait), this, [this, window = QPointer<QWidget>(static_cast<QWidget*>(watched))] {
            if (window)
                handOn(window);
        });
    }
    // Returning true swallows the event; the held flag keeps only one timer pending per window.
    return true;
}

void PaintPacer::handOn(QWidget* window)
{
    auto it = windows_.find(window);
    // The entry is gone when the window was destroyed in the meantime.
    if (it == windows_.end())
        return;
    it->held = false;
    it->lastPaintMs = clock_.elapsed();
    handingOn_ = true;
    QEvent request(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(window, &request);
    handingOn_ = false;
}
