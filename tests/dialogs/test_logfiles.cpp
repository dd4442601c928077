// The log-file browser on real project folders: retention on opening (only
// the open project's folder), newest first, switching to the journals,
// choosing a file, deleting the marked rows and "Alle löschen" with its
// question.
#include "TempDir.h"

#include "dialogs/FennoxerLogFiles.h"
#include "dialogs/ModalAnswers.h"
#include "projects/Folders.h"
#include "projects/UiServices.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace {

// Each test gets its own program folder, so GetConfigFolder(project) resolves below a temporary
// directory; TearDown clears the setting again so no later test sees a folder that TestDir
// removes.
class LogBrowser : public ::testing::Test {
protected:
    // The folder goes in with a trailing slash; the helpers below build file paths by appending
    // names straight to GetConfigFolder's result.
    void SetUp() override { SetProgramFolder(prog.path() + QLatin1Char('/')); }
    void TearDown() override { SetProgramFolder(QString()); }

    // `count` files of the kind in the project's folder, file i modified
    // i hours after the base time; the names do not follow the age.
    QStringList make(const QString& project, const QString& suffix, int count)
    {
        const QString folder = GetConfigFolder(project);
        QDir().mkpath(folder);
        QStringList names;
        for (int i = 0; i < count; ++i) {
            // File i is named after (i * 7) % count in two digits, so with count 25 file 1 is
            // "07-log.ftplog" and file 4 is "03-log.ftplog"; the names stay distinct only while
            // count is not a multiple of 7 (count 14 would give "00" to files 0 and 2).
            const QString name = QStringLiteral("%1-log%2").arg((i * 7) % count, 2, 10, QLatin1Char('0')).arg(suffix);
            QFile f(folder + name);
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            // Size 100 + i bytes marks the file: with 25 files the newest one has 124 bytes, which
            // the first row's size checks.
            f.write(QByteArray(100 + i, 'x'));
            // The bytes are flushed before the time is set, so writing them cannot move the
            // modification time afterwards.
            f.flush();
            EXPECT_TRUE(f.setFileTime(base.addSecs(3600 * i), QFileDevice::FileModificationTime));
            names << name;
        }
        return names;
    }
    // Texts of column c for every top-level row in display order; in a row, column 2 is the size
    // and column 3 the file name.
    static QStringList column(const TLogdateien& d, int c)
    {
        QStringList out;
        for (int i = 0; i < d.lvLogFiles->topLevelItemCount(); ++i)
            out << d.lvLogFiles->topLevelItem(i)->text(c);
        return out;
    }
    // Counts the plain files in the project's folder whose names match the wildcard mask.
    static int onDisk(const QString& project, const QString& mask)
    {
        return int(QDir(GetConfigFolder(project)).entryList({mask}, QDir::Files).size());
    }

    TestDir prog;
    const QDateTime base{QDate(2026, 3, 1), QTime(8, 0, 0)};
};

