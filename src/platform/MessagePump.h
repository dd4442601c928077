#pragma once
// The one service that handles pending events while the program waits
// (blocking client calls, pauses that keep the window responsive).

#include <functional>

namespace pump {

// Handles all pending events once.
void processPending();

// Handles events until done() is true or `timeoutMs` passed (-1: no limit).
// Wakes at least every 10 ms to look at done(). True when done() became true.
bool waitFor(const std::function<bool()>& done, int timeoutMs);

// Handles events for `ms` milliseconds, returning early when `stop` is true.
// True when the whole time passed, false when stopped early.
bool pause(int ms, const std::function<bool()>& stop = {});

} // namespace pump
