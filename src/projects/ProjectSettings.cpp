/*
 * Maps a project's settings between a key=value list and typed ProjectValues through one static
 * table, whose row order is the order ComposeProjectSettings writes. Each row can point to one
 * member of ProjectValues of its type. Reading, new-project values and composing all loop over the
 * table and fill or take that member, while rows with no member (passiv, lvattr, EAttr, ExcludeN)
 * are read or written by key. The typed readers look up their row by key and type, so a key must
 * be in the table with the type asked for. Permission rows travel as the lvattr text and are
 * parsed and composed here.
 */
#include "projects/ProjectSettings.h"

#include "projects/CommaText.h"

#include <QLatin1String>

namespace {

using V = ProjectValues;

// Built once on first call and returned by reference, so pointers handed out by
// FindProjectSettingDef stay valid. A row sets at most one member pointer, and its position in the
// initializer decides whether it is text, number or flag.
const std::vector<ProjectSettingDef>& table()
{
    // key, type, default, new project, field
    static const std::vector<ProjectSettingDef> defs = {
        {"root", SettingType::Str, "", nullptr, &V::root},
        {"url", SettingType::Str, "", nullptr, &V::url},
        {"user", SettingType::Str, "", nullptr, &V::user},
        {"pw", SettingType::Str, "", nullptr, &V::pw},
        {"dir", SettingType::Str, "", nullptr, &V::dir},
        {"transAscii", SettingType::Str, "", "pl;cgi;pm;dat", &V::transAscii},
        {"proxy", SettingType::Str, "", nullptr, &V::proxy},
        {"proxyPw", SettingType::Str, "", nullptr, &V::proxyPw},
        {"proxyUN", SettingType::Str, "", nullptr, &V::proxyUN},
        {"proxyPO", SettingType::Str, "21", nullptr, &V::proxyPO},
        {"dun", SettingType::Str, "asfasf", nullptr, &V::dun},
        {"connUser", SettingType::Str, "", nullptr, &V::connUser},
        {"connPW", SettingType::Str, "", nullptr, &V::connPW},
        {"timeout", SettingType::Int, "60", nullptr, nullptr, &V::timeout},
        {"dpause", SettingType::Int, "3", nullptr, nullptr, &V::dpause},
        {"port", SettingType::Int, "21", nullptr, nullptr, &V::port},
        {"usever", SettingType::Int, "1", nullptr, nullptr, &V::usever},
        {"SSLType", SettingType::Int, "0", nullptr, nullptr, &V::SSLType},
        {"PortStart", SettingType::Int, "0", nullptr, nullptr, &V::PortStart},
        {"PortEnd", SettingType::Int, "0", nullptr, nullptr, &V::PortEnd},
        {"BandLimit", SettingType::Int, "0", nullptr, nullptr, &V::BandLimit},
        {"adis", SettingType::Bool, "false", nullptr, nullptr, nullptr, &V::adis},
        {"AutodelLost", SettingType::Bool, "false", "true", nullptr, nullptr, &V::AutodelLost},
        {"usedun", SettingType::Bool, "false", "true", nullptr, nullptr, &V::usedun},
        {"noop", SettingType::Bool, "true", nullptr, nullptr, nullptr, &V::noop},
        {"PlainData", SettingType::Bool, "false", nullptr, nullptr, nullptr, &V::PlainData},
        {"HostFileSize", SettingType::Bool, "false", nullptr, nullptr, nullptr, &V::HostFileSize},
        {"lista", SettingType::Bool, "false", nullptr, nullptr, nullptr, &V::lista},
        {"cbPruefen", SettingType::Bool, "true", nullptr, nullptr, nullptr, &V::cbPruefen},
        {"passiv", SettingType::Bool, "false", nullptr},
        {"cbNoTemp", SettingType::Bool, "false", nullptr, nullptr, nullptr, &V::cbNoTemp},
        {"DeleteBefore", SettingType::Bool, "false", nullptr, nullptr, nullptr, &V::DeleteBefore},
        {"cbFattr", SettingType::Bool, "false", nullptr, nullptr, nullptr, &V::cbFattr},
        {"FAttr", SettingType::Str, "", nullptr, &V::FAttr},
        {"exclude", SettingType::Str, "", nullptr, &V::exclude},
        {"ExcludeName", SettingType::Str, "", nullptr, &V::ExcludeName},
        {"NoRootFile", SettingType::Bool, "false", nullptr, nullptr, nullptr, &V::NoRootFile},
        {"lvattr", SettingType::Str, "", nullptr},
        {"EAttr", SettingType::Str, "", nullptr},
        // Kept by older archives and read in place of ExcludeName; never written.
        {"ExcludeN", SettingType::Str, "", nullptr},
    };
    return defs;
}

const ProjectSettingDef& defOf(const char* key, SettingType type)
{
    // A key absent from the table, or asked for with another type, trips the assertion, which Qt
    // checks only in debug builds.
    const ProjectSettingDef* d = FindProjectSettingDef(QLatin1String(key));
    Q_ASSERT_X(d && d->type == type, "project settings", key);
    return *d;
}

QString text(const char* s)
{
    return QString::fromLatin1(s);
}

QString initialText(const ProjectSettingDef& d)
{
    // newProject overrides def only for a new project: AutodelLost starts true although a missing
    // key reads as false.
    return text(d.newProject ? d.newProject : d.def);
}

} // namespace

