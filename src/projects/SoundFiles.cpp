/*
 * Supplies the two run sound paths: default files in the program folder, or the paths chosen in
 * the [Sound] section of an INI file.
 */
#include "projects/SoundFiles.h"

#include "platform/IniFile.h"
#include "projects/Folders.h"

namespace {
const QString kSection = QStringLiteral("Sound");

bool isOn(const IniFile& ini, const QString& key)
{
    // Only the text "true" in any letter case switches a sound on. A missing key or any other text
    // counts as off.
    return ini.readString(kSection, key).compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}
} // namespace

SoundFiles DefaultSoundFiles()
{
    return {ProgramFolder() + QStringLiteral("fehler.wav"), ProgramFolder() + QStringLiteral("ok.wav")};
}

bool GetSoundFiles(const IniFile& ini, SoundFiles& files)
{
    // The presence of this key decides whether the section was written at all. Without it, `files`
    // keeps its values.
    if (!ini.valueExists(kSection, QStringLiteral("Edit1_text")))
        return false;
    files.ErrorSoundFile = isOn(ini, QStringLiteral("acCheckGroupBoxError_Checked"))
                               ? ini.readString(kSection, QStringLiteral("Edit1_Text"))
                               : QString();
    files.OkSoundFile = isOn(ini, QStringLiteral("acCheckGroupBoxOk_Checked"))
                            ? ini.readString(kSection, QStringLiteral("Edit2_Text"))
                            : QString();
    return true;
}
