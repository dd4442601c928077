/*
 * Case-insensitive map from an entry's caption to what the last scan found on disk for it.
 * NoCaseHash folds case per code point, so it agrees with NoCaseEqual for keys that are equal
 * apart from case. Add returns an existing record unchanged. ForgetFound marks every record as
 * unseen before a new scan.
 */
#include "projects/FileNameIndex.h"

size_t FileNameIndex::NoCaseHash::operator()(const QString& caption) const noexcept
{
    // FNV-1a over the case-folded UTF-16 units.
    size_t h = 14695981039346656037ull;
    const qsizetype n = caption.size();
    const QChar* s = caption.constData();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t u = s[i].unicode();
        // ASCII is folded by hand, and only A to Z change. Other units go through Unicode case
        // folding.
        if (u < 0x80) {
            if (u >= 'A' && u <= 'Z')
                u += 'a' - 'A';
        } else if (QChar::isHighSurrogate(u) && i + 1 < n && s[i + 1].isLowSurrogate()) {
            u = QChar::toCaseFolded(QChar::surrogateToUcs4(s[i], s[i + 1]));
            ++i;
        } else {
            u = QChar::toCaseFolded(u);
        }
        h = (h ^ u) * 1099511628211ull;
    }
    return h;
}

TObjFindData* FileNameIndex::Find(const QString& caption)
{
    const auto it = records_.find(caption);
    return it == records_.end() ? nullptr : &it->second;
}

const TObjFindData* FileNameIndex::Find(const QString& caption) const
{
    const auto it = records_.find(caption);
    return it == records_.end() ? nullptr : &it->second;
}

TObjFindData& FileNameIndex::Add(const QString& caption, bool* created)
{
    // try_emplace inserts a default record only when the caption is absent, so a duplicate caption
    // gets the existing record and reports false.
    const auto [it, inserted] = records_.try_emplace(caption);
    if (created)
        *created = inserted;
    return it->second;
}

bool FileNameIndex::Remove(const QString& caption)
{
    return records_.erase(caption) > 0;
}

void FileNameIndex::ForgetFound()
{
    // Only Size is reset; Date and FoundName keep the values from the previous scan.
    for (auto& [name, record] : records_)
        record.Size = -1;
}
