/*
 * Opens a project by name through the settings store, keeps its sorted settings list and derives
 * from it the root folder, exclusions, ASCII extensions, attribute modes and dial-up data.
 * ReadProjektFile always clears first and calls derive only after a successful read.
 * StoreProjectSettings writes the list back as Windows-1252. SetExclusions changes the exclusion
 * keys in both the list and the derived fields, and restores both when storing fails.
 */
#include "projects/Project.h"

#include "platform/Cp1252.h"
#include "projects/BoxText.h"
#include "projects/CommaText.h"
#include "projects/GeneralTools.h"
#include "projects/PasswordScrambler.h"
#include "projects/ProjectName.h"
#include "projects/ProjectSettings.h"
#include "projects/UiServices.h"

#include <QFileInfo>
#include <algorithm>

namespace {

// True only for exactly three digits from 0 to 7, e.g. "644"; "648" and "64" fail.
bool isOctalMode(QStringView mode)
{
    return mode.size() == 3 && std::all_of(mode.begin(), mode.end(), [](QChar c) {
               return c >= QLatin1Char('0') && c <= QLatin1Char('7');
           });
}

// The entries of EAttr that end in a three-digit octal mode, trimmed and
// lower-cased; nullopt when none is left.
std::optional<QStringList> extensionAttrs(const QString& eattr)
{
    // The list is walked from the end so that removeAt does not shift entries still to be checked.
    QStringList entries = CommaTextToList(eattr);
    for (qsizetype i = entries.size() - 1; i >= 0; --i) {
        const QString e = TrimSetting(entries[i]).toLower();
        // The mode is the last three characters: e.g. "htm,php,644" is kept, while "htm,php" and
        // "txt,64" are dropped.
        if (e.size() < 3 || !isOctalMode(QStringView(e).right(3)))
            entries.removeAt(i);
        else
            entries[i] = e;
    }
    if (entries.isEmpty())
        return std::nullopt;
    return entries;
}

QString readFailedText(const QString& name)
{
    return QStringLiteral("Die Projektdatei ") + BoxName(name) + QStringLiteral(" konnte nicht gelesen werden");
}

} // namespace

QString DialupSettings::matchEntry(const QStringList& entries) const
{
    for (const QString& e : entries)
        if (e.compare(entry, Qt::CaseInsensitive) == 0)
            return e;
    return {};
}

Project::Project(SettingsStore& store, MainServices* services) : store_(store), services_(services) {}

void Project::Clear()
{
    CurrentProject_.clear();
    ProjectSettings_.clear();
    LocalRoot_.clear();
    LocalRootLength_ = 0;
    AsciiExtensions_.clear();
    FolderAttr_.clear();
    ExtensionAttrs_.reset();
    ExcludedFolders_.clear();
    ExcludedNames_.clear();
    NoRootFile_ = false;
    Dialup_ = {};
}

