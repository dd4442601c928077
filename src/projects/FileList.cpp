// The file list: entries, index, counters and status table; loading and
// saving through the file-list archive.

#include "projects/FileList.h"

#include "platform/ControlChars.h"
#include "platform/GermanFormat.h"
#include "platform/MessagePump.h"
#include "projects/BoxText.h"
#include "projects/FileCaption.h"
#include "projects/Folders.h"
#include "projects/GeneralTools.h"
#include "projects/JkmTimer.h"
#include "projects/KeptFiles.h"
#include "projects/LocalFiles.h"
#include "projects/Project.h"
#include "projects/ProjectArchives.h"
#include "projects/ProjectSettings.h"
#include "projects/UiServices.h"

#include <array>
#include <QScopeGuard>
#include <algorithm>

namespace {

// Pairs the text shown in an entry's status column with the caption of its task group; kStateTexts
// holds one pair per state.
struct StateTexts {
    const char* status;
    const char* group;
};

// The row index is the state number. Its seven rows match the 0 to 6 range that FileStateText and
// FileStateGroupCaption check before they index into it.
const StateTexts kStateTexts[] = {
    {"", "Unveränderte Dateien"},
    {"Ignoriert", "Ignorieren"},
    {"Wurde lokal gelöscht", "Wurde lokal gelöscht, sollte vom Server entfernt werden"},
    {"Wird gesendet", "Wird gesendet wegen Veränderung"},
    {"Immer senden", "Wird immer gesendet"},
    {"Fehler - wird gesendet", "Übertragungsfehler, muss nochmals gesendet werden"},
    {"Wird vom Server gelöscht", "Wird vom Server gelöscht"},
};

} // namespace

// The QStrings are built once, on the first call, from the UTF-8 table, and later calls return
// them from that static array. A state outside 0 to 6 gives an empty string.
QString FileStateText(int state)
{
    if (state < 0 || state > 6)
        return {};
    // One text per state, shared by every entry that shows it.
    static const auto texts = [] {
        std::array<QString, std::size(kStateTexts)> made;
        for (size_t i = 0; i < made.size(); ++i)
            made[i] = QString::fromUtf8(kStateTexts[i].status);
        return made;
    }();
    return texts[size_t(state)];
}

// Unlike FileStateText, this builds a new QString from the table on each call. A state outside 0
// to 6 gives an empty string.
QString FileStateGroupCaption(int state)
{
    if (state < 0 || state > 6)
        return {};
    return QString::fromUtf8(kStateTexts[state].group);
}

// Folders are read with ReadLocalFolder until SetFolderReader replaces the reader.
FileList::FileList(Project& project, ProjectArchives& archives, MainServices* services)
    : project_(project), archives_(archives), services_(services), reader_(ReadLocalFolder)
{
}

// Calls nest. Only the outermost call tells the observer, but every call drops the caption lookup,
// because rows may change in any way until the matching endUpdate.
void FileList::beginUpdate()
{
    captionRowsValid_ = false;
    if (updateDepth_++ == 0 && observer_)
        observer_->fileListAboutToReset();
}

// The view is told only when the depth falls back to zero. Each beginUpdate needs exactly one
// endUpdate, or the view stays suspended.
void FileList::endUpdate()
{
    if (--updateDepth_ == 0 && observer_)
        observer_->fileListReset();
}

void FileList::protokoll(const QString& line) const
{
    if (protokoll_)
        protokoll_(line);
}

void FileList::setActionEnabled(UiAction action, bool enabled) const
{
    if (services_)
        services_->SetActionEnabled(action, enabled);
}

// The index is rebuilt inside the bracket, so the view's reset already finds it matching the new
// rows. markChanged then enables Save.
void FileList::SetEntries(std::vector<FileListEntry> entries)
{
    beginUpdate();
    entries_ = std::move(entries);
    RebuildNameIndex();
    endUpdate();
    markChanged();
}

