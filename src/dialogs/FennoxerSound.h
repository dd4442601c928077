#pragma once
// The sound settings: which sound file plays after an error and which
// after a successful run, each switched on or off and tried with "Testen".
// Reads and writes the section [Sound] of the settings file; the main
// window reads the section again when the dialog has closed.

#include "projects/SoundFiles.h"

#include <QDialog>

class IniFile;
class QFileDialog;
class QGroupBox;
class QLineEdit;
class QPushButton;
class SoundPlayer;

class TfrmSound : public QDialog {
    Q_OBJECT
public:
    // `ini`: the program's settings file (kept in memory by the main window);
    // `current`: the main window's sound files, shown when [Sound] is absent;
    // `player`: plays the test sounds.
    TfrmSound(IniFile& ini, const SoundFiles& current, SoundPlayer& player, QWidget* owner = nullptr);

    QGroupBox* acCheckGroupBoxError = nullptr;
    QLineEdit* Edit1 = nullptr;
    QPushButton* Button1 = nullptr; // "Andere Datei wählen" (error sound)
    QPushButton* Button2 = nullptr; // "Testen" (error sound)
    QGroupBox* acCheckGroupBoxOk = nullptr;
    QLineEdit* Edit2 = nullptr;
    QPushButton* Button3 = nullptr; // "Andere Datei wählen" (success sound)
    QPushButton* Button4 = nullptr; // "Testen" (success sound)
    QPushButton* Button5 = nullptr; // "ok"
    QPushButton* Button6 = nullptr; // "Abbechen", also Esc

    // Shows the dialog modally; the settings are stored when it closes with OK.
    int Execute();

    void LoadSettings();
    // Writes [Sound] and the settings file; false (with an error box) when
    // a path cannot be stored or the file cannot be written.
    bool SaveSettings();
    // Chooses a sound file for the group of `sender` (Button1 or Button3).
    void suitempButton1Click(QPushButton* sender);
    // Plays the file of the group of `sender` (Button2 or Button4).
    void suitempButton2Click(QPushButton* sender);

    void done(int result) override;

private:
    QGroupBox* group(const QString& name, const QString& caption, QLineEdit*& edit, QPushButton*& choose,
                     QPushButton*& test);

    IniFile& ini_;
    SoundFiles current_;
    SoundPlayer& player_;
};
