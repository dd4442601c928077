#pragma once
// The texts of message boxes: the program's own words with its markup
// ("<b>" ... "</b>" bold, "<i>" ... "</i>" italic; CR, LF and CR LF break
// the line) and names from outside (a file, a folder, a path, a host, a
// project) put in with BoxName(). A name is shown exactly as it is: a "<b>",
// "</b>" or "&amp;" in it is text, never markup, and cannot end or start the
// program's bold or italic around it.

#include <QString>

#include <functional>

// The name marked as such for a box text. The two marks are characters
// that Unicode keeps for a program's internal use; where a name holds one
// of them, it is shown as U+FFFD.
QString BoxName(const QString& name);

// A text as a tool tip shows it as it stands. Tool tips take a text that
// looks like markup ("<b>", "&lt;") as markup: such a text goes in
// escaped, every other text unchanged.
QString PlainToolTip(const QString& text);

// Calls `part` for each piece of the text in order: the program's text
// (isName false, markup included) and the names (isName true, unmarked).
void ForEachBoxPart(const QString& text, const std::function<void(const QString& piece, bool isName)>& part);

// The text with the name marks taken out: program markup and names as
// they are (what a box was asked to show, for a record of it).
QString BoxTextUnmarked(const QString& text);
// The text as plain text: the program's markup taken out, the names as
// they are (a box written into the protocol).
QString BoxPlainText(const QString& text);
// Whether the program's text (outside the names) holds bold or italic.
bool BoxHasMarkup(const QString& text);
