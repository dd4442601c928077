#pragma once
// Stored passwords: the scrambled bytes of a password as upper-case hex.
// An older stored form, plain Base64, is still read. This only keeps a
// password from showing at a glance in an opened settings archive; it is
// not encryption.

#include <QByteArray>
#include <QString>

// The start value of the scrambler's key, the same for every writer and reader.
inline constexpr quint16 kPasswordSeed = 0x4E2A;

QByteArray ScrambleText(const QByteArray& bytes, quint16 seed);
QByteArray UnscrambleText(const QByteArray& bytes, quint16 seed);
QString BytesToHex(const QByteArray& bytes);
bool IsHexText(const QString& text);
QByteArray HexToBytes(const QString& text);
int Base64CharValue(QChar c);
QByteArray Base64Decode(const QString& text);

// Stored text -> plain password (Windows-1252 bytes decoded).
QString DecodeStoredPassword(const QString& stored);
// Plain password -> stored text (empty for an empty password). The password
// is not trimmed; false when it holds a character the code page cannot hold.
bool EncodeStoredPassword(const QString& password, QString& stored);
