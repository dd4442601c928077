#pragma once
// Paints every window at most once per interval.
//
// A widget that changes asks Qt for a repaint of its window, and Qt paints
// the window on the next event-loop pass. During a run the loop passes
// every few hundred microseconds (the client waits for each server reply
// there) and something changes in nearly every pass (a protocol line, a
// row's status, a counter), so without a pace the window was painted once
// or more for every file. The pacer holds a window's repaint request that
// comes sooner than `intervalMs` after its last paint and hands it on when
// the interval is over; what changed meanwhile is painted together then.
// Nothing is lost: a held request is always handed on.

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPointer>

class QWidget;

class PaintPacer : public QObject {
    Q_OBJECT
public:
    explicit PaintPacer(int intervalMs = 20, QObject* parent = nullptr);
    ~PaintPacer() override;

    // Paces every window of the application from now on.
    void installOnApplication();

    int intervalMs() const { return intervalMs_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Window {
        qint64 lastPaintMs = -1'000'000;
        bool held = false;
    };
    void handOn(QWidget* window);

    int intervalMs_;
    QElapsedTimer clock_;
    QHash<QObject*, Window> windows_;
    bool handingOn_ = false;
};
