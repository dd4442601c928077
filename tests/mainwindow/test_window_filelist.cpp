// The file list in the main window offscreen: the context menu on a right
// click, the entry commands through it, sorting by the column headers, the
// views with their groups, the stack panel and its batch actions, and
// deleting local files from the list.
#include "FileListWindowKit.h"
#include "FullDisk.h"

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
#include <QCommandLinkButton>
#include <QContextMenuEvent>
#include <QDialog>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>
#include <QTreeView>

namespace {

// The files of a folder, by name.
QMap<QString, QByteArray> filesIn(const QString& folder)
{
    QMap<QString, QByteArray> files;
    for (const QString& name : QDir(folder).entryList(QDir::Files)) {
        QFile f(folder + name);
        if (f.open(QIODevice::ReadOnly))
            files.insert(name, f.readAll());
    }
    return files;
}

// Writes the files onto the disk; false when one could not be written.
bool writeAll(const FullDisk& disk, const QMap<QString, QByteArray>& files)
{
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        QFile f(disk.file(it.key()));
        if (!f.open(QIODevice::WriteOnly) || f.write(it.value()) != it.value().size())
            return false;
    }
    return true;
}

} // namespace

TEST_F(WindowFileList, RightClickOpensTheContextMenuAndItsItemsFollowTheSelection)
{
    TForm1& w = *window;
    QMenu* menu = rightClick();
    ASSERT_TRUE(menu->isVisible());
    QStringList items;
    for (QAction* a : menu->actions())
        if (!a->isSeparator() && a->isVisible())
            items << a->text();
    EXPECT_EQ(items, (QStringList{"Behandeln wie gesendet", "Behandeln wie nicht gesendet",
                                  "Unabhängig vom Prüfergebnis immer senden", "Dateien ignorieren",
                                  "Einträge aus Dateiliste entfernen",
                                  "Einträge mit diesem Ordnernamen aus Dateiliste entfernen", "Lokale Dateien löschen",
                                  "Lokale Dateien  und  Server Dateien löschen", "Alle Einträge markieren",
                                  "Ansehen - Editieren        (Doppelklick)", "Dateipfad öffnen",
                                  "Windows Kontext-Menü"}));
    // Nothing selected: the selection-bound items are off; the stack item hidden.
    EXPECT_FALSE(menuItem(QStringLiteral("Behandeln wie gesendet"))->isEnabled());
    EXPECT_TRUE(menuItem(QStringLiteral("Alle Einträge markieren"))->isEnabled());
    EXPECT_FALSE(menuItem(QStringLiteral("Vom Stapel entfernen"))->isVisible());
    menu->hide();

    // Treat two new files as sent through the menu: the counters follow.
    select({QStringLiteral("..\\index.html"), QStringLiteral("..\\b.html")});
    rightClick();
    ASSERT_TRUE(menuItem(QStringLiteral("Behandeln wie gesendet"))->isEnabled());
    menuItem(QStringLiteral("Behandeln wie gesendet"))->trigger();
    menu->hide();
    EXPECT_EQ(w.fileList().Entry(rowOf(QStringLiteral("..\\index.html"))).State, 0);
    EXPECT_EQ(w.fileList().FilesToSend, 3);
    EXPECT_TRUE(w.SelectedEntries().empty());
    EXPECT_TRUE(w.action(QStringLiteral("ActionListeSetzeDatum"))->isEnabled());

    // Esc clears the selection.
    select({QStringLiteral("..\\b.html")});
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(w.Dateien, &esc);
    EXPECT_TRUE(w.SelectedEntries().empty());

    // "Status ALLER Dateien auf "nicht gesendet" setzen": all to send.
    w.iStatAllNotSendClick();
    EXPECT_EQ(w.fileList().FilesToSend, 5);
    // Tag-1 rule: nothing runs in the client view.
    w.SetViewMode(1);
    select({QStringLiteral("..\\b.html")});
    w.action(QStringLiteral("ActionIgnore"))->trigger();
    EXPECT_EQ(w.fileList().Entry(rowOf(QStringLiteral("..\\b.html"))).State, 3);
    w.SetViewMode(0);

    // Removing the entries of one folder asks first; other case and sub folders stay.
    select({QStringLiteral("..\\img\\a.gif")});
    ScriptedAnswers yes({mres::Yes});
    w.action(QStringLiteral("ActionDeleteSameO"))->trigger();
    ASSERT_EQ(yes.asked().size(), 1u);
    EXPECT_EQ(yes.asked()[0].message, QStringLiteral("Sollen die 1 Einträge wirklich entfernt werden?"));
    EXPECT_EQ(rowOf(QStringLiteral("..\\img\\a.gif")), -1);
    EXPECT_NE(rowOf(QStringLiteral("..\\img\\sub\\d.png")), -1);
    // Two selected: the information box, nothing removed.
    select({QStringLiteral("..\\index.html"), QStringLiteral("..\\b.html")});
    w.action(QStringLiteral("ActionDeleteSameO"))->trigger();
    EXPECT_EQ(yes.asked().back().message, QStringLiteral("Es darf (muss) nur ein Eintrag markiert sein"));
    EXPECT_EQ(w.fileList().Count(), 4);
}

