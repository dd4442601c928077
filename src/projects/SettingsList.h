#pragma once
// Named settings in memory: an ordered list of "key=value" lines. Keys
// compare without case; every operation acts on the first line with a key.
// The stored form is the lines in order, each ended by CR LF.

#include <QString>
#include <QStringList>

using SettingsList = QStringList;

QString ReadSettingStr(const SettingsList& list, const QString& key, const QString& def);
bool ReadSettingBool(const SettingsList& list, const QString& key, bool def);
int ReadSettingInt(const SettingsList& list, const QString& key, int def);

void WriteSettingStr(SettingsList& list, const QString& key, const QString& text);
void WriteSettingInt(SettingsList& list, const QString& key, int value);
void WriteSettingBool(SettingsList& list, const QString& key, bool value);

// The text without leading and trailing blanks and control characters, as
// ReadSettingStr gives values.
QString TrimSetting(const QString& text);

// Index of the first line with the key, -1 when none.
qsizetype FindSettingLine(const SettingsList& list, const QString& key);

// Splits text at CR LF, lone CR and lone LF (empty lines stay); a NUL ends the text.
SettingsList SettingsFromText(const QString& text);
// Every line followed by CR LF.
QString SettingsToText(const SettingsList& list);
