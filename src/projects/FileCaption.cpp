/*
 * Converts between relative paths with "/" and captions made of "..\" followed by the same path
 * with backslashes. Captions are parsed back strictly, so a path taken from one has no empty, "."
 * or ".." part.
 */
#include "projects/FileCaption.h"

#include <QStringList>

namespace {

const QString kCaptionStart = QStringLiteral("..\\");

} // namespace

QString CaptionFromRelativePath(const QString& relative)
{
    QString caption = kCaptionStart + relative;
    caption.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return caption;
}

std::optional<QString> RelativePathFromCaption(const QString& caption)
{
    // The prefix alone names no file and is refused.
    if (!caption.startsWith(kCaptionStart) || caption.size() == kCaptionStart.size())
        return std::nullopt;
    const QString relative = caption.mid(kCaptionStart.size());
    if (relative.contains(QLatin1Char('/')) || relative.contains(QChar(0)))
        return std::nullopt;
    const QStringList parts = relative.split(QLatin1Char('\\'));
    // Example: "..\sub\a.txt" gives "sub/a.txt"; "..\sub\\a.txt", "..\sub\" and "..\..\a" are
    // refused.
    for (const QString& part : parts)
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return std::nullopt;
    return parts.join(QLatin1Char('/'));
}

std::optional<QString> LocalPathFromCaption(const QString& localRoot, const QString& caption)
{
    if (localRoot.isEmpty())
        return std::nullopt;
    const auto relative = RelativePathFromCaption(caption);
    if (!relative)
        return std::nullopt;
    // The root is joined as it stands, so it must end with a separator.
    return localRoot + *relative;
}

std::optional<QString> RelativeFolderOfCaption(const QString& caption)
{
    const auto relative = RelativePathFromCaption(caption);
    if (!relative)
        return std::nullopt;
    // With no "/", lastIndexOf gives -1 and the folder is empty: "..\a.txt" gives "",
    // "..\sub\a.txt" gives "sub/".
    return relative->left(relative->lastIndexOf(QLatin1Char('/')) + 1);
}

QString CaptionFromFullPath(const QString& fullPath, int rootLength)
{
    // Starting one character early keeps the root's closing separator: root "/p/" (length 3) and
    // "/p/sub/a" give "..\sub\a".
    QString caption = QStringLiteral("..") + fullPath.mid(qMax(rootLength - 1, 0));
    caption.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return caption;
}
