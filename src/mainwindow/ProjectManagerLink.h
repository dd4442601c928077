#pragma once
// Binds the project manager dialog to the main window's command.

class TForm1;

// Sets TForm1::projectManager: the manager gets the window's archive
// buffer, its project selector's names, the open project and the SSH
// host-key store, and reports whether the open project was affected.
void LinkProjectManager(TForm1& window);
