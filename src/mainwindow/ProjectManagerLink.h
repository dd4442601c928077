#pragma once
// Binds the project manager dialog to the main window's command.

class KnownCertificates;
class KnownHostStore;
class TForm1;

// Sets TForm1::projectManager: the manager gets the window's archive
// buffer, its project selector's names, the open project, the SSH host-key
// store (the engine's, when given; else one kept for the program run) and
// the certificate fingerprints of the runs, and reports whether the open
// project was affected.
void LinkProjectManager(TForm1& window, KnownHostStore* hostKeys = nullptr, KnownCertificates* certificates = nullptr);
