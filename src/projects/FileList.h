#pragma once
// The file list of the open project: its entries, the name index, the
// counters and the status table, loading and saving through the file-list
// archive, and the change check (scan of the local root, check of every
// entry, recount). The main window owns one FileList and shows it through
// a FileListModel.

#include "projects/FileListEntry.h"
#include "projects/UiServices.h"
#include "projects/FileListStream.h"
#include "projects/FileNameIndex.h"
#include "projects/LocalFolderReader.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class MainServices;
class Project;
class ProjectArchives;

// Status text and group caption of a state (empty for values outside 0 to 6).
QString FileStateText(int state);
QString FileStateGroupCaption(int state);

// One row of the status table beside the file list.
struct StatusRow {
    QString label;
    QString count;
    QString size;
    bool selected = false;
    bool operator==(const StatusRow&) const = default;
};

// Told before and after the list changes, so that a view can follow.
class FileListObserver {
public:
    virtual ~FileListObserver() = default;
    // Many entries change at once (load, scan, check, recount): the view
    // suspends itself until fileListReset.
    virtual void fileListAboutToReset() = 0;
    virtual void fileListReset() = 0;
    // One entry changed in place (a run marks each file it sent): only its
    // row is shown again.
    virtual void fileListRowChanged(int row) = 0;
    // One entry leaves the list (a run removes each file it deleted on the
    // server): only its row goes.
    virtual void fileListRowAboutToBeRemoved(int row) = 0;
    virtual void fileListRowRemoved() = 0;
};

// What the last scan met.
struct ScanReport {
    int folders = 0;          // folders scanned
    int filesFound = 0;       // files recorded in the name index
    bool rootMissing = false; // the local root was not there
    bool rootExcluded = false;
    bool aborted = false;     // the user ended the scan early
    QStringList unreadableFolders; // relative to the root, each ending with "/" ("" is the root)
    // Links whose target lies outside the local root (never sent), as
    // "path -> target".
    QStringList skippedLinks;
};

class FileList {
public:
    FileList(Project& project, ProjectArchives& archives, MainServices* services = nullptr);

    using LineWriter = std::function<void(const QString&)>;
    // The protocol ("&" information lines, "!" errors).
    void SetProtokollWriter(LineWriter writer) { protokoll_ = std::move(writer); }
    // The error file beside the program.
    void SetErrorFileWriter(LineWriter writer) { errorFile_ = std::move(writer); }
    // How folders are read (the local file system unless a test says otherwise).
    void SetFolderReader(FolderReader reader) { reader_ = std::move(reader); }
    void SetObserver(FileListObserver* observer) { observer_ = observer; }
    // The view's appearance as it is written into the stored list.
    void SetViewLayout(const FileListViewLayout& layout) { layout_ = layout; }

    // Work of other parts that the commands start.
    std::function<void()> RunJobs;          // "Aufgaben erledigen  " without sender
    std::function<void()> DeleteLostFiles;  // delete the lost files on the server, then remove them
    std::function<void()> CountersChanged;  // the counters display and the task view (DateienShowSendDelete)
    std::function<void()> StatusBarCleared; // ClearStatusBar's part in the window and the engine
    std::function<void()> NewListStarted;   // a new list replaces the old: the view forgets its sort order
    std::function<void(int count)> StackCountChanged; // UpdateStapel with the count the recount found

    // ---- entries
    int Count() const { return int(entries_.size()); }
    const FileListEntry& Entry(int i) const { return entries_[size_t(i)]; }
    const std::vector<FileListEntry>& Entries() const { return entries_; }
    // Replaces every entry (the index is rebuilt, the save command enabled).
    void SetEntries(std::vector<FileListEntry> entries);
    // The first entry whose caption equals `caption` without case; -1 when none.
    int FindEntry(const QString& caption) const;
    // Replaces entry i as a run changed it (status text from its state, the
    // save command enabled, the view told).
    void UpdateEntry(int i, const FileListEntry& entry);
    // Removes entry i with its index record.
    void RemoveEntry(int i);

    FileNameIndex NameIndex;

    // ---- counters
    qint64 TotalBytes = 0;
    qint64 BytesToSend = 0;
    qint64 FilesToSend = 0;
    qint32 FilesToDelete = 0;
    qint32 LostCount = 0;
    qint64 BytesDone = 0; // of the run in progress; not touched here
    qint64 FilesSent = 0;

    std::vector<StatusRow> StatusMemo;

    // ---- loading and saving
    // Loads the project `selected` (empty: none) with its settings and file
    // list; with `check` the change check may follow. False when the user
    // chose to end the program because the local root is missing.
    bool ReadComponentDateien(const QString& selected, bool check);
    void LoadFileList();
    void RebuildNameIndex();
    void ClearNameIndex() { NameIndex.Clear(); }
    // Removes the entries that the project's exclusions cover.
    void RemoveExcludedFiles();
    void ActionSaveExecute();
    void ActionSave1Execute() { ActionSaveExecute(); }
    // True while the stored list was not read whole at the last load: a save
    // then asks before it replaces the stored list.
    bool StoredListAtRisk() const { return storedListAtRisk_; }

    void ResetAllByteCounter();
    void ClearStatusBar();
    void UpdateStatusMemo();
    static qint64 SizeTextToInt64(const QString& text);

