/*
 * Moves the editor options between an EditorProperties value, the settings file and a QScintilla
 * text area. Read() takes each value from section kSection under "Editor." plus the property name,
 * and keeps the current value when an entry is missing, unparsable or out of range, so the
 * constructor's defaults survive for absent entries. Write() stores every property back under the
 * same keys. Apply() pushes the values into a text area.
 */
#include "dialogs/editor/EditorProperties.h"

#include "platform/IniFile.h"

#include <QFontDatabase>

#include <Qsci/qscilexer.h>
#include <Qsci/qsciscintilla.h>

const QString EditorProperties::kSection = QStringLiteral("EnvLoader1");

namespace {

// key("Font") gives "Editor.Font".
QString key(const char* name)
{
    return QStringLiteral("Editor.") + QLatin1String(name);
}

void readColor(const IniFile& ini, const char* name, QColor& value)
{
    const QColor c(ini.readString(EditorProperties::kSection, key(name)).trimmed());
    if (c.isValid())
        value = c;
}

// Drops values outside min..max instead of clamping them: a stored TabMode of "2" leaves the
// previous value.
void readInt(const IniFile& ini, const char* name, int& value, int min, int max)
{
    bool ok = false;
    const int v = ini.readString(EditorProperties::kSection, key(name)).trimmed().toInt(&ok);
    if (ok && v >= min && v <= max)
        value = v;
}

// An empty entry, or a description QFont cannot parse, keeps the old font.
void readFont(const IniFile& ini, const char* name, QFont& value)
{
    const QString text = ini.readString(EditorProperties::kSection, key(name)).trimmed();
    QFont f;
    if (!text.isEmpty() && f.fromString(text))
        value = f;
}

} // namespace

EditorProperties::EditorProperties()
{
    // Starts from the system's fixed-pitch font at 10 points; the line-number font is the same
    // family at 8 points.
    Font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    Font.setPointSize(10);
    LineNumbersFont = Font;
    LineNumbersFont.setPointSize(8);
}

void EditorProperties::setOption(const QString& option, bool on)
{
    // Removes every copy of the option regardless of case before adding one, so "wordwrap" and
    // "WordWrap" collapse into a single entry, or into none when on is false.
    Options.removeIf([&](const QString& o) { return o.compare(option, Qt::CaseInsensitive) == 0; });
    if (on)
        Options << option;
}

int EditorProperties::tabWidth() const
{
    bool ok = false;
    // Only the first tab stop counts: "8 16" gives 8, while "", "abc", "0" or "40" fall back to 4.
    const int w = TabList.split(QLatin1Char(' '), Qt::SkipEmptyParts).value(0).toInt(&ok);
    return ok && w > 0 && w <= 32 ? w : 4;
}

void EditorProperties::Read(const IniFile& ini)
{
    readColor(ini, "Color", Color);
    ReplaceMode = ini.readBool(kSection, key("ReplaceMode"), ReplaceMode);
    readInt(ini, "UndoLimit", UndoLimit, 0, 1000000);
    readInt(ini, "TabMode", TabMode, 0, 1);
    ShowRightMargin = ini.readBool(kSection, key("ShowRightMargin"), ShowRightMargin);
    readColor(ini, "RightMarginColor", RightMarginColor);
    readInt(ini, "RightMargin", RightMargin, 1, 1000);
    readInt(ini, "BlockIndent", BlockIndent, 1, 32);
    readInt(ini, "CollapseLevel", CollapseLevel, 0, 100);
    // An entry that exists but is empty gives an empty list, which turns every option off; a
    // missing entry keeps the defaults.
    if (ini.valueExists(kSection, key("Options")))
        Options = ini.readString(kSection, key("Options")).split(QLatin1Char(','), Qt::SkipEmptyParts);
    // Trims each word so that a list written as "AutoIndent, Folding" still matches hasOption().
    for (QString& o : Options)
        o = o.trimmed();
    readColor(ini, "Gutter.Color", GutterColor);
    GutterVisible = ini.readBool(kSection, key("Gutter.Visible"), GutterVisible);
    readInt(ini, "Gutter.Width", GutterWidth, 0, 200);
    // A blank entry keeps the current tab stops; otherwise inner spacing is collapsed, so "4  8"
    // becomes "4 8".
    const QString tabs = ini.readString(kSection, key("TabList.AsString")).simplified();
    if (!tabs.isEmpty())
        TabList = tabs;
    LineNumbersVisible = ini.readBool(kSection, key("LineNumbers.Visible"), LineNumbersVisible);
    readFont(ini, "LineNumbers.Font", LineNumbersFont);
    readFont(ini, "Font", Font);
    Keystrokes = ini.readString(kSection, key("Keystrokes")).trimmed();
}

