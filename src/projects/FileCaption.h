#pragma once
// File-list captions and local paths: the one place where the stored form
// of a caption (".." followed by the path below the local root, written
// with "\") and a local path (written with "/") are turned into each other.
// A caption that would lead out of the local root is refused.

#include <QString>
#include <optional>

// The longest caption the stored list can hold.
inline constexpr int kMaxCaptionLength = 255;

// "a/b.htm" (relative to the local root) -> "..\a\b.htm". The relative path
// must not hold "\" (the caller refuses such names first).
QString CaptionFromRelativePath(const QString& relative);

// "..\a\b.htm" -> "a/b.htm"; nullopt when the caption does not begin with
// "..\", has an empty, "." or ".." part, or holds "/" or NUL (it would
// resolve outside the local root or to another file).
std::optional<QString> RelativePathFromCaption(const QString& caption);

// The local path of a caption below `localRoot` (which ends with "/");
// nullopt when the caption is refused.
std::optional<QString> LocalPathFromCaption(const QString& localRoot, const QString& caption);

// The folder part of a caption's relative path ("a/b/" for "..\a\b\c.htm",
// empty for a file in the root); nullopt when the caption is refused.
std::optional<QString> RelativeFolderOfCaption(const QString& caption);

// A caption of an older stored list that holds the full path
// ("C:\web\a\b.htm" with a root of "C:\web\"): ".." followed by the path
// from the root's trailing separator on (1-based position `rootLength`),
// with "\" as separator.
QString CaptionFromFullPath(const QString& fullPath, int rootLength);
