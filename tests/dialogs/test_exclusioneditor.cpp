// The exclusion editor: building the tree from the homepage folder and the
// excluded folders, toggling nodes, entering names, applying, cancelling
// and the window placement.
#include "TempDir.h"

#include "dialogs/ExclusionEditor.h"
#include "platform/IniFile.h"
#include "projects/UiServices.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

namespace {

// Each test gets a fresh temporary directory holding a homepage folder with a small folder tree,
// and open() shows a TAusschluss over it.
class ExclusionEditor : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The trailing slash matters: open() builds the excluded paths as home + "a/", and
        // relative() strips exactly this prefix again.
        home = dir.path() + QStringLiteral("/site/");
        // mkpath also creates the intermediate folders, so a, a/b, a/b/c, a/d, e and .versteckt
        // all exist; the dot folder checks that hidden folders are left out of the tree.
        for (const char* f : {"a/b/c", "a/d", "e", ".versteckt"})
            QDir().mkpath(home + QString::fromUtf8(f));
    }
    // Shows the editor with these folders excluded (relative to the homepage folder).
    std::unique_ptr<TAusschluss> open(const QStringList& excluded, IniFile* ini = nullptr)
    {
        // Tests that need no placement pass no IniFile, so ini stays nullptr.
        auto editor = std::make_unique<TAusschluss>(nullptr, ini);
        // HomepageFolder and FolderList are filled before show(), and the tests read the tree
        // right after the events below have run.
        editor->HomepageFolder = home;
        for (const QString& e : excluded)
            editor->FolderList << home + e;
        editor->show();
        QApplication::processEvents();
        return editor;
    }
    // Walks from RootNode one path segment at a time, matching column 0 of the children. Once a
    // segment is missing, n stays nullptr for the rest of the path, so a wrong path yields
    // nullptr; an empty path yields the root.
    static QTreeWidgetItem* node(TAusschluss& d, const QString& path)
    {
        QTreeWidgetItem* n = d.RootNode();
        for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            QTreeWidgetItem* next = nullptr;
            for (int i = 0; n && i < n->childCount(); ++i)
                if (n->child(i)->text(0) == part)
                    next = n->child(i);
            n = next;
        }
        return n;
    }
    // "image|column text" of a node.
    static QString state(TAusschluss& d, const QString& path)
    {
        QTreeWidgetItem* n = node(d, path);
        // "none" for a missing node makes a wrong path fail the comparison instead of
        // dereferencing nullptr; e.g. a marked folder gives "0|" and an unmarked one "1|".
        return n ? QString::number(TAusschluss::NodeImage(n)) + QLatin1Char('|') + n->text(1) : QStringLiteral("none");
    }
    QStringList relative(const QStringList& folders) const
    {
        QStringList r;
        for (const QString& f : folders)
            r << (f.startsWith(home) ? f.mid(home.size()) : f);
        return r;
    }

    TestDir dir;
    QString home;
    // The column-1 text the tests expect on folders covered by a marked ancestor.
    const QString autoText = TAusschluss::AutoExcludedText();
};

} // namespace

TEST_F(ExclusionEditor, TreeShowsExcludedFoldersAndTheirDescendants)
{
    // a/b/ is listed but lies under a/, so it shows the ancestor text and has no mark of its own,
    // and applying keeps only a/.
    auto d = open({QStringLiteral("a/"), QStringLiteral("a/b/")});
    EXPECT_EQ(d->windowTitle(), QStringLiteral("   Ausschluss verwalten"));
    EXPECT_EQ(d->RootNode()->text(0), home);
    EXPECT_TRUE(d->RootNode()->isExpanded());
    EXPECT_EQ(d->RootNode()->childCount(), 2); // hidden folders are not offered
    EXPECT_EQ(state(*d, QStringLiteral("a")), QStringLiteral("0|"));
    EXPECT_EQ(state(*d, QStringLiteral("a/b")), QStringLiteral("0|") + autoText);
    EXPECT_EQ(state(*d, QStringLiteral("a/b/c")), QStringLiteral("0|") + autoText);
    EXPECT_EQ(state(*d, QStringLiteral("a/d")), QStringLiteral("0|") + autoText);
    EXPECT_EQ(state(*d, QStringLiteral("e")), QStringLiteral("1|"));
    // Every node refers to its folder by position.
    EXPECT_EQ(d->FolderList.value(TAusschluss::NodeFolder(node(*d, QStringLiteral("a/d")))), home + QStringLiteral("a/d/"));
    EXPECT_EQ(d->Explanation->toPlainText(), QStringLiteral("Wird ein Ordner markiert, werden alle Unterordner dieses "
                                                            "Ordners ebenfalls nicht in der Dateiliste berücksichtigt."));
    // The explanation text follows the current tab: page 1 has its own text.
    d->PageControl->setCurrentIndex(1);
    EXPECT_TRUE(d->Explanation->toPlainText().startsWith(QStringLiteral("Geben Sie den Dateinamen ein")));

    // The root cannot be collapsed.
    d->RootNode()->setExpanded(false);
    EXPECT_TRUE(d->RootNode()->isExpanded());

    // Apply without a change: only a/ remains.
    d->UebernehmenExecute();
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_EQ(relative(d->FolderList), QStringList{QStringLiteral("a/")});
}

