// main() for every test program: GoogleTest inside a Qt application object,
// so that tests may run event loops, timers and sockets.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#ifdef FENNOXER_TEST_GUI
#include <QApplication>
#else
#include <QCoreApplication>
#endif

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
#ifdef FENNOXER_TEST_GUI
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    return RUN_ALL_TESTS();
}
