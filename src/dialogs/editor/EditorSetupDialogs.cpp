/*
 * Builds the editor's three setup dialogs and the helpers that store changed key bindings. Each
 * dialog is filled from the current state in its constructor and hands the edits back through one
 * call. EditorOptionsDialog::properties() returns a new EditorProperties,
 * SyntaxLanguagesDialog::apply() writes the extension lists into an EditorLexers, and
 * KeyMappingDialog::apply() sets keys on the text area and returns the changes as a
 * "command=key;..." string. MergeKeystrokes folds such changes into a stored string, and
 * ApplyKeystrokes sets a stored string on a text area.
 */
#include "dialogs/editor/EditorSetupDialogs.h"

#include "dialogs/editor/EditorLexers.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFontComboBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QKeySequenceEdit>
#include <QLineEdit>
#include <QMap>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include <Qsci/qscicommand.h>
#include <Qsci/qscicommandset.h>
#include <Qsci/qsciscintilla.h>

namespace {

// The accepted and rejected signals close the box through accept() or reject(), so exec() returns
// the matching result.
QDialogButtonBox* okCancel(QDialog* box)
{
    auto* buttons = new QDialogButtonBox(box);
    buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole);
    QObject::connect(buttons, &QDialogButtonBox::accepted, box, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, box, &QDialog::reject);
    return buttons;
}

QSpinBox* spin(QWidget* parent, int min, int max, int value)
{
    auto* s = new QSpinBox(parent);
    s->setRange(min, max);
    s->setValue(value);
    return s;
}

QCheckBox* check(QWidget* parent, const QString& caption, bool on)
{
    auto* c = new QCheckBox(caption, parent);
    c->setChecked(on);
    return c;
}

// Text that is not a colour name, such as "" or "xyz", gives the fallback.
QColor colorOr(const QLineEdit* edit, const QColor& fallback)
{
    const QColor c(edit->text().trimmed());
    return c.isValid() ? c : fallback;
}

// Parses "command=key" pairs separated by semicolons: "5=65;7=0" gives {5: 65, 7: 0}. Pairs with a
// missing or extra "=" or a non-number, such as "5=x" or "5=6=7", are skipped, and a repeated
// command keeps its last key.
QMap<int, int> parseKeystrokes(const QString& text)
{
    QMap<int, int> keys;
    for (const QString& pair : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList parts = pair.split(QLatin1Char('='));
        bool ok1 = false, ok2 = false;
        const int command = parts.value(0).trimmed().toInt(&ok1);
        const int key = parts.value(1).trimmed().toInt(&ok2);
        if (parts.size() == 2 && ok1 && ok2)
            keys.insert(command, key);
    }
    return keys;
}

// QMap iterates in key order, so the output lists commands by ascending number: {7: 0, 5: 65}
// gives "5=65;7=0".
QString formatKeystrokes(const QMap<int, int>& keys)
{
    QStringList pairs;
    for (auto it = keys.cbegin(); it != keys.cend(); ++it)
        pairs << QStringLiteral("%1=%2").arg(it.key()).arg(it.value());
    return pairs.join(QLatin1Char(';'));
}

} // namespace

// ---------------------------------------------------------------- options

