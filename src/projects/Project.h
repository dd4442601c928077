#pragma once
// The open project: its name, its settings list and the state derived from
// the settings when it is opened. The main window owns one Project and
// calls ReadProjektFile whenever another project is chosen.

#include "projects/SettingsList.h"
#include "projects/SettingsStore.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class MainServices;

// What the project asks of the dial-up connection when it is opened.
struct DialupSettings {
    bool use = false;  // dial up before connecting
    QString entry;     // the phone-book entry's name (matched without case)
    QString user;      // user name for the entry
    QString password;  // plain password for the entry
    // The entry among the system's entries that the project names; empty when none.
    QString matchEntry(const QStringList& entries) const;
};

class Project {
public:
    explicit Project(SettingsStore& store, MainServices* services = nullptr);

    // Opens the project of that name (empty: none selected) and derives the
    // state. False, with no project open, when no name is given, the name is
    // not a usable project name or its settings cannot be read (an error
    // box says so); the caller then clears its selection.
    bool ReadProjektFile(const QString& selected);
    // Called at the end of every ReadProjektFile, also when none was opened:
    // the window's parts that follow the open project (the dial-up object).
    std::function<void()> OnOpened;
    // True when a project is open and its local root folder existed when it
    // was opened.
    bool LokalRootExists() const { return LocalRootLength_ > 0; }
    // Closes the project: every part of the state is emptied.
    void Clear();

    // Stores ProjectSettings as they stand (unknown keys included).
    bool StoreProjectSettings();
    // True when the exclusions given (sorted and without duplicates as they
    // would be kept) are not those in effect.
    bool ExclusionsDiffer(const QStringList& folders, const QStringList& names, bool noRootFile) const;
    // Replaces the exclusions (folders, file-name patterns, the NoRootFile
    // flag) in the settings and the derived lists together, then stores;
    // when storing fails, both are left as they were. Exclusions equal to
    // those in effect are not stored again (true: nothing to do).
    bool SetExclusions(const QStringList& folders, const QStringList& names, bool noRootFile);

    const QString& CurrentProject() const { return CurrentProject_; }
    const SettingsList& ProjectSettings() const { return ProjectSettings_; }
    // Local root folder ending in "/"; empty when the setting is empty or the folder did not exist.
    const QString& LocalRoot() const { return LocalRoot_; }
    int LocalRootLength() const { return LocalRootLength_; }
    // Lower-case extensions, each followed by ",".
    const QString& AsciiExtensions() const { return AsciiExtensions_; }
    // Three-character folder permission, or empty.
    const QString& FolderAttr() const { return FolderAttr_; }
    // Lower-case entries "ext,ext,mode"; nullopt when the project has none.
    const std::optional<QStringList>& ExtensionAttrs() const { return ExtensionAttrs_; }
    // Sorted without case, duplicates dropped.
    const QStringList& ExcludedFolders() const { return ExcludedFolders_; }
    const QStringList& ExcludedNames() const { return ExcludedNames_; }
    bool NoRootFile() const { return NoRootFile_; }
    const DialupSettings& Dialup() const { return Dialup_; }

private:
    void derive();

    SettingsStore& store_;
    MainServices* services_;
    QString CurrentProject_;
    SettingsList ProjectSettings_;
    QString LocalRoot_;
    int LocalRootLength_ = 0;
    QString AsciiExtensions_;
    QString FolderAttr_;
    std::optional<QStringList> ExtensionAttrs_;
    QStringList ExcludedFolders_;
    QStringList ExcludedNames_;
    bool NoRootFile_ = false;
    DialupSettings Dialup_;
};
