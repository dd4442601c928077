/*
 * Moves the main window's settings between the ini file's Form1 section and the fields of
 * Form1Settings. Read gives each field a default when its key is missing, and integers also fall
 * back to it when they cannot be parsed; Write stores every field back. ClientWinRatio passes
 * through ParseClientWinRatio and FormatClientWinRatio, which read and write a decimal comma.
 * NoTimePlaner is written, but Read always resets it.
 */
#include "mainwindow/WindowSettings.h"

#include "platform/IniFile.h"

#include <QStringList>

const QString Form1Settings::kSection = QStringLiteral("Form1");

namespace {

// The value is trimmed before parsing, so " 600 " gives 600, while an empty or non-numeric value
// gives `def`.
int readInt(const IniFile& ini, const char* key, int def)
{
    bool ok = false;
    const int v = ini.readString(Form1Settings::kSection, QLatin1String(key)).trimmed().toInt(&ok);
    return ok ? v : def;
}

bool readBool(const IniFile& ini, const char* key, bool def)
{
    return ini.readBool(Form1Settings::kSection, QLatin1String(key), def);
}

} // namespace

void Form1Settings::Read(const IniFile& ini)
{
    const QString& s = kSection;
    ShowHint = readBool(ini, "Form1_ShowHint", true);
    Folgen1 = readBool(ini, "Folgen1_Checked", true);
    Itb11 = readBool(ini, "itb11_Checked", false);
    Itb12 = readBool(ini, "itb12_Checked", false);
    MinToTray = readBool(ini, "iMinToTray_Checked", false);
    Minimize = readBool(ini, "iMinimize_Checked", false);
    HintHidePause = readInt(ini, "HintHidePause", 5000);
    DontReadProjekt = readBool(ini, "DontReadProjekt", false);
    ClientWinRatio = ParseClientWinRatio(ini.readString(s, QStringLiteral("ClientWinRatio")));
    LastAccount = ini.readString(s, QStringLiteral("LastAccount")).trimmed();
    PlanerNoSound = readBool(ini, "PlanerNoSound", false);
    MinHeight = readInt(ini, "form1_constraints.MinHeight", 571);
    MinWidth = readInt(ini, "form1_constraints.MinWidth", 599);
    Panel2Width = readInt(ini, "Panel2_width", 185);
    GroupMode = readInt(ini, "_GroupMode", -1);
    Bounds = ini.readString(s, QStringLiteral("Bounds")).trimmed();
    NoTimePlaner = false; // never read back
}

void Form1Settings::Write(IniFile& ini) const
{
    const QString& s = kSection;
    ini.writeString(s, QStringLiteral("Bounds"), Bounds);
    ini.writeBool(s, QStringLiteral("Form1_ShowHint"), ShowHint);
    ini.writeBool(s, QStringLiteral("Folgen1_Checked"), Folgen1);
    ini.writeBool(s, QStringLiteral("itb11_Checked"), Itb11);
    ini.writeBool(s, QStringLiteral("itb12_Checked"), Itb12);
    ini.writeBool(s, QStringLiteral("iMinimize_Checked"), Minimize);
    ini.writeBool(s, QStringLiteral("iMinToTray_Checked"), MinToTray);
    ini.writeBool(s, QStringLiteral("iNoTimePlaner_Checked"), NoTimePlaner);
    ini.writeBool(s, QStringLiteral("DontReadProjekt"), DontReadProjekt);
    ini.writeString(s, QStringLiteral("ClientWinRatio"), FormatClientWinRatio(ClientWinRatio));
    // When LastAccount cannot be written, an empty value is tried in its place.
    if (!ini.writeString(s, QStringLiteral("LastAccount"), LastAccount))
        ini.writeString(s, QStringLiteral("LastAccount"), QString());
    ini.writeInteger(s, QStringLiteral("_GroupMode"), GroupMode);
    ini.writeBool(s, QStringLiteral("PlanerNoSound"), PlanerNoSound);
    ini.writeInteger(s, QStringLiteral("form1_constraints.MinHeight"), MinHeight);
    ini.writeInteger(s, QStringLiteral("form1_constraints.MinWidth"), MinWidth);
    ini.writeInteger(s, QStringLiteral("Panel2_width"), Panel2Width);
    ini.writeInteger(s, QStringLiteral("HintHidePause"), HintHidePause);
}

// A comma or a point is accepted, and one trailing separator is dropped. Empty or unparseable text
// gives 0.45, and values above 0.8 are capped: "0,6" gives 0.6, and "0,9" or "1." gives 0.8.
float ParseClientWinRatio(const QString& text)
{
    QString t = text.trimmed();
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    if (t.endsWith(QLatin1Char('.')))
        t.chop(1);
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok || t.isEmpty())
        return 0.45f;
    if (v > 0.8)
        return 0.8f;
    return float(v);
}

// The float is widened to double and written with 15 significant digits, so 0.45f becomes
// "0,449999988079071". ParseClientWinRatio reads it back as the same float.
QString FormatClientWinRatio(float ratio)
{
    QString t = QString::number(double(ratio), 'g', 15);
    t.replace(QLatin1Char('.'), QLatin1Char(','));
    return t;
}