EditorOptionsDialog::EditorOptionsDialog(const EditorProperties& p, QWidget* owner) : QDialog(owner), base_(p)
{
    setObjectName(QStringLiteral("EditorOptions"));
    setWindowTitle(QStringLiteral("Editor Optionen"));
    auto* form = new QFormLayout;
    FontBox = new QFontComboBox(this);
    FontBox->setCurrentFont(p.Font);
    // pointSize() is -1 for a font sized in pixels, so qMax keeps the spin box at 4 or more.
    FontSize = spin(this, 4, 72, qMax(4, p.Font.pointSize()));
    form->addRow(QStringLiteral("Schriftart:"), FontBox);
    form->addRow(QStringLiteral("Schriftgröße:"), FontSize);
    ColorEdit = new QLineEdit(p.Color.name(), this);
    form->addRow(QStringLiteral("Hintergrundfarbe:"), ColorEdit);
    // The spin box edits only the tab width, and properties() writes it back as the whole TabList.
    TabWidth = spin(this, 1, 32, p.tabWidth());
    form->addRow(QStringLiteral("Tabulator-Weite:"), TabWidth);
    BlockIndent = spin(this, 1, 32, p.BlockIndent);
    form->addRow(QStringLiteral("Block-Einrückung:"), BlockIndent);
    RightMargin = spin(this, 1, 1000, p.RightMargin);
    form->addRow(QStringLiteral("Rechter Rand (Spalte):"), RightMargin);
    RightMarginColorEdit = new QLineEdit(p.RightMarginColor.name(), this);
    form->addRow(QStringLiteral("Farbe des rechten Randes:"), RightMarginColorEdit);
    GutterWidth = spin(this, 0, 200, p.GutterWidth);
    form->addRow(QStringLiteral("Breite der Randleiste:"), GutterWidth);
    GutterColorEdit = new QLineEdit(p.GutterColor.name(), this);
    form->addRow(QStringLiteral("Farbe der Randleiste:"), GutterColorEdit);
    CollapseLevel = spin(this, 0, 100, p.CollapseLevel);
    form->addRow(QStringLiteral("Beim Öffnen zuklappen ab Ebene (0: nie):"), CollapseLevel);
    UndoLimit = spin(this, 0, 1000000, p.UndoLimit);
    form->addRow(QStringLiteral("Rückgängig-Schritte (0: unbegrenzt):"), UndoLimit);
    ReplaceMode = check(this, QStringLiteral("Überschreibmodus"), p.ReplaceMode);
    TabsAsBlanks = check(this, QStringLiteral("Tabulatoren als Leerzeichen einfügen"), p.TabMode == 1);
    ShowRightMargin = check(this, QStringLiteral("Rechten Rand anzeigen"), p.ShowRightMargin);
    GutterVisible = check(this, QStringLiteral("Randleiste anzeigen"), p.GutterVisible);
    LineNumbers = check(this, QStringLiteral("Zeilennummern anzeigen"), p.LineNumbersVisible);
    AutoIndent = check(this, QStringLiteral("Automatisch einrücken"), p.hasOption(QStringLiteral("AutoIndent")));
    WordWrap = check(this, QStringLiteral("Zeilenumbruch"), p.hasOption(QStringLiteral("WordWrap")));
    ControlChars = check(this, QStringLiteral("Steuerzeichen anzeigen"), p.hasOption(QStringLiteral("ShowControlChars")));
    Folding = check(this, QStringLiteral("Blöcke aufklappbar"), p.hasOption(QStringLiteral("Folding")));
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    for (QCheckBox* c : {ReplaceMode, TabsAsBlanks, ShowRightMargin, GutterVisible, LineNumbers, AutoIndent, WordWrap,
                         ControlChars, Folding})
        layout->addWidget(c);
    layout->addWidget(okCancel(this));
}

EditorProperties EditorOptionsDialog::properties() const
{
    // Starting from the copy keeps what the dialog has no control for, such as Keystrokes,
    // LineNumbersFont and options other than the four it shows. A TabList with several stops
    // shrinks to the single width: "4 8 12" with width 4 becomes "4".
    EditorProperties p = base_;
    p.Font = FontBox->currentFont();
    p.Font.setPointSize(FontSize->value());
    // An unreadable colour entry falls back to the colour the dialog was opened with.
    p.Color = colorOr(ColorEdit, base_.Color);
    p.TabList = QString::number(TabWidth->value());
    p.BlockIndent = BlockIndent->value();
    p.RightMargin = RightMargin->value();
    p.RightMarginColor = colorOr(RightMarginColorEdit, base_.RightMarginColor);
    p.GutterWidth = GutterWidth->value();
    p.GutterColor = colorOr(GutterColorEdit, base_.GutterColor);
    p.CollapseLevel = CollapseLevel->value();
    p.UndoLimit = UndoLimit->value();
    p.ReplaceMode = ReplaceMode->isChecked();
    p.TabMode = TabsAsBlanks->isChecked() ? 1 : 0;
    p.ShowRightMargin = ShowRightMargin->isChecked();
    p.GutterVisible = GutterVisible->isChecked();
    p.LineNumbersVisible = LineNumbers->isChecked();
    p.setOption(QStringLiteral("AutoIndent"), AutoIndent->isChecked());
    p.setOption(QStringLiteral("WordWrap"), WordWrap->isChecked());
    p.setOption(QStringLiteral("ShowControlChars"), ControlChars->isChecked());
    p.setOption(QStringLiteral("Folding"), Folding->isChecked());
    return p;
}

// ---------------------------------------------------------------- syntax languages