TEST_F(WindowFileList, HeaderClicksSortWithTheSharedDirectionAndMark)
{
    TForm1& w = *window;
    QHeaderView* header = w.Dateien->header();
    w.SortDescending = false;
    select({QStringLiteral("..\\b.html")});
    header->sectionClicked(3); // "Größe"
    EXPECT_EQ(captions(), (QStringList{"..\\img\\sub\\d.png", "..\\img\\a.gif", "..\\IMG2\\c.gif", "..\\b.html",
                                       "..\\index.html"}));
    EXPECT_EQ(header->sortIndicatorSection(), 3);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
    EXPECT_TRUE(w.action(QStringLiteral("ActionSave"))->isEnabled());
    // The selection stays on the entry.
    ASSERT_EQ(w.SelectedEntries().size(), 1u);
    EXPECT_EQ(w.fileList().Entry(w.SelectedEntries()[0]).Caption, QStringLiteral("..\\b.html"));
    header->sectionClicked(3);
    EXPECT_EQ(captions().first(), QStringLiteral("..\\index.html"));
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    // A new column keeps the direction.
    header->sectionClicked(0);
    EXPECT_TRUE(w.SortDescending);
    EXPECT_EQ(captions(), (QStringList{"..\\IMG2\\c.gif", "..\\img\\sub\\d.png", "..\\img\\a.gif", "..\\index.html",
                                       "..\\b.html"}));
    EXPECT_EQ(header->sortIndicatorSection(), 0);
}

