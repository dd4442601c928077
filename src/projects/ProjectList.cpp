#include "projects/ProjectList.h"

#include "platform/Registry.h"

#include <algorithm>

const QString kProjectListKey = QStringLiteral("Software\\Nuvik\\Fennoxer\\Projekte");

void SortProjectNames(QStringList& names)
{
    std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
}

ProjectListContents ReadProjectList(Registry& registry)
{
    ProjectListContents list;
    if (!registry.keyExists(kProjectListKey))
        return list;
    list.projects = registry.valueNames(kProjectListKey);
    list.projects.removeAll(QString()); // the key's default value is no project
    SortProjectNames(list.projects);
    for (const QString& name : std::as_const(list.projects)) {
        if (registry.readString(kProjectListKey, name).toLower() == QLatin1String("true"))
            list.planerProjects << name;
    }
    return list;
}

int CountProjects(Registry& registry)
{
    if (!registry.keyExists(kProjectListKey))
        return 0;
    QStringList names = registry.valueNames(kProjectListKey);
    names.removeAll(QString());
    return int(names.size());
}

QString GetCommandLineProject(const QStringList& params)
{
    for (const QString& p : params) {
        const QString t = p.trimmed();
        if (!t.isEmpty() && !t.startsWith(QLatin1Char('/')) && !t.startsWith(QLatin1Char('-')))
            return t;
    }
    return {};
}
