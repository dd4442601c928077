#pragma once
// Comma texts: the one way lists of texts are kept in a single setting
// (excluded folders and names, permission entries, permission-row cells).

#include <QString>
#include <QStringList>

// Entries joined by ",". An entry holding a blank, a control character, a
// "," or a double quote is enclosed in double quotes with each inner quote
// doubled; a list of one empty entry is written as two double quotes.
QString ListToCommaText(const QStringList& list);

// Entries are separated by "," and by unquoted blanks and control
// characters; a quoted entry ends at its closing quote (a doubled quote
// inside stands for one). A "," at the very end adds an empty entry; a NUL
// ends the text.
QStringList CommaTextToList(const QString& text);

// The text enclosed in double quotes, inner double quotes doubled.
QString QuotedText(const QString& text);

// Sorts without case and drops entries that equal an earlier one without
// case (the form of the excluded-folder and excluded-name lists).
QStringList SortedUniqueNoCase(const QStringList& list);