// The map is rebuilt when it was dropped or when the row count changed since it was built. A map
// hit is trusted only after its row is checked. Otherwise a linear search without case decides,
// and a match it finds marks the map stale.
int FileList::FindEntry(const QString& caption) const
{
    // A run looks up every file it sends: the rows by caption are kept
    // until the list changes, and a hit is checked against the row.
    if (!captionRowsValid_ || captionRowsCount_ != entries_.size()) {
        captionRows_.clear();
        captionRows_.reserve(entries_.size());
        // Walking from the last row to the first lets the earliest row overwrite later ones: with
        // "..\a" in rows 2 and 5, the map ends up holding 2.
        for (size_t i = entries_.size(); i-- > 0;) // the first row of a caption wins
            captionRows_[entries_[i].Caption] = int(i);
        captionRowsValid_ = true;
        captionRowsCount_ = entries_.size();
    }
    const auto hit = captionRows_.find(caption);
    // A hit counts only if its row still exists and still carries the caption (case ignored). A
    // row number left over from an older state of the list is refused this way.
    if (hit != captionRows_.cend() && size_t(hit->second) < entries_.size()
        && entries_[size_t(hit->second)].Caption.compare(caption, Qt::CaseInsensitive) == 0)
        return hit->second;
    // Not in the lookup: make sure, and rebuild it next time when it was stale.
    for (size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].Caption.compare(caption, Qt::CaseInsensitive) == 0) {
            // The search found a row that the map missed or mapped wrongly, so the map is rebuilt
            // on the next call.
            captionRowsValid_ = false;
            return int(i);
        }
    return -1;
}

// An index out of range is ignored. When the caption changes, the name index swaps the old caption
// for the new one and the lookup is dropped. applyStatusText then runs on the stored copy, not on
// the caller's entry.
void FileList::UpdateEntry(int i, const FileListEntry& entry)
{
    if (i < 0 || i >= Count())
        return;
    FileListEntry& e = entries_[size_t(i)];
    if (e.Caption != entry.Caption) {
        captionRowsValid_ = false;
        NameIndex.Remove(e.Caption);
        NameIndex.Add(entry.Caption);
    }
    e = entry;
    applyStatusText(e);
    // Inside a larger change the view follows at its end.
    if (updateDepth_ == 0 && observer_)
        observer_->fileListRowChanged(i);
    markChanged();
}

// An index out of range is ignored. Inside an update bracket, the removal is silent, because the
// outer endUpdate resets the view. Outside one, the lookup and the view follow just this row.
void FileList::RemoveEntry(int i)
{
    if (i < 0 || i >= Count())
        return;
    // No row signals are sent here. The lookup is dropped and rebuilt on the next FindEntry.
    if (updateDepth_ > 0) { // inside a larger change, which resets the view
        captionRowsValid_ = false;
        NameIndex.Remove(entries_[size_t(i)].Caption);
        entries_.erase(entries_.begin() + i);
        markChanged();
        return;
    }
    // A run removes the files it deleted one by one, thousands of them:
    // the lookup and the view follow the one row instead of starting over.
    if (captionRowsValid_ && captionRowsCount_ == entries_.size()) {
        // Only the removed row's record is erased. When the caption maps to an earlier duplicate
        // row, that record stays. Then every later row shifts down by one: removing row 3 of 10
        // turns a record of 7 into 6.
        const auto hit = captionRows_.find(entries_[size_t(i)].Caption);
        if (hit != captionRows_.end() && hit->second == i)
            captionRows_.erase(hit); // a later row of the same caption is found by the search
        for (auto& [caption, row] : captionRows_)
            if (row > i)
                --row;
        // The count is set to the size after the erase, so the next FindEntry keeps the adjusted
        // map instead of rebuilding it.
        captionRowsCount_ = entries_.size() - 1;
    } else {
        // The map was already stale, so it stays dropped.
        captionRowsValid_ = false;
    }
    // The view is told before the erase, while row i still exists, and told fileListRowRemoved
    // after it.
    if (observer_)
        observer_->fileListRowAboutToBeRemoved(i);
    NameIndex.Remove(entries_[size_t(i)].Caption);
    entries_.erase(entries_.begin() + i);
    if (observer_)
        observer_->fileListRowRemoved();
    markChanged();
}