TEST_F(WindowFileList, TaskFolderAndStackViews)
{
    TForm1& w = *window;
    QMenu* views = w.popAnsichten;
    ASSERT_EQ(views->actions().size(), 4);
    // Tasks: one header per state that has entries, highest state first.
    w.fileList().ActionListeSetzeDatum({rowOf(QStringLiteral("..\\index.html"))});
    views->actions()[1]->trigger();
    EXPECT_EQ(w.fileList().FileListGrouping, 0);
    EXPECT_EQ(groupHeaders(), (QStringList{"Wird gesendet wegen Veränderung", "Unveränderte Dateien"}));
    // A drop of the selected entries on an unchanged entry treats them as sent.
    const QString unchangedCaption = QStringLiteral("..\\index.html");
    select({QStringLiteral("..\\b.html"), QStringLiteral("..\\IMG2\\c.gif")});
    TListGroupProxy* proxy = w.DateienList->proxy();
    const QModelIndex target = proxy->mapFromSource(w.fileListModel()->index(rowOf(unchangedCaption), 0));
    w.DateienDragDrop(w.Dateien->visualRect(target).center());
    EXPECT_EQ(w.fileList().Entry(rowOf(QStringLiteral("..\\b.html"))).State, 0);
    EXPECT_EQ(w.fileList().FilesToSend, 2);

    // Folders: ..\img\ and ..\IMG2\ are groups of their own, one per folder.
    views->actions()[2]->trigger();
    EXPECT_EQ(groupHeaders(), (QStringList{"..\\", "..\\img\\", "..\\img\\sub\\", "..\\IMG2\\"}));
    EXPECT_TRUE(w.hpOrdnerTree->isVisible());

    // The stack: empty, the list stays plain and the panel shows "(leer)".
    views->actions()[3]->trigger();
    EXPECT_EQ(w.fileList().FileListGrouping, -1);
    EXPECT_TRUE(views->actions()[0]->isChecked());
    EXPECT_TRUE(w.hpStapel->isVisible());
    EXPECT_FALSE(w.hpOrdnerTree->isVisible());
    EXPECT_EQ(w.hpStapelCaption->text(), QStringLiteral("Ablage Stapel (leer)"));
    EXPECT_FALSE(w.hpStapelPicture->isVisible());
    // A click on the empty stack tells so.
    w.hpStapelClick();
    EXPECT_EQ(boxes.asked().back().message,
              QStringLiteral("Der Stapel ist leer, er können also keine Aktionen ausgeführt werden"));
    // Three entries dropped on the panel; again keeps the count.
    select({QStringLiteral("..\\index.html"), QStringLiteral("..\\b.html"), QStringLiteral("..\\img\\a.gif")});
    w.hpStapelDragDrop();
    select({QStringLiteral("..\\index.html"), QStringLiteral("..\\b.html"), QStringLiteral("..\\img\\a.gif")});
    w.hpStapelDragDrop();
    EXPECT_EQ(w.hpStapelCaption->text(), QStringLiteral("Ablage Stapel (3)"));
    // The stack's picture, read when the stack first holds a file.
    EXPECT_TRUE(w.hpStapelPicture->isVisible());
    EXPECT_FALSE(w.hpStapelPicture->pixmap().isNull());
    EXPECT_TRUE(w.StackNotEmpty());
    // Nothing left to do: a pending task would bring the task view after
    // every recount (the stack runs below end with one).
    w.iStatAllSendClick();
    views->actions()[3]->trigger();
    EXPECT_EQ(w.fileList().FileListGrouping, 2);
    EXPECT_EQ(groupHeaders(), (QStringList{"Dateien die sich auf dem Stapel befinden"}));
    EXPECT_EQ(proxy->rowCount(), 4); // the header and the three entries

    // The context menu offers "Vom Stapel entfernen" now.
    rightClick();
    EXPECT_TRUE(w.popDateiListe->findChild<QAction*>(QStringLiteral("mStapelRemove"))->isVisible());
    w.popDateiListe->hide();

    // Batch action "In der Dateiliste markieren" selects the stack's entries.
    ScriptedDialogs dialogs({[](QDialog& d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("ftp-fennoxer Stapel-Aktionen"));
        d.findChild<QCommandLinkButton*>(QStringLiteral("link102"))->click();
    }});
    w.ClearEntrySelection();
    w.hpStapelClick();
    EXPECT_EQ(w.SelectedEntries(), w.fileList().StackRows());

    // "Stapel upload" and "Stapel download" start the engine's stack runs.
    RecordingEngine engine(w);
    w.SetEngine(&engine);
    dialogs.push([](QDialog& d) { d.findChild<QCommandLinkButton*>(QStringLiteral("link100"))->click(); });
    dialogs.push([](QDialog& d) { d.findChild<QCommandLinkButton*>(QStringLiteral("link101"))->click(); });
    dialogs.push([](QDialog& d) { d.reject(); });
    w.hpStapelClick();
    w.hpStapelClick();
    w.hpStapelClick();
    ASSERT_EQ(engine.requests.size(), 2);
    EXPECT_EQ(engine.requests[0].kind, RunKind::UploadStack);
    EXPECT_EQ(engine.requests[1].kind, RunKind::DownloadStack);
    w.SetEngine(nullptr);

    // The stack survives saving and loading the list.
    w.fileList().ActionSaveExecute();
    ASSERT_TRUE(w.ReadComponentDateien(QStringLiteral("Alpha"), false));
    EXPECT_EQ(w.fileList().StackCount(), 3);
    EXPECT_EQ(w.fileList().FileListGrouping, 2);

    // "Stapel leeren" empties it and the view falls back to the plain list.
    dialogs.push([](QDialog& d) { d.findChild<QCommandLinkButton*>(QStringLiteral("link103"))->click(); });
    w.hpStapelClick();
    EXPECT_EQ(w.fileList().StackCount(), 0);
    EXPECT_EQ(w.hpStapelCaption->text(), QStringLiteral("Ablage Stapel (leer)"));
    EXPECT_EQ(w.fileList().FileListGrouping, -1);
    EXPECT_TRUE(views->actions()[0]->isChecked());
}

