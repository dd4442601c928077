#include "transfer/PasswordMask.h"

#include <QRegularExpression>

namespace {

// Behind the command character ">" or a dump bracket "|" the command is
// found in any case; elsewhere only the upper-case command word counts, so
// that German text such as "Pass auf" stays as it is.
const QRegularExpression& commandPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral(R"(((?:[>|][ \t]*(?i:PASS|SITE[ \t]+PSWD)|\b(?:PASS|SITE[ \t]+PSWD))[ \t]+)([^\r\n|]*))"),
        QRegularExpression::NoPatternOption);
    return pattern;
}

} // namespace

QString MaskPasswords(const QString& text, const QStringList& secrets)
{
    QString result = text;
    for (const QString& secret : secrets) {
        if (secret.size() >= kMinMaskedSecretLength)
            result.replace(secret, QStringLiteral("********"));
    }
    if (!result.contains(QLatin1String("PASS"), Qt::CaseInsensitive)
        && !result.contains(QLatin1String("PSWD"), Qt::CaseInsensitive))
        return result;
    QString out;
    qsizetype last = 0;
    auto it = commandPattern().globalMatch(result);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(result).mid(last, m.capturedEnd(1) - last);
        if (m.capturedLength(2) > 0)
            out += QStringLiteral("Passwort");
        last = m.capturedEnd(2);
    }
    out += QStringView(result).mid(last);
    return out;
}