// Rebuilds the index from scratch, adding the caption of each entry in row order.
void FileList::RebuildNameIndex()
{
    ClearNameIndex();
    for (const FileListEntry& e : entries_)
        NameIndex.Add(e.Caption);
}

// BytesDone and FilesSent are left as they are. The status table is emptied as well.
void FileList::ResetAllByteCounter()
{
    TotalBytes = 0;
    BytesToSend = 0;
    FilesToSend = 0;
    FilesToDelete = 0;
    LostCount = 0;
    StatusMemo.clear();
}

void FileList::ClearStatusBar()
{
    if (StatusBarCleared)
        StatusBarCleared();
}

qint64 FileList::SizeTextToInt64(const QString& text)
{
    return DigitsToInt64(text);
}

// With an empty list the table stays empty and SetProgressTasks is not called. Otherwise "Dateien"
// always appears, with a size only when TotalBytes is positive. "senden" shows the bytes still
// left, BytesToSend minus BytesDone, and is blank when none are left. A blank row separates the
// counts from "Aufgaben".
void FileList::UpdateStatusMemo()
{
    StatusMemo.clear();
    if (entries_.empty())
        return;
    StatusMemo.push_back({QStringLiteral("Dateien"), german::thousands(Count()),
                          TotalBytes > 0 ? SizeToText64(TotalBytes) : QString()});
    if (FilesToSend > 0) {
        const qint64 left = BytesToSend - BytesDone;
        StatusMemo.push_back({QStringLiteral("senden"), german::thousands(FilesToSend),
                              left > 0 ? SizeToText64(left) : QString()});
    }
    if (FilesToDelete > 0)
        StatusMemo.push_back({QStringLiteral("löschen"), german::thousands(FilesToDelete), QString()});
    StatusMemo.push_back({});
    // The sum is formed in 64 bits from the 32-bit delete count and the 64-bit send count. For
    // example, 3 files to send and 2 to delete give "5", marked selected; none give "keine". The
    // same text goes to SetProgressTasks.
    const qint64 tasks = qint64(FilesToDelete) + FilesToSend;
    const QString text = tasks > 0 ? QString::number(tasks) : QStringLiteral("keine");
    StatusMemo.push_back({QStringLiteral("Aufgaben"), text, QString(), tasks > 0});
    SetProgressTasks(text);
}

// Exactly one of the two refreshes runs: the window's callback when one is set, else the local
// status table.
void FileList::refreshDisplay()
{
    // The window rebuilds the status table itself and brings the tasks to the top.
    if (CountersChanged)
        CountersChanged();
    else
        UpdateStatusMemo();
}

// ---------------------------------------------------------------- loading

bool FileList::ReadComponentDateien(const QString& selected, bool check)
{
    LostCount = 0;
    ResetAllByteCounter();
    if (services_)
        services_->WaitWithMessages(40);
    bool quit = false;
    bool opened = false;
    {
        // The at-risk flag is cleared here, so each load starts unflagged. LoadFileList sets it
        // again when the stored list was not read whole.
        beginUpdate();
        entries_.clear();
        storedListAtRisk_ = false;
        // The index always matches the rows afterwards, also after an error.
        const auto done = qScopeGuard([this] {
            RebuildNameIndex();
            endUpdate();
        });
        // Without a selection no project stays open: a later save must
        // never reach the previous project's list.
        opened = project_.ReadProjektFile(selected);
        // LoadFileList runs only for a project that opened. quitRequested_ then carries the user's
        // choice to end the program.
        if (opened) {
            LoadFileList();
            quit = quitRequested_;
        }
    }
    // On a quit, the function returns before exclusions and counting, with the list left empty.
    if (quit)
        return false;
    // The exclusion and trash removals mark the list changed. Save is disabled afterwards, so that
    // entries dropped while loading do not count as unsaved changes.
    if (opened) {
        RemoveExcludedFiles();
        removeEntriesInTopTrash();
        setActionEnabled(UiAction::Save, false);
    }
    // The check does not run while the two-pane client shows: the list is
    // counted all the same, or the status panel kept the counts of the
    // project before.
    if (check && ProjectSettingBool(project_.ProjectSettings(), "cbPruefen") && ActionAktualisierenExecute(false)) {
        // The check counts no stack: the stack panel shows this list's count,
        // not the one of the list before.
        if (StackCountChanged)
            StackCountChanged(StackCount());
    } else {
        CheckSendDelete(); // counts the stack too
    }
    return true;
}

