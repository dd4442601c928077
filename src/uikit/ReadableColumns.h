#pragma once
// Column widths of a file list that stay readable in a narrow window: every
// column is at least as wide as its caption, and the name column gets its
// width first: all that the other columns leave, but never less than its
// caption or a name of `readableChars` characters. Where the list is
// narrower than that, the other columns (sizes, dates) are reached with
// the horizontal scroll bar. The widths follow the list's size and its
// captions (a caption that counts the files grows with the count).

class QTreeView;

void KeepNameColumnReadable(QTreeView& list, int nameColumn = 0, int readableChars = 24);
