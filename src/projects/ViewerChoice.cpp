/*
 * Picks a viewer from a file name's extension: the binary text first, then the picture list, with
 * the text editor as fallback.
 */
#include "projects/ViewerChoice.h"

#include <QFileInfo>
#include <QStringList>

const QString kBinaryExtensions = QStringLiteral(".exe.bin.dll.jclass.class.zip.arj.rar.com.mid.wav.au.con.so.bin.dcu.zipper");

bool IsPictureExtension(const QString& dotExtension)
{
    // The formats of the picture viewer.
    static const QStringList pictures{
        QStringLiteral(".bmp"), QStringLiteral(".dib"),  QStringLiteral(".gif"), QStringLiteral(".jpg"),
        QStringLiteral(".jpeg"), QStringLiteral(".jpe"), QStringLiteral(".jfif"), QStringLiteral(".png"),
        QStringLiteral(".ico"), QStringLiteral(".cur"), QStringLiteral(".tif"), QStringLiteral(".tiff"),
        QStringLiteral(".pbm"), QStringLiteral(".pgm"), QStringLiteral(".ppm"), QStringLiteral(".xbm"),
        QStringLiteral(".xpm"), QStringLiteral(".svg"), QStringLiteral(".webp"), QStringLiteral(".tga"),
        QStringLiteral(".pcx"), QStringLiteral(".psd"), QStringLiteral(".wmf"), QStringLiteral(".emf")};
    return pictures.contains(dotExtension);
}

ViewerKind GetViewer(const QString& fileName)
{
    // The extension with its dot: from the last dot of the name part on.
    const QString name = QFileInfo(QString(fileName).replace(QLatin1Char('\\'), QLatin1Char('/'))).fileName();
    // Backslashes become slashes so that a Windows path also yields only its last part, e.g.
    // "Readme" from "C:\docs\Readme".
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    // Lower case because both lists are written in lower case: "photo.JPG" gives ".jpg".
    const QString ext = dot < 0 ? QString() : name.mid(dot).toLower();
    // Without the empty test a name with no dot would count as binary, since any text contains the
    // empty string.
    if (!ext.isEmpty() && kBinaryExtensions.contains(ext))
        return ViewerNone;
    return IsPictureExtension(ext) ? ViewerPicture : ViewerTextEditor;
}
