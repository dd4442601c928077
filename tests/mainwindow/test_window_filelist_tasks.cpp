// The file list in the main window offscreen: the tasks come to the top
// after every check, refresh, entry command and load; each load starts
// without a sort column and shows its own stack; the folder tree follows
// the project manager's close; "Windows Kontext-Menü" offers the desktop's
// applications for the entry's type and starts one on the file.
#include "FileListWindowKit.h"
#include "HostileFiles.h"
#include "Waits.h"

#include "mainwindow/ProjectCombo.h"
#include "projects/ProjectArchives.h"
#include "projects/SettingsStore.h"

#include <QHeaderView>
#include <QLabel>
#include <QScopeGuard>
#include <QTest>
#include <QTreeWidget>

#include <functional>

namespace {

void grow(const QString& path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write("mehr");
}

} // namespace

TEST_F(WindowFileList, TasksComeFirstAfterEveryCheckRefreshAndEntryCommand)
{
    TForm1& w = *window;
    EXPECT_EQ(w.action(QStringLiteral("ActionDeleteLostFiles"))->text(), QStringLiteral("alle lokal gelöschte Dateien"));
    QHeaderView* header = w.Dateien->header();
    const struct {
        const char* what;
        std::function<void(const QString& caption)> makeTask;
        bool focusesList;
    } cases[] = {
        {"Aktualisieren",
         [&](const QString& c) {
             grow(root + c.mid(3).replace(QLatin1Char('\\'), QLatin1Char('/')));
             w.action(QStringLiteral("ActionAktualisieren"))->trigger(); // "no" to running the jobs
         },
         true},
        {"Dateiliste ",
         [&](const QString& c) {
             grow(root + c.mid(3).replace(QLatin1Char('\\'), QLatin1Char('/')));
             w.action(QStringLiteral("ActionDateiListeAktualisieren"))->trigger();
         },
         false},
        {"Behandeln wie nicht gesendet",
         [&](const QString& c) {
             select({c});
             rightClick();
             menuItem(QStringLiteral("Behandeln wie nicht gesendet"))->trigger();
             w.popDateiListe->hide();
         },
         false},
        {"Unabhängig vom Prüfergebnis immer senden",
         [&](const QString& c) {
             select({c});
             w.action(QStringLiteral("ActionListeSetSenden"))->trigger();
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        w.iStatAllSendClick(); // nothing to do
        ASSERT_EQ(w.fileList().FilesToSend, 0);
        w.SortDescending = false;
        header->sectionClicked(0); // ascending by name: the last entry is the one that changes
        ASSERT_TRUE(header->isSortIndicatorShown());
        const QString last = captions().last();
        w.CBaccount->setFocus();
        c.makeTask(last);
        EXPECT_EQ(w.fileList().FilesToSend, 1);
        EXPECT_EQ(captions().first(), last);
        EXPECT_FALSE(header->isSortIndicatorShown());
        EXPECT_TRUE(w.SortDescending);
        if (c.focusesList)
            EXPECT_EQ(w.focusWidget(), w.Dateien);
    }

    // In the stack view a new task switches to the task view.
    w.iStatAllSendClick();
    select({QStringLiteral("..\\index.html"), QStringLiteral("..\\b.html")});
    w.hpStapelDragDrop();
    w.popAnsichten->actions()[3]->trigger();
    ASSERT_EQ(w.fileList().FileListGrouping, 2);
    grow(root + QStringLiteral("img/a.gif"));
    w.action(QStringLiteral("ActionDateiListeAktualisieren"))->trigger();
    EXPECT_EQ(w.fileList().FileListGrouping, 0);
    EXPECT_TRUE(w.popAnsichten->actions()[1]->isChecked());
    EXPECT_EQ(groupHeaders().first(), QStringLiteral("Wird gesendet wegen Veränderung"));
    // With nothing to do the order stays as it is: no save is due for it.
    w.iStatAllSendClick();
    w.fileList().ActionSaveExecute();
    w.action(QStringLiteral("ActionDateiListeAktualisieren"))->trigger();
    EXPECT_FALSE(w.action(QStringLiteral("ActionSave"))->isEnabled());
}

TEST_F(WindowFileList, EveryLoadStartsWithoutSortColumnAndShowsItsOwnStack)
{
    TForm1& w = *window;
    // A second project "Beta" with two files and nothing stacked.
    const QString beta = prog.path() + QStringLiteral("/beta/");
    const struct {
        const char* name;
        int size;
    } betaFiles[] = {{"eins.html", 200}, {"zwei.html", 10}};
    QDir().mkpath(beta);
    for (const auto& b : betaFiles) {
        QFile f(beta + QLatin1String(b.name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(b.size, 'y'));
    }
    ProjectArchives archives;
    ArchiveSettingsStore store(archives);
    ASSERT_TRUE(store.write(QStringLiteral("Beta"), ("root=" + beta + "\r\ncbPruefen=True\r\n").toUtf8()));
    Registry::currentUser().writeString(kProjectListKey, QStringLiteral("Beta"), QStringLiteral("false"));
    w.FillProjectList();
    const auto switchTo = [&](const QString& name) {
        w.CBaccount->setCurrentIndex(w.CBaccount->indexOfProject(name));
        w.CBaccountChange();
        ASSERT_EQ(w.CurrentProject(), name);
    };

    // Alpha: two entries on the stack, sorted by size descending.
    select({QStringLiteral("..\\index.html"), QStringLiteral("..\\b.html")});
    w.hpStapelDragDrop();
    ASSERT_EQ(w.hpStapelCaption->text(), QStringLiteral("Ablage Stapel (2)"));
    QHeaderView* header = w.Dateien->header();
    w.SortDescending = false;
    header->sectionClicked(3);
    header->sectionClicked(3);
    ASSERT_EQ(w.Dateien->property("tag").toInt(), 3);
    ASSERT_TRUE(header->isSortIndicatorShown());

    switchTo(QStringLiteral("Beta"));
    EXPECT_EQ(w.Dateien->property("tag").toInt(), 0);
    EXPECT_FALSE(header->isSortIndicatorShown());
    EXPECT_EQ(w.hpStapelCaption->text(), QStringLiteral("Ablage Stapel (leer)"));
    EXPECT_FALSE(w.StackNotEmpty());
    w.hpStapelClick();
    EXPECT_EQ(boxes.asked().back().message,
              QStringLiteral("Der Stapel ist leer, er können also keine Aktionen ausgeführt werden"));
    // The first click on "Größe" sorts in the shared direction, it does not reverse it.
    w.SortDescending = false;
    header->sectionClicked(3);
    EXPECT_FALSE(w.SortDescending);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
    EXPECT_EQ(captions(), (QStringList{"..\\zwei.html", "..\\eins.html"}));

    switchTo(QStringLiteral("Alpha"));
    EXPECT_EQ(w.hpStapelCaption->text(), QStringLiteral("Ablage Stapel (2)"));
    EXPECT_TRUE(w.StackNotEmpty());
    EXPECT_FALSE(header->isSortIndicatorShown());
}

TEST_F(WindowFileList, ClosingTheProjectManagerWithoutAChangeRebuildsTheFolderTree)
{
    TForm1& w = *window;
    w.popAnsichten->actions()[2]->trigger(); // the folder view
    ASSERT_TRUE(w.hpOrdnerTree->isVisible());
    const auto children = [&] {
        QStringList names;
        if (QTreeWidgetItem* top = w.OrdnerTree->topLevelItem(0))
            for (int i = 0; i < top->childCount(); ++i)
                names << top->child(i)->text(0);
        return names;
    };
    ASSERT_FALSE(children().contains(QStringLiteral("neu")));
    QDir().mkpath(root + QStringLiteral("neu"));
    int opened = 0;
    w.projectManager = [&](QWidget*) {
        ++opened;
        return false; // closed without a change of the open project
    };
    w.ActionProjektVerwaltungExecute(true);
    ASSERT_EQ(opened, 1);
    EXPECT_TRUE(children().contains(QStringLiteral("neu"))) << children().join(',').toStdString();
}

TEST_F(WindowFileList, KontextMenuOffersTheDesktopsApplicationsAndStartsOneOnTheFile)
{
    TForm1& w = *window;
    // The desktop's associations, in the window's XDG folders only.
    const QByteArray dataDirs = qgetenv("XDG_DATA_DIRS");
    qputenv("XDG_DATA_DIRS", (cfg.path() + QStringLiteral("/none")).toUtf8());
    qputenv("XDG_CONFIG_DIRS", (cfg.path() + QStringLiteral("/none")).toUtf8());
    // The system's MIME database stays in reach; its applications do not.
    QDir().mkpath(cfg.path() + QStringLiteral("/none"));
    QFile::link(QStringLiteral("/usr/share/mime"), cfg.path() + QStringLiteral("/none/mime"));
    const auto restore = qScopeGuard([&] {
        dataDirs.isNull() ? qunsetenv("XDG_DATA_DIRS") : qputenv("XDG_DATA_DIRS", dataDirs);
        qunsetenv("XDG_CONFIG_DIRS");
    });
    const QString script = cfg.path() + QStringLiteral("/bin/aufzeichner");
    QDir().mkpath(cfg.path() + QStringLiteral("/bin"));
    {
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The arguments written aside, then moved to "<script>.out" whole.
        f.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.part\"\nmv \"$0.part\" \"$0.out\"\n");
    }
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString apps = cfg.path() + QStringLiteral("/data/applications/");
    QDir().mkpath(apps);
    const auto write = [](const QString& path, const QByteArray& text) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    write(apps + QStringLiteral("fx-andere.desktop"),
          "[Desktop Entry]\nType=Application\nName=Andere\nExec=/bin/true %F\nMimeType=text/html;\n");
    write(apps + QStringLiteral("fx-aufzeichner.desktop"),
          "[Desktop Entry]\nType=Application\nName=Recorder\nName[de]=Aufzeichner\nExec=" + script.toUtf8()
              + " --datei %f\nMimeType=text/html;\n");
    write(cfg.path() + QStringLiteral("/mimeapps.list"),
          "[Default Applications]\ntext/html=fx-aufzeichner.desktop\n");
    // Entries that are no regular files or too large are passed over, and
    // the menu does not wait on a FIFO.
    QByteArray padding;
    while (padding.size() <= (1 << 20))
        padding += "# " + QByteArray(78, 'x') + '\n';
    write(apps + QStringLiteral("fx-gross.desktop"),
          "[Desktop Entry]\nType=Application\nName=Gross\nExec=/bin/true %f\nMimeType=text/html;\n" + padding);
    ASSERT_TRUE(MakeFifo(apps + QStringLiteral("fx-fifo.desktop")));
    ASSERT_TRUE(MakeFifo(cfg.path() + QStringLiteral("/none/mimeapps.list")));
    FifoWatchdog watchdog({apps + QStringLiteral("fx-fifo.desktop"), cfg.path() + QStringLiteral("/none/mimeapps.list")});

    // Nothing selected: the item is off.
    rightClick();
    QAction* item = w.popDateiListe->findChild<QAction*>(QStringLiteral("iKontext"));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->text(), QStringLiteral("Windows Kontext-Menü"));
    EXPECT_FALSE(item->isEnabled());
    w.popDateiListe->hide();

    select({QStringLiteral("..\\index.html")});
    rightClick();
    EXPECT_TRUE(item->isEnabled());
    w.popDateiListe->hide();
    w.iKontextMenu->popup(QPoint(10, 10)); // filled as it opens
    QStringList names;
    for (QAction* a : w.iKontextMenu->actions())
        names << a->text();
    EXPECT_EQ(names, (QStringList{"Aufzeichner", "Andere"}));
    EXPECT_FALSE(watchdog.fired());
    w.iKontextMenu->actions().first()->trigger();
    w.iKontextMenu->hide();
    QFile out(script + QStringLiteral(".out"));
    EXPECT_TRUE(WaitUntil([&] { return out.exists(); }));
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(out.readAll()), QStringLiteral("--datei\n") + root + QStringLiteral("index.html\n"));

    // A type no application opens says so.
    select({QStringLiteral("..\\img\\sub\\d.png")});
    w.iKontextMenu->popup(QPoint(10, 10));
    ASSERT_EQ(w.iKontextMenu->actions().size(), 1);
    EXPECT_EQ(w.iKontextMenu->actions().first()->text(), QStringLiteral("Keine Anwendung für diesen Dateityp gefunden"));
    EXPECT_FALSE(w.iKontextMenu->actions().first()->isEnabled());
    w.iKontextMenu->hide();
}
