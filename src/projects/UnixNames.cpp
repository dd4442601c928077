/*
 * Checks names and server paths one character at a time against the set the header lists.
 */
#include "projects/UnixNames.h"

#include <algorithm>

namespace {

bool isSafeNameChar(QChar c)
{
    // Compares raw UTF-16 units, so umlauts and other non-ASCII letters count as bad.
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'.'
           || u == u'-' || u == u'_';
}

} // namespace

bool IsBadUnixName(const QString& name)
{
    return name.isEmpty() || !std::all_of(name.begin(), name.end(), isSafeNameChar);
}

bool IsBadUnixPath(const QString& path)
{
    return !std::all_of(path.begin(), path.end(), [](QChar c) { return c == u'/' || isSafeNameChar(c); });
}
