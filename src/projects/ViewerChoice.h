#pragma once
// Which viewer opens a file: none for binary files, the picture viewer for
// pictures, the text editor for everything else.

#include <QString>

enum ViewerKind { ViewerNone = 0, ViewerPicture = 1, ViewerTextEditor = 2 };

// The binary extensions, matched as parts of this text (so ".c" counts too).
extern const QString kBinaryExtensions;

// True for the extensions (with the dot, lower case) the picture viewer reads.
bool IsPictureExtension(const QString& dotExtension);

// The viewer kind for a file name.
ViewerKind GetViewer(const QString& fileName);
