#pragma once
// System facts for the protocol header and the date rules: operating system
// text, memory, running time, file-system kind.

#include <QString>

namespace sysinfo {

// "Linux <distribution> Version <major>.<minor> Build <patch> <machine>"
QString osVersionText();

// Physical memory in bytes; false when it cannot be read.
bool memory(quint64& availableBytes, quint64& totalBytes);

// Seconds since the system started (0 when unknown).
quint64 uptimeSeconds();

// Milliseconds since the system started, 64-bit, never wrapping.
quint64 tickCount64();

// True when the folder lies on a file system that keeps the Windows date
// behaviour (NTFS, FAT, exFAT, CIFS/SMB), where a date one hour away from the
// stored one can be the same instant seen across a daylight-saving change.
bool hasWindowsDateBehaviour(const QString& path);

// The computer's host name.
QString computerName();

} // namespace sysinfo
