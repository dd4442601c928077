#pragma once
// The small pictures of the editor's toolbar commands that the desktop
// style has none for, drawn here so that they look the same everywhere.

#include <QIcon>

enum class EditorIconKind { Cut, Copy, Paste, Find, FindNext, WordForward, WordBackward, ControlChars, WordWrap, Fold,
                            UploadAuto, UploadBinary, UploadAscii };

QIcon EditorIcon(EditorIconKind kind);
