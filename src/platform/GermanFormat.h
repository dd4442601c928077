#pragma once
// Number texts in German form ("." groups thousands, "," separates decimals),
// whatever the machine's locale is.

#include <QLocale>
#include <QString>

namespace german {

QLocale locale();

// 1234567 -> "1.234.567"
QString thousands(qint64 value);
QString thousandsU(quint64 value);

// Fixed decimals, no grouping, rounded half away from zero: (1.5, 2) -> "1,50".
QString fixed(double value, int decimals);

// Fixed decimals with grouping: (1230.0, 3) -> "1.230,000".
QString number(double value, int decimals);

// Rounds half away from zero to the given number of decimals.
double roundHalfAway(double value, int decimals);

} // namespace german
