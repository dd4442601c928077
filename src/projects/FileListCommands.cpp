// Commands on entries of the file list: states and dates, removing, the
// stack, the groups of the task and folder views, and sorting.

#include "projects/FileList.h"

#include "projects/FileCaption.h"
#include "projects/Project.h"
#include "projects/UiServices.h"

#include <QCollator>
#include <QLocale>
#include <QSet>
#include <algorithm>
#include <numeric>

namespace {

// Names sort as German readers expect, whatever the machine's locale is.
QCollator& nameCollator(Qt::CaseSensitivity cs)
{
    // Both collators are built once, on first use, and then reused by every call.
    static QCollator noCase = [] {
        QCollator c{QLocale(QLocale::German, QLocale::Germany)};
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    static QCollator withCase = [] {
        QCollator c{QLocale(QLocale::German, QLocale::Germany)};
        c.setCaseSensitivity(Qt::CaseSensitive);
        return c;
    }();
    return cs == Qt::CaseInsensitive ? noCase : withCase;
}

// This returns -1, 0 or 1. Returning a - b as an int could cut off large 64-bit differences.
int compareNumbers(qint64 a, qint64 b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Rows out of range are dropped, and the rest are sorted with duplicates removed. With a count of
// 6, {5, 2, 2, -1, 9} becomes {2, 5}.
std::vector<int> validRows(const std::vector<int>& rows, int count)
{
    std::vector<int> out;
    out.reserve(rows.size());
    for (int r : rows)
        if (r >= 0 && r < count)
            out.push_back(r);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

} // namespace

QString FileList::FolderKey(const QString& caption)
{
    // The result includes the last backslash, so "img\a.png" gives "img\". A caption with no
    // backslash gives "", the root folder.
    return caption.left(caption.lastIndexOf(QLatin1Char('\\')) + 1);
}

// ---------------------------------------------------------------- states and dates

void FileList::changeEntries(const std::vector<int>& rows, const std::function<void(FileListEntry&)>& change)
{
    // Each valid row is changed only once. The recount always runs, even when no row was valid.
    const std::vector<int> valid = validRows(rows, Count());
    if (!valid.empty()) {
        beginUpdate();
        for (int r : valid)
            change(entries_[size_t(r)]);
        endUpdate();
        markChanged();
    }
    CheckSendDelete();
}

void FileList::ActionListeSetSenden(const std::vector<int>& rows)
{
    changeEntries(rows, [](FileListEntry& e) {
        // A lost entry keeps its state here, and likewise in ActionIgnore.
        if (e.State != int(FileState::DeletedLocally))
            e.State = int(FileState::AlwaysSend);
    });
}

void FileList::ActionIgnore(const std::vector<int>& rows)
{
    changeEntries(rows, [](FileListEntry& e) {
        if (e.State != int(FileState::DeletedLocally))
            e.State = int(FileState::Ignored);
    });
}

void FileList::ActionListeSetzeDatum(const std::vector<int>& rows)
{
    changeEntries(rows, [](FileListEntry& e) {
        // After this the scan date and sent date are equal, so the recount leaves the entry
        // Unchanged.
        e.setSentDate(e.ScanDate);
        e.State = int(FileState::Unchanged);
    });
}

void FileList::ActionListeLoescheDatum(const std::vector<int>& rows)
{
    changeEntries(rows, [](FileListEntry& e) {
        // With the sent date cleared, the recount in changeEntries turns the entry into ToSend
        // whenever its scan date differs from kNoDate.
        e.setSentDate(kNoDate);
        e.State = int(FileState::Unchanged);
    });
}

// The state is set without a recount. The counters stay as they were until CheckSendDelete runs.
void FileList::MarkDeleteOnServer(const std::vector<int>& rows)
{
    const std::vector<int> valid = validRows(rows, Count());
    if (valid.empty())
        return;
    beginUpdate();
    for (int r : valid)
        entries_[size_t(r)].State = int(FileState::DeleteOnServer);
    endUpdate();
    markChanged();
}

// ---------------------------------------------------------------- removing

void FileList::RemoveEntries(std::vector<int> rows)
{
    rows = validRows(rows, Count());
    if (rows.empty())
        return;
    beginUpdate();
    // Rows are flagged first and then compacted in a single pass, which keeps the remaining
    // entries in order. Each removed caption also leaves the index, so a later scan can add that
    // file again.
    std::vector<bool> gone(entries_.size(), false);
    for (int r : rows) {
        gone[size_t(r)] = true;
        NameIndex.Remove(entries_[size_t(r)].Caption);
    }
    size_t out = 0;
    for (size_t i = 0; i < entries_.size(); ++i)
        if (!gone[i])
            entries_[out++] = std::move(entries_[i]);
    entries_.resize(out);
    endUpdate();
    markChanged();
}

void FileList::ActionListeDelete(const std::vector<int>& rows)
{
    // In view mode 1 nothing is removed.
    if (services_ && services_->ViewMode() == 1)
        return;
    if (rows.empty())
        return;
    RemoveEntries(rows);
    CheckSendDelete();
}

// The lost entries are removed without a recount.
void FileList::ActionDeleteLostFiles()
{
    std::vector<int> lost;
    for (int i = 0; i < Count(); ++i)
        if (entries_[size_t(i)].State == int(FileState::DeletedLocally))
            lost.push_back(i);
    RemoveEntries(lost);
}

std::vector<int> FileList::EntriesWithFolderKey(const QString& key) const
{
    std::vector<int> rows;
    for (int i = 0; i < Count(); ++i) {
        const QString& c = entries_[size_t(i)].Caption;
        // Only entries directly in the folder match. For "img\", "img\a.png" matches but
        // "img\t\b.png" does not.
        if (c.lastIndexOf(QLatin1Char('\\')) + 1 == key.size() && c.startsWith(key))
            rows.push_back(i);
    }
    return rows;
}

QString FileList::LocalPathOf(int row) const
{
    if (row < 0 || row >= Count())
        return {};
    // A caption that gives no local path yields an empty string.
    return LocalPathFromCaption(project_.LocalRoot(), entries_[size_t(row)].Caption).value_or(QString());
}

// ---------------------------------------------------------------- stack

int FileList::StackCount() const
{
    return int(std::count_if(entries_.begin(), entries_.end(), [](const FileListEntry& e) { return e.onStack(); }));
}

std::vector<int> FileList::StackRows() const
{
    std::vector<int> rows;
    for (int i = 0; i < Count(); ++i)
        if (entries_[size_t(i)].onStack())
            rows.push_back(i);
    return rows;
}

bool FileList::PutOnStack(const std::vector<int>& rows)
{
    const std::vector<int> valid = validRows(rows, Count());
    if (valid.empty())
        return false;
    beginUpdate();
    for (int r : valid)
        entries_[size_t(r)].Data = StackMarker;
    endUpdate();
    markChanged();
    return true;
}

// Only entries on the stack are cleared, and markChanged runs only if at least one was cleared.
bool FileList::RemoveFromStack(const std::vector<int>& rows)
{
    bool changed = false;
    beginUpdate();
    for (int r : validRows(rows, Count()))
        if (entries_[size_t(r)].onStack()) {
            entries_[size_t(r)].Data = 0;
            changed = true;
        }
    endUpdate();
    if (changed)
        markChanged();
    return changed;
}

bool FileList::ClearStack()
{
    return RemoveFromStack(StackRows());
}

// ---------------------------------------------------------------- groups

void FileList::BuildFolderList()
{
    FolderList.clear();
    folderGroups_.clear();
    // Folders that differ only in case become one group, written in the first spelling met.
    QHash<QString, QString> keys; // case-folded -> the first spelling met
    for (const FileListEntry& e : entries_) {
        const QString key = FolderKey(e.Caption);
        const QString folded = key.toCaseFolded();
        if (!keys.contains(folded))
            keys.insert(folded, key);
    }
    FolderList.reserve(keys.size());
    for (auto it = keys.cbegin(); it != keys.cend(); ++it)
        FolderList << it.value();
    // QHash order is arbitrary, so the list is sorted. Folders that collate equal are ordered by
    // case-folded text, which keeps the order the same on each call.
    QCollator& collator = nameCollator(Qt::CaseInsensitive);
    std::sort(FolderList.begin(), FolderList.end(), [&](const QString& a, const QString& b) {
        const int r = collator.compare(a, b);
        return r != 0 ? r < 0 : a.toCaseFolded() < b.toCaseFolded();
    });
    folderGroups_.reserve(FolderList.size());
    // A folder's group id is its position in FolderList. GroupIdOf needs this map to be rebuilt
    // after the captions change.
    for (int i = 0; i < FolderList.size(); ++i)
        folderGroups_.insert(FolderList[i].toCaseFolded(), i);
}

int FileList::GroupIdOf(int row) const
{
    if (row < 0 || row >= Count())
        return kNoGroup;
    const FileListEntry& e = entries_[size_t(row)];
    // Grouping 0 uses the state as the group, 1 the folder index, and 2 puts stack entries in
    // group 0. Any other grouping gives kNoGroup.
    switch (FileListGrouping) {
    case 0:
        return e.State;
    case 1:
        return folderGroups_.value(FolderKey(e.Caption).toCaseFolded(), kNoGroup);
    case 2:
        return e.onStack() ? 0 : kNoGroup;
    default:
        return kNoGroup;
    }
}

bool FileList::DropOnTaskGroup(const std::vector<int>& rows, int group)
{
    if (FileListGrouping != 0)
        return false;
    // Only groups 0, 1, 3, 4 and 6 accept a drop.
    if (group != 0 && group != 1 && group != 3 && group != 4 && group != 6)
        return false;
    // An entry that already lies in the target group is skipped; the others
    // still change, and the recount follows in every case.
    changeEntries(rows, [group](FileListEntry& e) {
        if (e.State == group)
            return;
        // A drop into Unchanged sets the sent date to the scan date, and a drop into ToSend clears
        // it. This keeps the recount from moving the entry out again.
        if (group == int(FileState::Unchanged))
            e.setSentDate(e.ScanDate);
        else if (group == int(FileState::ToSend))
            e.setSentDate(kNoDate);
        e.State = group;
    });
    return true;
}

// ---------------------------------------------------------------- sorting

int FileList::CompareFileListItems(const FileListEntry& a, const FileListEntry& b, int key)
{
    // Key 0 compares the folder first and then the full caption. Keys that are not handled compare
    // equal.
    switch (key) {
    case 0: {
        QCollator& c = nameCollator(Qt::CaseInsensitive);
        const int r = c.compare(FolderKey(a.Caption), FolderKey(b.Caption));
        return r != 0 ? r : c.compare(a.Caption, b.Caption);
    }
    case 1:
        return nameCollator(Qt::CaseSensitive).compare(a.StatusText, b.StatusText);
    case 3:
        return compareNumbers(a.Size, b.Size);
    case 4:
        return compareNumbers(a.ScanDate, b.ScanDate);
    case 6:
        return compareNumbers(a.TransferTime, b.TransferTime);
    case 7:
        return a.State - b.State;
    default:
        return 0;
    }
}

// It returns newPos, where newPos[old row] is the row after the sort, so callers can move their
// selection along.
std::vector<int> FileList::SortEntries(int key, bool descending, const std::vector<bool>& selected, bool markAsChanged)
{
    const int n = Count();
    std::vector<int> order(static_cast<size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    // Texts are ranked once, so that the sort itself compares numbers.
    std::vector<qint64> primary(static_cast<size_t>(n), 0), secondary(static_cast<size_t>(n), 0);
    const auto rankTexts = [&](const std::function<QString(const FileListEntry&)>& text, Qt::CaseSensitivity cs,
                               std::vector<qint64>& rank) {
        QHash<QString, int> distinct;
        QStringList texts;
        for (const FileListEntry& e : entries_) {
            const QString t = text(e);
            if (!distinct.contains(t)) {
                distinct.insert(t, 0);
                texts << t;
            }
        }
        QCollator& collator = nameCollator(cs);
        std::stable_sort(texts.begin(), texts.end(),
                         [&](const QString& x, const QString& y) { return collator.compare(x, y) < 0; });
        // Texts that collate equal share the rank of the first one in their run. Sorted "a", "A",
        // "b" with case ignored get ranks 0, 0 and 2.
        for (int i = 0; i < texts.size(); ++i)
            distinct[texts[i]] = i == 0 || collator.compare(texts[i - 1], texts[i]) != 0
                                     ? i
                                     : distinct.value(texts[i - 1]);
        for (int i = 0; i < n; ++i)
            rank[size_t(i)] = distinct.value(text(entries_[size_t(i)]));
    };
    switch (key) {
    case 0:
        rankTexts([](const FileListEntry& e) { return FolderKey(e.Caption); }, Qt::CaseInsensitive, primary);
        // The secondary rank is the file name after the last backslash, so files within a folder
        // sort by name.
        rankTexts([](const FileListEntry& e) { return e.Caption.mid(e.Caption.lastIndexOf(QLatin1Char('\\')) + 1); },
                  Qt::CaseInsensitive, secondary);
        break;
    case 1:
        rankTexts([](const FileListEntry& e) { return e.StatusText; }, Qt::CaseSensitive, primary);
        break;
    case 3: case 4: case 6: case 7:
        for (int i = 0; i < n; ++i) {
            const FileListEntry& e = entries_[size_t(i)];
            primary[size_t(i)] = key == 3 ? e.Size : key == 4 ? e.ScanDate : key == 6 ? e.TransferTime : e.State;
        }
        break;
    case 8:
        for (int i = 0; i < n; ++i)
            primary[size_t(i)] = size_t(i) < selected.size() && selected[size_t(i)] ? 1 : 0;
        break;
    default:
        break;
    }
    std::stable_sort(order.begin(), order.end(), [&](int x, int y) {
        // Descending order swaps the two arguments. Ties stay ties, so the stable sort keeps their
        // former order in both directions.
        if (descending)
            std::swap(x, y);
        if (primary[size_t(x)] != primary[size_t(y)])
            return primary[size_t(x)] < primary[size_t(y)];
        return secondary[size_t(x)] < secondary[size_t(y)];
    });
    std::vector<int> newPos(static_cast<size_t>(n));
    std::vector<FileListEntry> sorted;
    sorted.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        // With order [2, 0, 1], old row 2 goes to 0, row 0 to 1 and row 1 to 2.
        newPos[size_t(order[size_t(i)])] = i;
        sorted.push_back(std::move(entries_[size_t(order[size_t(i)])]));
    }
    beginUpdate();
    entries_ = std::move(sorted);
    endUpdate();
    if (markAsChanged)
        markChanged();
    return newPos;
}
