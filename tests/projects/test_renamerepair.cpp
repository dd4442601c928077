// The start's repair of an interrupted project rename, for the notes and
// folders a rename itself never leaves: it changes nothing it cannot
// account for. (The steps of a real rename, killed one by one, are driven
// through the built program in tests/scheduler.)
#include "HostileFiles.h"
#include "TempDir.h"

#include "platform/Registry.h"
#include "projects/Folders.h"
#include "projects/ProjectList.h"
#include "projects/ProjectRenameJournal.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

class RenameRepairTest : public ::testing::Test {
protected:
    void SetUp() override { SetProgramFolder(prog.path() + QLatin1Char('/')); }
    void TearDown() override { SetProgramFolder(QString()); }
    // The note of a rename of "web" (marked) to "neu".
    bool noteRename()
    {
        return WriteRenameJournal({QStringLiteral("web"), QStringLiteral("neu"), QStringLiteral("true")}, noteError);
    }

    TestDir prog;
    Registry registry{prog.file(QStringLiteral("registry.reg"))};
    QString noteError;
};

} // namespace

TEST_F(RenameRepairTest, NoNoteNothingToDo)
{
    const RenameRepair repair = SettleInterruptedRename(registry);
    EXPECT_FALSE(repair.found);
    EXPECT_TRUE(repair.error.isEmpty());
}

TEST_F(RenameRepairTest, NotesThatNameNoRenameGoAndChangeNothing)
{
    registry.writeString(kProjectListKey, QStringLiteral("web"), QStringLiteral("true"));
    prog.write(QStringLiteral("Config/web/notiz.txt"), "bleibt");
    const QByteArray cases[] = {
        "kein Kopf\nAlt=web\nNeu=neu\n",
        "FTP-Fennoxer Projekt-Umbenennung\nAlt=web\n",                 // no new name
        "FTP-Fennoxer Projekt-Umbenennung\nAlt=web\nNeu=a/b\n",        // no usable name
        "FTP-Fennoxer Projekt-Umbenennung\nAlt=web\nNeu=WEB\n",        // the same name
    };
    for (const QByteArray& note : cases) {
        SCOPED_TRACE(note.constData());
        prog.write(QFileInfo(RenameJournalPath()).fileName(), note);
        const RenameRepair repair = SettleInterruptedRename(registry);
        EXPECT_TRUE(repair.found);
        EXPECT_TRUE(repair.error.isEmpty()) << repair.error.toStdString();
        EXPECT_FALSE(QFileInfo::exists(RenameJournalPath()));
        EXPECT_EQ(registry.valueNames(kProjectListKey), QStringList{QStringLiteral("web")});
        EXPECT_EQ(prog.read(QStringLiteral("Config/web/notiz.txt")), QByteArray("bleibt"));
    }
}