// Runs in order: log the load, check the local root, remove leftovers, read the archive, convert
// and filter the entries, and report.
void FileList::LoadFileList()
{
    quitRequested_ = false;
    const QString name = project_.CurrentProject();
    protokoll(QStringLiteral("&Projekt ") + name + QStringLiteral(" geladen"));
    // Nothing is read when the local root is missing. The flag makes a later save ask before it
    // replaces the stored list, and the user's answer goes to quitRequested_.
    if (!project_.LokalRootExists()) {
        // The stored list stays as it is: nothing was read of it.
        storedListAtRisk_ = true;
        QString text = QStringLiteral(
            "Der Stammordner : \r\r[lokalroot]\r\rexistiert nicht mehr.\r\r<b>Die Dateiliste kann nicht importiert "
            "werden, geht also verloren!</b>\r\rSie sollten den ftp-fennoxer jetzt beenden und das Problem "
            "beseitigen!\r\rSoll ftp-fennoxer jetzt beendet werden?");
        text.replace(QStringLiteral("[lokalroot]"), BoxName(ProjectSettingStr(project_.ProjectSettings(), "root")),
                     Qt::CaseInsensitive);
        quitRequested_ = AskWarningQuestion(
            text, QStringLiteral("\rDies kann verschiedene Ursachen haben. Falls sich der Ordner auf einem "
                                 "<b>Netzlaufwerk</b> befindet, sollten Sie den ftp-fennoxer jetzt beenden und das "
                                 "Problem beseitigen, damit die Dateiliste  nicht verloren geht!\r"));
        return;
    }
    // Leftovers are removed before the archive is read.
    removeLeftovers();

    // The archive's bytes are copied out of the zip buffer, and the buffer is cleared before they
    // are parsed.
    archives_.ReadFileListArchive(name);
    const QByteArray data = archives_.ZipBufferData();
    archives_.ClearZipBuffer();
    QString message;
    // The message kind starts as an error; only the case with no stored list lowers it to
    // information.
    int kind = mkError;
    if (!data.isEmpty()) {
        jkmTimer().Restart();
        FileListReadResult result = ReadFileListStream(data);
        std::vector<FileListEntry> read = std::move(result.entries);
        // A list of an older layout holds full paths as captions.
        if (result.hasColumns && result.columnCaptions.value(1) != QLatin1String("Status")) {
            for (FileListEntry& e : read) {
                if (e.Caption.size() > 3 && !e.Caption.startsWith(QLatin1Char('.')))
                    e.Caption = CaptionFromFullPath(e.Caption, project_.LocalRootLength());
                e.StatusText.clear();
            }
        }
        // Every caption that RelativePathFromCaption refuses is dropped with a "!" line. Each kept
        // entry therefore lies below the local root.
        read.erase(std::remove_if(read.begin(), read.end(),
                                  [this](const FileListEntry& e) {
                                      if (RelativePathFromCaption(e.Caption))
                                          return false;
                                      protokoll(QStringLiteral("!Der Eintrag ") + QuotedPath(e.Caption)
                                                + QStringLiteral(" der Dateiliste liegt nicht unter dem Stammordner "
                                                                 "und wird nicht übernommen"));
                                      return true;
                                  }),
                   read.end());
        entries_ = std::move(read);
        // A partly read list keeps the entries it got. It is flagged at risk, its error goes to
        // the protocol, and the user is told it is damaged.
        if (result.complete()) {
            protokoll(QStringLiteral("&Dateiliste geladen in ") + jkmTimer().ElapsedSecondsText()
                      + QStringLiteral(" Sekunden"));
        } else {
            storedListAtRisk_ = true;
            if (!result.error.isEmpty())
                protokoll(QLatin1Char('!') + result.error);
            message = QStringLiteral("Die Dateiliste zum Projekt ") + name
                      + QStringLiteral("\n ist beschädigt und kann nicht gelesen werden");
        }
    } else if (!storedListExists()) {
        // A project's first run: no list was ever saved. A notice, not an
        // error (an unattended run does not count it as one).
        message = QStringLiteral("Die Dateiliste zum Projekt ") + name + QStringLiteral("\n ist nicht vorhanden!");
        // The first-run notice is shown as information and left out of the error file.
        kind = mkInformation;
    } else {
        // Empty data while a stored list or its backup exists means the read failed.
        storedListAtRisk_ = true;
        message = QStringLiteral("Die Dateiliste zum Projekt ") + name
                  + QStringLiteral("\n konnte nicht gelesen werden!");
    }
    // The message is shown in all three cases. Only the error cases also reach the error file.
    if (!message.isEmpty()) {
        // Only errors go into the error file; the first run's notice is none.
        if (errorFile_ && kind != mkInformation)
            errorFile_(message);
        TaskMessageDlg(BoxName(message), kind, mbtn::OK, 0, QString());
    }
}

