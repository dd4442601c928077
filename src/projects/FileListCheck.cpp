// Change detection of the file list: the scan of the local root, the check
// of every entry against what the scan found, the recount, and the refresh
// and new-list commands.

#include "projects/FileList.h"

#include "platform/ControlChars.h"
#include "platform/GermanFormat.h"
#include "platform/MessagePump.h"
#include "projects/FileCaption.h"
#include "projects/GeneralTools.h"
#include "projects/JkmTimer.h"
#include "projects/KeptFiles.h"
#include "projects/LocalFiles.h"
#include "projects/Project.h"
#include "projects/ProjectSettings.h"
#include "projects/UiServices.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QScopeGuard>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

// Longest time the window may go without handling its events.
constexpr qint64 kPumpEveryMs = 40;

QElapsedTimer& pumpClock()
{
    static QElapsedTimer timer;
    if (!timer.isValid())
        timer.start();
    return timer;
}

QString folderKey(const QString& path)
{
    return AddTrailingSlash(BackslashToSlash(path)).toCaseFolded();
}

// The date of a file's last-write time, as FileTimeToText gives it (local
// time, rounded down to even seconds). The time zone is read once per scan
// (tzset), not once per file.
DateStamp scanDate(qint64 mtimeMs)
{
    // The value is in milliseconds and is turned into whole seconds by rounding toward minus
    // infinity, not toward zero: 1500 gives 1 and -1500 gives -((1500 + 999) / 1000) = -2, so a
    // time before the epoch still falls in the correct second.
    const qint64 ms = mtimeMs;
    const time_t seconds = time_t(ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000));
    struct tm local {};
    // If localtime_r fails, or the year lies outside 1 to 9999, the date is built the slower way
    // through the text form instead.
    if (!localtime_r(&seconds, &local) || local.tm_year + 1900 < 1 || local.tm_year + 1900 > 9999)
        return DateStampFromText(FileTimeToText(mtimeMs));
    // tm_year counts from 1900 and tm_mon from 0. The & ~1 clears the lowest bit of the seconds,
    // so 37 becomes 36 and 36 stays 36.
    return DateStampOf(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                       local.tm_sec & ~1);
}

// States 3, 4 and 5 are the ones that count as files to send, both in countEntry and in the check
// loop.
bool isSendState(int state)
{
    return state == 3 || state == 4 || state == 5;
}

// Names the links that the scan did not follow, in one line per scan.
QString skippedLinksLine(const QStringList& links)
{
    // At most 20 links are named. With 23 skipped links the line names the first 20 and ends with
    // " und 3 weitere".
    constexpr int kNamed = 20;
    QString line = QStringLiteral("!Verknüpfungen auf Ziele außerhalb des lokalen Stammordners werden nicht gesendet: ")
        + links.mid(0, kNamed).join(QStringLiteral(", "));
    if (links.size() > kNamed)
        line += QStringLiteral(" und %1 weitere").arg(links.size() - kNamed);
    return line;
}

} // namespace

// The time is stamped after the events are handled. The 40 ms checks in scanFolder measure from
// here, so events are pumped at most about every kPumpEveryMs.
void FileList::keepResponsive()
{
    pump::processPending();
    lastPumpMs_ = pumpClock().elapsed();
}

// ---------------------------------------------------------------- scan

