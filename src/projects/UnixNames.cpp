#include "projects/UnixNames.h"

namespace {

bool allowedNameChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'.'
           || u == u'-' || u == u'_';
}

} // namespace

bool IsBadUnixName(const QString& name)
{
    if (name.isEmpty())
        return true;
    for (QChar c : name)
        if (!allowedNameChar(c))
            return true;
    return false;
}

bool IsBadUnixPath(const QString& path)
{
    for (QChar c : path)
        if (!allowedNameChar(c) && c != QLatin1Char('/'))
            return true;
    return false;
}
