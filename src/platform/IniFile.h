#pragma once
// The program's settings file: an INI file kept in memory and written whole
// at once. Sections and keys compare without case; values are kept raw
// (commas, slashes and quotes as they stand). The file is Windows-1252 text
// with CR LF line ends.

#include <QString>
#include <QStringList>
#include <vector>

class IniFile {
public:
    explicit IniFile(QString path = {});

    const QString& fileName() const { return path_; }

    // Reads the file into memory. A missing file gives an empty INI and true;
    // a file that exists but cannot be read (also one that is no regular
    // file or is larger than kOwnFileLimit) gives false with errorString()
    // and keeps the previous contents; updateFile() then refuses to write
    // over it until a load succeeds.
    bool load();
    // Replaces the contents with the given text (tests, imports).
    void setText(const QString& text);
    QString text() const;

    // Writes everything to the file at once (temporary file, then rename).
    // False, with errorString(), when it cannot be written.
    bool updateFile();
    // The same, but a file that already holds this text is left alone.
    bool updateFileIfChanged();
    QString errorString() const { return error_; }

    bool sectionExists(const QString& section) const;
    bool valueExists(const QString& section, const QString& key) const;
    QStringList sections() const;
    QStringList readSection(const QString& section) const;        // keys
    QStringList readSectionValues(const QString& section) const;  // "key=value" lines

    QString readString(const QString& section, const QString& key, const QString& def = {}) const;
    int readInteger(const QString& section, const QString& key, int def) const;
    // "true" or "1" in any case are true, another non-empty value false,
    // an empty or missing value the default.
    bool readBool(const QString& section, const QString& key, bool def) const;

    // False (and nothing stored) when the text cannot be held by the code page.
    bool writeString(const QString& section, const QString& key, const QString& value);
    void writeInteger(const QString& section, const QString& key, int value);
    // Writes "True" or "False".
    void writeBool(const QString& section, const QString& key, bool value);

    void deleteKey(const QString& section, const QString& key);
    void eraseSection(const QString& section);

private:
    bool write(bool onlyWhenChanged);
    struct Line {
        QString key;   // empty for lines without "=" (kept as raw text)
        QString value; // value, or the raw text of a line without key
        bool hasKey = false;
    };
    struct Section {
        QString name;
        std::vector<Line> lines;
    };

    const Section* findSection(const QString& name) const;
    Section& sectionFor(const QString& name);
    static const Line* findLine(const Section& s, const QString& key);

    QString path_;
    QString error_;
    bool refused_ = false; // the last load found the file unusable
    std::vector<Section> sections_;
};
