#pragma once
// The keys of a project's settings, their types and their defaults: one
// table that every reader and the project manager's writer use, so a key
// that is missing means the same thing everywhere. Also the permission rows
// by file extension ("lvattr") and their checked entries ("EAttr").

#include "projects/SettingsList.h"

#include <QString>
#include <vector>

enum class SettingType { Str, Int, Bool };

// One row per permission group of the project manager's table.
struct PermissionRow {
    bool checked = false;
    QString extensions; // comma-separated, without dots: htm,html
    QString mode;       // three octal digits: 604
    bool operator==(const PermissionRow&) const = default;
};

// A project's settings, typed. Read from a settings list with the table's
// defaults; composed back into a list in the manager's key order.
struct ProjectValues {
    // pw, proxyPw and connPW hold the stored (scrambled) form of the passwords.
    QString root, url, user, pw, dir, transAscii, proxy, proxyPw, proxyUN, proxyPO, dun, connUser, connPW;
    int timeout = 0, dpause = 0, port = 0, usever = 0, SSLType = 0, PortStart = 0, PortEnd = 0, BandLimit = 0;
    bool adis = false, AutodelLost = false, usedun = false, noop = false, PlainData = false, HostFileSize = false,
         lista = false, cbPruefen = false, cbNoTemp = false, DeleteBefore = false, cbFattr = false;
    QString FAttr, exclude, ExcludeName;
    bool NoRootFile = false;
    std::vector<PermissionRow> permissionRows; // lvattr; EAttr is composed from it
};

struct ProjectSettingDef {
    const char* key;
    SettingType type;
    // The default of every reader when the key is missing or its value empty.
    const char* def;
    // What the project manager proposes for a project it creates; nullptr:
    // the default.
    const char* newProject;
    QString ProjectValues::*text = nullptr;
    int ProjectValues::*number = nullptr;
    bool ProjectValues::*flag = nullptr;
};

// Every key, in the order in which the project manager writes them.
const std::vector<ProjectSettingDef>& ProjectSettingDefs();
// The row of a key (found without case); nullptr for a key not in the table.
const ProjectSettingDef* FindProjectSettingDef(const QString& key);

// Readers with the table's default. The key must be in the table with that type.
QString ProjectSettingStr(const SettingsList& list, const char* key);
int ProjectSettingInt(const SettingsList& list, const char* key);
bool ProjectSettingBool(const SettingsList& list, const char* key);

// The proxy port when "proxyPO" is missing: "1080" for the SOCKS types 4 to
// 7, else "21".
QString ProxyPortDefault(int usever);

// The comma text of the excluded file names in effect: the older key
// ExcludeN when it names at least one pattern, else ExcludeName.
QString ExcludedNamesSetting(const SettingsList& list);

// ExcludeName is the text in effect (see ExcludedNamesSetting), so a list
// composed from the values carries the names the project really used.
ProjectValues ReadProjectValues(const SettingsList& list);
// The values a new project starts with.
ProjectValues NewProjectValues();
// The manager's stored form: all keys in table order, Str values trimmed
// (except dun and FAttr) and left out when empty, a bandwidth limit of 1 or
// 2 raised to 3, "passiv" always false, "EAttr" from the checked rows.
// Unknown keys are not kept.
SettingsList ComposeProjectSettings(const ProjectValues& values);

// The three unchecked rows shown when a project has none.
std::vector<PermissionRow> DefaultPermissionRows();
// Parses "lvattr"; an empty text gives the default rows.
std::vector<PermissionRow> ParsePermissionRows(const QString& lvattr);
// The "lvattr" text: per row "flag","extensions","mode"| for every row
// whose trimmed extensions and mode are not empty.
QString ComposePermissionRows(const std::vector<PermissionRow>& rows);
// The "EAttr" comma text: extensions + "," + mode of every checked row that
// "lvattr" keeps.
QString ComposePermissionEntries(const std::vector<PermissionRow>& rows);
