// What the final reply of a listing says beyond its code.
#include "ftpclient/CustomFtpCli.h"

#include <QStringList>

namespace {

// Texts with which servers answer a listing of a folder they could enter
// but not read, with a success code and no line of data.
const char* const kUnreadTexts[] = {
    "failed to open directory", // vsftpd
    "unable to read",           // pure-ftpd
};

} // namespace

QString TCustomFtpCli::unreadFolderReply() const
{
    if (dataCommand_ == QLatin1String("RETR"))
        return QString();
    // The lines of the listing command's replies: its final reply starts
    // with the first line of a success code (the lines of a multi-line
    // reply after it may carry no code).
    bool finalReply = false;
    for (const QString& line : multiLineReply_.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        finalReply = finalReply || line.startsWith(QLatin1Char('2'));
        if (!finalReply)
            continue;
        for (const char* text : kUnreadTexts)
            if (line.contains(QLatin1String(text), Qt::CaseInsensitive))
                return line.trimmed();
    }
    return QString();
}
