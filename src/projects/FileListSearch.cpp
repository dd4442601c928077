/*
 * Builds wildcard caption patterns from the search box. It walks an entry vector in order and
 * collects the indexes of entries that match a pattern, that lie on one side of a chosen day, or
 * whose folder path or name IsBadUnixPath or IsBadUnixName flags. ServerFolderOfCaption turns a
 * caption into the server folder path for that check.
 */
#include "projects/FileListSearch.h"

#include "projects/GeneralTools.h"
#include "projects/UnixNames.h"

QString SearchCaptionPattern(int kind, const QString& pattern)
{
    switch (kind) {
    case SearchFileName:
        return QStringLiteral("*\\") + pattern;
    case SearchFolderName:
        return QStringLiteral("*\\") + pattern + QStringLiteral("\\*");
    // Every kind other than the two name searches is an extension search; an empty pattern becomes
    // *.
    default: {
        QString p = pattern;
        if (!p.startsWith(QLatin1Char('*')))
            p.prepend(QLatin1Char('*'));
        if (p.size() < 2 || p[1] != QLatin1Char('.'))
            p.insert(1, QLatin1Char('.'));
        return p;
    }
    }
}

std::vector<int> EntriesMatching(const std::vector<FileListEntry>& entries, const QString& captionPattern)
{
    std::vector<int> rows;
    for (size_t i = 0; i < entries.size(); ++i)
        if (MatchWildcard(entries[i].Caption, captionPattern))
            rows.push_back(int(i));
    return rows;
}

std::vector<int> EntriesChangedAround(const std::vector<FileListEntry>& entries, const QDate& day, int kind)
{
    // Compared as texts "yyyymmdd", as the dates are shown: an entry whose
    // date text is empty or malformed sorts before every day.
    const QString chosen = day.toString(QStringLiteral("yyyyMMdd"));
    std::vector<int> rows;
    for (size_t i = 0; i < entries.size(); ++i) {
        const QString scan = entries[i].ScanDateText();
        // Rearranges dd.mm.yyyy into yyyymmdd, so fixed-width digit texts compare like dates; an
        // empty text gives an empty key, which is below every day.
        const QString key = scan.mid(6, 4) + scan.mid(3, 2) + scan.mid(0, 2);
        int result = key.compare(chosen, Qt::CaseInsensitive);
        // Negating turns on-or-after into on-or-before, which also takes in entries with an empty
        // key.
        if (kind == ChangedBefore)
            result = -result;
        if (result >= 0)
            rows.push_back(int(i));
    }
    return rows;
}

QString ServerFolderOfCaption(const QString& caption)
{
    QString rel = caption.startsWith(QStringLiteral("..\\")) ? caption.mid(3) : caption;
    rel.truncate(rel.lastIndexOf(QLatin1Char('\\')) + 1);
    rel.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return rel;
}

std::vector<int> EntriesWithUnsafeNames(const std::vector<FileListEntry>& entries)
{
    std::vector<int> rows;
    for (size_t i = 0; i < entries.size(); ++i) {
        const QString& caption = entries[i].Caption;
        // Without a backslash the whole caption is the name.
        const QString name = caption.mid(caption.lastIndexOf(QLatin1Char('\\')) + 1);
        if (IsBadUnixPath(ServerFolderOfCaption(caption)) || IsBadUnixName(name))
            rows.push_back(int(i));
    }
    return rows;
}

QString UnsafeNamesExplanation()
{
    // Lines are separated by CR alone.
    return QStringLiteral("\r"
                          "Unter UNIX sind folgende Zeichen erlaubt :\r"
                          "\r"
                          "<b>A..Z a..z 0..9 .-_</b>\r"
                          "\r"
                          "Bei vielen Servern ist auch das <b>Blank</b> wie bei\r"
                          "\r"
                          "\"meine Datei.htm\" nicht erlaubt!\r"
                          "\"meine_Datei.htm\" wäre eine zuverlässige Alternative.\r"
                          "\r"
                          "Auch wenn folgende Zeichen in nicht explizit verboten sind sollten Sie diese vermeiden:\r"
                          "<b>? @ # $ ^& * ( ) [ ] | \\ < > ; : ä ö ü Ä Ö Ü ß</b>");
}