void EditorProperties::Write(IniFile& ini) const
{
    ini.writeString(kSection, key("Color"), Color.name());
    ini.writeBool(kSection, key("ReplaceMode"), ReplaceMode);
    ini.writeInteger(kSection, key("UndoLimit"), UndoLimit);
    ini.writeInteger(kSection, key("TabMode"), TabMode);
    ini.writeBool(kSection, key("ShowRightMargin"), ShowRightMargin);
    ini.writeString(kSection, key("RightMarginColor"), RightMarginColor.name());
    ini.writeInteger(kSection, key("RightMargin"), RightMargin);
    ini.writeInteger(kSection, key("BlockIndent"), BlockIndent);
    ini.writeInteger(kSection, key("CollapseLevel"), CollapseLevel);
    ini.writeString(kSection, key("Options"), Options.join(QLatin1Char(',')));
    ini.writeString(kSection, key("Gutter.Color"), GutterColor.name());
    ini.writeBool(kSection, key("Gutter.Visible"), GutterVisible);
    ini.writeInteger(kSection, key("Gutter.Width"), GutterWidth);
    ini.writeString(kSection, key("TabList.AsString"), TabList);
    ini.writeBool(kSection, key("LineNumbers.Visible"), LineNumbersVisible);
    // A font whose name the code page cannot hold is not stored.
    if (!ini.writeString(kSection, key("LineNumbers.Font"), LineNumbersFont.toString()))
        ini.deleteKey(kSection, key("LineNumbers.Font"));
    if (!ini.writeString(kSection, key("Font"), Font.toString()))
        ini.deleteKey(kSection, key("Font"));
    ini.writeString(kSection, key("Keystrokes"), Keystrokes);
}

void EditorProperties::Apply(QsciScintilla& text) const
{
    text.setFont(Font);
    // The lexer's styles carry their own font and paper, so they get the editor's as well; without
    // a lexer only the text area's own settings apply.
    if (QsciLexer* lexer = text.lexer()) {
        lexer->setFont(Font);
        lexer->setDefaultPaper(Color);
        lexer->setPaper(Color);
    }
    text.setPaper(Color);
    text.setOverwriteMode(ReplaceMode);
    // TabMode 0 indents with tab characters, 1 with blanks.
    text.setIndentationsUseTabs(TabMode == 0);
    text.setTabWidth(tabWidth());
    text.setIndentationWidth(BlockIndent);
    text.setEdgeMode(ShowRightMargin ? QsciScintilla::EdgeLine : QsciScintilla::EdgeNone);
    text.setEdgeColumn(RightMargin);
    text.setEdgeColor(RightMarginColor);
    text.setAutoIndent(hasOption(QStringLiteral("AutoIndent")));
    text.setWrapMode(hasOption(QStringLiteral("WordWrap")) ? QsciScintilla::WrapWord : QsciScintilla::WrapNone);
    const bool controls = hasOption(QStringLiteral("ShowControlChars"));
    text.setEolVisibility(controls);
    text.setWhitespaceVisibility(controls ? QsciScintilla::WsVisible : QsciScintilla::WsInvisible);
    // Fold markers go in margin 2 and appear only when the gutter is visible as well.
    text.setFolding(hasOption(QStringLiteral("Folding")) && GutterVisible ? QsciScintilla::BoxedTreeFoldStyle
                                                                         : QsciScintilla::NoFoldStyle,
                    2);
    text.setMarginsBackgroundColor(GutterColor);
    text.setFoldMarginColors(GutterColor, GutterColor);
}
