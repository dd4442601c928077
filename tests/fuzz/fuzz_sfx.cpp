// The self-extractor stub on a crafted program: its settings block, its
// archive directory and every entry unpacked (decrypted where the archive
// says so) into a scratch folder. The stub's own source is compiled here.
#include "FuzzCommon.h"

#define main sfxStubMain
#include "../../src/sfx/SfxStub.cpp"
#undef main

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString file = FuzzFile(QStringLiteral("input.run"), data, size);
    selfFd = ::open(file.toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
    if (selfFd < 0)
        return 0;
    selfSize = size;
    Settings settings;
    readSettings(0, settings);
    escaped(settings.caption);
    std::vector<Entry> entries;
    std::string why;
    if (readDirectory(entries, why)) {
        const QString target = FuzzScratch() + QStringLiteral("/sfx-target");
        QDir(target).removeRecursively();
        QDir().mkpath(target);
        Extractor x;
        x.target = ::open(target.toLocal8Bit().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        x.overwrite = Settings::Always;
        x.password = "geheim";
        x.havePassword = true;
        for (size_t i = 0; i < entries.size() && i < 64 && x.target >= 0; ++i) {
            const Entry& e = entries[i];
            escaped(e.name);
            const std::string name = safeName(e.name);
            if (!name.empty())
                x.unpack(e, name, why);
        }
        if (x.target >= 0)
            ::close(x.target);
    }
    ::close(selfFd);
    selfFd = -1;
    return 0;
}
