#pragma once
// The two run sounds and the section [Sound] of the settings file that
// chooses them (written by the sound dialog).

#include <QString>

class IniFile;

struct SoundFiles {
    QString ErrorSoundFile; // empty: the error sound is off
    QString OkSoundFile;    // empty: the success sound is off
};

// The start values: "fehler.wav" and "ok.wav" in the program folder.
SoundFiles DefaultSoundFiles();

// Re-reads [Sound]. The section counts as present when it holds the key
// "Edit1_Text"; then each sound that is switched on ("True" in any case)
// takes its path key's text and each one switched off the empty path.
// Without the section both stay as they are. True when the section was read.
bool GetSoundFiles(const IniFile& ini, SoundFiles& files);