    // ---- entry commands (rows are entry indexes; each ends with the recount
    // unless said otherwise)
    void ActionListeSetSenden(const std::vector<int>& rows); // state 4, lost entries stay lost
    void ActionIgnore(const std::vector<int>& rows);         // state 1, lost entries stay lost
    void ActionListeSetzeDatum(const std::vector<int>& rows);   // treat as sent
    void ActionListeLoescheDatum(const std::vector<int>& rows); // treat as never sent
    void ActionListeDelete(const std::vector<int>& rows);       // remove the entries
    // Removes every entry in state 2; no recount.
    void ActionDeleteLostFiles();
    // Removes the entries (index records too); no recount.
    void RemoveEntries(std::vector<int> rows);
    // Gives the entries state 6 (to be deleted on the server); no recount.
    void MarkDeleteOnServer(const std::vector<int>& rows);
    // Every entry whose folder key equals `key` exactly (case counts).
    std::vector<int> EntriesWithFolderKey(const QString& key) const;
    // The local path of an entry (empty when its caption leaves the root).
    QString LocalPathOf(int row) const;

    // ---- the stack ("Ablage Stapel")
    int StackCount() const;
    // Put on / take off the stack; true when an entry changed (the list is
    // then marked changed).
    bool PutOnStack(const std::vector<int>& rows);
    bool RemoveFromStack(const std::vector<int>& rows);
    bool ClearStack();
    std::vector<int> StackRows() const;

    // ---- groups: -1 plain list, 0 by task, 1 by folder, 2 the stack
    int FileListGrouping = -1;
    // The sorted folder keys of the folder view (no case duplicates).
    QStringList FolderList;
    void BuildFolderList();
    // The group an entry belongs to in the current view (kNoGroup: none).
    static constexpr int kNoGroup = -2;
    int GroupIdOf(int row) const;
    // A drop of entries on a task group: treat as sent (0), ignore (1), to
    // send (3), always send (4) or delete on the server (6); other groups do
    // nothing. Entries already in that group are skipped. Answers whether
    // the walk ran (the recount follows then).
    bool DropOnTaskGroup(const std::vector<int>& rows, int group);

    // ---- sorting: keys 0 to 6 are the columns, 7 the state, 8 the selection
    // (`selected`, by entry index, for key 8). Answers the new position of
    // every former entry index. With `markChanged` (a header click: the saved
    // list keeps the order the user chose) the save command is enabled.
    std::vector<int> SortEntries(int key, bool descending, const std::vector<bool>& selected = {},
                                 bool markChanged = true);
    // <0, 0 or >0 as entry a sorts before, with or after entry b (ascending).
    static int CompareFileListItems(const FileListEntry& a, const FileListEntry& b, int key);
    // The folder key of a caption: up to and including its last "\".
    static QString FolderKey(const QString& caption);

    // ---- change detection
    int ScanNewFiles();
    const ScanReport& LastScan() const { return scan_; }
    // The change check; a check asked for while one runs (from a command
    // handled during its pauses) does nothing.
    void ActionDateiListeAktualisierenExecute();
    bool CheckRunning() const { return checking_; }
    bool CheckEntry(FileListEntry& entry, qint64& size, bool tolerance);
    static bool IsOneHourApart(const QString& a, const QString& b);
    void CheckSendDelete();
    // The refresh command; `fromUser` false: check only, no questions.
    // False when it did nothing (no project, no local root, client view,
    // a check running).
    bool ActionAktualisierenExecute(bool fromUser);
    void ActionNeueListeErstellenExecute();

private:
    void beginUpdate();
    void endUpdate();
    void protokoll(const QString& line) const;
    // Removes what a cut-off download or move left in the local root, with
    // a status line (RemoveLocalLeftovers).
    void removeLeftovers() const;
    // Takes the entries that lie in a desktop trash at the top of a file
    // system out of the list (never sent, never deleted on the server),
    // with a "!" line.
    void removeEntriesInTopTrash();
    void setActionEnabled(UiAction action, bool enabled) const;
    void markChanged() const { setActionEnabled(UiAction::Save, true); }
    void keepResponsive();
    void scanFolder(const QString& relative, std::vector<QString>& queue);
    bool storedListExists() const;
    void countEntry(const FileListEntry& entry);
    void applyStatusText(FileListEntry& entry);
    bool lostIsProtected(const FileListEntry& entry) const;
    void refreshDisplay();
    void changeEntries(const std::vector<int>& rows, const std::function<void(FileListEntry&)>& change);
    QHash<QString, int> folderGroups_; // case-folded folder key -> position in FolderList

    Project& project_;
    ProjectArchives& archives_;
    MainServices* services_;
    LineWriter protokoll_;
    LineWriter errorFile_;
    FolderReader reader_;
    FileListObserver* observer_ = nullptr;
    FileListViewLayout layout_;
    std::vector<FileListEntry> entries_;
    // Row by caption (without case; the key shares the entry's caption) for
    // FindEntry, built on demand and dropped whenever many rows or captions
    // change; a single removal updates it.
    mutable std::unordered_map<QString, int, FileNameIndex::NoCaseHash, FileNameIndex::NoCaseEqual> captionRows_;
    mutable bool captionRowsValid_ = false;
    mutable size_t captionRowsCount_ = 0;
    int updateDepth_ = 0;
    bool storedListAtRisk_ = false;
    bool quitRequested_ = false;
    bool checking_ = false;
    ScanReport scan_;
    qint64 lastPumpMs_ = 0;
    // Scan state
    QStringList excludedFolderKeys_;
    QString realRoot_; // the local root with every link resolved, ending with "/"
    std::vector<FolderItem> items_;
};
