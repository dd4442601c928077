#pragma once
// How the program ends. SIGTERM, SIGINT and SIGHUP (the desktop session
// ending, "kill", a closed terminal) end it from any state and whatever
// window is open, as closing the main window does; the event loop runs out
// and the teardown saves the list, the protocol and the settings. A signal
// that was ignored when the process started (SIGHUP under nohup) stays
// ignored.

#include <functional>

// Takes SIGTERM, SIGINT and SIGHUP from the process's first instant on
// (the program calls it before its libraries' initialisers run, and first
// thing in main()): a signal that arrives before the
// program can act on it is kept and acted on once the event loop runs
// (InstallEndSignals). One that the process inherited as ignored is left
// ignored; the first call reads that, later calls change nothing.
void CatchEndSignals();

// Calls `end` on the event loop when one of the signals arrives, also for
// one that arrived since CatchEndSignals: from the first event loop on
// that runs after this call, a modal dialog's or a box's too.
void InstallEndSignals(std::function<void()> end);

// Runs the program's event loop; its exit code.
int RunMainLoop();

// Ends the program's event loop and every loop inside it (a modal dialog,
// a box) even where a window would refuse to close (the progress window of
// a run, a box without a countdown); waits that poll the program's end
// then give way. Outside RunMainLoop (tests that drive the window, with or
// without an application loop of their own) it only asks the application
// to quit, which does nothing without a loop: ending every loop there
// would make each later modal loop of the test return at once.
void EndMainLoop(int exitCode = 0);
