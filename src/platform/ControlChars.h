#pragma once
// Texts from outside (a server's reply, a file's name) shown in one line of
// the protocol, the error file or the journal.

#include <QString>

// The text with each character below 32 (other than tab) and DEL written as
// "\xNN" instead of raw: an escape sequence, a bell, and a line break in a
// name, which would otherwise start a line of its own or send a viewer back
// to the line's start. A text escaped once stays as it is.
QString EscapeControlChars(const QString& text);

// A path in double quotes for a protocol line, escaped as above, so that
// the line stays one line.
QString QuotedPath(const QString& path);
