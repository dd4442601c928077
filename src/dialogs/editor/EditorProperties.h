#pragma once
// The editor's options kept in the settings file, section [EnvLoader1],
// under the property names of the text area ("Editor.Font", ...). Colours
// are written as "#rrggbb", fonts in Qt's font description, truth values
// as "True"/"False"; "Editor.Options" is a comma-separated list of words.

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>

class IniFile;
class QsciScintilla;

struct EditorProperties {
    static const QString kSection; // "EnvLoader1"

    QColor Color{Qt::white};
    bool ReplaceMode = false;
    int UndoLimit = 0; // 0: no limit
    int TabMode = 0;   // 0 tab characters, 1 blanks
    bool ShowRightMargin = true;
    QColor RightMarginColor{Qt::lightGray};
    int RightMargin = 80;
    int BlockIndent = 4;
    int CollapseLevel = 0; // fold levels below this one are folded when a file opens (0: none)
    // "AutoIndent", "WordWrap", "ShowControlChars", "Folding".
    QStringList Options{QStringLiteral("AutoIndent"), QStringLiteral("Folding")};
    QColor GutterColor{QColor(0xf0, 0xf0, 0xf0)};
    bool GutterVisible = true;
    int GutterWidth = 16;
    QString TabList = QStringLiteral("4"); // tab stops; the first is the tab width
    bool LineNumbersVisible = true;
    QFont LineNumbersFont;
    QFont Font;
    // The changed keys of the text area's commands (see KeyMappingDialog).
    QString Keystrokes;

    EditorProperties();

    bool hasOption(const QString& option) const { return Options.contains(option, Qt::CaseInsensitive); }
    void setOption(const QString& option, bool on);
    int tabWidth() const;

    // Missing or unreadable values keep the defaults.
    void Read(const IniFile& ini);
    // Writes every property (the file itself is not written).
    void Write(IniFile& ini) const;
    // Sets the text area's look and behaviour (margins excepted: the
    // editor lays them out from GutterVisible, GutterWidth and
    // LineNumbersVisible itself).
    void Apply(QsciScintilla& text) const;
};
