#pragma once
// The configuration backup "Restore.zip" in the program folder: every
// project archive below "Config" (the "*.zip" files of every project
// folder) and the program's registry key exported as "fennoxer.reg", all
// with paths relative to the program folder, password-protected with the
// traditional ZIP method, "*.zip" entries stored without compression.
//
// A restore never touches anything outside the program folder and the
// program's own registry key: the archive is unpacked into a scratch folder
// inside the program folder first, entries that are absolute or climb out
// are refused, registry keys outside the program's key are skipped, and the
// archives are moved into place only when everything was unpacked. A
// project archive must open with its project's name before it replaces
// one, and the archive it replaces becomes that archive's ".bkk" backup.

#include <QString>
#include <QStringList>

class IniFile;
class Registry;

extern const QString kRestoreArchiveName;    // "Restore.zip"
extern const QString kRegistryExportName;    // "fennoxer.reg"
extern const QString kProgramRegistryKey;    // "Software\Nuvik\Fennoxer"
extern const QString kDefaultBackupPassword; // the password of every earlier release

// The password of the configuration backup: [Datensicherung] "Passwort" of
// the settings file, the built-in one when the key is missing.
QString ConfigBackupPassword(const IniFile& settings);

// Writes programFolder + "Restore.zip". The previous archive stays as it
// was until the new one is complete; "fennoxer.reg" exists only while the
// backup runs. False with a German reason.
bool WriteConfigBackup(const QString& programFolder, const QString& password, Registry& registry, QString& error);

struct RestoreResult {
    bool complete = false;      // the archive was unpacked whole, its settings imported, and at least
                                // they or one archive restored (`broken` names the ones left out)
    QStringList restored;       // archives moved into place (paths relative to the program folder)
    QStringList refused;        // entries refused because they would land outside the program folder
    QStringList broken;         // project archives that do not open with their project's name: not restored
    bool registryImported = false;
    QString error;              // German reason when not complete
};

// Restores programFolder + "Restore.zip": its "*.zip" entries and its
// "fennoxer.reg" (imported below the program's key only). When the archive
// cannot be read whole nothing is changed.
RestoreResult RestoreConfigBackup(const QString& programFolder, const QString& password, Registry& registry);

// Removes the scratch folders ".Wiederherstellung-XXXXXX" that a restore
// ended by a crash left in the program folder (a running restore holds a
// lock on its own). Returns how many were removed.
int RemoveRestoreLeftovers(const QString& programFolder);