void FileList::removeLeftovers() const
{
    // Each line of the leftover report goes into the protocol.
    for (const QString& line : LocalLeftoverLines(RemoveLocalLeftovers(project_.LocalRoot())))
        protokoll(line);
}

// Looks in the project's config folder, ignoring case, for the archive or its backup.
bool FileList::storedListExists() const
{
    const QString folder = GetConfigFolder(project_.CurrentProject());
    return !ProjectArchives::FindWithoutCase(folder, ProjectArchives::kFileListArchive).isEmpty()
           || !ProjectArchives::FindWithoutCase(folder, ProjectArchives::kFileListArchive + ProjectArchives::kBackupSuffix)
                   .isEmpty();
}

// Only captions containing "\.Trash" (case counts) are walked. For "..\a\.Trash\b.htm" the parts
// are a, .Trash and b.htm. Each folder part that is a desktop trash name tests the folder holding
// it: here, root plus "a/". The last part, the file name, is never tested.
void FileList::removeEntriesInTopTrash()
{
    const QString root = project_.LocalRoot();
    if (root.isEmpty())
        return;
    QHash<QString, bool> tops; // folder -> the top of a file system
    std::vector<int> rows;
    for (size_t i = 0; i < entries_.size(); ++i) {
        const QString& caption = entries_[i].Caption;
        if (!caption.contains(QLatin1String("\\.Trash")))
            continue;
        // mid(3) drops the leading "..\" of the caption.
        const QStringList parts = caption.mid(3).split(QLatin1Char('\\'));
        QString folder = root;
        for (qsizetype k = 0; k + 1 < parts.size(); ++k) {
            if (IsDesktopTrashName(parts[k])) {
                // IsFileSystemTop is asked once per folder, and its answer is cached in tops.
                auto top = tops.find(folder);
                if (top == tops.end())
                    top = tops.insert(folder, IsFileSystemTop(folder));
                // The first trash folder found at a file system top removes the entry. A trash
                // folder lower down keeps it.
                if (*top) {
                    rows.push_back(int(i));
                    break;
                }
            }
            folder += parts[k] + QLatin1Char('/');
        }
    }
    if (rows.empty())
        return;
    protokoll(rows.size() == 1
                  ? QStringLiteral("!1 Eintrag aus dem Papierkorb eines Datenträgers wurde aus der Dateiliste genommen; "
                                   "er wird weder gesendet noch auf dem Server gelöscht")
                  : QStringLiteral("!%1 Einträge aus dem Papierkorb eines Datenträgers wurden aus der Dateiliste "
                                   "genommen; sie werden weder gesendet noch auf dem Server gelöscht")
                        .arg(rows.size()));
    // The rows were collected in ascending order.
    RemoveEntries(rows);
}

