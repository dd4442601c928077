// The window paint pace: many changes within one interval give one paint,
// and the last change is always painted.
#include "uikit/PaintPacer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPaintEvent>
#include <QWidget>

namespace {

class CountingWindow : public QWidget {
public:
    int paints = 0;
    int version = 0;        // what the window shows after its next paint
    int paintedVersion = 0; // what its last paint showed

protected:
    void paintEvent(QPaintEvent*) override
    {
        ++paints;
        paintedVersion = version;
    }
};

void handleEventsFor(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace

TEST(PaintPacer, ChangesWithinAnIntervalArePaintedTogetherAndNoneIsLost)
{
    for (const bool paced : {false, true}) {
        SCOPED_TRACE(paced ? "paced" : "unpaced");
        PaintPacer pacer(50);
        if (paced)
            pacer.installOnApplication();
        CountingWindow window;
        window.resize(200, 100);
        window.show();
        handleEventsFor(100);

        window.paints = 0;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 300) {
            ++window.version;
            window.update();
            QApplication::processEvents(QEventLoop::AllEvents);
        }
        handleEventsFor(120);

        if (paced) {
            // About one paint per 50 ms of changes.
            EXPECT_GE(window.paints, 3);
            EXPECT_LE(window.paints, 9);
        } else {
            EXPECT_GT(window.paints, 20);
        }
        EXPECT_EQ(window.paintedVersion, window.version);
    }
}

TEST(PaintPacer, AWindowClosedWhileItsPaintIsHeldIsLeftAlone)
{
    PaintPacer pacer(50);
    pacer.installOnApplication();
    auto* window = new CountingWindow;
    window->show();
    handleEventsFor(60);
    window->update();
    QApplication::processEvents();
    window->update();
    QApplication::processEvents(); // this request is held
    delete window;
    handleEventsFor(100); // the held request finds no window: nothing happens
    auto* next = new CountingWindow;
    next->show();
    handleEventsFor(60);
    EXPECT_GE(next->paints, 1);
    delete next;
}
