#pragma once
// The current user's registry: keys below HKEY_CURRENT_USER with string
// values, kept in one file in the ".reg" text format. Key paths and value
// names compare without case; their spelling is kept as first written.
// Export and import of one subtree use the same format (what "regedit /E"
// and a .reg import do on Windows).
//
// Key paths are given below HKEY_CURRENT_USER ("Software\Nuvik\Fennoxer");
// a leading "HKEY_CURRENT_USER\" is accepted too.

#include <QString>
#include <QStringList>
#include <QDateTime>
#include <QHash>
#include <vector>

class Registry {
public:
    explicit Registry(QString filePath);

    // The user's registry file: FTPFennoxer/registry.reg in $XDG_CONFIG_HOME
    // (else ~/.config). Read again whenever another process changed it.
    static Registry& currentUser();
    static QString defaultFilePath();

    const QString& filePath() const { return path_; }
    QString lastError() const { return error_; }
    // Why the file is neither read nor written (German, one line): it is no
    // regular file, larger than kOwnFileLimit or unreadable. Empty when the
    // file can be used (also when it is missing). While it is set, every
    // change fails and the file stays as it is.
    QString fileProblem();

    bool keyExists(const QString& key);
    bool createKey(const QString& key);
    bool deleteKey(const QString& key); // with all its subkeys
    QStringList subKeys(const QString& key);
    QStringList valueNames(const QString& key); // in stored order
    bool valueExists(const QString& key, const QString& name);
    QString readString(const QString& key, const QString& name, const QString& def = {});
    bool writeString(const QString& key, const QString& name, const QString& value);
    bool deleteValue(const QString& key, const QString& name);

    // Writes the key and its subtree to a ".reg" file.
    bool exportKey(const QString& key, const QString& fileName);
    // Merges a ".reg" file. With `onlyBelow` set, keys outside that subtree
    // are skipped. False when the file cannot be read or is no registry file.
    bool importFile(const QString& fileName, const QString& onlyBelow = {});

    // The text of a ".reg" file for the given subtree (all keys when empty).
    QString exportText(const QString& key);

private:
    struct Value {
        QString name; // "" is the key's default value ("@")
        QString raw;  // the data as written after "=": "\"text\"" escaped, or dword:/hex: forms
    };
    struct Key {
        QString path; // below HKEY_CURRENT_USER, as first spelled
        std::vector<Value> values;
    };

    void refresh();
    bool save();
    Key* findKey(const QString& path);
    Key& keyFor(const QString& path);
    // `strict` (an import): a key path out of bounds or a value line the
    // format does not know refuses the whole file. Otherwise (the stored
    // file) such a key or line is passed over.
    bool parse(const QString& text, std::vector<Key>& keys, std::vector<QString>& deleted, QString& error,
               bool strict = false) const;
    void reindex();
    static QString normalise(const QString& key);
    static bool isBelow(const QString& path, const QString& root);

public:
    // Bounds of a key path: its length, its number of steps and one step's
    // length. An empty step ("a\\b" holds one) is no key. Empty text: within bounds.
    static constexpr int kMaxKeyPathLength = 1024;
    static constexpr int kMaxKeyDepth = 64;
    static constexpr int kMaxKeyNameLength = 255;
    static QString keyPathProblem(const QString& path);

private:

    QString path_;
    QString error_;
    std::vector<Key> keys_;
    QHash<QString, size_t> index_; // case-folded path -> position in keys_
    QString refused_; // fileProblem() of the last look
    QDateTime loadedStamp_;
    qint64 loadedSize_ = -1;
};
