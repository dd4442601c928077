#pragma once
// The program's start block: everything main() does. Keeps the program to
// one instance, hands a second start over, lets an updater in the program
// folder go first, creates the main window and runs the event loop.
//
// Exit codes: 0 normal end or a second start handed over, 1 the updater
// was started, 2 restart after a configuration restore, 3 the settings
// file or the registry file cannot be read or written.
//
// Unattended runs (tests, scripts): with the environment variable
// FENNOXER_UNATTENDED=1 no box or dialog waits for a user. Every message
// box answers its default (OK, else No, else Cancel) and its text goes to
// the error output as "[Fehler] text"; every other dialog is cancelled.
//
// SIGTERM, SIGINT and SIGHUP end the program from any state, with the
// list, the protocol and the settings saved: from then on it answers as an
// unattended run does (boxes and dialogs that are open too), and the main
// window closes. A signal that arrives while the program starts is acted on
// as soon as its event loop runs: an armed "run once and end" then names
// every project it did not run and exits with 2.

#include <QString>

int FennoxerMain(int argc, char** argv);
// True when the program runs with FENNOXER_UNATTENDED=1.
bool StartedUnattended();

// The settings file or the registry file cannot be used (`problem` names
// the file and why): said in a message box and in the error file; the
// start then ends with exit code 3 and leaves the file as it is.
void ReportUnusableSettings(const QString& problem);

class TForm1;
// Shows the main window as the settings say: normal; minimised when
// "Programm minimiert starten" is checked; only the tray icon when
// "Programm in Infobereich minimieren" is checked as well.
void ShowMainWindowAtStart(TForm1& window);
// A second start has reached the running instance: restore its window
// when it is minimised or in the tray, else bring it to the top.
void ActivateForSecondStart(TForm1& window);
