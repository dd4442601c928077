#pragma once
// Opens a ZIP archive whose writing goes through SafeFile: libzip reads the
// existing archive directly and writes the new one into SafeFile's
// temporary file, which replaces the archive only when every byte was
// written and synced. A failed write leaves the old archive as it was.

#include <QString>

struct zip;

// Like zip_open: null on failure with libzip's error code (and the system
// error) in `zipError`/`systemError`.
zip* OpenZipSafely(const QString& path, int flags, int& zipError, int& systemError);
