// The rule every window follows on the screen: a stored placement from a
// larger screen is clamped into the free area (the stored text is left as
// it is), content larger than the screen scrolls instead of pushing the
// window off the screen, and pages of a tab widget can scroll on their own.
#include "uikit/ScreenFit.h"
#include "uikit/WindowBounds.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

void settle(int ms = 50)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

QRect area()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

// A dialog whose controls need `rows` lines of room.
void fill(QDialog& d, int rows, int minWidth = 0)
{
    auto* layout = new QVBoxLayout(&d);
    for (int i = 0; i < rows; ++i) {
        auto* b = new QPushButton(QStringLiteral("Schaltfläche %1").arg(i), &d);
        b->setMinimumWidth(minWidth);
        layout->addWidget(b);
    }
}

TEST(ScreenFit, StoredPlacementFromLargerScreenIsClampedIntoTheFreeArea)
{
    ScreenFit::installOnApplication();
    const QRect free = area();
    struct Case {
        const char* what;
        QString bounds;
    } cases[] = {
        {"right and below", FormatBounds(free.right() + 400, free.bottom() + 300, 300, 200, 0)},
        {"left and above", FormatBounds(-2000, -900, 300, 200, 0)},
        {"taller and wider", FormatBounds(100, 50, free.width() * 2, free.height() * 2, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDialog d;
        fill(d, 2);
        const QString stored = c.bounds;
        ApplyBounds(d, stored);
        d.show();
        settle();
        EXPECT_TRUE(free.contains(d.frameGeometry()))
            << d.frameGeometry().x() << "," << d.frameGeometry().y() << " " << d.frameGeometry().width() << "x"
            << d.frameGeometry().height();
        EXPECT_EQ(stored, c.bounds); // what the settings hold is not rewritten by showing
        // Closing writes the placement back as it was stored: on the larger
        // screen the window opens where it was.
        EXPECT_EQ(BoundsOf(d), c.bounds);
        // A placement applied to the shown window is clamped too.
        ApplyBounds(d, stored);
        settle();
        EXPECT_TRUE(free.contains(d.frameGeometry()));
        EXPECT_EQ(BoundsOf(d), c.bounds);
        // Once the user moves the window, its own placement is kept.
        d.move(free.left() + 5, free.top() + 5);
        settle();
        EXPECT_NE(BoundsOf(d), c.bounds);
        EXPECT_TRUE(BoundsOf(d).startsWith(QStringLiteral("%1;%2;").arg(d.geometry().left()).arg(d.geometry().top())));
    }
}

TEST(ScreenFit, ContentTallerThanTheScreenScrollsAndKeepsItsSizes)
{
    ScreenFit::installOnApplication();
    const QRect free = area();
    QDialog d;
    fill(d, free.height() / 12, free.width() + 200);
    QPushButton* first = d.findChild<QPushButton*>();
    ASSERT_TRUE(first);
    const QSize need = first->minimumSizeHint().expandedTo(first->minimumSize());
    d.show();
    settle();
    EXPECT_TRUE(free.contains(d.frameGeometry()));
    // The controls sit in a scroll area now, each as large as it needs.
    EXPECT_TRUE(d.findChild<FitScrollArea*>());
    EXPECT_GE(first->width(), need.width());
    EXPECT_GE(first->height(), need.height());
    // The same widgets, still reachable as the dialog's children.
    EXPECT_EQ(first, d.findChild<QPushButton*>());
}

TEST(ScreenFit, SmallContentStaysAsItWas)
{
    ScreenFit::installOnApplication();
    QDialog d;
    fill(d, 3);
    d.show();
    settle();
    EXPECT_FALSE(d.findChild<FitScrollArea*>());
    EXPECT_TRUE(area().contains(d.frameGeometry()));
}

// Content that asks for more than the two thirds of the screen that Qt
// gives a window sized by its content: the window opens as tall as the
// content asks, as far as the screen has room, and scrolls only beyond.
TEST(ScreenFit, WindowSizedByItsContentOpensAtTheContentsSize)
{
    ScreenFit::installOnApplication();
    struct Asking : QWidget {
        QSize want;
        QSize sizeHint() const override { return want; }
        QSize minimumSizeHint() const override { return {40, 40}; }
    };
    const QRect free = area();
    const int room = free.height() - FrameExtentOf(QDialog()).height();
    for (int asked : {room * 9 / 10, room * 2}) {
        SCOPED_TRACE(asked);
        QDialog d;
        auto* layout = new QVBoxLayout(&d);
        auto* content = new Asking;
        content->want = QSize(200, asked);
        layout->addWidget(content);
        d.show();
        settle();
        EXPECT_TRUE(free.contains(d.frameGeometry()));
        EXPECT_GE(d.height(), std::min(asked, room) - 1);
        EXPECT_FALSE(d.findChild<FitScrollArea*>()); // the content's minimum fits
    }
}

TEST(ScreenFit, MainWindowCentralWidgetScrollsWhenTooLarge)
{
    ScreenFit::installOnApplication();
    QMainWindow w;
    auto* central = new QLabel(QStringLiteral("Inhalt"));
    central->setMinimumSize(area().width() + 300, area().height() + 300);
    w.setCentralWidget(central);
    w.show();
    settle();
    EXPECT_TRUE(area().contains(w.frameGeometry()));
    auto* scroll = qobject_cast<FitScrollArea*>(w.centralWidget());
    ASSERT_TRUE(scroll);
    EXPECT_EQ(scroll->widget(), central);
}

TEST(ScreenFit, TabPagesScrollWithTheirCaptions)
{
    QTabWidget tabs;
    auto* first = new QLabel(QStringLiteral("eins"));
    auto* second = new QLabel(QStringLiteral("zwei"));
    tabs.addTab(first, QStringLiteral(" Fennoxer "));
    tabs.addTab(second, QStringLiteral("Experten Einstellungen"));
    tabs.setTabEnabled(0, false);
    tabs.setCurrentIndex(1);
    ScrollPagesOf(tabs);
    ASSERT_EQ(tabs.count(), 2);
    EXPECT_EQ(tabs.tabText(0), QStringLiteral(" Fennoxer "));
    EXPECT_EQ(tabs.tabText(1), QStringLiteral("Experten Einstellungen"));
    EXPECT_FALSE(tabs.isTabEnabled(0));
    EXPECT_EQ(tabs.currentIndex(), 1);
    EXPECT_EQ(qobject_cast<FitScrollArea*>(tabs.widget(0))->widget(), first);
    EXPECT_EQ(qobject_cast<FitScrollArea*>(tabs.widget(1))->widget(), second);
    // The page asks for its whole size; the scroll area lets it shrink.
    EXPECT_GE(tabs.widget(1)->sizeHint().width(), second->sizeHint().width());
    EXPECT_LT(tabs.widget(1)->minimumSizeHint().height(), 200);
}

} // namespace
