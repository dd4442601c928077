#pragma once
// Gives the main window its transfer engine at start: the engine on the
// window's project, protocol, file list and trust stores, the
// window's answers to the engine's questions, and the file-list view's
// selection for the runs on marked entries, and the prompt window of
// keyboard-interactive SSH logins. All live as long as the window.

class TForm1;

void AttachTransferEngine(TForm1& window);
