#pragma once
// The section [Form1] of the settings file: the main window's own settings,
// read at start and written back at exit.

#include "uikit/WindowBounds.h"

#include <QString>

class IniFile;

struct Form1Settings {
    static const QString kSection; // "Form1"

    QString Bounds; // "left;top;width;height;state;", empty: the designed position
    bool ShowHint = true;
    bool Folgen1 = true;
    bool Itb11 = false;
    bool Itb12 = false;
    bool MinToTray = false;
    bool Minimize = false;
    bool NoTimePlaner = false; // written only
    int HintHidePause = 5000;
    bool DontReadProjekt = false;
    float ClientWinRatio = 0.45f;
    QString LastAccount;
    bool PlanerNoSound = false;
    int MinHeight = 571;
    int MinWidth = 599;
    int Panel2Width = 185;
    int GroupMode = -1;

    // Takes the values (defaults for missing or unreadable ones).
    void Read(const IniFile& ini);
    // Writes every key in the stored order (the file itself is not written).
    void Write(IniFile& ini) const;
};

// "ClientWinRatio": "." or "," as the decimal separator, a trailing separator
// dropped; unreadable text gives 0.45, more than 0.8 gives 0.8.
float ParseClientWinRatio(const QString& text);
// The ratio with up to 15 significant digits and the German decimal comma.
QString FormatClientWinRatio(float ratio);