const std::vector<ProjectSettingDef>& ProjectSettingDefs()
{
    return table();
}

const ProjectSettingDef* FindProjectSettingDef(const QString& key)
{
    // Linear scan; the first row whose key matches without case is returned, so "proxypo" finds
    // the row "proxyPO".
    for (const ProjectSettingDef& d : table())
        if (key.compare(QLatin1String(d.key), Qt::CaseInsensitive) == 0)
            return &d;
    return nullptr;
}

QString ProjectSettingStr(const SettingsList& list, const char* key)
{
    const ProjectSettingDef& d = defOf(key, SettingType::Str);
    // The table's default applies both when the key is missing and when its trimmed value is
    // empty, since ReadSettingStr falls back on def in both cases.
    return ReadSettingStr(list, QLatin1String(d.key), text(d.def));
}

int ProjectSettingInt(const SettingsList& list, const char* key)
{
    const ProjectSettingDef& d = defOf(key, SettingType::Int);
    // The default text is parsed as a number, e.g. "60" for timeout gives 60.
    return ReadSettingInt(list, QLatin1String(d.key), QByteArray(d.def).toInt());
}

bool ProjectSettingBool(const SettingsList& list, const char* key)
{
    const ProjectSettingDef& d = defOf(key, SettingType::Bool);
    // Only a default spelled exactly "true" makes the fallback true.
    return ReadSettingBool(list, QLatin1String(d.key), qstrcmp(d.def, "true") == 0);
}

QString ProxyPortDefault(int usever)
{
    // Inclusive range: usever 4 and 7 give "1080", while 3 and 8 give "21".
    return usever >= 4 && usever <= 7 ? QStringLiteral("1080") : QStringLiteral("21");
}

QString ExcludedNamesSetting(const SettingsList& list)
{
    const QString older = ProjectSettingStr(list, "ExcludeN");
    return CommaTextToList(older).isEmpty() ? ProjectSettingStr(list, "ExcludeName") : older;
}

ProjectValues ReadProjectValues(const SettingsList& list)
{
    ProjectValues v;
    // Each row fills the member it points to; rows with no member are skipped here and dealt with
    // after the loop.
    for (const ProjectSettingDef& d : table()) {
        if (d.text)
            v.*d.text = ProjectSettingStr(list, d.key);
        else if (d.number)
            v.*d.number = ProjectSettingInt(list, d.key);
        else if (d.flag)
            v.*d.flag = ProjectSettingBool(list, d.key);
    }
    // proxyPO already got the table's "21" in the loop. The raw list is checked again so that only
    // a missing or blank key is replaced, e.g. usever 5 with no proxyPO gives "1080", while a
    // stored "21" stays.
    if (ReadSettingStr(list, QStringLiteral("proxyPO"), {}).isEmpty())
        v.proxyPO = ProxyPortDefault(v.usever);
    // Overwrites the loop's ExcludeName with the text in effect, which may come from ExcludeN.
    v.ExcludeName = ExcludedNamesSetting(list);
    v.permissionRows = ParsePermissionRows(ProjectSettingStr(list, "lvattr"));
    return v;
}

ProjectValues NewProjectValues()
{
    ProjectValues v;
    for (const ProjectSettingDef& d : table()) {
        // The start text of each row is parsed like stored text: "60" becomes 60, and a flag is
        // true only for exactly "true".
        const QString t = initialText(d);
        if (d.text)
            v.*d.text = t;
        else if (d.number)
            v.*d.number = t.toInt();
        else if (d.flag)
            v.*d.flag = t == QLatin1String("true");
    }
    // permissionRows has no table member, so it is set here. proxyPO keeps the table's "21" rather
    // than going through ProxyPortDefault.
    v.permissionRows = DefaultPermissionRows();
    return v;
}

