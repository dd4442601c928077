#pragma once
// Window tests on a screen of a given size and scale: the parent test
// starts its own test program again as a child on the offscreen platform
// with one screen of width x height pixels at the scale asked for
// (QT_SCALE_FACTOR), and the child's tests see the logical size. Suites run
// that way are named "ChildRun..." (CTest does not list them, see
// cmake/Fennoxer.cmake) and skip unless ChildScreen() is set.

#include "TempDir.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSize>

// The logical screen the parent configured for this child run (empty: not
// a child).
inline QSize ChildScreen()
{
    const QList<QByteArray> wh = qgetenv("FENNOXER_FIT_SCREEN").split('x');
    return wh.size() == 2 ? QSize(wh[0].toInt(), wh[1].toInt()) : QSize();
}

// Runs the tests of `filter` in a child of this test program on that
// screen; all `tests` of them must pass.
inline void RunOnScreen(int width, int height, const char* scale, QSize logical, const QString& filter, int tests)
{
    SCOPED_TRACE(QStringLiteral("%1x%2 at %3").arg(width).arg(height).arg(QLatin1String(scale)).toStdString());
    TestDir dir;
    dir.write(QStringLiteral("screen.json"),
              QStringLiteral("{\"screens\": [{\"name\": \"Bildschirm\", \"x\": 0, \"y\": 0, \"width\": %1, "
                             "\"height\": %2, \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}")
                  .arg(width)
                  .arg(height)
                  .toUtf8());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"),
               QStringLiteral("offscreen:configfile=") + dir.path() + QStringLiteral("/screen.json"));
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), QLatin1String(scale));
    env.insert(QStringLiteral("FENNOXER_FIT_SCREEN"),
               QStringLiteral("%1x%2").arg(logical.width()).arg(logical.height()));
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + filter});
    ASSERT_TRUE(child.waitForFinished(240000));
    const QByteArray out = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << out.constData();
    const QString passed = QStringLiteral("[  PASSED  ] %1 test").arg(tests);
    EXPECT_TRUE(out.contains(passed.toUtf8())) << out.constData();
}
