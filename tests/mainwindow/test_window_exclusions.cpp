// The exclusion editor, the folder tree of the folder view and the search
// commands of the Organisieren menu, driven through the main window's own
// menus offscreen.
#include "FileListWindowKit.h"

#include "dialogs/EditDialog.h"
#include "dialogs/ExclusionEditor.h"
#include "projects/ProjectArchives.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <sys/stat.h>
#include <utime.h>

namespace {

// Fixture for the exclusion editor, folder tree and Organisieren tests, built on WindowFileList,
// which supplies the window, the project root, the message-box script and the list helpers used
// below.
class WindowExclusions : public WindowFileList {
protected:
    // Finds the menu-bar entry whose text is menu and that has a submenu, then looks up caption
    // inside it. Returns nullptr when no top entry matches.
    QAction* mainMenuItem(const QString& menu, const QString& caption) const
    {
        for (QAction* top : window->menuBar()->actions())
            if (top->text() == menu && top->menu())
                return itemOf(top->menu(), caption);
        return nullptr;
    }
    QAction* organizeItem(const QString& caption) const { return itemOf(window->popUpOrganisieren, caption); }
    // Path of project Alpha's settings archive inside Alpha's config folder.
    QString settingsArchive() const
    {
        return GetConfigFolder(QStringLiteral("Alpha")) + ProjectArchives::kSettingsArchiveFile;
    }
    // The settings as `unzip -P` reads them from the archive.
    QString unzipSettings() const
    {
        // Runs unzip with password Alpha and prints the entry named Alpha to stdout, so the test
        // reads what an outside tool sees rather than the program's own reader.
        QProcess unzip;
        unzip.start(QStringLiteral("unzip"),
                    {QStringLiteral("-P"), QStringLiteral("Alpha"), QStringLiteral("-p"), settingsArchive(),
                     QStringLiteral("Alpha")});
        // On a 10-second timeout or a nonzero exit, the result is an "unzip failed:" text with
        // unzip's stderr. The later contains checks then fail and print that reason.
        if (!unzip.waitForFinished(10000) || unzip.exitCode() != 0)
            return QStringLiteral("unzip failed: ") + QString::fromLocal8Bit(unzip.readAllStandardError());
        return QString::fromLatin1(unzip.readAllStandardOutput());
    }
    // Searches only the direct children, by column 0 text. A null node skips the loop and gives
    // nullptr, so a missing parent also gives nullptr.
    static QTreeWidgetItem* child(QTreeWidgetItem* node, const QString& caption)
    {
        for (int i = 0; node && i < node->childCount(); ++i)
            if (node->child(i)->text(0) == caption)
                return node->child(i);
        return nullptr;
    }
    // A press on the node in the folder tree, as the user makes it.
    void press(QTreeWidgetItem* node)
    {
        // Scrolls first so that the centre of the item's rectangle lies inside the viewport where
        // the mouse click lands.
        QTreeWidget* tree = window->OrdnerTree;
        tree->scrollToItem(node);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(node).center());
    }
    void chooseView(const QString& caption)
    {
        // Triggers every view action with that caption. An unknown caption silently triggers
        // nothing.
        for (QAction* a : window->popAnsichten->actions())
            if (a->text() == caption)
                a->trigger();
    }
};

// Assumes the dialog is a TEditDialog, as the Organisieren commands open one.
TEditDialog& box(QDialog& d)
{
    return static_cast<TEditDialog&>(d);
}

} // namespace

