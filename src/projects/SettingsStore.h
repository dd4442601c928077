#pragma once
// The seam between the open project and the settings archive of its project
// folder: the project reads and stores its settings text only through it.

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>
#include <utility>

// Where a project's settings text is kept: the settings archive of the
// project folder. The text is the stored form of a settings list (lines
// ended by CR LF) in the Windows code page.
class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    // The project's settings text; nullopt when it is missing or unreadable.
    virtual std::optional<QByteArray> read(const QString& project) = 0;
    // Stores the text; false when it could not be stored (the store says why).
    virtual bool write(const QString& project, const QByteArray& text) = 0;
};

// A store made of two functions, for wiring the archive routines in
// without a class of their own.
class SettingsStoreFunctions : public SettingsStore {
public:
    using ReadFn = std::function<std::optional<QByteArray>(const QString& project)>;
    using WriteFn = std::function<bool(const QString& project, const QByteArray& text)>;
    SettingsStoreFunctions(ReadFn read, WriteFn write) : read_(std::move(read)), write_(std::move(write)) {}
    std::optional<QByteArray> read(const QString& project) override { return read_(project); }
    bool write(const QString& project, const QByteArray& text) override { return write_(project, text); }

private:
    ReadFn read_;
    WriteFn write_;
};
