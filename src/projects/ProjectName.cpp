/*
 * Tests a project name step by step and returns the first reason it fails. An empty result means
 * the name is usable.
 */
#include "projects/ProjectName.h"

#include "platform/Cp1252.h"

QString ProjectNameProblem(const QString& name)
{
    if (name.isEmpty())
        return QStringLiteral("Der Projektname darf nicht leer sein.");
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("Der Projektname \"%1\" ist nicht zulässig.").arg(name);
    for (QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':'))
            return QStringLiteral("Der Projektname \"%1\" darf die Zeichen / \\ und : nicht enthalten.").arg(name);
        // This refuses the C0 range below 32, DEL (127) and the C1 range 0x80 to 0x9F, so U+0085
        // is rejected here before the code-page check.
        if (c.unicode() < 32 || c.unicode() == 127 || (c.unicode() >= 0x80 && c.unicode() < 0xA0))
            return QStringLiteral("Der Projektname darf keine Steuerzeichen enthalten.");
    }
    if (!cp1252::canEncode(name))
        return cp1252::unencodableMessage(QStringLiteral("Der Projektname"), name);
    return {};
}
