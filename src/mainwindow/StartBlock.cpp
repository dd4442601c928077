#include "mainwindow/StartBlock.h"

#include "projects/BuildInfo.h"
#include "uikit/MessageBoxes.h"
#include "uikit/ProgressWindow.h"

#include <QApplication>
#include <QMainWindow>

int FennoxerMain(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ftp - fennoxer"));
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("ftp - fennoxer BETA Build ") + QLatin1String(BUILD_NUMBER));
    window.resize(800, 600);
    InstallMessageBoxes();
    InstallProgressWindow(&window);
    window.show();
    return app.exec();
}
