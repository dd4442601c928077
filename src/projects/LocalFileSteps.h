#pragma once
// Small steps on local files shared by LocalFiles.cpp and KeptFiles.cpp.

#include <QByteArray>
#include <QString>

// The German reason for a system error number.
QString LocalErrorText(int err);
// A copy of `from` under the new name `to` (never over a file there), with
// its permissions and times, synced; answers 0 or the system's error number
// (`to` then does not exist).
int CopyToNewName(const QByteArray& from, const QByteArray& to);
