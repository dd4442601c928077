#pragma once
// Reads one line of a server folder listing: the FTP "LIST" reply in the
// Unix "ls -l" form or the DOS form of Windows servers, and the long listing
// lines of the SFTP client (Unix form). English and German month names.

#include <QDate>
#include <QString>

// One listing line and its parts. The parser resets Name, IsEntry and IsLink
// and sets Year; every other field is written only by the branch that reads
// it, so a record reused for all lines of a listing keeps the previous
// line's value in a field that a line does not set.
struct TftpDirRec {
    QString Line;   // input: the raw listing line
    QString Name;   // "" when the line cannot be read
    QString Date;   // "dd.mm.yyyy-hh:nn"
    QString Size;   // with thousands separators ("0" for DOS folders)
    QString Rights; // "rwx r-x r-x"; "." for DOS lines
    QString Year;   // scratch: the current year
    QString Month;  // scratch: "mm."
    // True when Name may stand for a server entry: not empty, not "." or
    // "..", and holding none of "/", "\", CR, LF, NUL.
    bool IsEntry = false;
    // True for a symbolic link (Unix type "l"); a link is never walked as a folder.
    bool IsLink = false;
    int DateColumn = 0; // characters in front of the blank before the month name
    int NameColumn = 0; // characters in front of the name
};

// Fills the record from its Line. True for a folder (type "d"; a link whose
// size is "0"; a DOS "<DIR>" line) and for the names "." and "..".
bool ParseFtpDirLine(TftpDirRec& rec);
// The same with a given "today" (times without a year before or on today's
// day and month are in today's year, later ones in the year before).
bool ParseFtpDirLine(TftpDirRec& rec, const QDate& today);

// "01." to "12." for an English or German month name (first three letters,
// ASCII case ignored); "13." when the name is no month.
QString MonthToNumberText(const QString& name);

// Characters in front of the first blank that is followed by a month name of
// three letters and another blank; months are tried in table order and the
// first one found anywhere wins. 0 when none is found.
int FindMonthColumn(const QString& line);

// The text fields by index: 0 Line, 1 Name, 2 Date, 3 Size, 4 Rights, 5 Year, 6 Month.
QString GetFtpDirField(const TftpDirRec& rec, int index);
void SetFtpDirField(TftpDirRec& rec, int index, const QString& value);

// True when a name from a server listing may become part of a path.
bool IsSafeListingName(const QString& name);

// The byte count of a listing's size field: plain digits, or digits in
// groups of three with "." between them as the client's lists show them;
// -1 for anything else (a folder's mark, a rounded "4.9K", empty).
qint64 ListedByteCount(const QString& sizeText);

// How deep a walk over a server's folder tree goes below its start folder
// (folder download, delete and size, the server folder browser): a server
// whose every folder lists another one must not keep a walk going forever.
inline constexpr int kMaxServerTreeDepth = 64;

// What a server's facts (an MLST or MLSD line, RFC 3659) say of an entry
// that its listing shows as a folder. Link: a type other than a folder's
// ("file", "OS.unix=slink:…"), or a folder's type whose "perm" fact holds a
// permission only a file has ("a", "r", "w"), as proftpd with "ShowSymlinks
// off" gives for a link it lists as a folder. Unknown: no type fact. Failed
// is left to the caller that could not ask.
enum class FolderFacts { Folder, Link, Unknown, Failed };
FolderFacts ReadFolderFacts(const QString& factsLine);
