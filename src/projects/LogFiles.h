#pragma once
// Names of protocol files (".ftplog") and transfer journals (".ftpsnd"),
// their retention, and the German texts of error codes.

#include <QString>

// prefix + "dd-mm-yyyy-hh-nn-ss-zzz" + ".ftplog" (respectively ".ftpsnd").
QString MakeLogFileName(const QString& prefix);
QString MakeJournalFileName(const QString& prefix);

// Keeps the newest `keep` protocol files and the newest `keep` journals of
// the folder; older ones are deleted. Missing folders and failed deletions
// are not reported.
void PruneLogFiles(const QString& folder, int keep);

// "! " + the text of the code, or "! Unbekannter Fehler : #" + the code.
// The code is taken modulo 65536.
QString ErrorCodeText(int code);
// An additional hint for some codes (11004); empty otherwise.
QString ErrorCodeHint(int code);