bool Project::ReadProjektFile(const QString& selected)
{
    // Nothing of the previous project survives, also not its name: a later
    // save must never reach the previous project's files.
    Clear();
    bool ok = false;
    if (!selected.isEmpty()) {
        // A name with a problem is never read: text stays empty and the error box shows the
        // problem as its second part.
        const QString problem = ProjectNameProblem(selected);
        std::optional<QByteArray> text;
        if (problem.isEmpty())
            text = store_.read(selected);
        if (text) {
            // The name is set only after the read succeeded, so a failed open leaves
            // CurrentProject empty.
            CurrentProject_ = selected;
            ProjectSettings_ = SettingsFromText(cp1252::decode(*text));
            // Sorted without case; stable_sort keeps lines that differ only in case in the order
            // they were read.
            std::stable_sort(ProjectSettings_.begin(), ProjectSettings_.end(),
                             [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
            derive();
            ok = true;
        } else {
            ShowErrorMessage(readFailedText(selected), BoxName(problem));
        }
    }
    // The start action follows whether a project is open, also after a failed open.
    if (services_)
        services_->SetActionEnabled(UiAction::StarteClient, !CurrentProject_.isEmpty());
    if (OnOpened)
        OnOpened();
    return ok;
}

void Project::derive()
{
    const SettingsList& s = ProjectSettings_;

    FolderAttr_ = ProjectSettingStr(s, "FAttr");
    // Any value that is not exactly three characters is treated as unset.
    if (FolderAttr_.size() != 3)
        FolderAttr_.clear();

    const QString root = ProjectSettingStr(s, "root");
    // A root that is not an existing folder leaves LocalRoot empty and its length zero, and
    // LokalRootExists reports that.
    if (!root.isEmpty() && QFileInfo(root).isDir())
        LocalRoot_ = AddTrailingSlash(root);
    LocalRootLength_ = int(LocalRoot_.size());

    ExcludedFolders_ = SortedUniqueNoCase(CommaTextToList(ProjectSettingStr(s, "exclude")));
    ExcludedNames_ = SortedUniqueNoCase(CommaTextToList(ExcludedNamesSetting(s)));

    // The text is lower-cased, ended with ",", and each ";" is turned into ",", so "HTM;Txt"
    // becomes "htm,txt," and every extension can be found as "ext,".
    AsciiExtensions_ = ProjectSettingStr(s, "transAscii").toLower();
    AsciiExtensions_ += QLatin1Char(',');
    AsciiExtensions_.replace(QLatin1Char(';'), QLatin1Char(','));

    ExtensionAttrs_ = extensionAttrs(ProjectSettingStr(s, "EAttr"));

    NoRootFile_ = ProjectSettingBool(s, "NoRootFile");

    // The dial-up fields keep their cleared defaults unless usedun is set.
    if (ProjectSettingBool(s, "usedun")) {
        Dialup_.use = true;
        Dialup_.entry = ProjectSettingStr(s, "dun");
        Dialup_.user = ProjectSettingStr(s, "connUser");
        Dialup_.password = DecodeStoredPassword(ProjectSettingStr(s, "connPW"));
    }
}

bool Project::StoreProjectSettings()
{
    if (CurrentProject_.isEmpty())
        return false;
    QByteArray bytes;
    // On failure, the message names the first settings line that canEncode rejects.
    if (!cp1252::encode(SettingsToText(ProjectSettings_), bytes)) {
        const auto bad = std::find_if(ProjectSettings_.cbegin(), ProjectSettings_.cend(),
                                      [](const QString& line) { return !cp1252::canEncode(line); });
        ShowErrorMessage(QStringLiteral("Die Einstellungen zum Projekt ") + BoxName(CurrentProject_)
                             + QStringLiteral(" konnten nicht gespeichert werden"),
                         BoxName(cp1252::unencodableMessage(QStringLiteral("Die Einstellung"), *bad)));
        return false;
    }
    return store_.write(CurrentProject_, bytes);
}

bool Project::ExclusionsDiffer(const QStringList& folders, const QStringList& names, bool noRootFile) const
{
    // Compared as the lists are written, one entry a line, with case.
    const QChar line = QLatin1Char('\n');
    // Both given lists go through the same SortedUniqueNoCase as the kept ones, so order and
    // duplicates that differ only in case do not count as a difference.
    return SortedUniqueNoCase(folders).join(line) != ExcludedFolders_.join(line)
           || SortedUniqueNoCase(names).join(line) != ExcludedNames_.join(line) || noRootFile != NoRootFile_;
}

bool Project::SetExclusions(const QStringList& folders, const QStringList& names, bool noRootFile)
{
    if (CurrentProject_.isEmpty())
        return false;
    if (!ExclusionsDiffer(folders, names, noRootFile))
        return true;
    // Memory and archive stay alike: a change that cannot be stored is undone.
    const SettingsList oldSettings = ProjectSettings_;
    const QStringList oldFolders = ExcludedFolders_, oldNames = ExcludedNames_;
    const bool oldNoRootFile = NoRootFile_;
    ExcludedFolders_ = SortedUniqueNoCase(folders);
    ExcludedNames_ = SortedUniqueNoCase(names);
    NoRootFile_ = noRootFile;
    // The lists are written back as comma text under the keys derive reads them from.
    WriteSettingStr(ProjectSettings_, QStringLiteral("exclude"), ListToCommaText(ExcludedFolders_));
    WriteSettingStr(ProjectSettings_, QStringLiteral("ExcludeName"), ListToCommaText(ExcludedNames_));
    // An older archive's ExcludeN would be read in place of ExcludeName at
    // the next opening and bring back the names just removed.
    WriteSettingStr(ProjectSettings_, QStringLiteral("ExcludeN"), QString());
    WriteSettingBool(ProjectSettings_, QStringLiteral("NoRootFile"), noRootFile);
    if (StoreProjectSettings())
        return true;
    // The settings list and the derived fields are put back so they agree with the archive again.
    ProjectSettings_ = oldSettings;
    ExcludedFolders_ = oldFolders;
    ExcludedNames_ = oldNames;
    NoRootFile_ = oldNoRootFile;
    return false;
}
