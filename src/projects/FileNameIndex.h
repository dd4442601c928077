#pragma once
// The name index of the file list: every entry's caption, found without
// case, mapped to what the last scan found on disk for that file. The
// index keeps the caption text it was given (shared with the entry, not
// copied) and finds it by a hash over the case-folded characters.

#include "projects/FileListEntry.h"

#include <QString>
#include <unordered_map>

// What the scan found on disk for one caption.
struct TObjFindData {
    DateStamp Date = kNoDate; // last-write time found on disk
    QString FoundName;        // the caption built from the name as spelled on disk
    qint64 Size = -1;         // size found on disk; -1: not seen by the current scan
};

// Case-insensitive; one record per caption (duplicates dropped).
class FileNameIndex {
public:
    TObjFindData* Find(const QString& caption);
    const TObjFindData* Find(const QString& caption) const;
    // The record of that caption; a new one (Size -1, no date, no name) when
    // there was none, which `created` then reports.
    TObjFindData& Add(const QString& caption, bool* created = nullptr);
    bool Remove(const QString& caption);
    void Clear() { records_.clear(); }
    size_t Count() const { return records_.size(); }
    // Every record back to "not seen" before a scan (Size -1; the found
    // name stays, so that a scan finding the same name shares it again).
    void ForgetFound();

    struct NoCaseHash {
        size_t operator()(const QString& caption) const noexcept;
    };
    struct NoCaseEqual {
        bool operator()(const QString& a, const QString& b) const noexcept
        {
            return a.size() == b.size() && a.compare(b, Qt::CaseInsensitive) == 0;
        }
    };

private:
    std::unordered_map<QString, TObjFindData, NoCaseHash, NoCaseEqual> records_;
};
