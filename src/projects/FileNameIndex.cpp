#include "projects/FileNameIndex.h"

TObjFindData* FileNameIndex::Find(const QString& caption)
{
    const auto it = records_.find(key(caption));
    return it == records_.end() ? nullptr : &it->second;
}

const TObjFindData* FileNameIndex::Find(const QString& caption) const
{
    const auto it = records_.find(key(caption));
    return it == records_.end() ? nullptr : &it->second;
}

TObjFindData& FileNameIndex::Add(const QString& caption, bool* created)
{
    const auto [it, inserted] = records_.try_emplace(key(caption));
    if (created)
        *created = inserted;
    return it->second;
}

bool FileNameIndex::Remove(const QString& caption)
{
    return records_.erase(key(caption)) > 0;
}

void FileNameIndex::ForgetFound()
{
    for (auto& [name, record] : records_)
        record = TObjFindData{};
}