SettingsList ComposeProjectSettings(const ProjectValues& v)
{
    SettingsList list;
    for (const ProjectSettingDef& d : table()) {
        const QString key = QLatin1String(d.key);
        if (d.text) {
            // dun and FAttr are written untrimmed, every other text is trimmed. WriteSettingStr
            // drops a key whose text ends up empty, so a root of "  " is not written at all.
            const bool keepAsIs = key == QLatin1String("dun") || key == QLatin1String("FAttr");
            WriteSettingStr(list, key, keepAsIs ? v.*d.text : TrimSetting(v.*d.text));
        } else if (d.number) {
            int n = v.*d.number;
            // Comparing member pointers picks out BandLimit: a value of 1 or 2 is written as 3,
            // any other value unchanged.
            if (d.number == &V::BandLimit && (n == 1 || n == 2))
                n = 3;
            WriteSettingInt(list, key, n);
        } else if (d.flag) {
            WriteSettingBool(list, key, v.*d.flag);
        } else if (key == QLatin1String("passiv")) {
            WriteSettingBool(list, key, false);
        } else if (key == QLatin1String("lvattr")) {
            WriteSettingStr(list, key, ComposePermissionRows(v.permissionRows));
        } else if (key == QLatin1String("EAttr")) {
            // EAttr is derived from the same rows as lvattr, so its entries are always a subset of
            // the rows lvattr keeps.
            WriteSettingStr(list, key, ComposePermissionEntries(v.permissionRows));
        }
    }
    return list;
}

std::vector<PermissionRow> DefaultPermissionRows()
{
    return {{false, QStringLiteral("htm,html"), QStringLiteral("604")},
            {false, QStringLiteral("php,php3,php4,php5"), QStringLiteral("705")},
            {false, QStringLiteral("cgi,pl,pm"), QStringLiteral("705")}};
}

std::vector<PermissionRow> ParsePermissionRows(const QString& lvattr)
{
    // Only a fully empty text gives the default rows; a non-empty text that yields no usable row
    // gives an empty vector.
    if (lvattr.isEmpty())
        return DefaultPermissionRows();
    std::vector<PermissionRow> rows;
    QString rest = lvattr;
    // A row is at least 15 characters and its "|" stands at position 12
    // (1-based) or later; anything shorter ends the rows.
    while (rest.size() > 14) {
        // indexOf gives -1 when no bar is left, which is below 11 and stops parsing, just like a
        // bar too near the front.
        const qsizetype bar = rest.indexOf(QLatin1Char('|'));
        if (bar < 11)
            break;
        const QStringList cells = CommaTextToList(rest.left(bar));
        // The bar is dropped with its row, so the next round starts at the following row.
        rest.remove(0, bar + 1);
        const QString ext = cells.value(1);
        const QString mode = cells.value(2);
        // A row lacking extensions or mode is skipped, but parsing goes on with the next one.
        if (ext.isEmpty() || mode.isEmpty())
            continue;
        // The flag matches "true" without case, so the "True" that ComposePermissionRows writes
        // reads back as checked; any other first cell is unchecked.
        rows.push_back({cells.value(0).compare(QLatin1String("true"), Qt::CaseInsensitive) == 0, ext, mode});
    }
    return rows;
}

namespace {
bool rowIsStored(const PermissionRow& r)
{
    // A row counts only when both extensions and mode keep text after trimming, e.g. {true, "  ",
    // "604"} is left out of lvattr and EAttr alike.
    return !TrimSetting(r.extensions).isEmpty() && !TrimSetting(r.mode).isEmpty();
}
} // namespace

QString ComposePermissionRows(const std::vector<PermissionRow>& rows)
{
    QString out;
    for (const PermissionRow& r : rows) {
        if (!rowIsStored(r))
            continue;
        // Each row gives three quoted cells, joined by commas and closed by "|". Extensions and
        // mode are trimmed here as well, so stored text never carries the blanks typed around
        // them.
        out += QuotedText(r.checked ? QStringLiteral("True") : QStringLiteral("False")) + QLatin1Char(',')
               + QuotedText(TrimSetting(r.extensions)) + QLatin1Char(',') + QuotedText(TrimSetting(r.mode))
               + QLatin1Char('|');
    }
    return out;
}

QString ComposePermissionEntries(const std::vector<PermissionRow>& rows)
{
    QStringList entries;
    // Only checked rows that lvattr also keeps are included, each as extensions, a comma and mode,
    // e.g. "htm,html,604". The entries are then joined into one comma text.
    for (const PermissionRow& r : rows)
        if (r.checked && rowIsStored(r))
            entries << TrimSetting(r.extensions) + QLatin1Char(',') + TrimSetting(r.mode);
    return ListToCommaText(entries);
}
