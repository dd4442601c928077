#include "platform/GermanFormat.h"

#include <algorithm>
#include <cmath>

namespace german {
namespace {

QString groupDigits(const QString& digits)
{
    QString out;
    const qsizetype n = digits.size();
    out.reserve(n + n / 3);
    for (qsizetype i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0)
            out += QLatin1Char('.');
        out += digits[i];
    }
    return out;
}

// Splits a rounded value into sign, integer digits and decimal digits.
void split(double value, int decimals, bool& negative, QString& whole, QString& frac)
{
    const double r = roundHalfAway(value, decimals);
    negative = r < 0;
    // %.*f of an already rounded value only prints it.
    const QString s = QString::asprintf("%.*f", decimals, std::fabs(r));
    const qsizetype dot = s.indexOf(QLatin1Char('.'));
    whole = dot < 0 ? s : s.left(dot);
    frac = dot < 0 ? QString() : s.mid(dot + 1);
    if (negative && whole.count(QLatin1Char('0')) == whole.size() && frac.count(QLatin1Char('0')) == frac.size())
        negative = false; // no "-0"
}

} // namespace

QLocale locale()
{
    return QLocale(QLocale::German, QLocale::Germany);
}

QString thousands(qint64 value)
{
    if (value < 0)
        return QLatin1Char('-') + thousandsU(0 - static_cast<quint64>(value));
    return thousandsU(static_cast<quint64>(value));
}

QString thousandsU(quint64 value)
{
    return groupDigits(QString::number(value));
}

double roundHalfAway(double value, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    // A small nudge keeps values such as 1.005 that are stored a hair below
    // their decimal form from rounding down.
    const double scaled = std::fabs(value) * scale;
    double r = std::floor(scaled + 0.5 + 1e-9 * std::max(1.0, scaled));
    r /= scale;
    return value < 0 ? -r : r;
}

QString fixed(double value, int decimals)
{
    bool negative;
    QString whole, frac;
    split(value, decimals, negative, whole, frac);
    QString out = negative ? QStringLiteral("-") + whole : whole;
    if (decimals > 0)
        out += QLatin1Char(',') + frac;
    return out;
}

QString number(double value, int decimals)
{
    bool negative;
    QString whole, frac;
    split(value, decimals, negative, whole, frac);
    QString out = (negative ? QStringLiteral("-") : QString()) + groupDigits(whole);
    if (decimals > 0)
        out += QLatin1Char(',') + frac;
    return out;
}

} // namespace german