int FileList::ScanNewFiles()
{
    // The report is reset on every call, so flags from an earlier scan cannot reach
    // lostIsProtected.
    scan_ = ScanReport{};
    const QString root = project_.LocalRoot();
    // With no root there is no scan and the folder count is 0. rootMissing then makes
    // lostIsProtected keep every entry.
    if (root.isEmpty() || !QFileInfo(root).isDir()) {
        scan_.rootMissing = true;
        return 0;
    }
    // The keys are built and sorted once per scan, because the binary searches here and in
    // scanFolder need a sorted list.
    excludedFolderKeys_.clear();
    for (const QString& f : project_.ExcludedFolders())
        excludedFolderKeys_ << folderKey(f);
    std::sort(excludedFolderKeys_.begin(), excludedFolderKeys_.end());
    // If the root itself is excluded, nothing is scanned and no entry may be marked lost.
    if (std::binary_search(excludedFolderKeys_.cbegin(), excludedFolderKeys_.cend(), folderKey(root))) {
        scan_.rootExcluded = true;
        return 0;
    }
    // The time zone is read here, once, before scanDate calls localtime_r for each file.
    tzset();
    // This is the canonical root with a trailing slash. Link targets are compared against it in
    // scanFolder.
    realRoot_ = AddTrailingSlash(QFileInfo(root).canonicalFilePath());
    // Every record starts as "not seen", so that a file deleted since the
    // last scan is not found again from old values.
    NameIndex.ForgetFound();
    AddProgressRow(QStringLiteral("Suche neue Dateien"), QString());
    // The queue is breadth-first and starts with the empty relative path, which is the root
    // itself. An index walks it, because scanFolder appends to the vector while it is being
    // walked.
    std::vector<QString> queue{QString()};
    size_t next = 0;
    // The guard runs on every way out of the loop, including an abort. It writes the final folder
    // count, logs the skipped links and empties the shared items_ buffer.
    const auto finish = qScopeGuard([&] {
        SetProgressRowText(0, QString::asprintf("%6d  Ordner nach neuen Dateien durchsucht", scan_.folders));
        if (!scan_.skippedLinks.isEmpty())
            protokoll(skippedLinksLine(scan_.skippedLinks));
        items_ = {};
    });
    keepResponsive();
    while (next < queue.size()) {
        // An abort sets aborted. lostIsProtected then marks no entry lost, because the folders
        // left unscanned would make their files look deleted.
        if (ProgressAbortRequested()) {
            scan_.aborted = true;
            break;
        }
        // The path is moved out before scanFolder can push_back, since growing the vector may
        // reallocate it and leave a reference dangling.
        const QString folder = std::move(queue[next]);
        ++next;
        scanFolder(folder, queue);
        ++scan_.folders;
        keepResponsive();
    }
    return scan_.folders;
}