TEST_F(WindowFileList, DeletingLocalFilesFromTheList)
{
    TForm1& w = *window;
    // No: nothing changes.
    select({QStringLiteral("..\\b.html")});
    ScriptedAnswers no({mres::No});
    w.action(QStringLiteral("ActionDeleteLokal2"))->trigger();
    EXPECT_TRUE(no.asked()[0].message.startsWith(
        QStringLiteral("Gelöschte Dateien/Ordner können nicht wieder hergestellt werden\r\rSollen die lokalen Dateien")));
    EXPECT_TRUE(QFile::exists(root + QStringLiteral("b.html")));
    EXPECT_EQ(w.fileList().Count(), 5);

    ScriptedAnswers yes({mres::Yes, mres::Yes});
    select({QStringLiteral("..\\b.html")});
    w.action(QStringLiteral("ActionDeleteLokal2"))->trigger();
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("b.html")));
    EXPECT_EQ(rowOf(QStringLiteral("..\\b.html")), -1);

    select({QStringLiteral("..\\img\\a.gif")});
    w.action(QStringLiteral("ActionDeleteLokalRemote2"))->trigger();
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("img/a.gif")));
    const FileListEntry& kept = w.fileList().Entry(rowOf(QStringLiteral("..\\img\\a.gif")));
    EXPECT_EQ(kept.State, 6);
    EXPECT_EQ(kept.StatusText, QStringLiteral("Wird vom Server gelöscht"));
    EXPECT_EQ(w.fileList().FilesToDelete, 1);
}

// A save of the changed list fails on a full disk: the list stays
// unsaved, and once there is room again the end of the program stores it.
TEST_F(WindowFileList, AListWhoseSaveFailedIsSavedAtTheEndOnceThereIsRoom)
{
    const QString folder = GetConfigFolder(QStringLiteral("Alpha"));
    ASSERT_TRUE(ProjectArchives::FindWithoutCase(folder, ProjectArchives::kFileListArchive).isEmpty());
    select({QStringLiteral("..\\index.html")});
    rightClick();
    menuItem(QStringLiteral("Behandeln wie gesendet"))->trigger();
    window->popDateiListe->hide();

    const QMap<QString, QByteArray> files = filesIn(folder);
    FullDisk disk(256 * 1024, folder);
    if (!disk.mounted())
        GTEST_SKIP() << "the full project folder needs a tmpfs mount (root)";
    ASSERT_TRUE(writeAll(disk, files));
    disk.fill();
    QAction* save = window->action(QStringLiteral("ActionSave"));
    ASSERT_TRUE(save->isEnabled());
    save->trigger();
    ASSERT_TRUE(ProjectArchives::FindWithoutCase(disk.path(), ProjectArchives::kFileListArchive).isEmpty());
    EXPECT_TRUE(save->isEnabled()) << "the list is still unsaved";

    disk.release();
    const size_t asked = boxes.asked().size();
    window.reset();
    EXPECT_EQ(boxes.asked().size(), asked) << "nothing failed at the end";
    QFile stored(disk.file(ProjectArchives::kFileListArchiveFile));
    EXPECT_TRUE(stored.exists()) << "the end stored the list";
    EXPECT_GT(stored.size(), 0);
}

// The window closes while the project's folder is full: the changed list
// cannot be saved. A box says so before the window is gone (as one says
// that the settings file cannot be written); no list is left there, whole
// or cut.
TEST_F(WindowFileList, AListThatCannotBeSavedAtTheEndIsSaidInABox)
{
    const QString folder = GetConfigFolder(QStringLiteral("Alpha"));
    // No list was stored yet: the change check made it.
    ASSERT_TRUE(ProjectArchives::FindWithoutCase(folder, ProjectArchives::kFileListArchive).isEmpty());

    select({QStringLiteral("..\\index.html")});
    rightClick();
    ASSERT_TRUE(menuItem(QStringLiteral("Behandeln wie gesendet"))->isEnabled());
    menuItem(QStringLiteral("Behandeln wie gesendet"))->trigger();
    window->popDateiListe->hide();

    // The project's folder, with its files, on a disk that is full.
    const QMap<QString, QByteArray> files = filesIn(folder);
    FullDisk disk(256 * 1024, folder);
    if (!disk.mounted())
        GTEST_SKIP() << "the full project folder needs a tmpfs mount (root)";
    ASSERT_TRUE(writeAll(disk, files));
    disk.fill();
    const size_t asked = boxes.asked().size();
    window.reset();
    disk.release();

    QStringList said;
    for (size_t i = asked; i < boxes.asked().size(); ++i)
        said << boxes.asked()[i].message;
    const QString text = said.join(QLatin1Char('\n'));
    EXPECT_TRUE(text.contains(QStringLiteral("dateien.zip\" konnte nicht geschrieben werden"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("kein Platz mehr auf dem Datenträger"))) << text.toStdString();
    EXPECT_EQ(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden), QStringList(files.keys()))
        << "no list, whole or cut, and no temporary file";
}
