#pragma once
// Finding file-list entries: by a search pattern on their captions, by the
// day of their last change, and by names that a UNIX server may refuse.
// Each answers entry indexes in list order; the window selects them.

#include "projects/FileListEntry.h"

#include <QDate>
#include <QString>
#include <vector>

// The kinds of search that the search box offers.
enum SearchKind : int { SearchFileName = 0, SearchFolderName = 1, SearchExtension = 2 };

// The caption pattern of a search: a file name "*\" + pattern; a folder
// name "*\" + pattern + "\*"; an extension gets "*" in front unless it
// starts with "*", and "." after its first character unless that is
// already "." (htm, .htm and *.htm all become *.htm).
QString SearchCaptionPattern(int kind, const QString& pattern);

// The entries whose caption the pattern matches whole, without case.
std::vector<int> EntriesMatching(const std::vector<FileListEntry>& entries, const QString& captionPattern);

// The directions of the date marking.
enum MarkDateKind : int { ChangedSince = 0, ChangedBefore = 1 };

// The entries changed on or after the day (ChangedSince), or on or before
// it (ChangedBefore), by the day of their scan date. An entry without a
// scan date counts as older than every day.
std::vector<int> EntriesChangedAround(const std::vector<FileListEntry>& entries, const QDate& day, int kind);

// The server folder path of a caption: without the leading "..\", up to
// and including the last "\", every "\" turned into "/" ("" for the root).
QString ServerFolderOfCaption(const QString& caption);

// The entries whose server folder path or file name a UNIX server may
// refuse (IsBadUnixPath, IsBadUnixName).
std::vector<int> EntriesWithUnsafeNames(const std::vector<FileListEntry>& entries);

// The explanation under the name check's result: which characters are
// safe, which are better avoided (starts with a CR of its own).
QString UnsafeNamesExplanation();