TEST_F(ExclusionEditor, TogglingBackLeavesTheDescendantsImages)
{
    auto d = open({QStringLiteral("a/")});
    d->Tree1->setCurrentItem(node(*d, QStringLiteral("a")));
    d->Tree1->setFocus();
    // Space toggles only the current node: a becomes unmarked (1) and its descendants lose the
    // ancestor text but stay at image 0. The apply then lists a/b/ and a/d/ but not a/b/c/, which
    // a/b/ already covers.
    QTest::keyClick(d->Tree1, Qt::Key_Space);
    EXPECT_EQ(state(*d, QStringLiteral("a")), QStringLiteral("1|"));
    EXPECT_EQ(state(*d, QStringLiteral("a/b")), QStringLiteral("0|"));
    EXPECT_EQ(state(*d, QStringLiteral("a/b/c")), QStringLiteral("0|"));
    d->UebernehmenExecute();
    EXPECT_EQ(relative(d->FolderList), (QStringList{QStringLiteral("a/b/"), QStringLiteral("a/d/")}));

    // "Alle demarkieren" takes the whole branch back.
    auto e = open({QStringLiteral("a/")});
    e->Tree1->setCurrentItem(node(*e, QStringLiteral("a")));
    // The recursive unmark clears the whole branch down to a/b/c, so the apply leaves an empty
    // list.
    e->aDemarkRek->trigger();
    EXPECT_EQ(state(*e, QStringLiteral("a/b/c")), QStringLiteral("1|"));
    e->UebernehmenExecute();
    EXPECT_TRUE(e->FolderList.isEmpty());

    // "Alle markieren" and a press on the icon (not on the text).
    auto f = open({});
    f->Tree1->setCurrentItem(node(*f, QStringLiteral("a")));
    // The recursive mark gives the descendants the ancestor text rather than a mark of their own,
    // so only a/ is listed after the apply.
    f->aMarkRek->trigger();
    EXPECT_EQ(state(*f, QStringLiteral("a/d")), QStringLiteral("0|") + autoText);
    QTreeWidgetItem* eNode = node(*f, QStringLiteral("e"));
    const QRect icon = f->Tree1->iconRect(eNode);
    // A click on the icon toggles e; a second click 30 pixels right of the icon, on the text,
    // leaves it as it is.
    QTest::mouseClick(f->Tree1->viewport(), Qt::LeftButton, {}, icon.center());
    EXPECT_EQ(state(*f, QStringLiteral("e")), QStringLiteral("0|"));
    const QRect text = f->Tree1->visualItemRect(eNode);
    QTest::mouseClick(f->Tree1->viewport(), Qt::LeftButton, {}, QPoint(icon.right() + 30, text.center().y()));
    EXPECT_EQ(state(*f, QStringLiteral("e")), QStringLiteral("0|"));
    f->UebernehmenExecute();
    EXPECT_EQ(relative(f->FolderList), (QStringList{QStringLiteral("a/"), QStringLiteral("e/")}));
}

TEST_F(ExclusionEditor, ExcludingTheRootAsksFirst)
{
    // The same steps run once per answer; the box is answered only when UebernehmenExecute asks,
    // so ScriptedAnswers may be set up after the key press.
    for (int answer : {mres::No, mres::Yes}) {
        auto d = open({});
        d->Tree1->setCurrentItem(d->RootNode());
        d->Tree1->setFocus();
        QTest::keyClick(d->Tree1, Qt::Key_Space);
        ScriptedAnswers boxes({answer});
        d->UebernehmenExecute();
        ASSERT_EQ(boxes.asked().size(), 1u);
        EXPECT_TRUE(boxes.asked()[0].message.startsWith(QStringLiteral("Sie haben den obersten Ordner (root) markiert.,\r")));
        if (answer == mres::No) {
            EXPECT_TRUE(d->isVisible()); // stays open, nothing changes
        } else {
            EXPECT_EQ(d->result(), QDialog::Accepted);
            // With Yes, the only entry is the homepage folder itself, trailing slash included.
            EXPECT_EQ(d->FolderList, QStringList{home});
        }
    }
}

