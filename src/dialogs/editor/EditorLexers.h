#pragma once
// The editor's lexer set: the syntax highlighters it offers, each with its
// name (shown in the "Syntax" menu) and its blank-separated extension list.
// The lexer library "LexLib.LXL" in the program folder replaces the
// built-in extension lists; the style file (".ecs") sets the colours of
// the lexers' styles.

#include <QString>
#include <QStringList>

#include <vector>

class QObject;
class QsciLexer;

class EditorLexers {
public:
    // The built-in set: HTML, PHP with HTML, style sheets, scripts, Perl,
    // XML, INI and other texts of a web site.
    EditorLexers();

    int count() const { return int(kinds_.size()); }
    QString name(int index) const { return kinds_.at(index).name; }
    QString extensions(int index) const { return kinds_.at(index).extensions; }
    void setExtensions(int index, const QString& extensions);
    // The first lexer whose extension list holds the extension (without
    // its dot, compared without case); -1 for none or an empty extension.
    int forExtension(const QString& extension) const;
    int forName(const QString& name) const;
    // A new highlighter of the lexer, owned by `parent`.
    QsciLexer* create(int index, QObject* parent) const;

    // Extension lists changed since the set was built, loaded or saved.
    bool changed() const { return changed_; }

    // The lexer library: "[Lexer]" with one line per lexer, its name, "="
    // and its extension list. Load: false with a reason when the file
    // exists but cannot be read; lexers it does not name keep their list.
    bool load(const QString& file, QString& error);
    bool save(const QString& file, QString& error);

    // The style file: one section per lexer name with lines "<style
    // number>=<colour>" (for example "1=#0000c0"). Applied to each
    // highlighter that create() makes; false with a reason when it exists
    // but cannot be read.
    bool loadStyles(const QString& file, QString& error);

private:
    struct Kind {
        QString name;
        QString extensions;
        QsciLexer* (*make)(QObject*);
    };
    std::vector<Kind> kinds_;
    // Per lexer name: style number and colour name.
    std::vector<std::pair<QString, std::vector<std::pair<int, QString>>>> styles_;
    bool changed_ = false;
};
