#pragma once
// The Windows-1252 code page ("the system code page" of settings archives,
// settings texts, the settings file and FTP command and reply texts).
// Qt without ICU has no such codec, so this is our own.

#include <QByteArray>
#include <QString>

namespace cp1252 {

// Decodes bytes; every byte has a character (the five bytes that
// Windows-1252 leaves undefined map to the C1 control of the same value).
QString decode(const QByteArray& bytes);

// Encodes a text. Returns false, and leaves `out` empty, when a character
// of the text has no byte in the code page; such a text is never stored
// or sent with "?" in its place.
bool encode(const QString& text, QByteArray& out);

// True when every character of the text has a byte in the code page.
bool canEncode(const QString& text);

// The first character that cannot be encoded (for messages); empty when none.
QString firstUnencodable(const QString& text);

// A German message for a text that the code page cannot hold.
QString unencodableMessage(const QString& what, const QString& text);

} // namespace cp1252
