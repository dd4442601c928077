// main() for every test program: GoogleTest inside a Qt application object,
// so that tests may run event loops, timers and sockets.
#include <gtest/gtest.h>

#include <QString>
#include <QtGlobal>

#include <cstdlib>
#include <memory>

#ifdef FENNOXER_TEST_GUI
#include <QApplication>
#else
#include <QCoreApplication>
#endif

namespace {

QtMessageHandler gPreviousHandler = nullptr;

// Qt's warnings about sound files and socket notifiers mean that the program
// handed a sound device a file it cannot play or closed a socket under its
// notifier: each is a fault of the test's subject, so it fails the test.
void failOnNoisyWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg
        && (message.contains(QLatin1String("QSoundEffect")) || message.startsWith(QLatin1String("QSocketNotifier"))))
        ADD_FAILURE() << "Qt warning: " << message.toStdString();
    if (gPreviousHandler)
        gPreviousHandler(type, context, message);
}

} // namespace

int main(int argc, char** argv)
{
    gPreviousHandler = qInstallMessageHandler(failOnNoisyWarnings);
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