TEST_F(ExclusionEditor, NamesAreEnteredCheckedAndUncheckedOnesDropped)
{
    auto d = open({});
    d->SetNames({QStringLiteral("*.tmp"), QStringLiteral("*.bak"), QStringLiteral("Thumbs.db")});
    d->CheckName(QStringLiteral("*.tmp"));
    // CheckName matches the exact text only, so "THUMBS.DB" leaves "Thumbs.db" unchecked.
    d->CheckName(QStringLiteral("THUMBS.DB")); // only the exact text
    d->PageControl->setCurrentIndex(1);
    // The field is split at ';' and the parts are trimmed; " *.BAK" adds no new name but checks
    // the existing "*.bak". The expected order puts "Thumbs.db" after the names starting with '_',
    // so the list is sorted without regard to case.
    QTest::keyClicks(d->Edit1, QStringLiteral("_neues.txt;_neues.bak; *.BAK"));
    QTest::keyClick(d->Edit1, Qt::Key_Return);
    EXPECT_TRUE(d->isVisible()); // Enter in the edit field does not close the dialog
    EXPECT_TRUE(d->Edit1->text().isEmpty());
    EXPECT_EQ(d->Names(), (QStringList{"*.bak", "*.tmp", "_neues.bak", "_neues.txt", "Thumbs.db"}));
    EXPECT_EQ(d->CheckedNames(), (QStringList{"*.bak", "*.tmp", "_neues.bak", "_neues.txt"}));
    QTest::keyClicks(d->Edit1, QStringLiteral("x"));
    QTest::keyClick(d->Edit1, Qt::Key_Escape);
    EXPECT_TRUE(d->Edit1->text().isEmpty());
    EXPECT_TRUE(d->isVisible()); // Esc in the edit field only empties it
    // A name still in the edit field is taken over by the apply.
    QTest::keyClicks(d->Edit1, QStringLiteral("\"a b.txt\""));
    d->btnSpeichern->click();
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_EQ(d->Names(), (QStringList{"*.bak", "*.tmp", "_neues.bak", "_neues.txt", "a b.txt"}));
}

TEST_F(ExclusionEditor, CancelAndAltF4)
{
    // The three dialogs share one IniFile, and the check at the end reads the file back through a
    // second IniFile.
    IniFile ini(dir.file(QStringLiteral("FTPFennoxer.ini")));
    {
        auto d = open({QStringLiteral("a/")}, &ini);
        d->Tree1->setFocus();
        QTest::keyClick(d.get(), Qt::Key_Escape);
        EXPECT_EQ(d->result(), QDialog::Rejected);
        EXPECT_FALSE(d->isVisible());
    }
    {
        auto d = open({QStringLiteral("a/")}, &ini);
        d->btnAbbrechen->click();
        EXPECT_EQ(d->result(), QDialog::Rejected);
    }
    {
        auto d = open({QStringLiteral("a/")}, &ini);
        d->Tree1->setFocus();
        QTest::keyClick(d.get(), Qt::Key_F4, Qt::AltModifier);
        // Alt+F4 ends with Accepted and keeps the list, whereas Escape and the cancel button end
        // with Rejected.
        EXPECT_EQ(d->result(), QDialog::Accepted);
        EXPECT_EQ(relative(d->FolderList), QStringList{QStringLiteral("a/")});
    }
    // Every close wrote the placement at once.
    IniFile written(dir.file(QStringLiteral("FTPFennoxer.ini")));
    ASSERT_TRUE(written.load());
    // The fifth field is the one the next test sets to 2 for a maximized window; here it is 0
    // after each close.
    EXPECT_TRUE(written.readString(QStringLiteral("Exclude"), QStringLiteral("Bounds")).endsWith(QStringLiteral(";0;")));
}

TEST_F(ExclusionEditor, PlacementIsReadWhenCreated)
{
    IniFile ini(dir.file(QStringLiteral("FTPFennoxer.ini")));
    // Each field is read on its own: the first three take effect, and the unreadable height x
    // leaves the designed 460 in place.
    ini.writeString(QStringLiteral("Exclude"), QStringLiteral("Bounds"), QStringLiteral("30;40;700;x;0;"));
    TAusschluss placed(nullptr, &ini);
    EXPECT_EQ(placed.geometry().x(), 30);
    EXPECT_EQ(placed.geometry().y(), 40);
    EXPECT_EQ(placed.width(), 700);
    EXPECT_EQ(placed.height(), 460); // invalid: the designed value stays
    // A state of 2 maximizes the window, and the four size fields are then not applied.
    ini.writeString(QStringLiteral("Exclude"), QStringLiteral("Bounds"), QStringLiteral("1;2;3;4;2;"));
    TAusschluss maximized(nullptr, &ini);
    EXPECT_TRUE(maximized.windowState() & Qt::WindowMaximized);
    EXPECT_GE(maximized.width(), 541); // the rest is ignored
}
