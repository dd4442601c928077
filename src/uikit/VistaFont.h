#pragma once
// Gives a window the newer user-interface font "Segoe UI" where it is installed.

class QString;
class QWidget;

bool IsFontInstalled(const QString& family);

// When the window's font is not "Segoe UI" (any case) and Segoe UI is
// installed, the font becomes Segoe UI one point larger; else nothing changes.
void ApplyVistaFont(QWidget* window);
// The same with the answer to "is Segoe UI installed" given.
void ApplyVistaFont(QWidget* window, bool segoeInstalled);
