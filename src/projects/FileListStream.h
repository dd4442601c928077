#pragma once
// The stored form of a project's file list: the binary component stream of
// the list view "Dateien" (signature "TPF0", typed property records, the
// columns and one binary block with every entry). Lists stored by earlier
// releases stay readable.

#include "projects/FileListEntry.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// The list view's appearance as the stream records it. Column widths that
// follow the font are measured by the window and handed in.
struct FileListViewLayout {
    qint32 Left = 0, Top = 0, Width = 640, Height = 400;
    qint32 StatusWidth = 168; // width of "Wird vom Server gelöscht" + 20
    qint32 DateWidth = 150;   // width of "31.12.2002-18:43:55" + 40
    qint32 FontCharset = 1;   // DEFAULT_CHARSET
    qint32 FontColor = qint32(0xFF000008); // clWindowText
    qint32 FontHeight = -12;
    QString FontName = QStringLiteral("Segoe UI");
    std::optional<qint32> FontOrientation; // written only when set
    QString FontPitch;                     // identifier such as "fpVariable"; empty: not written
    bool GridLines = false;                // true only on systems before version 6
};

// The whole stream for these entries. Captions and column texts longer than
// 255 characters lose their tail.
QByteArray WriteFileListStream(const std::vector<FileListEntry>& entries, const FileListViewLayout& layout = {});

// Only the payload of "Items.ItemData" (version byte, size, count, entries, text images).
QByteArray WriteFileListItemData(const std::vector<FileListEntry>& entries);

enum class FileListReadStatus {
    Complete,     // read to its end
    Incomplete,   // damaged or cut short: `entries` holds what was read before the error
    OtherVersion, // the entries are in a form of another version; none were read
};

struct FileListReadResult {
    FileListReadStatus status = FileListReadStatus::Complete;
    std::vector<FileListEntry> entries;
    bool hasColumns = false;   // the stream had "Columns"
    QStringList columnCaptions; // their captions, in order
    QString error;              // German reason when not complete
    bool complete() const { return status == FileListReadStatus::Complete; }
};

// Reads a stream. Properties it does not know are skipped when their value
// is well-formed; anything that cannot be read to its end is reported as
// Incomplete, never as a shorter complete list.
FileListReadResult ReadFileListStream(const QByteArray& stream);

// Type bytes of the stream's values.
namespace FileListValue {
enum : quint8 {
    Null = 0, List = 1, Int8 = 2, Int16 = 3, Int32 = 4, Extended = 5, String = 6, Ident = 7, False = 8, True = 9,
    Binary = 10, Set = 11, LString = 12, Nil = 13, Collection = 14, Single = 15, Currency = 16, Date = 17,
    WString = 18, Int64 = 19, Utf8String = 20,
};
} // namespace FileListValue
