// The settings file "FTPFennoxer.ini": parsed, every value read, written
// back and parsed again the same.
#include "platform/Cp1252.h"
#include "platform/IniFile.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    IniFile ini;
    ini.setText(cp1252::decode(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size))));
    for (const QString& section : ini.sections()) {
        for (const QString& key : ini.readSection(section)) {
            ini.readString(section, key);
            ini.readInteger(section, key, 0);
            ini.readBool(section, key, false);
        }
    }
    IniFile again;
    again.setText(ini.text());
    if (again.sections() != ini.sections())
        std::abort();
    return 0;
}
