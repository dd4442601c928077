#pragma once
// Waits of the tests on a condition. The machine that runs them may be busy
// with other builds and tests, so a wait has a generous ceiling and returns
// as soon as its condition holds; no test waits a fixed time for something
// to happen.

#include <QtCore/qtestsupport_core.h>

#include <utility>

// The ceiling of a wait for something that comes within a moment on an idle
// machine.
inline constexpr int kWaitCeilingMs = 60000;

// Handles events until `condition` holds; false when the ceiling passed.
template <typename Condition>
bool WaitUntil(Condition&& condition, int ceilingMs = kWaitCeilingMs)
{
    return QTest::qWaitFor(std::forward<Condition>(condition), ceilingMs);
}
