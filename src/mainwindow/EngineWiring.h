#pragma once
// Gives the main window its transfer engine at start: the program's trust
// stores in the common data folder (keys of earlier versions moved there
// once), the engine on the window's project, protocol and file list, the
// window's answers to the engine's questions, and the file-list view's
// selection for the runs on marked entries, and the prompt window of
// keyboard-interactive SSH logins. All live as long as the window.

class TForm1;

void AttachTransferEngine(TForm1& window);
