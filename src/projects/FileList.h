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
};

// What the last scan met.
struct ScanReport {
    int folders = 0;          // folders scanned
    int filesFound = 0;       // files recorded in the name index
    bool rootMissing = false; // the local root was not there
    bool rootExcluded = false;
    bool aborted = false;     // the user ended the scan early
    QStringList unreadableFolders; // relative to the root, each ending with "/" ("" is the root)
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
    std::function<void()> CountersChanged;  // the counters display and the task view
    std::function<void()> StatusBarCleared; // ClearStatusBar's part in the window and the engine
    std::function<void()> NewListStarted;   // a new list replaces the old: the view forgets its sort order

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

    // ---- change detection
    int ScanNewFiles();
    const ScanReport& LastScan() const { return scan_; }
    void ActionDateiListeAktualisierenExecute();
    bool CheckEntry(FileListEntry& entry, qint64& size, bool tolerance);
    static bool IsOneHourApart(const QString& a, const QString& b);
    void CheckSendDelete();
    // The refresh command; `fromUser` false: check only, no questions.
    void ActionAktualisierenExecute(bool fromUser);
    void ActionNeueListeErstellenExecute();

private:
    void beginUpdate();
    void endUpdate();
    void protokoll(const QString& line) const;
    void setActionEnabled(UiAction action, bool enabled) const;
    void markChanged() const { setActionEnabled(UiAction::Save, true); }
    void keepResponsive();
    void scanFolder(const QString& relative, std::vector<QString>& queue);
    bool storedListExists() const;
    void countEntry(const FileListEntry& entry);
    void applyStatusText(FileListEntry& entry);
    bool lostIsProtected(const FileListEntry& entry) const;
    void refreshDisplay();

    Project& project_;
    ProjectArchives& archives_;
    MainServices* services_;
    LineWriter protokoll_;
    LineWriter errorFile_;
    FolderReader reader_;
    FileListObserver* observer_ = nullptr;
    FileListViewLayout layout_;
    std::vector<FileListEntry> entries_;
    int updateDepth_ = 0;
    bool storedListAtRisk_ = false;
    bool quitRequested_ = false;
    ScanReport scan_;
    qint64 lastPumpMs_ = 0;
    // Scan state
    QStringList excludedFolderKeys_;
    std::vector<FolderItem> items_;
};
