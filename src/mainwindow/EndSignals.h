#pragma once
// SIGTERM and SIGINT (the desktop session ending, "kill") close the main
// window as the window manager's close would: the event loop runs out and
// the teardown saves the list, the protocol and the settings.

#include <functional>

// Calls `close` on the event loop when one of the signals arrives.
void InstallEndSignals(std::function<void()> close);