// This reads one folder into items_ and files each item. It logs or skips bad and excluded names,
// queues subfolders, fills the name index and appends entries for new files.
void FileList::scanFolder(const QString& relative, std::vector<QString>& queue)
{
    const QString root = project_.LocalRoot();
    const QString folder = root + relative;
    int error = 0;
    // reader_ reports whether the whole folder could be read. Its callback pumps events during
    // long reads of a single folder.
    const bool whole = reader_(folder, items_, error, [this] {
        if (pumpClock().elapsed() - lastPumpMs_ >= kPumpEveryMs)
            keepResponsive();
    });
    // A folder read only in part is recorded. lostIsProtected then spares the entries in it and in
    // its subfolders.
    if (!whole) {
        scan_.unreadableFolders << relative;
        protokoll(QStringLiteral("!Der Ordner ") + QuotedPath(folder) + QStringLiteral(" kann nicht gelesen werden (")
                  + QString::fromLocal8Bit(std::strerror(error))
                  + QStringLiteral("); seine Dateien werden nicht als gelöscht markiert"));
    }
    // Names without case; names that differ only in case in a fixed order.
    std::sort(items_.begin(), items_.end(), [](const FolderItem& a, const FolderItem& b) {
        // Ties are broken case-sensitively, so "Readme" always comes before "readme" ('R' < 'r').
        // The file that wins the case-only duplicate check below is then the same on every scan.
        const int c = a.name.compare(b.name, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a.name < b.name;
    });
    const bool inRoot = relative.isEmpty();
    const bool noRootFile = project_.NoRootFile();
    const QStringList& patterns = project_.ExcludedNames();
    for (const FolderItem& item : items_) {
        if (pumpClock().elapsed() - lastPumpMs_ >= kPumpEveryMs)
            keepResponsive();
        if (item.badName) {
            protokoll((item.folder ? QStringLiteral("!Der Ordner ") : QStringLiteral("!Die Datei "))
                      + QuotedPath(folder + item.name)
                      + QStringLiteral(" wird übergangen: der Name ist kein gültiger Text (UTF-8)"));
            continue;
        }
        // The program's own temporary files and folders (a download being
        // put in place, or one a crash cut off) never go into the list.
        if (IsOwnTemporaryName(item.name, item.folder))
            continue;
        // The desktop's trash at the top of a file system (a site that is
        // a partition or a stick of its own) holds what the user deleted.
        if (item.folder && !item.link && IsTopTrashFolder(folder, item.name))
            continue;
        // Captions use a backslash as the folder separator, so a name that contains one would
        // split into false folders.
        if (item.name.contains(QLatin1Char('\\'))) {
            protokoll((item.folder ? QStringLiteral("!Der Ordner ") : QStringLiteral("!Die Datei "))
                      + QuotedPath(folder + item.name)
                      + QStringLiteral(" wird übergangen: der Name enthält \"\\\""));
            continue;
        }
        if (item.link) {
            // A link stands for its target only when that is a file inside
            // the root; links to folders are never followed.
            const bool inside = (item.linkTarget + QLatin1Char('/')).startsWith(realRoot_);
            if (!inside)
                scan_.skippedLinks << QuotedPath(folder + item.name) + QStringLiteral(" -> ") + QuotedPath(item.linkTarget);
            // Links outside the root and all links to folders stop here. A link to a file inside
            // the root goes on like a plain file.
            if (!inside || item.folder)
                continue;
        }
        if (item.folder) {
            // sub keeps its trailing slash. This is what lostIsProtected relies on when it matches
            // unreadable folders by prefix.
            const QString sub = relative + item.name + QLatin1Char('/');
            // An excluded folder is neither queued nor entered, so everything below it is skipped
            // as well.
            if (!std::binary_search(excludedFolderKeys_.cbegin(), excludedFolderKeys_.cend(),
                                    (root + sub).toCaseFolded()))
                queue.push_back(sub);
            continue;
        }
        // With NoRootFile set, files directly in the root are left out. Files in subfolders are
        // kept.
        if (noRootFile && inRoot)
            continue;
        // The patterns are matched against the bare file name only, not against its folder.
        if (std::any_of(patterns.begin(), patterns.end(),
                        [&](const QString& p) { return MatchWildcard(item.name, p); }))
            continue;
        const QString caption = CaptionFromRelativePath(relative + item.name);
        // A caption over kMaxCaptionLength is skipped and logged instead of being cut short.
        if (caption.size() > kMaxCaptionLength) {
            protokoll(QStringLiteral("!Die Datei ") + QuotedPath(folder + item.name)
                      + QStringLiteral(" wird übergangen: ihr Name in der Dateiliste wäre länger als 255 Zeichen"));
            continue;
        }
        bool created = false;
        // Add returns the existing record or a new one, and created tells which of the two it was.
        TObjFindData& record = NameIndex.Add(caption, &created);
        // ForgetFound has left every record at Size -1. A record that already has a size was taken
        // earlier in this scan by a name that differs only in case, so this file is skipped.
        if (!created && record.Size != -1) {
            protokoll(QStringLiteral("!Die Datei ") + QuotedPath(folder + item.name)
                      + QStringLiteral(" wird übergangen: ") + QuotedPath(record.FoundName)
                      + QStringLiteral(" unterscheidet sich nur in der Groß- und Kleinschreibung"));
            continue;
        }
        // FoundName keeps the spelling found on disk. CheckEntry compares it with the entry's
        // caption to spot a rename that changes only the case.
        record.Date = scanDate(item.mtimeMs);
        if (record.FoundName != caption)
            record.FoundName = caption;
        record.Size = item.size;
        ++scan_.filesFound;
        // Only a name new to the index gets an entry, always in state ToSend. Known names are
        // updated later by CheckEntry.
        if (created) {
            FileListEntry entry;
            entry.Caption = caption;
            entry.setSize(record.Size);
            entry.setScanDate(record.Date);
            entry.State = int(FileState::ToSend);
            entries_.push_back(std::move(entry));
            markChanged();
        }
    }
}

// ---------------------------------------------------------------- check

bool FileList::IsOneHourApart(const QString& a, const QString& b)
{
    // Both texts must be exactly 19 characters long and valid dates. The result is true only for a
    // gap of exactly 3600 seconds in either direction, so 10:00:00 against 11:00:00 is true while
    // 10:00:02 against 11:00:00 is false.
    if (a.size() != 19 || b.size() != 19)
        return false;
    const QDateTime da = TextToDateTime(a);
    const QDateTime db = TextToDateTime(b);
    if (!da.isValid() || !db.isValid())
        return false;
    return qAbs(da.secsTo(db)) == 3600;
}

// It returns false when the scan did not see the file. Otherwise it sets size to the scanned size
// and brings the entry up to date; the caller handles states.
bool FileList::CheckEntry(FileListEntry& entry, qint64& size, bool tolerance)
{
    const TObjFindData* record = NameIndex.Find(entry.Caption);
    if (!record || record->Size == -1)
        return false;
    size = record->Size;
    // The index found the entry under a spelling that differs from the one on disk. The disk
    // spelling is taken and the sent date is cleared, so the file is sent again.
    if (entry.Caption != record->FoundName) {
        entry.Caption = record->FoundName;
        entry.setSize(record->Size);
        entry.setScanDate(record->Date);
        entry.setSentDate(kNoDate);
        entry.State = int(FileState::ToSend);
        return true;
    }
    // Unchanged since the last transfer: same date and same size (a file
    // rewritten within the same two seconds keeps its date).
    if (record->Date == entry.SentDate && entry.Size == record->Size)
        return true;
    // Tolerance applies only to a file sent before whose size is the same. A date shifted by
    // exactly one hour is accepted, and both dates move to the scanned date so that the next check
    // matches by the equal-date test above.
    if (entry.everSent() && tolerance && entry.Size == record->Size
        && IsOneHourApart(DateStampText(entry.SentDate), DateStampText(record->Date))) {
        entry.setScanDate(record->Date);
        entry.setSentDate(record->Date);
        return true;
    }
    // The file has changed. Only Unchanged moves to ToSend; other states such as Ignored,
    // AlwaysSend or DeletedLocally stay for the caller to decide.
    entry.setSize(record->Size);
    entry.setScanDate(record->Date);
    if (entry.State == int(FileState::Unchanged))
        entry.State = int(FileState::ToSend);
    return true;
}

// A true result means an entry missing from the scan must keep its state. That holds for the whole
// list after a missing, excluded, aborted or empty scan.
bool FileList::lostIsProtected(const FileListEntry& entry) const
{
    if (scan_.rootMissing || scan_.rootExcluded || scan_.aborted || scan_.filesFound == 0)
        return true;
    if (scan_.unreadableFolders.isEmpty())
        return false;
    // An entry whose folder cannot be derived from its caption is not protected.
    const auto folder = RelativeFolderOfCaption(entry.Caption);
    if (!folder)
        return false;
    const QString key = folder->toCaseFolded();
    // Protection is by case-folded prefix, so an unreadable "img/" also covers "img/thumbs/". An
    // unreadable root, whose path is "", covers every entry.
    return std::any_of(scan_.unreadableFolders.begin(), scan_.unreadableFolders.end(),
                       [&](const QString& f) { return key.startsWith(f.toCaseFolded()); });
}

void FileList::applyStatusText(FileListEntry& entry)
{
    // The entry takes the shared text of its state, also where it holds an
    // equal text of its own (read from the stored list).
    const QString text = FileStateText(entry.State);
    if (!entry.StatusText.isSharedWith(text))
        entry.StatusText = text;
}

// TotalBytes counts every entry, including lost ones. Callers reset the counters with
// ResetAllByteCounter before a pass.
void FileList::countEntry(const FileListEntry& entry)
{
    const qint64 size = entry.Size;
    TotalBytes += size;
    if (isSendState(entry.State)) {
        BytesToSend += size;
        ++FilesToSend;
    } else if (entry.State == int(FileState::DeletedLocally)) {
        ++LostCount;
    } else if (entry.State == int(FileState::DeleteOnServer)) {
        ++FilesToDelete;
    }
}

void FileList::ActionDateiListeAktualisierenExecute()
{
    // keepResponsive handles events while the check runs, so this command could otherwise start
    // again from within itself. checking_ prevents that.
    if (checking_ || !project_.LokalRootExists())
        return;
    checking_ = true;
    const UiAction action = UiAction::DateiListeAktualisieren;
    setActionEnabled(action, false);
    if (services_)
        services_->BeginCheck(); // before the progress window, which handles messages as it opens
    OpenProgress();
    if (services_)
        services_->BeginBusy();
    StatusMemo.clear();
    ClearStatusBar();
    ResetAllByteCounter();
    beginUpdate();
    // The guard undoes the setup on every way out, in the reverse order, and clears checking_.
    const auto finish = qScopeGuard([&] {
        endUpdate();
        CloseProgress();
        if (services_) {
            services_->EndBusy();
            services_->EndCheck();
        }
        checking_ = false;
        setActionEnabled(action, true);
        refreshDisplay();
    });

    const bool tolerance = DriveHasPersistentAcls(project_.LocalRoot());
    jkmTimer().Restart();
    removeEntriesInTopTrash();
    // ScanNewFiles appends entries for new files, so the Count() below and the loop both include
    // them.
    const int folders = ScanNewFiles();
    keepResponsive();
    AddProgressRow(QString::number(Count()) + QStringLiteral(" Dateien überprüfen"), QString());

    const QString root = project_.LocalRoot();
    // These messages only explain why no entry will be marked lost. The message for an empty scan
    // is written only when the list has entries.
    if (scan_.rootMissing)
        protokoll(QStringLiteral("!Der Stammordner ") + QuotedPath(root)
                  + QStringLiteral(" ist nicht vorhanden; keine Datei wird als gelöscht markiert"));
    else if (scan_.rootExcluded)
        protokoll(QStringLiteral("!Der Stammordner ") + QuotedPath(root)
                  + QStringLiteral(" ist ausgeschlossen; keine Datei wird als gelöscht markiert"));
    else if (scan_.aborted)
        protokoll(QStringLiteral("!Die Suche nach neuen Dateien wurde abgebrochen; keine Datei wird als gelöscht markiert"));
    else if (scan_.filesFound == 0 && !entries_.empty())
        protokoll(QStringLiteral("!Im Stammordner ") + QuotedPath(root)
                  + QStringLiteral(" wurde keine Datei gefunden; keine Datei wird als gelöscht markiert"));

    // With AutodelLost set, a lost file goes straight to DeleteOnServer instead of DeletedLocally.
    const bool autodel = ProjectSettingBool(project_.ProjectSettings(), "AutodelLost");
    bool changed = false;
    for (size_t i = 0; i < entries_.size(); ++i) {
        FileListEntry& e = entries_[i];
        // The copy is compared after the check, so any change to the caption, size, dates, state
        // or text marks the list changed.
        const FileListEntry before = e;
        qint64 size = 0;
        // For a file found by the scan, its scanned size is added to TotalBytes.
        if (CheckEntry(e, size, tolerance)) {
            TotalBytes += size;
            // CheckEntry leaves DeletedLocally as it is, so a file that has come back is settled
            // here.
            if (e.State == int(FileState::DeletedLocally)) {
                e.State = int(FileState::Unchanged);
                // Back after being lost: changed since the last transfer means to send.
                if (e.ScanDate != e.SentDate)
                    e.State = int(FileState::ToSend);
            }
            if (isSendState(e.State)) {
                BytesToSend += size;
                ++FilesToSend;
            } else if (e.State == int(FileState::DeleteOnServer)) {
                ++FilesToDelete;
            }
        } else if (lostIsProtected(e)) {
            countEntry(e);
        } else if (autodel) {
            e.State = int(FileState::DeleteOnServer);
            ++FilesToDelete;
        } else {
            e.State = int(FileState::DeletedLocally);
            ++LostCount;
        }
        applyStatusText(e);
        if (!changed && !(e == before))
            changed = true;
        // Events are handled every 50 entries and the progress text is updated every 200. Both
        // happen at i = 0.
        if (i % 50 == 0)
            keepResponsive();
        if (i % 200 == 0)
            SetProgressRowText(0, QString::asprintf("%d Dateien überprüft", int(i)));
    }
    // markChanged is called once for the whole pass.
    if (changed)
        markChanged();
    protokoll(QString::asprintf("&%d Ordner nach neuen Dateien durchsucht und %d Dateien in ", folders, Count())
              + jkmTimer().ElapsedSecondsText() + QStringLiteral(" Sekunden auf Veränderung geprüft"));
}

// ---------------------------------------------------------------- recount

void FileList::CheckSendDelete()
{
    // This recounts without scanning. An Unchanged entry whose scan date differs from its sent
    // date turns into ToSend, and every entry gets the text of its state.
    ResetAllByteCounter();
    beginUpdate();
    bool changed = false;
    for (FileListEntry& e : entries_) {
        if (e.State == int(FileState::Unchanged) && e.ScanDate != e.SentDate) {
            e.State = int(FileState::ToSend);
            changed = true;
        }
        countEntry(e);
        applyStatusText(e);
    }
    endUpdate();
    if (changed)
        markChanged();
    if (StackCountChanged)
        StackCountChanged(StackCount());
    refreshDisplay();
}

// ---------------------------------------------------------------- commands

bool FileList::ActionAktualisierenExecute(bool fromUser)
{
    // The command does nothing while a check runs, without a current project or local root, or in
    // view mode 1.
    if (checking_ || project_.CurrentProject().isEmpty() || !project_.LokalRootExists()
        || (services_ && services_->ViewMode() == 1))
        return false;
    const UiAction action = UiAction::Aktualisieren;
    setActionEnabled(action, false);
    const auto enable = qScopeGuard([&] { setActionEnabled(action, true); });
    ActionDateiListeAktualisierenExecute();
    // A call that does not come from the user only refreshes the list and shows no dialogs.
    if (!fromUser)
        return true;
    // These counters were just set by the check above.
    if (FilesToSend + FilesToDelete > 0) {
        QString text = QStringLiteral("Sollen jetzt folgende Aufgaben \r\r");
        if (FilesToSend > 0)
            text += CountText(FilesToSend, QStringLiteral("  Datei[p] senden\r"));
        if (FilesToDelete > 0)
            text += CountText(FilesToDelete, QStringLiteral("  Datei[p] löschen\r"));
        text += QStringLiteral("\rerledigt werden ?\r");
        if (AskConfirmation(text,
                            QStringLiteral("Sie müssen diese Aufgabe nicht gleich erledigen. Später können Sie dies "
                                           "jederzeit nachholen, indem Sie den Button\r<b>Aktualisieren</b> nutzen.\r\r"
                                           "Stehen noch Aufgaben an, können Sie diese unter \r<b>Server Aktionen</b>\r"
                                           "ausführen lassen."))
            && RunJobs)
            RunJobs();
    } else {
        ShowInfoMessage(QStringLiteral("Es sind weder Dateien zu senden noch zu löschen"),
                        QStringLiteral("Sie können jederzeit die Dateiliste aktualisieren.\rDazu nutzen Sie entweder "
                                       "die Schaltfläche\r\r<b>Aktualisieren</b>\r\roder Sie klicken mit der <b>rechten "
                                       "Maustaste</b> in die Dateiliste und wählen eine Option aus dem Kontext-Menü!"));
    }
    // This question is asked apart from the one above. With AutodelLost set, lost files are
    // already DeleteOnServer, so LostCount stays 0.
    if (LostCount > 0
        && AskConfirmation(
            QStringLiteral("In der Dateiliste befinden sich Einträge für Dateien die lokal nicht mehr vorhanden sind! "
                           "Diese Dateien könnten ausserhalb des ftp-fennoxers gelöscht worden sein und sich noch auf "
                           "dem Server befinden. Sie sollten diese Dateien jetzt auch vom Server entfernen und dann aus "
                           "der Dateiliste.\r\rSollen die Dateien jetzt vom Server gelöscht und aus der Dateiliste "
                           "entfernt werden?"),
            QString())
        && DeleteLostFiles)
        DeleteLostFiles();
    return true;
}

void FileList::ActionNeueListeErstellenExecute()
{
    if (checking_)
        return; // the list is not emptied under the running check
    const UiAction action = UiAction::NeueListeErstellen;
    setActionEnabled(action, false);
    const auto enable = qScopeGuard([&] { setActionEnabled(action, true); });
    if (!project_.LokalRootExists()) {
        ShowInfoMessage(QStringLiteral("Der Homepage Ordner wurde nicht gefunden"));
        return;
    }
    if (!entries_.empty()
        && !AskConfirmation(QStringLiteral(
            "Um eine <b>neue</b> Dateiliste zu erstellen muss die vorhandene <b>gelöscht</b> werden!\r\rEigentlich "
            "ist es nicht notwendig eine einmal erstellte Liste neu zu bilden! Sie können dies aber risikolos tun, um "
            "z.B. sicher zu gehen nur gewünschte Dateien in der Liste zu haben.\r\rMöchten Sie die aktuelle Liste "
            "löschen und eine neue erstellen ?")))
        return;
    // The callback runs before the list is emptied.
    if (NewListStarted)
        NewListStarted();
    ResetAllByteCounter();
    beginUpdate();
    // The index is cleared together with the entries, so the next scan creates every file anew as
    // ToSend.
    ClearNameIndex();
    const bool hadEntries = !entries_.empty();
    entries_.clear();
    endUpdate();
    if (hadEntries)
        markChanged();
    ActionDateiListeAktualisierenExecute();
    // Marking every file as sent sets each sent date to its scan date. The next check then finds
    // the files unchanged through the equal-date test in CheckEntry.
    if (!entries_.empty()
        && AskConfirmation(QStringLiteral(
            "Die neue Dateiliste wurde erstellt. Wenn diese Dateien bereits auf dem Server sind, sollten Sie diese "
            "jetzt als <b>gesendet</b> markieren, um ein unnötiges Senden zu verhindern.\r\rSollen alle Dateien als "
            "gesendet markiert werden ?"))) {
        beginUpdate();
        for (FileListEntry& e : entries_) {
            e.setSentDate(e.ScanDate);
            e.State = int(FileState::Unchanged);
        }
        endUpdate();
        markChanged();
    }
    // The recount runs before the list is saved, so the counters and texts are current.
    CheckSendDelete();
    ActionSaveExecute();
}
