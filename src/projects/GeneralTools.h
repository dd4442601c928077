#pragma once
// Path, size, date, wildcard and field routines shared by every subsystem.

#include <QDateTime>
#include <QString>

// Truth texts of the settings file.
extern const QString kFalseText; // "False"
extern const QString kTrueText;  // "True"

QString AddTrailingBackslash(const QString& text);
QString AddTrailingSlash(const QString& text);
QString StripTrailingSlash(const QString& text);
QString BackslashToSlash(const QString& text);
QString SlashToBackslash(const QString& text);
int LastSlashPos(const QString& text);     // 1-based, 0 when none
int LastBackslashPos(const QString& text); // 1-based, 0 when none
QString ExtractFolderPart(const QString& text);
QString QuoteIfBlank(const QString& text);
QString ReplaceAllRepeated(const QString& pattern, const QString& replacement, const QString& text);
// Moves the digits of the text to its front, in order; returns their number.
int KeepDigits(QString& text);
// The digits of a text read as a number (sizes stored with thousands separators).
qint64 DigitsToInt64(const QString& text);
QString CountText(qint64 n, const QString& text);
QString MakeTempFileName(const QString& file);
bool SelectInExplorer(const QString& path);
inline int IntMin(int a, int b) { return a < b ? a : b; }
inline int IntMax(int a, int b) { return a > b ? a : b; }

QString SizeToText64(qint64 bytes);
QString SizeToText(qint32 bytes);

// Date text "dd.mm.yyyy-hh:nn:ss" of an instant, in the local time of that
// instant, seconds rounded down to an even number; empty for an invalid time.
QString FileTimeToText(const QDateTime& time);
QString FileTimeToText(qint64 msecsSinceEpoch);
// The same form for a local time without rounding (transfer times).
QString DateTimeToText(const QDateTime& time);
// The same of a date and a time of day.
QString DateTimeToText(const QDate& date, const QTime& time);
// Reads a date text back (invalid QDateTime when it is not one).
QDateTime TextToDateTime(const QString& text);
int CompareDateTexts(const QString& a, const QString& b);

bool MatchWildcard(const QString& text, const QString& pattern, bool caseSensitive = false);

QString GetField(const QString& text, int index);
int GetFieldInt(const QString& text, int index, int def);
QString GetFieldDelim(const QString& text, int index, QChar delimiter);
// StrToIntDef: optional leading blanks and sign, then digits only.
int StrToIntDef(const QString& text, int def);

// System facts for the protocol header.
QString GetWindowsVersionText();
QString GetMemoryText();
QString GetFileVersionText(int parts);
// True when the folder keeps the Windows date behaviour (see sysinfo).
bool DriveHasPersistentAcls(const QString& path);
[[noreturn]] void RestartProgram(bool start);
void DebugOut(const QString& text);