TEST_F(WindowExclusions, ExcludingAFolderInTheEditorRemovesItsEntriesAndStoresTheLine)
{
    QAction* item = mainMenuItem(QStringLiteral("Projekte"), QStringLiteral("Ausschluss verwalten..."));
    ASSERT_NE(item, nullptr);
    window->ApplicationEvents1Idle();
    ASSERT_TRUE(item->isEnabled());
    EXPECT_EQ(item->statusTip(), QStringLiteral("Hier werden die Ausschlusslisten erstellt und verwaltet"));

    ScriptedDialogs dialogs;
    // Space on the img node marks it in the tree. The second page takes the name patterns
    // separated by ";", which are stored with "," as ExcludeName=*.bak,Thumbs.db.
    dialogs.push([&](QDialog& d) {
        auto* editor = dynamic_cast<TAusschluss*>(&d);
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->RootNode()->text(0), root);
        QTreeWidgetItem* img = child(editor->RootNode(), QStringLiteral("img"));
        ASSERT_NE(img, nullptr);
        editor->Tree1->setCurrentItem(img);
        editor->Tree1->setFocus();
        QTest::keyClick(editor->Tree1, Qt::Key_Space);
        editor->PageControl->setCurrentIndex(1);
        QTest::keyClicks(editor->Edit1, QStringLiteral("*.bak;Thumbs.db"));
        editor->btnSpeichern->click();
    });
    item->trigger();
    // The editor's title, with its three leading spaces, must match exactly.
    ASSERT_EQ(dialogs.asked(), QStringList{QStringLiteral("   Ausschluss verwalten")});
    QStringList left = captions();
    left.sort();
    // Of the five entries, img/a.gif and img/sub/d.png drop out, so three remain. Captions are
    // relative to the root with a "..\" prefix and backslashes.
    EXPECT_EQ(left, (QStringList{"..\\IMG2\\c.gif", "..\\b.html", "..\\index.html"}));
    EXPECT_EQ(window->fileList().FilesToSend, 3);
    // The excluded folder is kept as a full path with a trailing slash.
    EXPECT_EQ(window->project().ExcludedFolders(), QStringList{root + QStringLiteral("img/")});

    const QString stored = unzipSettings();
    // Each stored setting ends in \r\n, so the match includes the line end.
    EXPECT_TRUE(stored.contains(QStringLiteral("exclude=") + root + QStringLiteral("img/\r\n"))) << stored.toStdString();
    EXPECT_TRUE(stored.contains(QStringLiteral("ExcludeName=*.bak,Thumbs.db\r\n"))) << stored.toStdString();
    EXPECT_TRUE(stored.contains(QStringLiteral("NoRootFile=false\r\n")));
    // The placement of the editor went into the settings file.
    IniFile ini(TForm1::SettingsFileName());
    ASSERT_TRUE(ini.load());
    EXPECT_FALSE(ini.readString(QStringLiteral("Exclude"), QStringLiteral("Bounds")).isEmpty());
}

TEST_F(WindowExclusions, ApplyingWithoutAChangeOrCancellingWritesNothing)
{
    // Something stored first, so that the archive exists.
    ASSERT_TRUE(window->project().SetExclusions({}, {QStringLiteral("*.tmp")}, false));
    const QString archive = settingsArchive();
    ASSERT_TRUE(QFileInfo::exists(archive));
    // Puts the archive's time far in the past, so any rewrite, even within the same second, shows
    // as a changed modification time.
    const utimbuf old{1600000000, 1600000000};
    ASSERT_EQ(::utime(QFile::encodeName(archive).constData(), &old), 0);
    const QDateTime before = QFileInfo(archive).lastModified();
    const QStringList entries = captions();

    ScriptedDialogs dialogs;
    // First run: apply with nothing changed. Second run: change Root1, then cancel. Neither run
    // may touch the archive, the list or NoRootFile.
    dialogs.push([](QDialog& d) { static_cast<TAusschluss&>(d).btnSpeichern->click(); });
    dialogs.push([](QDialog& d) {
        auto& editor = static_cast<TAusschluss&>(d);
        editor.Root1->setChecked(true);
        editor.btnAbbrechen->click();
    });
    window->action(QStringLiteral("ActionAusschlussVerwalten"))->trigger();
    window->action(QStringLiteral("ActionAusschlussVerwalten"))->trigger();
    // Both triggers must really have opened the editor; otherwise the unchanged checks would prove
    // nothing.
    EXPECT_EQ(dialogs.asked().size(), 2);
    EXPECT_EQ(QFileInfo(archive).lastModified(), before);
    EXPECT_EQ(captions(), entries);
    EXPECT_FALSE(window->project().NoRootFile());
}