// Notes that settle nothing: one that names two projects of which neither
// a folder nor a list entry exists (left in a copied or restored program
// folder) and one that cannot be read are removed, and the start is told in
// one line; one that is no regular file is left alone and named with its
// path. None of them touches the project list or a folder.
TEST_F(RenameRepairTest, NotesThatSettleNothingAreNamedAndChangeNothing)
{
    registry.writeString(kProjectListKey, QStringLiteral("andere"), QStringLiteral("true"));
    prog.write(QStringLiteral("Config/andere/notiz.txt"), "bleibt");
    const QString note = RenameJournalPath();
    const struct Case {
        const char* what;
        std::function<bool()> make;
        bool removed;
        QStringList says; // in the notice
    } cases[] = {
        {"stale note", [this] { return noteRename(); }, true,
         {QStringLiteral("web in neu passt zu keinem Projekt"), QStringLiteral("wurde entfernt")}},
        {"unreadable note", [&] { prog.write(QFileInfo(note).fileName(), "Unsinn"); return true; }, true,
         {QStringLiteral("unlesbare Notiz"), note, QStringLiteral("wurde entfernt")}},
        {"folder", [&] { return QDir().mkpath(note); }, false,
         {note, QStringLiteral("keine gewöhnliche Datei"), QStringLiteral("bleibt unberührt")}},
        {"FIFO", [&] { return MakeFifo(note); }, false, {note, QStringLiteral("keine gewöhnliche Datei")}},
        {"link to /dev/zero", [&] { return MakeZeroLink(note); }, false,
         {note, QStringLiteral("keine gewöhnliche Datei")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.make());
        FifoWatchdog watchdog({note});
        const RenameRepair repair = SettleInterruptedRename(registry);
        EXPECT_FALSE(watchdog.fired());
        EXPECT_TRUE(repair.found);
        EXPECT_TRUE(repair.error.isEmpty()) << repair.error.toStdString();
        EXPECT_TRUE(repair.from.isEmpty() && repair.to.isEmpty());
        EXPECT_FALSE(repair.notice.contains(QLatin1Char('\n')));
        for (const QString& text : c.says)
            EXPECT_TRUE(repair.notice.contains(text)) << repair.notice.toStdString();
        EXPECT_EQ(QFileInfo::exists(note) || QFileInfo(note).isSymLink(), !c.removed);
        EXPECT_EQ(registry.valueNames(kProjectListKey), QStringList{QStringLiteral("andere")});
        EXPECT_EQ(FilesBelow(prog.file(QStringLiteral("Config"))), QStringList{QStringLiteral("andere/notiz.txt")});
        // A second look at a note that stays says the same.
        if (!c.removed)
            EXPECT_EQ(SettleInterruptedRename(registry).notice, repair.notice);
        QFile::remove(note);
        QDir(note).removeRecursively();
    }
}

// Both folders exist: they came after the rename (it never makes both), so
// neither the folders nor the project list change.
TEST_F(RenameRepairTest, BothFoldersThereChangesNothing)
{
    registry.writeString(kProjectListKey, QStringLiteral("web"), QStringLiteral("true"));
    registry.writeString(kProjectListKey, QStringLiteral("neu"), QStringLiteral("false"));
    prog.write(QStringLiteral("Config/web/.projekt.zip.neuer-name"), "x");
    prog.write(QStringLiteral("Config/neu/projekt.zip"), "y");
    ASSERT_TRUE(noteRename()) << noteError.toStdString();
    const RenameRepair repair = SettleInterruptedRename(registry);
    EXPECT_TRUE(repair.error.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(RenameJournalPath()));
    EXPECT_EQ(registry.readString(kProjectListKey, QStringLiteral("web")), QStringLiteral("true"));
    EXPECT_EQ(registry.readString(kProjectListKey, QStringLiteral("neu")), QStringLiteral("false"));
    EXPECT_EQ(FilesBelow(prog.file(QStringLiteral("Config"))),
              (QStringList{QStringLiteral("neu/projekt.zip"), QStringLiteral("web/.projekt.zip.neuer-name")}));
}

// A project without a folder: the new name's folder decides, and the mark
// comes from the note when the list lost both values.
TEST_F(RenameRepairTest, ProjectWithoutAFolderTakesTheNameItsFolderHas)
{
    ASSERT_TRUE(noteRename()) << noteError.toStdString();
    registry.writeString(kProjectListKey, QStringLiteral("web"), QStringLiteral("true"));
    registry.writeString(kProjectListKey, QStringLiteral("neu"), QStringLiteral("true"));
    RenameRepair repair = SettleInterruptedRename(registry);
    EXPECT_FALSE(repair.completed);
    EXPECT_EQ(registry.valueNames(kProjectListKey), QStringList{QStringLiteral("web")});

    ASSERT_TRUE(noteRename()) << noteError.toStdString();
    ASSERT_TRUE(CreateProjectFolder(QStringLiteral("neu")));
    registry.deleteValue(kProjectListKey, QStringLiteral("web"));
    repair = SettleInterruptedRename(registry);
    EXPECT_TRUE(repair.completed);
    EXPECT_TRUE(repair.error.isEmpty());
    EXPECT_EQ(registry.valueNames(kProjectListKey), QStringList{QStringLiteral("neu")});
    EXPECT_EQ(registry.readString(kProjectListKey, QStringLiteral("neu")), QStringLiteral("true"));
}
