#pragma once
// One entry of a project's file list: a local file below the local root
// with its size, its date at the last scan, its date at the last transfer
// and the state that says what the next run does with it.

#include <QString>

// What the next run does with a file; also the entry's image index.
enum class FileState : qint32 {
    Unchanged = 0,
    Ignored = 1,
    DeletedLocally = 2,
    ToSend = 3,
    AlwaysSend = 4,
    SendError = 5,
    DeleteOnServer = 6,
};

// `Data` of an entry that lies on the stack ("Ablage Stapel").
inline constexpr qint32 StackMarker = 322;

// The number of column texts every entry has.
inline constexpr int FileListColumnTexts = 6;

struct FileListEntry {
    QString Caption;      // ".." + the path below the local root, beginning with "\"
    QString StatusText;   // column text 0: the status text of State
    // column text 1 is always empty
    QString SizeText;     // column text 2: size in bytes with thousands separators
    QString ScanDate;     // column text 3: "dd.mm.yyyy-hh:nn:ss" at the last scan
    QString SentDate;     // column text 4: ScanDate when last sent; empty: never sent
    QString TransferTime; // column text 5: local time of the last transfer
    qint32 State = 0;     // a FileState value
    qint32 Data = 0;      // StackMarker while on the stack, else 0

    FileState state() const { return static_cast<FileState>(State); }
    bool onStack() const { return Data == StackMarker; }

    // Column text by index 0 to 5 (index 1 and others out of range: empty).
    QString columnText(int index) const
    {
        switch (index) {
        case 0: return StatusText;
        case 2: return SizeText;
        case 3: return ScanDate;
        case 4: return SentDate;
        case 5: return TransferTime;
        default: return {};
        }
    }
    void setColumnText(int index, const QString& text)
    {
        switch (index) {
        case 0: StatusText = text; break;
        case 2: SizeText = text; break;
        case 3: ScanDate = text; break;
        case 4: SentDate = text; break;
        case 5: TransferTime = text; break;
        default: break;
        }
    }

    bool operator==(const FileListEntry&) const = default;
};
