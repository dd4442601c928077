#pragma once
// One entry of a project's file list: a local file below the local root
// with its size, its date at the last scan, its date at the last transfer
// and the state that says what the next run does with it.
//
// Size and dates are kept as numbers; their texts ("1.234",
// "dd.mm.yyyy-hh:nn:ss") are made when the view or the stored list asks
// for them. A stored list whose text is not the one the number gives back
// (another thousands separator, a malformed date) keeps that text beside
// the number, so that the list is written back as it was read.

#include <QString>

#include <limits>
#include <memory>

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

// A local date and time as the seconds from 01.01.1970-00:00:00 of the
// same wall clock (no time zone applied), so that the stamp gives its text
// back unchanged and two stamps compare like their dates.
using DateStamp = qint64;
// No date (the empty text).
inline constexpr DateStamp kNoDate = std::numeric_limits<qint64>::min();

DateStamp DateStampOf(int year, int month, int day, int hour, int minute, int second);
// "dd.mm.yyyy-hh:nn:ss"; empty for kNoDate.
QString DateStampText(DateStamp stamp);
// The stamp of a date text; `exact` tells whether DateStampText gives the
// same text back. A text that is not a date reads as kNoDate.
DateStamp DateStampFromText(const QString& text, bool* exact = nullptr);
// The size column's text: decimal with "." grouping thousands.
QString FileSizeText(qint64 size);

struct FileListEntry {
    QString Caption;      // ".." + the path below the local root, beginning with "\"
    QString StatusText;   // column text 0: the status text of State
    // column text 1 is always empty
    qint64 Size = 0;                  // column text 2: bytes
    DateStamp ScanDate = kNoDate;     // column text 3: the file's date at the last scan
    DateStamp SentDate = kNoDate;     // column text 4: ScanDate when last sent; kNoDate: never sent
    DateStamp TransferTime = kNoDate; // column text 5: local time of the last transfer
    qint32 State = 0;     // a FileState value
    qint32 Data = 0;      // StackMarker while on the stack, else 0

    FileState state() const { return static_cast<FileState>(State); }
    bool onStack() const { return Data == StackMarker; }
    bool everSent() const { return SentDate != kNoDate; }

    QString SizeText() const { return columnText(2); }
    QString ScanDateText() const { return columnText(3); }
    QString SentDateText() const { return columnText(4); }
    QString TransferTimeText() const { return columnText(5); }

    // Setting a number drops a stored text kept for it.
    void setSize(qint64 size);
    void setScanDate(DateStamp stamp);
    void setSentDate(DateStamp stamp);
    void setTransferTime(DateStamp stamp);

    // Column text by index 0 to 5 (index 1 and others out of range: empty).
    QString columnText(int index) const;
    // Sets the number behind a column text (index 1 is always empty).
    void setColumnText(int index, const QString& text);

    bool operator==(const FileListEntry& other) const;

private:
    // Texts of a stored list that the numbers do not give back, by column
    // text 2 to 5; shared between copies, rare.
    struct KeptTexts {
        QString text[4];
        bool kept[4] = {false, false, false, false};
    };
    std::shared_ptr<const KeptTexts> kept_;
    void keepText(int index, const QString* text);
};
