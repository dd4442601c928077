#pragma once
// Gives the main window its transfer engine: the server connection and the
// transfer queue with its runs, owned by the window and offered through its
// engine hooks, so that the run command "Aufgaben erledigen  " runs the
// project's jobs.

class TForm1;

void AttachTransferEngine(TForm1& window);