// The open project is given as "alpha" while the list holds "Alpha", yet the caption names
// "Alpha"; opening prunes only Alpha's folder, to 20 files of each kind, and leaves Beta's 25 logs
// untouched.
TEST_F(LogBrowser, OpeningKeepsTheNewestTwentyOfTheOpenProjectNewestFirst)
{
    const QStringList alphaLogs = make(QStringLiteral("Alpha"), QStringLiteral(".ftplog"), 25);
    const QStringList alphaJournals = make(QStringLiteral("Alpha"), QStringLiteral(".ftpsnd"), 22);
    make(QStringLiteral("Beta"), QStringLiteral(".ftplog"), 25);
    QStringList shownLogs, shownJournals, sizes;
    QString logCaption, journalCaption;
    // The script runs while the browser is modal: it reads the log rows, switches to the journals
    // with iSend, reads those and closes with iBeenden, so everything is checked after
    // BrowseLogFiles returns.
    ScriptedDialogs dialogs({[&](QDialog& d) {
        auto& b = static_cast<TLogdateien&>(d);
        logCaption = b.windowTitle();
        shownLogs = column(b, 3);
        sizes = column(b, 2);
        b.iSend->trigger();
        journalCaption = b.windowTitle();
        shownJournals = column(b, 3);
        b.iBeenden->click();
    }});
    int opened = 0;
    BrowseLogFiles(nullptr, {QStringLiteral("Alpha"), QStringLiteral("Beta")}, QStringLiteral("alpha"),
                   [&](const QString&) { ++opened; });
    // No file was chosen, so the open callback never ran.
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(logCaption, QStringLiteral("   ftp-Protokolle für :    Alpha"));
    EXPECT_EQ(journalCaption, QStringLiteral("   Sende-Protokolle für :    Alpha"));
    // Newest first: the files made last, in reverse order of making.
    QStringList newestLogs, newestJournals;
    // Of 25 logs the files 24 down to 5 stay, 20 in all; of 22 journals the files 21 down to 2.
    for (int i = 24; i >= 5; --i)
        newestLogs << alphaLogs[i];
    for (int i = 21; i >= 2; --i)
        newestJournals << alphaJournals[i];
    EXPECT_EQ(shownLogs, newestLogs);
    EXPECT_EQ(shownJournals, newestJournals);
    EXPECT_EQ(sizes.value(0), QStringLiteral("124"));
    EXPECT_EQ(onDisk(QStringLiteral("Alpha"), QStringLiteral("*.ftplog")), 20);
    EXPECT_EQ(onDisk(QStringLiteral("Alpha"), QStringLiteral("*.ftpsnd")), 20);
    EXPECT_EQ(onDisk(QStringLiteral("Beta"), QStringLiteral("*.ftplog")), 25); // other projects keep theirs
}

// Times are shown rounded down to an even second: 14:03:07 becomes 14:03:06, 14:03:08 stays,
// 23:59:59 becomes 23:59:58; an invalid time gives empty text.
TEST_F(LogBrowser, RowTimesAreEvenSecondsOfLocalTime)
{
    const struct {
        QDateTime time;
        const char* text;
    } cases[] = {{QDateTime(QDate(2026, 5, 4), QTime(14, 3, 7)), "04.05.2026-14:03:06"},
                 {QDateTime(QDate(2026, 5, 4), QTime(14, 3, 8)), "04.05.2026-14:03:08"},
                 {QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59)), "31.12.1999-23:59:58"},
                 {QDateTime(), ""}};
    for (const auto& c : cases)
        EXPECT_EQ(FileTimeToLogText(c.time), QLatin1String(c.text)) << c.text;
    // A file's row shows the date and the time apart.
    QDir().mkpath(GetConfigFolder(QStringLiteral("Alpha")));
    const QString file = GetConfigFolder(QStringLiteral("Alpha")) + QStringLiteral("a.ftplog");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(1234567, 'x'));
    f.close();
    // The file is reopened after writing and closing, so its modification time is set when no
    // further write can follow.
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(cases[0].time, QFileDevice::FileModificationTime));
    f.close();
    QStringList row;
    ScriptedDialogs dialogs({[&](QDialog& d) {
        auto& b = static_cast<TLogdateien&>(d);
        ASSERT_EQ(b.lvLogFiles->topLevelItemCount(), 1);
        for (int c = 0; c < 4; ++c)
            row << b.lvLogFiles->topLevelItem(0)->text(c);
    }});
    BrowseLogFiles(nullptr, {QStringLiteral("Alpha")}, QStringLiteral("Alpha"), [](const QString&) {});
    // The size column groups thousands with dots: 1234567 bytes show as "1.234.567".
    EXPECT_EQ(row, (QStringList{QStringLiteral("04.05.2026"), QStringLiteral("14:03:06"), QStringLiteral("1.234.567"),
                                QStringLiteral("a.ftplog")}));
}

