#pragma once
// Joins the project manager to the main window: the window's project
// manager command opens it on the registry's project list, the shared
// archive buffer and the transfer engine's trust stores and questions.

class TForm1;

void LinkProjectManager(TForm1& window);
