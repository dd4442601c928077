// A ".reg" file: read as the stored registry (lenient) and imported
// (strict); an import that was taken exports text that reads back the same.
#include "FuzzCommon.h"

#include "platform/Registry.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString input = FuzzFile(QStringLiteral("input.reg"), data, size);
    Registry stored(input);
    stored.subKeys(QString());
    const QString text = stored.exportText(QString());

    const QString target = FuzzScratch() + QStringLiteral("/registry.reg");
    QFile::remove(target);
    Registry imported(target);
    if (imported.importFile(input)) {
        const QString exported = imported.exportText(QString());
        const QString back = FuzzScratch() + QStringLiteral("/back.reg");
        QFile f(back);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(exported.toUtf8());
        f.close();
        Registry reread(back);
        if (reread.exportText(QString()) != exported)
            std::abort();
    }
    (void)text;
    return 0;
}