TEST_F(WindowExclusions, FolderTreeMarksExcludedFoldersAndSelectsTheFolderEntries)
{
    chooseView(QStringLiteral("Ordner"));
    QTreeWidget* tree = window->OrdnerTree;
    ASSERT_TRUE(window->hpOrdnerTree->isVisible());
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    QTreeWidgetItem* top = tree->topLevelItem(0);
    // The root folder's node is captioned with a single backslash and starts expanded.
    EXPECT_EQ(top->text(0), QStringLiteral("\\"));
    EXPECT_TRUE(top->isExpanded());
    ASSERT_EQ(top->childCount(), 2);
    EXPECT_EQ(top->child(0)->text(0), QStringLiteral("img"));
    EXPECT_EQ(top->child(1)->text(0), QStringLiteral("IMG2"));

    // The sub-folders of img are read at the first click.
    QTreeWidgetItem* img = top->child(0);
    // Sub-folders are loaded lazily: no child nodes yet, but the has-children flag is already set.
    EXPECT_EQ(img->childCount(), 0);
    EXPECT_TRUE(TForm1::FolderNodeHasChildren(img));
    press(img);
    ASSERT_EQ(img->childCount(), 1);
    EXPECT_EQ(window->FolderTreeLocalFolder(img->child(0)), root + QStringLiteral("img/sub/"));
    EXPECT_EQ(TForm1::FolderTreeListKey(img->child(0)), QStringLiteral("..\\img\\sub\\"));
    // A folder press selects only the entries directly in that folder, so a.gif is selected but
    // sub/d.png is not.
    EXPECT_EQ(window->SelectedEntries(), std::vector<int>{rowOf(QStringLiteral("..\\img\\a.gif"))});
    EXPECT_EQ(window->hpOrdnerTreeCaption->text(), QStringLiteral("Ordner"));
    press(top);
    EXPECT_EQ(window->SelectedEntries().size(), 1u);
    EXPECT_EQ(TForm1::FolderTreeListKey(top), QStringLiteral("..\\"));

    // A folder deleted on disk since: the click clears its flag.
    QDir().mkpath(root + QStringLiteral("IMG2/leer"));
    window->RebuildFolderTree();
    QTreeWidgetItem* img2 = child(tree->topLevelItem(0), QStringLiteral("IMG2"));
    ASSERT_TRUE(TForm1::FolderNodeHasChildren(img2));
    ASSERT_TRUE(QDir(root + QStringLiteral("IMG2/leer")).removeRecursively());
    press(img2);
    EXPECT_FALSE(TForm1::FolderNodeHasChildren(img2));

    // After excluding img the tree is rebuilt: img is red, a click selects nothing.
    ScriptedDialogs dialogs({[&](QDialog& d) {
        auto& editor = static_cast<TAusschluss&>(d);
        QTreeWidgetItem* node = child(editor.RootNode(), QStringLiteral("img"));
        editor.Tree1->setCurrentItem(node);
        // aMarkRek marks img together with everything below it.
        editor.aMarkRek->trigger();
        editor.btnSpeichern->click();
    }});
    window->action(QStringLiteral("ActionAusschlussVerwalten"))->trigger();
    // Saving rebuilds the tree, so img is looked up again instead of reusing the earlier item.
    img = child(tree->topLevelItem(0), QStringLiteral("img"));
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(TForm1::FolderNodeImage(img), TForm1::FolderImageExcluded);
    EXPECT_EQ(img->foreground(0).color(), QColor(Qt::red));
    EXPECT_EQ(TForm1::FolderNodeImage(child(tree->topLevelItem(0), QStringLiteral("IMG2"))),
              TForm1::FolderImageIncluded);
    // The selection is cleared first, so an empty selection afterwards shows that the press on an
    // excluded folder selected nothing.
    window->ClearEntrySelection();
    press(img);
    EXPECT_EQ(window->hpOrdnerTreeCaption->text(), QStringLiteral("Ordner ist ausgeschlossen"));
    EXPECT_TRUE(window->SelectedEntries().empty());
    // sub is read only at this press, yet it is shown excluded because img was marked together
    // with its sub-folders.
    ASSERT_EQ(img->childCount(), 1); // read at the click, excluded as well
    EXPECT_EQ(TForm1::FolderNodeImage(img->child(0)), TForm1::FolderImageExcluded);

    // In any other view the tree is not rebuilt.
    chooseView(QStringLiteral("Normale Dateiliste"));
    EXPECT_FALSE(window->hpOrdnerTree->isVisible());
    // The tree is emptied and then rebuilt outside the Ordner view. It stays empty, which shows
    // the rebuild was skipped.
    tree->clear();
    window->RebuildFolderTree();
    EXPECT_EQ(tree->topLevelItemCount(), 0);
}

