#include "ftpclient/PasswordMask.h"

#include <QRegularExpression>

#include <algorithm>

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

// The Base64 forms a secret takes inside a server's text: the whole
// encoding, and for each of the three byte positions it may start at inside
// a longer encoded text ("user:secret") the run of characters that depends on
// the secret's bytes alone. Runs shorter than four characters are left out.
QStringList base64Forms(const QString& secret)
{
    QStringList forms;
    for (const QByteArray& bytes : {secret.toUtf8(), secret.toLatin1()}) {
        forms << QString::fromLatin1(bytes.toBase64());
        for (int shift = 0; shift < 3; ++shift) {
            const QByteArray encoded = (QByteArray(shift, '\0') + bytes).toBase64(QByteArray::OmitTrailingEquals);
            const qsizetype first = (shift * 8 + 5) / 6;           // first character of the secret's bits alone
            const qsizetype end = ((shift + bytes.size()) * 8) / 6; // behind the last one
            if (end - first >= 4)
                forms << QString::fromLatin1(encoded.mid(first, end - first));
        }
    }
    forms.removeDuplicates();
    // The longest first, so that a shorter run does not cut a longer form.
    std::sort(forms.begin(), forms.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    return forms;
}

} // namespace

QString MaskPasswords(const QString& text, const QStringList& secrets)
{
    QString result = text;
    for (const QString& secret : secrets) {
        if (secret.size() < kMinMaskedSecretLength)
            continue;
        result.replace(secret, QStringLiteral("********"));
        // A server that echoes the password encoded (some answer PASS with
        // it in Base64) must not carry it into the protocol either.
        for (const QString& form : base64Forms(secret))
            result.replace(form, QStringLiteral("********"));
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
