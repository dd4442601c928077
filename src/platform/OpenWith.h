#pragma once
// The desktop's "open with" choice for a file: the applications that the
// freedesktop MIME associations name for the file's type (mimeapps.list in
// the XDG config and data folders, the desktop entries in the applications
// folders of XDG_DATA_HOME and XDG_DATA_DIRS), and starting one of them on
// the file without a shell.

#include <QList>
#include <QString>
#include <QStringList>

namespace openwith {

// One desktop entry (a ".desktop" file) that can open files.
struct DesktopApp {
    QString id;          // desktop-file id, such as "org.gnome.gedit.desktop"
    QString name;        // Name[de], else Name
    QString icon;        // Icon (a theme name or a path)
    QString exec;        // the Exec line, unescaped
    QString desktopFile; // the file it was read from
};

// The file's MIME type by name and content (QMimeDatabase).
QString mimeTypeOf(const QString& path);

// The applications for a MIME type, best first: the defaults of
// mimeapps.list, its added associations, then every entry that lists the
// type (or a type it derives from, such as text/plain for text/html) in its
// MimeType key; without removed associations, hidden entries, entries whose
// TryExec program is missing, and terminal programs. Each id once.
QList<DesktopApp> applicationsFor(const QString& mimeType);

// The program and its arguments for opening `path` with the Exec line
// `exec`: the line split as desktop entries quote it, %f %F %u %U replaced
// by the path (as one argument where they stand alone), %% by "%", other
// field codes dropped; the path appended when the line names no file.
// Empty when the line holds no program.
QStringList commandFor(const QString& exec, const QString& path);

// Starts the application on the file (no shell between, detached). False
// when its command is empty or could not be started.
bool launch(const DesktopApp& app, const QString& path);

} // namespace openwith
