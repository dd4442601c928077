/*
 * A gtest fixture builds an offscreen main window on fresh program and config folders for each
 * test. SetUp writes the site files, which a test can change by overriding siteFiles. It then
 * stores project Alpha's archive settings with its root, enters Alpha under the project list key,
 * and creates, shows and idles the window. It requires the list to hold as many rows as files were
 * written. The helpers find rows by caption, select them, send a context-menu event to the list,
 * look up the menu's actions and read the group header texts.
 */
#pragma once
// The main window offscreen with a project "Alpha" whose local root holds
// index.html, b.html, img/a.gif, IMG2/c.gif and img/sub/d.png, opened with
// the change check; helpers to select entries and open the list's menu.
#include "RecordingEngine.h"
#include "TempDir.h"

#include "dialogs/ModalAnswers.h"
#include "mainwindow/MainWindow.h"
#include "platform/Registry.h"
#include "projects/FileListModel.h"
#include "projects/Folders.h"
#include "projects/ProjectList.h"
#include "uikit/ListViewGroups.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTreeView>

#include <vector>

class WindowFileList : public ::testing::Test {
protected:
    struct SiteFile {
        const char* name; // UTF-8
        int size;
    };
    // The files of the project's local root.
    virtual std::vector<SiteFile> siteFiles() const
    {
        // Sizes are all different, and img and IMG2 differ only in case.
        return {{"index.html", 1000}, {"b.html", 999}, {"img/a.gif", 9}, {"IMG2/c.gif", 20}, {"img/sub/d.png", 5}};
    }

    void SetUp() override
    {
        // Config and data folders point into the test's own folder before the window exists, so
        // the registry and archives of one test stay apart from another's.
        qputenv("XDG_CONFIG_HOME", cfg.path().toLocal8Bit());
        qputenv("XDG_DATA_HOME", (cfg.path() + QStringLiteral("/data")).toLocal8Bit());
        SetProgramFolder(prog.path() + QLatin1Char('/'));
        root = prog.path() + QStringLiteral("/site/");
        const std::vector<SiteFile> files = siteFiles();
        for (const auto& f : files) {
            const QString path = root + QString::fromUtf8(f.name);
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(f.size, 'x'));
        }
        ProjectArchives archives;
        ArchiveSettingsStore store(archives);
        ASSERT_TRUE(store.write(QStringLiteral("Alpha"), ("root=" + root + "\r\ncbPruefen=True\r\n").toUtf8()));
        Registry::currentUser().writeString(kProjectListKey, QStringLiteral("Alpha"), QStringLiteral("false"));
        window = std::make_unique<TForm1>();
        ASSERT_TRUE(window->FormCreate());
        window->resize(900, 600);
        window->show();
        window->ApplicationEvents1Idle(); // opens the project with the change check
        // For the default set that is five rows, with nested files such as img/sub/d.png counted.
        ASSERT_EQ(window->fileList().Count(), int(files.size()));
    }
    void TearDown() override
    {
        window.reset();
        // The program folder is cleared after the window is gone, so it does not stay set for the
        // next test.
        SetProgramFolder(QString());
    }
    int rowOf(const QString& caption) const
    {
        for (int i = 0; i < window->fileList().Count(); ++i)
            if (window->fileList().Entry(i).Caption == caption)
                return i;
        // -1 when no row has the caption; select passes it on unchecked.
        return -1;
    }
    void select(const QStringList& captions)
    {
        std::vector<int> rows;
        for (const QString& c : captions)
            rows.push_back(rowOf(c));
        // Rows are handed over in ascending order, whatever order the captions came in; an unknown
        // caption sorts first as -1.
        std::sort(rows.begin(), rows.end());
        window->SelectEntries(rows);
    }
    QStringList captions() const
    {
        QStringList c;
        for (const FileListEntry& e : window->fileList().Entries())
            c << e.Caption;
        return c;
    }
    // A right click on the list; answers the menu that opened.
    QMenu* rightClick()
    {
        QTreeView* list = window->Dateien;
        // A point near the list's top left in viewport coordinates; the global position comes from
        // it.
        const QPoint at(20, 20);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
        QApplication::sendEvent(list->viewport(), &event);
        QApplication::processEvents();
        // The window's popDateiListe is returned as it is after the events ran; whether it opened
        // is not checked.
        return window->popDateiListe;
    }
    static QAction* itemOf(const QMenu* menu, const QString& caption)
    {
        for (QAction* a : menu->actions())
            if (a->text() == caption)
                return a;
        return nullptr;
    }
    QAction* menuItem(const QString& caption) const { return itemOf(window->popDateiListe, caption); }
    QStringList groupHeaders() const
    {
        QStringList headers;
        TListGroupProxy* proxy = window->DateienList->proxy();
        // The header texts are read after flush, in the order headerRows gives, from column 0.
        proxy->flush();
        for (int r : proxy->headerRows())
            headers << proxy->index(r, 0).data().toString();
        return headers;
    }

    // prog holds the program folder and the site root, and cfg holds the config and data folders.
    TestDir prog;
    TestDir cfg;
    QString root;
    ScriptedAnswers boxes{{}, mres::OK};
    std::unique_ptr<TForm1> window;
};