// The first script releases Return on the list with nothing selected, which opens the only file
// through the callback; the browser then comes up again, and the second script finds that file's
// row current.
TEST_F(LogBrowser, EnterOpensTheOnlyFileAndTheBrowserComesBackOnItsRow)
{
    const QStringList names = make(QStringLiteral("Alpha"), QStringLiteral(".ftplog"), 1);
    QString chosenRow;
    ScriptedDialogs dialogs({[](QDialog& d) {
                                 auto& b = static_cast<TLogdateien&>(d);
                                 EXPECT_TRUE(b.lvLogFiles->selectedItems().isEmpty());
                                 // The browser reacts to the release of Return; the event goes
                                 // straight to the list widget.
                                 QKeyEvent up(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
                                 QCoreApplication::sendEvent(b.lvLogFiles, &up);
                             },
                             [&](QDialog& d) {
                                 auto& b = static_cast<TLogdateien&>(d);
                                 chosenRow = b.lvLogFiles->currentItem() ? b.lvLogFiles->currentItem()->text(3) : QString();
                                 b.reject();
                             }});
    QStringList opened;
    BrowseLogFiles(nullptr, {QStringLiteral("Alpha")}, QStringLiteral("Alpha"),
                   [&](const QString& file) { opened << file; });
    EXPECT_EQ(opened, QStringList{GetConfigFolder(QStringLiteral("Alpha")) + names[0]});
    EXPECT_EQ(chosenRow, names[0]);
    // Two showings of the browser: before the file was opened and after.
    EXPECT_EQ(dialogs.asked().size(), 2);
}

TEST_F(LogBrowser, DeletingMarkedRowsAndAllFilesAsksFirst)
{
    make(QStringLiteral("Alpha"), QStringLiteral(".ftplog"), 5);
    make(QStringLiteral("Alpha"), QStringLiteral(".ftpsnd"), 3);
    make(QStringLiteral("Beta"), QStringLiteral(".ftplog"), 4);
    // A file of another kind in Beta's folder checks that deleting everything removes only the two
    // log kinds.
    QFile keep(GetConfigFolder(QStringLiteral("Beta")) + QStringLiteral("projekt.zip"));
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.close();
    // Answers are used in order: OK for the nothing-marked message, Abort for the first delete-all
    // question, Yes for the second; deleting the marked rows takes no answer, since only three
    // boxes appear.
    ScriptedAnswers boxes({mres::OK, mres::Abort, mres::Yes});
    bool openAfterAbort = false;
    int rowsAfterDelete = -1, alphaAfterDelete = -1;
    ScriptedDialogs dialogs({[&](QDialog& d) {
        auto& b = static_cast<TLogdateien&>(d);
        b.Loeschen->trigger(); // nothing marked: the message, nothing deleted
        EXPECT_EQ(onDisk(QStringLiteral("Alpha"), QStringLiteral("*.ftplog")), 5);
        // Rows 0 and 3 of the five Alpha logs are marked, leaving three rows and three files.
        b.lvLogFiles->topLevelItem(0)->setSelected(true);
        b.lvLogFiles->topLevelItem(3)->setSelected(true);
        b.Loeschen->trigger();
        rowsAfterDelete = b.lvLogFiles->topLevelItemCount();
        alphaAfterDelete = onDisk(QStringLiteral("Alpha"), QStringLiteral("*.ftplog"));
        b.iDelAll->trigger(); // Abort: nothing happens, the browser stays
        openAfterAbort = b.isVisible();
        EXPECT_EQ(onDisk(QStringLiteral("Beta"), QStringLiteral("*.ftplog")), 4);
        b.iDelAll->trigger(); // Yes
    }});
    BrowseLogFiles(nullptr, {QStringLiteral("Alpha"), QStringLiteral("Beta")}, QStringLiteral("Alpha"),
                   [](const QString&) {});
    EXPECT_EQ(rowsAfterDelete, 3);
    EXPECT_EQ(alphaAfterDelete, 3);
    EXPECT_TRUE(openAfterAbort);
    ASSERT_EQ(boxes.asked().size(), 3u);
    EXPECT_EQ(boxes.asked()[0].message, QStringLiteral("Kein Eintrag in der Liste markiert"));
    EXPECT_EQ(boxes.asked()[1].message, QStringLiteral("Sollen alle Protokoll-Dateien Ihrer Projekte gelöscht werden?"));
    EXPECT_EQ(boxes.asked()[1].buttons, mbtn::Yes | mbtn::Abort);
    // Deleting everything empties both kinds in every listed project, not only in the open one.
    for (const char* project : {"Alpha", "Beta"})
        for (const char* mask : {"*.ftplog", "*.ftpsnd"})
            EXPECT_EQ(onDisk(QLatin1String(project), QLatin1String(mask)), 0) << project << mask;
    EXPECT_TRUE(keep.exists());
}

} // namespace
