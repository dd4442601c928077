#pragma once
// For the programs that take the screenshots under docs/screenshots/: the
// folder the pictures go to, a pause that lets a window settle, and saving
// one picture of a widget (its path printed, a failure counted).

#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <QThread>
#include <QWidget>

#include <cstdio>

namespace shots {

inline QString folder;
inline int failures = 0;

inline void settle(int rounds = 8)
{
    for (int i = 0; i < rounds; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(25);
    }
}

inline void save(QWidget& widget, const QString& name)
{
    settle();
    const QString path = QDir(folder).filePath(name);
    if (!widget.grab().save(path)) {
        std::fprintf(stderr, "Bild nicht gespeichert: %s\n", qPrintable(path));
        ++failures;
    } else {
        std::printf("%s\n", qPrintable(path));
    }
}

} // namespace shots
