/*
 * Keeps an ordered table of the highlighters the editor offers, each with a display name, an
 * extension list and a factory, and maps a file extension or a name to an index in that table.
 * create() builds a QScintilla lexer from an index and colours it from the styles that
 * loadStyles() read. load() and save() exchange the extension lists with the "Lexer" section of an
 * IniFile, keyed by lexer name. changed_ records edits made through setExtensions() since the last
 * load or save.
 */
#include "dialogs/editor/EditorLexers.h"

#include "platform/IniFile.h"

#include <QColor>
#include <QFileInfo>

#include <Qsci/qscilexerbash.h>
#include <Qsci/qscilexerbatch.h>
#include <Qsci/qscilexercss.h>
#include <Qsci/qscilexerhtml.h>
#include <Qsci/qscilexerjavascript.h>
#include <Qsci/qscilexerjson.h>
#include <Qsci/qscilexermarkdown.h>
#include <Qsci/qscilexerperl.h>
#include <Qsci/qscilexerproperties.h>
#include <Qsci/qscilexerpython.h>
#include <Qsci/qscilexersql.h>
#include <Qsci/qscilexerxml.h>
#include <Qsci/qscilexeryaml.h>

namespace {

const QString kLexerSection = QStringLiteral("Lexer");

template <typename L>
QsciLexer* make(QObject* parent)
{
    return new L(parent);
}

// PHP files get a plain HTML lexer under their own table name, so style sections for "PHP/HTML"
// colour it apart from "HTML".
QsciLexer* makePhp(QObject* parent)
{
    // The HTML lexer highlights the PHP blocks inside the page.
    return new QsciLexerHTML(parent);
}

// Collapses runs of blanks and trims both ends, so " css   scss " becomes "css scss", and a list
// that differs only in spacing does not count as a change.
QString normalised(const QString& extensions)
{
    return extensions.simplified();
}

} // namespace

// Table order matters: forExtension returns the first kind whose list holds the extension, so an
// extension entered for two lexers goes to the earlier one.
EditorLexers::EditorLexers()
    : kinds_{
          {QStringLiteral("HTML"), QStringLiteral("htm html shtml shtm xhtml stm hta tpl"), &make<QsciLexerHTML>},
          {QStringLiteral("PHP/HTML"), QStringLiteral("php php3 php4 php5 phtml inc"), &makePhp},
          {QStringLiteral("CSS"), QStringLiteral("css"), &make<QsciLexerCSS>},
          {QStringLiteral("JavaScript"), QStringLiteral("js mjs jsx ts"), &make<QsciLexerJavaScript>},
          {QStringLiteral("JSON"), QStringLiteral("json"), &make<QsciLexerJSON>},
          {QStringLiteral("XML"), QStringLiteral("xml xsl xslt xsd dtd svg rss atom wsdl"), &make<QsciLexerXML>},
          {QStringLiteral("Perl"), QStringLiteral("pl pm cgi"), &make<QsciLexerPerl>},
          {QStringLiteral("Python"), QStringLiteral("py pyw"), &make<QsciLexerPython>},
          {QStringLiteral("INI"), QStringLiteral("ini inf cfg conf reg properties htaccess htpasswd"),
           &make<QsciLexerProperties>},
          {QStringLiteral("SQL"), QStringLiteral("sql"), &make<QsciLexerSQL>},
          {QStringLiteral("Shell"), QStringLiteral("sh bash"), &make<QsciLexerBash>},
          {QStringLiteral("Batch"), QStringLiteral("bat cmd"), &make<QsciLexerBatch>},
          {QStringLiteral("Markdown"), QStringLiteral("md markdown"), &make<QsciLexerMarkdown>},
          {QStringLiteral("YAML"), QStringLiteral("yml yaml"), &make<QsciLexerYAML>},
      }
{
}

void EditorLexers::setExtensions(int index, const QString& extensions)
{
    const QString list = normalised(extensions);
    // at() throws for an index outside the table before anything is stored.
    if (kinds_.at(index).extensions == list)
        return;
    kinds_[index].extensions = list;
    changed_ = true;
}

int EditorLexers::forExtension(const QString& extension) const
{
    if (extension.isEmpty())
        return -1;
    // Each list is split afresh on every call and compared without case, so "HTML" finds index 0.
    for (int i = 0; i < count(); ++i)
        if (kinds_[i].extensions.split(QLatin1Char(' '), Qt::SkipEmptyParts).contains(extension, Qt::CaseInsensitive))
            return i;
    return -1;
}

int EditorLexers::forName(const QString& name) const
{
    // Compares names exactly, with case, unlike the style sections in create().
    for (int i = 0; i < count(); ++i)
        if (kinds_[i].name == name)
            return i;
    return -1;
}

QsciLexer* EditorLexers::create(int index, QObject* parent) const
{
    QsciLexer* lexer = kinds_.at(index).make(parent);
    // Applies every style section whose name matches the lexer's without case, in file order, so a
    // style number set twice ends with the later colour.
    for (const auto& [lexerName, colours] : styles_) {
        if (lexerName.compare(kinds_[index].name, Qt::CaseInsensitive) != 0)
            continue;
        for (const auto& [style, colour] : colours)
            lexer->setColor(QColor(colour), style);
    }
    return lexer;
}

bool EditorLexers::load(const QString& file, QString& error)
{
    IniFile lib(file);
    if (!lib.load()) {
        error = QStringLiteral("Die Syntax-Datei %1 konnte nicht gelesen werden.\r%2").arg(file, lib.errorString());
        return false;
    }
    // Only lexers named in the file take its list; the rest keep what they had. changed_ is
    // cleared because the set now matches the file.
    for (auto& kind : kinds_) {
        if (lib.valueExists(kLexerSection, kind.name))
            kind.extensions = normalised(lib.readString(kLexerSection, kind.name));
    }
    changed_ = false;
    return true;
}

bool EditorLexers::save(const QString& file, QString& error)
{
    IniFile lib(file);
    for (const auto& kind : kinds_)
        lib.writeString(kLexerSection, kind.name, kind.extensions);
    if (!lib.updateFile()) {
        error = QStringLiteral("Die Syntax-Datei %1 konnte nicht gespeichert werden.\r%2").arg(file, lib.errorString());
        return false;
    }
    changed_ = false;
    return true;
}

bool EditorLexers::loadStyles(const QString& file, QString& error)
{
    IniFile ecs(file);
    if (!ecs.load()) {
        error = QStringLiteral("Die Stil-Datei %1 konnte nicht gelesen werden.\r%2").arg(file, ecs.errorString());
        return false;
    }
    // The old styles are cleared only after the file was read, so a failed read keeps them.
    styles_.clear();
    for (const QString& section : ecs.sections()) {
        std::vector<std::pair<int, QString>> colours;
        for (const QString& key : ecs.readSection(section)) {
            bool ok = false;
            const int style = key.trimmed().toInt(&ok);
            const QString colour = ecs.readString(section, key).trimmed();
            // Drops lines whose key is not a number or whose value is not a colour name:
            // "1=#0000c0" keeps style 1, while "x=#0000c0" and "1=nocolour" are skipped. A section
            // with no usable line is still stored, with an empty list.
            if (ok && QColor::isValidColorName(colour))
                colours.emplace_back(style, colour);
        }
        styles_.emplace_back(section, std::move(colours));
    }
    return true;
}