// Returns at once when nothing is excluded. With noRootFile, a file directly in the root is
// excluded. Folders are matched as path prefixes (case counts), and names by wildcard on the file
// name only.
void FileList::RemoveExcludedFiles()
{
    const QString root = project_.LocalRoot();
    const QStringList& folders = project_.ExcludedFolders();
    const QStringList& names = project_.ExcludedNames();
    const bool noRootFile = project_.NoRootFile();
    if (!noRootFile && folders.isEmpty() && names.isEmpty())
        return;
    const auto excluded = [&](const FileListEntry& e) {
        const QString rel = e.Caption.mid(3);
        if (noRootFile && !rel.contains(QLatin1Char('\\')))
            return true;
        const QString full = root + BackslashToSlash(rel);
        for (const QString& f : folders)
            if (full.startsWith(AddTrailingSlash(BackslashToSlash(f))))
                return true;
        const QString file = full.mid(full.lastIndexOf(QLatin1Char('/')) + 1);
        return std::any_of(names.begin(), names.end(), [&](const QString& p) { return MatchWildcard(file, p); });
    };
    // The stable partition keeps the entries that stay in their order at the front and moves the
    // excluded ones behind them. Their index records are removed, then the tail is erased.
    const auto first = std::stable_partition(entries_.begin(), entries_.end(),
                                             [&](const FileListEntry& e) { return !excluded(e); });
    if (first == entries_.end())
        return;
    // The update bracket and markChanged happen only when an entry is actually removed.
    beginUpdate();
    for (auto it = first; it != entries_.end(); ++it)
        NameIndex.Remove(it->Caption);
    entries_.erase(first, entries_.end());
    endUpdate();
    markChanged();
}

// ---------------------------------------------------------------- saving

void FileList::ActionSaveExecute()
{
    const QString name = project_.CurrentProject();
    if (name.isEmpty())
        return;
    // Save is disabled first and enabled again only when the write fails.
    setActionEnabled(UiAction::Save, false);
    // The question comes only when a stored list exists. A flagged list with no stored file is
    // written without asking. Answering no keeps the flag and leaves Save disabled.
    if (storedListAtRisk_ && storedListExists()) {
        const bool replace = AskConfirmation(
            QStringLiteral("Die gespeicherte Dateiliste zum Projekt ") + BoxName(name)
                + QStringLiteral(" wurde beim Laden nicht vollständig gelesen.\r\rSoll sie jetzt durch die aktuelle "
                                 "Liste mit ")
                + (Count() == 1 ? QStringLiteral("1 Eintrag")
                                : german::thousands(Count()) + QStringLiteral(" Einträgen"))
                + QStringLiteral(" ersetzt werden?"),
            QStringLiteral("Mit <b>Nein</b> bleibt die gespeicherte Dateiliste unverändert."));
        if (!replace) {
            protokoll(QStringLiteral("!Die Dateiliste zum Projekt ") + name
                      + QStringLiteral(" wurde nicht gespeichert; die gespeicherte Liste bleibt unverändert"));
            return;
        }
    }
    // The stream becomes the buffer's content without a copy.
    archives_.ClearZipBuffer();
    // The buffer is closed before its data is replaced, then reopened for reading and writing
    // before the archive is written from it.
    archives_.ZipBuffer.close();
    archives_.ZipBuffer.setData(WriteFileListStream(entries_, layout_));
    archives_.ZipBuffer.open(QIODevice::ReadWrite);
    // A successful write clears the at-risk flag, so later saves no longer ask.
    if (archives_.WriteFileListArchive(name))
        storedListAtRisk_ = false;
    else
        setActionEnabled(UiAction::Save, true); // still unsaved: the next save, at the latest the end's, tries again
}