TEST_F(WindowExclusions, OrganizeMenuSearchesMarksByDateAndChecksNames)
{
    QStringList items;
    // Separators are recorded as "-", so the expected list also fixes where they sit.
    for (QAction* a : window->popUpOrganisieren->actions())
        items << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(items.mid(0, 5), (QStringList{"Schreibweise der Datei und Ordnernamen prüfen (UNIX)", "-",
                                            "Markiere alle Dateien die vor oder nach einem Datum geändert wurden...",
                                            "Markiere alle Dateien mit Name (Ordner oder Erweiterung) ...", "-"}));

    // Search by folder name: img at any depth, without case, not IMG2.
    ScriptedDialogs dialogs;
    // " IMG " is trimmed and compared without case against whole folder names. img and img/sub
    // match, while IMG2/c.gif does not.
    dialogs.push([](QDialog& d) {
        box(d).RadioButton(201)->setChecked(true);
        qobject_cast<QLineEdit*>(box(d).EditControl())->setText(QStringLiteral(" IMG "));
        box(d).OkButton()->click();
    });
    organizeItem(QStringLiteral("Markiere alle Dateien mit Name (Ordner oder Erweiterung) ..."))->trigger();
    std::vector<int> expected{rowOf(QStringLiteral("..\\img\\a.gif")), rowOf(QStringLiteral("..\\img\\sub\\d.png"))};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(window->SelectedEntries(), expected);

    // No hit: "Keine Treffer" closes itself after 10 seconds.
    dialogs.push([](QDialog& d) {
        box(d).RadioButton(202)->setChecked(true);
        qobject_cast<QLineEdit*>(box(d).EditControl())->setText(QStringLiteral("php"));
        box(d).OkButton()->click();
    });
    // Counts the boxes asked so far, so exactly one new box, the no-hit notice, is asserted.
    const size_t asked = boxes.asked().size();
    organizeItem(QStringLiteral("Markiere alle Dateien mit Name (Ordner oder Erweiterung) ..."))->trigger();
    ASSERT_EQ(boxes.asked().size(), asked + 1);
    EXPECT_EQ(boxes.asked().back().message, QStringLiteral("Keine Treffer"));
    // The no-hit box of the name search closes itself after 10 seconds. The date search's box
    // further down carries 0 seconds.
    EXPECT_EQ(boxes.asked().back().seconds, 10);
    EXPECT_TRUE(window->SelectedEntries().empty());

    // Marking by date: every file was changed today.
    dialogs.push([](QDialog& d) {
        box(d).RadioButton(200)->setChecked(true);
        qobject_cast<QDateEdit*>(box(d).EditControl())->setDate(QDate::currentDate());
        box(d).OkButton()->click();
    });
    organizeItem(QStringLiteral("Markiere alle Dateien die vor oder nach einem Datum geändert wurden..."))->trigger();
    // All five files were written during setup today, so they are all selected. The next run, with
    // the other radio button and yesterday's date, selects none.
    EXPECT_EQ(window->SelectedEntries().size(), 5u);
    dialogs.push([](QDialog& d) {
        box(d).RadioButton(201)->setChecked(true);
        qobject_cast<QDateEdit*>(box(d).EditControl())->setDate(QDate::currentDate().addDays(-1));
        box(d).OkButton()->click();
    });
    organizeItem(QStringLiteral("Markiere alle Dateien die vor oder nach einem Datum geändert wurden..."))->trigger();
    EXPECT_TRUE(window->SelectedEntries().empty());
    EXPECT_EQ(boxes.asked().back().message, QStringLiteral("Keine Treffer"));
    EXPECT_EQ(boxes.asked().back().seconds, 0);

    // The name check: all names are safe, then two that are not.
    QAction* check = organizeItem(QStringLiteral("Schreibweise der Datei und Ordnernamen prüfen (UNIX)"));
    // Runs the idle handler once before the name check's enabled state is read.
    window->ApplicationEvents1Idle();
    ASSERT_TRUE(check->isEnabled());
    check->trigger();
    EXPECT_EQ(boxes.asked().back().message, QStringLiteral("Keine Fehler gefunden."));
    // A folder name with a space and a file name with an umlaut are added. Each QFile temporary
    // creates an empty file and closes at the end of its statement.
    QDir().mkpath(root + QStringLiteral("Mein Ordner"));
    QFile(root + QStringLiteral("Mein Ordner/a.htm")).open(QIODevice::WriteOnly);
    QFile(root + QStringLiteral("ä.htm")).open(QIODevice::WriteOnly);
    window->fileList().ActionDateiListeAktualisierenExecute();
    // The refresh reads the two new files, so 5 + 2 = 7 entries.
    ASSERT_EQ(window->fileList().Count(), 7);
    check->trigger();
    EXPECT_TRUE(check->isEnabled());
    // Exactly the two unsafe names are selected, and the message starts with their count, 2.
    std::vector<int> bad{rowOf(QStringLiteral("..\\Mein Ordner\\a.htm")), rowOf(QStringLiteral("..\\ä.htm"))};
    std::sort(bad.begin(), bad.end());
    EXPECT_EQ(window->SelectedEntries(), bad);
    EXPECT_TRUE(boxes.asked().back().message.startsWith(
        QStringLiteral("Die 2 markierten Dateien in der Dateiliste sollten überprüft werden.\r\rUnter UNIX")));
}
