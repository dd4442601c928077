// ZIP archives as the program meets them: a project archive read into
// memory, a backup's directory read and every entry extracted, and the
// archive joined to a self-extractor with its offsets moved.
#include "FuzzCommon.h"

#include "projects/SfxBuilder.h"
#include "projects/ZipServices.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString archive = FuzzFile(QStringLiteral("input.zip"), data, size);
    {
        ZipComponent zc;
        zc.ZipName = archive;
        zc.Password = QStringLiteral("web");
        zc.DoProcessMessages = false;
        QByteArray out;
        zc.UnZipToStream(out, QStringLiteral("web"));
        if (out.size() > ZipComponent::kMaxStreamEntrySize)
            __builtin_trap();
    }
    {
        const QString target = FuzzScratch() + QStringLiteral("/unpacked");
        QDir(target).removeRecursively();
        QDir().mkpath(target);
        ZipComponent zc;
        zc.ZipName = archive;
        zc.Password = QStringLiteral("web");
        zc.DoProcessMessages = false;
        zc.DestDir = target;
        zc.RecreateDirs = true;
        zc.DoAll = true;
        if (zc.ReadZip() > 0)
            zc.UnZip();
    }
    {
        // A small stand-in for the stub: the offsets move by its size.
        const QString stub = FuzzScratch() + QStringLiteral("/stub.bin");
        if (!QFile::exists(stub)) {
            QFile f(stub);
            if (f.open(QIODevice::WriteOnly))
                f.write(QByteArray(4096, 'S'));
        }
        QString error;
        MakeSfx(stub, archive, BuildSfxHeader(SfxHeader{}), FuzzScratch() + QStringLiteral("/out.run"), error);
        SfxHeader parsed;
        ParseSfxHeader(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)), 0, parsed);
    }
    return 0;
}
