#pragma once
// The bytes of a text file as the editor shows them, and back. A text is
// read as UTF-8 where it is valid UTF-8 (a leading byte-order mark is kept
// aside), else as Windows-1252, and written back in the encoding it was
// read in, so that a file saved unchanged stays byte-identical.

#include <QByteArray>
#include <QString>

enum class TextEncoding { Utf8, Utf8Bom, Windows1252 };

struct EditorText {
    QByteArray utf8; // the text for the editor, as UTF-8
    TextEncoding encoding = TextEncoding::Utf8;
};

EditorText DecodeTextFile(const QByteArray& bytes);

// The file's bytes for the editor's UTF-8 text. False when the text holds
// a character that the file's encoding cannot hold (Windows-1252); `out`
// stays empty then.
bool EncodeTextFile(const QByteArray& utf8, TextEncoding encoding, QByteArray& out);

// True when the bytes are valid UTF-8.
bool IsValidUtf8(const QByteArray& bytes);

// The line break a text uses first ("\r\n", "\r" or "\n"); "\r\n" when the
// text has none.
QByteArray FirstLineBreak(const QByteArray& text);