SyntaxLanguagesDialog::SyntaxLanguagesDialog(const EditorLexers& lexers, QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("SyntaxLanguages"));
    setWindowTitle(QStringLiteral("Syntax-Sprachen"));
    resize(520, 420);
    Table = new QTableWidget(lexers.count(), 2, this);
    Table->setHorizontalHeaderLabels({QStringLiteral("Sprache"), QStringLiteral("Dateiendungen")});
    Table->horizontalHeader()->setStretchLastSection(true);
    Table->verticalHeader()->hide();
    for (int i = 0; i < lexers.count(); ++i) {
        auto* name = new QTableWidgetItem(lexers.name(i));
        // Column 0 is read-only; apply() matches rows to lexers by index.
        name->setFlags(name->flags() & ~Qt::ItemIsEditable);
        Table->setItem(i, 0, name);
        Table->setItem(i, 1, new QTableWidgetItem(lexers.extensions(i)));
    }
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Table);
    layout->addWidget(okCancel(this));
}

void SyntaxLanguagesDialog::apply(EditorLexers& lexers) const
{
    // setExtensions normalises the text and sets the lexers' changed flag only where a list really
    // differs.
    for (int i = 0; i < lexers.count() && i < Table->rowCount(); ++i)
        lexers.setExtensions(i, Table->item(i, 1)->text());
}

// ---------------------------------------------------------------- key mapping

KeyMappingDialog::KeyMappingDialog(QsciScintilla& text, QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("KeyMapping"));
    setWindowTitle(QStringLiteral("Tasten-Belegungen"));
    resize(560, 480);
    // Rows follow the order of the text area's standard command list, and apply() relies on the
    // same order when it reads the rows back.
    const QList<QsciCommand*> commands = text.standardCommands()->commands();
    Table = new QTableWidget(int(commands.size()), 2, this);
    Table->setHorizontalHeaderLabels({QStringLiteral("Befehl"), QStringLiteral("Taste")});
    Table->horizontalHeader()->setStretchLastSection(true);
    Table->verticalHeader()->hide();
    for (int i = 0; i < commands.size(); ++i) {
        auto* name = new QTableWidgetItem(commands[i]->description());
        name->setFlags(name->flags() & ~Qt::ItemIsEditable);
        name->setData(Qt::UserRole, int(commands[i]->command()));
        Table->setItem(i, 0, name);
        auto* edit = new QKeySequenceEdit(QKeySequence(commands[i]->key()), Table);
        Table->setCellWidget(i, 1, edit);
    }
    Table->resizeColumnToContents(0);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Table);
    layout->addWidget(okCancel(this));
}

QString KeyMappingDialog::apply(QsciScintilla& text) const
{
    QMap<int, int> changed;
    const QList<QsciCommand*> commands = text.standardCommands()->commands();
    for (int i = 0; i < Table->rowCount() && i < commands.size(); ++i) {
        auto* edit = static_cast<QKeySequenceEdit*>(Table->cellWidget(i, 1));
        const QKeySequence seq = edit->keySequence();
        // Keeps only the first chord of a sequence; an empty edit gives 0.
        const int key = seq.isEmpty() ? 0 : seq[0].toCombined();
        // Sets and records only keys that differ from the command's current one, and a key that
        // validKey() rejects, other than 0, leaves the command unchanged. The returned string
        // therefore holds only this dialog's edits, for MergeKeystrokes to fold into the stored
        // set.
        if (key != commands[i]->key() && (key == 0 || QsciCommand::validKey(key))) {
            commands[i]->setKey(key);
            changed.insert(int(commands[i]->command()), key);
        }
    }
    return formatKeystrokes(changed);
}

// Commands absent from the string keep their current keys, entries for numbers that no command has
// are ignored, and invalid keys other than 0 are skipped.
void ApplyKeystrokes(QsciScintilla& text, const QString& keystrokes)
{
    const QMap<int, int> keys = parseKeystrokes(keystrokes);
    for (QsciCommand* c : text.standardCommands()->commands()) {
        const auto it = keys.constFind(int(c->command()));
        if (it != keys.cend() && (it.value() == 0 || QsciCommand::validKey(it.value())))
            c->setKey(it.value());
    }
}

QString MergeKeystrokes(const QString& stored, const QString& changes)
{
    QMap<int, int> keys = parseKeystrokes(stored);
    const QMap<int, int> more = parseKeystrokes(changes);
    // insert() replaces existing entries, so a command in both strings takes its key from changes:
    // stored "5=65" with changes "5=66" gives "5=66".
    for (auto it = more.cbegin(); it != more.cend(); ++it)
        keys.insert(it.key(), it.value());
    return formatKeystrokes(keys);
}
