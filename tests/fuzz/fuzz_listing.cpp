// Server listing lines, as a folder walk reads them.
#include "transfer/FtpDirParser.h"

#include <QDate>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    TftpDirRec rec;
    // One record serves every line, as in a folder walk; fields a line leaves unset carry over
    // from earlier lines.
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        rec.Line = line;
        ParseFtpDirLine(rec, QDate(2026, 12, 13));
        // An accepted entry with an empty name or a slash in it traps.
        if (rec.IsEntry && (rec.Name.isEmpty() || rec.Name.contains(QLatin1Char('/'))))
            __builtin_trap();
    }
    return 0;
}
