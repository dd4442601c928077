#pragma once
#include <QObject>
#include <QStringList>

// A file manager on the bus that notes what it was asked to show.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QStringList shown;
public slots:
    void ShowFolders(const QStringList& uris, const QString&) { shown += uris; }
    void ShowItems(const QStringList& uris, const QString&) { shown += uris; }
};
