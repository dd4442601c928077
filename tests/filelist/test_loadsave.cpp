// Loading and saving the file list through the file-list archive: every
// field survives, damaged or unread lists are never saved over the stored
// one without the user's consent, older layouts are converted.

#include "FileListTestKit.h"

#include "projects/FileListModel.h"

#include <QTextDocument>

namespace {

// Adds nothing to FileListFixture; the subclass only gives these tests their own suite name.
class LoadSave : public FileListFixture {};

// Builds seven entries, one for each state from 0 to 6, so that a round trip covers every field.
// For example, state 4 gets the caption "..\ordner 4\Größe €.htm", the size text "1.234.564" and
// the date dates[1].
std::vector<FileListEntry> everyField()
{
    std::vector<FileListEntry> list;
    // The three dates repeat through state % 3, so several entries share a date while each date
    // still occurs.
    const char* dates[] = {"24.12.2025-18:43:54", "01.01.1970-01:00:00", "29.02.2024-00:00:02"};
    for (int state = 0; state <= 6; ++state) {
        // Only state 3 gets an empty sent date, which checks that an empty date survives next to
        // filled ones.
        FileListEntry e = makeEntry(QStringLiteral("..\\ordner %1\\Größe €.htm").arg(state), state,
                                    QStringLiteral("1.234.56%1").arg(state), QString::fromLatin1(dates[state % 3]),
                                    state == 3 ? QString() : QString::fromLatin1(dates[state % 3]));
        e.setColumnText(5, QStringLiteral("02.01.2026-10:11:1%1").arg(state));
        // Odd states carry StackMarker in Data and even states carry 0, so both values must be
        // kept.
        e.Data = state % 2 ? StackMarker : 0;
        list.push_back(e);
    }
    return list;
}

TEST_F(LoadSave, SaveAndLoadKeepEveryFieldOfEveryEntry)
{
    // With fresh settings and no stored list, load(false) still succeeds and yields an empty list.
    writeSettings();
    ASSERT_TRUE(load(false));
    EXPECT_EQ(list->Count(), 0);
    // No list stored yet (a project's first run): a notice, not an error.
    EXPECT_TRUE(errorFile.isEmpty()) << errorFile.join(QLatin1Char('|')).toStdString();
    const std::vector<FileListEntry> entries = everyField();
    list->SetEntries(entries);
    // Setting entries marks the list as changed, which enables ActionSave; a successful save
    // disables it again.
    EXPECT_TRUE(services.ActionEnabled(QStringLiteral("ActionSave")));
    list->ActionSaveExecute();
    EXPECT_FALSE(services.ActionEnabled(QStringLiteral("ActionSave")));
    // readStoredList reads the archive directly, so the saved form is checked without going
    // through load.
    EXPECT_EQ(readStoredList(), entries);

    // Clears the messages from the first load, so the checks after the reload see only the
    // reload's own output.
    protocol.clear();
    errorFile.clear();
    ASSERT_TRUE(load(false));
    EXPECT_EQ(list->Entries(), entries);
    // Every caption differs by its state number, so the lookup must hold one item per entry.
    EXPECT_EQ(list->NameIndex.Count(), entries.size());
    EXPECT_FALSE(services.ActionEnabled(QStringLiteral("ActionSave")));
    EXPECT_TRUE(protocolHas(QStringLiteral("&Dateiliste geladen in ")));
    EXPECT_TRUE(errorFile.isEmpty());
    // Counters of the recount: states 3, 4, 5 to send, 6 to delete, 2 lost.
    EXPECT_EQ(list->FilesToSend, 3);
    EXPECT_EQ(list->FilesToDelete, 1);
    EXPECT_EQ(list->LostCount, 1);
    // Each size is 1234560 plus the state, so the total is 7 × 1234560 + (0+1+…+6) = 7 × 1234560 +
    // 21. Only states 3, 4 and 5 count toward sending, adding 3 + 4 + 5.
    EXPECT_EQ(list->TotalBytes, 7 * 1234560 + 21);
    EXPECT_EQ(list->BytesToSend, 3 * 1234560 + 3 + 4 + 5);

    // An empty list saves and loads as an empty list.
    list->SetEntries({});
    list->ActionSaveExecute();
    ASSERT_TRUE(load(false));
    EXPECT_EQ(list->Count(), 0);
    // With no entries there are no status rows at all, not rows showing zero.
    EXPECT_TRUE(list->StatusMemo.empty());
}

// The three ways the stored list can fail to load: a stream that stops part way, bytes that are no
// stream, and a valid list whose project root folder is gone.
enum class Damage { CutShort, Garbage, MissingRoot };

class DamagedList : public LoadSave, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedList, IsNotSavedOverTheStoredListWithoutConsent)
{
    writeSettings();
    const std::vector<FileListEntry> stored = everyField();
    const QByteArray stream = WriteFileListStream(stored);
    switch (GetParam()) {
    case Damage::CutShort:
    {
        // Cut inside the fifth entry.
        const QString caption = QStringLiteral("ordner 4");
        // caption.utf16() gives 16 bytes, the eight UTF-16 units of "ordner 4", which is how the
        // caption appears in the stream. ASSERT_GT makes sure it was found and is not at the
        // start, so entries 0 to 3 stay whole.
        const qsizetype at = stream.indexOf(QByteArray(reinterpret_cast<const char*>(caption.utf16()), 16));
        ASSERT_GT(at, 0);
        writeStoredStream(stream.left(at));
    }
        break;
    case Damage::Garbage:
        writeStoredStream(QByteArray("kein Datenstrom"));
        break;
    case Damage::MissingRoot:
        // The list itself is stored intact; only the root folder is deleted, so the failure comes
        // from the missing folder and not from the stream.
        writeStoredList(stored);
        ASSERT_TRUE(QDir(root).removeRecursively());
        break;
    }
    // Keeps the archive as it was before loading, so each save attempt below can be checked for
    // not touching it.
    const QByteArray archiveBefore = storedArchiveBytes();
    ASSERT_FALSE(archiveBefore.isEmpty());
    {
        // One answer is scripted: the single expected question must be answered, and No keeps the
        // program running in the missing-root case.
        ScriptedAnswers answers({mres::No}); // the missing-root question: do not end the program
        ASSERT_TRUE(load(true));
        if (GetParam() == Damage::MissingRoot) {
            ASSERT_EQ(answers.asked().size(), 1u);
            EXPECT_TRUE(answers.asked()[0].message.contains(root));
            // When the root is missing, no entries are loaded even though the stored list is
            // valid.
            EXPECT_EQ(list->Count(), 0);
        } else {
            ASSERT_EQ(answers.asked().size(), 1u);
            EXPECT_EQ(answers.asked()[0].kind, mkError);
            EXPECT_EQ(answers.asked()[0].message,
                      QStringLiteral("Die Dateiliste zum Projekt Website\n ist beschädigt und kann nicht gelesen werden"));
            // The same error text also goes to errorFile, as the only line there.
            EXPECT_EQ(errorFile, QStringList{answers.asked()[0].message});
        }
    }
    // All three kinds of damage leave the list marked as one whose saving would replace a stored
    // list that was not fully read.
    EXPECT_TRUE(list->StoredListAtRisk());
    if (GetParam() == Damage::CutShort) { // what was read before the damage stays
        // Four entries stay because the stream was cut inside the fifth.
        EXPECT_EQ(list->Count(), 4);
    }

    {
        ScriptedAnswers answers({mres::No});
        // Saving first asks for confirmation; No leaves the archive byte for byte unchanged and
        // writes a note starting with "!" to the protocol.
        list->ActionSaveExecute();
        ASSERT_EQ(answers.asked().size(), 1u);
        EXPECT_EQ(answers.asked()[0].kind, mkConfirmation);
        EXPECT_TRUE(answers.asked()[0].message.contains(QStringLiteral("nicht vollständig gelesen")));
    }
    EXPECT_EQ(storedArchiveBytes(), archiveBefore);
    EXPECT_TRUE(protocolHas(QStringLiteral("!Die Dateiliste zum Projekt Website wurde nicht gespeichert")));

    // Headless (a scheduled run): the question is answered No.
    list->ActionSaveExecute();
    // No ScriptedAnswers is in scope here, so the archive must still be the one from before.
    EXPECT_EQ(storedArchiveBytes(), archiveBefore);

    {
        ScriptedAnswers answers({mres::Yes});
        // Yes saves whatever is in the list now (four entries or none) and clears the at-risk
        // mark.
        list->ActionSaveExecute();
        EXPECT_EQ(answers.asked().size(), 1u);
    }
    EXPECT_NE(storedArchiveBytes(), archiveBefore);
    EXPECT_FALSE(list->StoredListAtRisk());
    EXPECT_EQ(readStoredList(), list->Entries());
}

// Runs the damaged-list test once for each kind of damage.
INSTANTIATE_TEST_SUITE_P(Cases, DamagedList, ::testing::Values(Damage::CutShort, Damage::Garbage, Damage::MissingRoot));

TEST_F(LoadSave, MissingListIsReportedAndAnEmptyListMaySaveFreely)
{
    writeSettings();
    // With no scripted answer, the expected question is the informational notice for a missing
    // list, which needs no particular answer.
    ScriptedAnswers answers;
    ASSERT_TRUE(load(false));
    ASSERT_EQ(answers.asked().size(), 1u);
    EXPECT_EQ(answers.asked()[0].message, QStringLiteral("Die Dateiliste zum Projekt Website\n ist nicht vorhanden!"));
    EXPECT_EQ(answers.asked()[0].kind, mkInformation); // a first run's notice, no error
    EXPECT_FALSE(list->StoredListAtRisk());
    list->ActionSaveExecute();
    // The question count stays at 1: a list that was never stored is not at risk, so saving asks
    // nothing and writes the archive.
    EXPECT_EQ(answers.asked().size(), 1u);
    EXPECT_FALSE(storedArchiveBytes().isEmpty());
}

TEST_F(LoadSave, EndingTheProgramAtTheMissingRootLoadsNothing)
{
    writeSettings();
    writeStoredList(everyField());
    ASSERT_TRUE(QDir(root).removeRecursively());
    ScriptedAnswers answers({mres::Yes});
    // Answering Yes to the missing-root question makes load return false, and nothing is loaded.
    EXPECT_FALSE(load(true));
    EXPECT_EQ(list->Count(), 0);
}

TEST_F(LoadSave, OlderLayoutAndUnsafeCaptionsAreConvertedOrRefused)
{
    // ExcludeName=*.bak makes the loader drop "..\x\y.BAK", so it also shows that the pattern
    // ignores case.
    writeSettings({QStringLiteral("ExcludeName=*.bak")});
    // Of these four entries, the absolute path under root becomes relative, "..\b.htm" stays, the
    // one climbing above the root is refused and noted, and the .BAK one is excluded, which leaves
    // two.
    std::vector<FileListEntry> old{
        makeEntry(root + QStringLiteral("a.htm"), 0, QStringLiteral("1"), {}, {}),
        makeEntry(QStringLiteral("..\\b.htm"), 0, QStringLiteral("2"), {}, {}),
        makeEntry(QStringLiteral("..\\..\\etc\\passwd"), 0, QStringLiteral("3"), {}, {}),
        makeEntry(QStringLiteral("..\\x\\y.BAK"), 0, QStringLiteral("4"), {}, {}),
    };
    old[0].StatusText = QStringLiteral("alt");
    QByteArray stream = WriteFileListStream(old);
    // The older layout's second column is not "Status".
    const QByteArray status("\x06Status", 7);
    ASSERT_TRUE(stream.contains(status));
    stream.replace(status, QByteArray("\x06Spalte", 7));
    writeStoredStream(stream);
    ASSERT_TRUE(load(false));
    ASSERT_EQ(list->Count(), 2);
    EXPECT_EQ(list->Entry(0).Caption, QStringLiteral("..\\a.htm"));
    EXPECT_EQ(list->Entry(1).Caption, QStringLiteral("..\\b.htm"));
    EXPECT_TRUE(protocolHas(QStringLiteral("!Der Eintrag \"..\\..\\etc\\passwd\"")));
}

TEST_F(LoadSave, StatusTableAndSizeTexts)
{
    writeSettings();
    ASSERT_TRUE(load(false));
    const QString d = QStringLiteral("01.01.2025-00:00:00");
    // Sizes are 2048, 1024, 0, 7 and 1, for 3080 in all. States 3 to 5 are to be sent, with 3072
    // bytes, and state 6 is to be deleted.
    list->SetEntries({makeEntry(QStringLiteral("..\\a"), 3, QStringLiteral("2.048"), d, {}),
                      makeEntry(QStringLiteral("..\\b"), 4, QStringLiteral("1.024"), d, d),
                      makeEntry(QStringLiteral("..\\c"), 5, QStringLiteral("0"), d, d),
                      makeEntry(QStringLiteral("..\\d"), 6, QStringLiteral("7"), d, d),
                      makeEntry(QStringLiteral("..\\e"), 0, QStringLiteral("1"), d, d)});
    list->CheckSendDelete();
    // The blank row separates the counts from the tasks. Tasks are 3 to send plus 1 to delete,
    // which gives 4, and the last field marks that row.
    const std::vector<StatusRow> rows{
        {QStringLiteral("Dateien"), QStringLiteral("5"), SizeToText64(3080)},
        {QStringLiteral("senden"), QStringLiteral("3"), SizeToText64(3072)},
        {QStringLiteral("löschen"), QStringLiteral("1"), QString()},
        {},
        {QStringLiteral("Aufgaben"), QStringLiteral("4"), QString(), true},
    };
    EXPECT_EQ(list->StatusMemo, rows);
    EXPECT_EQ(progress.tasks, QStringLiteral("4"));
    // After a run that sent every byte the size of "senden" stays empty.
    list->BytesDone = 3072;
    list->UpdateStatusMemo();
    EXPECT_EQ(list->StatusMemo[1].size, QString());

    // Dots are thousands separators and are removed; an empty text counts as 0.
    EXPECT_EQ(FileList::SizeTextToInt64(QStringLiteral("1.234.567")), 1234567);
    EXPECT_EQ(FileList::SizeTextToInt64(QString()), 0);
}

TEST_F(LoadSave, ModelShowsTheEntriesInTheViewsColumns)
{
    writeSettings();
    ASSERT_TRUE(load(false));
    FileListModel model(*list);
    int resets = 0;
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++resets; });
    FileListEntry e = makeEntry(QStringLiteral("..\\a.htm"), 6, QStringLiteral("1.024"),
                                QStringLiteral("01.01.2025-00:00:00"), QStringLiteral("31.12.2024-00:00:00"));
    e.setColumnText(5, QStringLiteral("02.01.2025-00:00:00"));
    // Replacing the entries resets the model exactly once, and does not announce rows one by one.
    list->SetEntries({e});
    EXPECT_EQ(resets, 1);
    ASSERT_EQ(model.rowCount(), 1);
    ASSERT_EQ(model.columnCount(), 7);
    // Columns 2 and 5 have no header. Column 2 also shows no text, while column 5 shows the sent
    // date.
    const QStringList headers{QStringLiteral("Name"), QStringLiteral("Status"), QString(), QStringLiteral("Größe"),
                              QStringLiteral("Änderungsdatum"), QString(), QStringLiteral("Transfer")};
    const QStringList cells{e.Caption, e.StatusText, QString(), e.SizeText(), e.ScanDateText(), e.SentDateText(), e.TransferTimeText()};
    for (int c = 0; c < 7; ++c) {
        EXPECT_EQ(model.headerData(c, Qt::Horizontal).toString(), headers[c]);
        EXPECT_EQ(model.data(model.index(0, c)).toString(), cells[c]);
    }
    // The state image comes from the entry's state, here 6. The size column is right-aligned, and
    // no cell can be edited.
    EXPECT_EQ(model.data(model.index(0, 0), FileListModel::StateImageRole).toInt(), 6);
    EXPECT_EQ(model.data(model.index(0, 3), Qt::TextAlignmentRole).toInt() & Qt::AlignRight, Qt::AlignRight);
    EXPECT_FALSE(model.flags(model.index(0, 0)) & Qt::ItemIsEditable);
}

// A file's hint names it as it is: a name that looks like markup shows its
// characters, not bold or italics.
TEST_F(LoadSave, ToolTipNamesTheFileAsItIs)
{
    writeSettings();
    ASSERT_TRUE(load(false));
    FileListModel model(*list);
    const QStringList captions{QStringLiteral("..\\x<b>y.htm"), QStringLiteral("..\\<i>kursiv.htm"),
                               QStringLiteral("..\\a&lt;b.htm"), QStringLiteral("..\\a&b.htm"),
                               QStringLiteral("..\\seite.htm")};
    std::vector<FileListEntry> entries;
    for (const QString& caption : captions)
        entries.push_back(makeEntry(caption, 2, QStringLiteral("1"), {}, {}));
    list->SetEntries(entries);
    for (int row = 0; row < int(captions.size()); ++row) {
        const QString tip = model.data(model.index(row, 0), Qt::ToolTipRole).toString();
        QString shown = tip;
        // If the tip would be taken as rich text, it is rendered as HTML first. Either way, the
        // text a user sees must equal the caption, including "&lt;" and "&" as written.
        if (Qt::mightBeRichText(tip)) { // as a tool tip takes it
            QTextDocument doc;
            doc.setHtml(tip);
            shown = doc.toPlainText();
        }
        EXPECT_EQ(shown, captions[row]) << tip.toStdString();
    }
}

} // namespace

namespace {

class RemoveOne : public FileListFixture {};

// A run removes the entries it deleted on the server one by one: each goes
// as one removed row (no reset of the view), and the lookup by caption
// stays right for the rows that moved up, duplicates of a caption too.
TEST_F(RemoveOne, RowGoesAloneAndTheLookupFollows)
{
    writeSettings();
    ASSERT_TRUE(load(false));
    FileListModel model(*list);
    std::vector<FileListEntry> entries;
    for (const char* caption : {"..\\a.htm", "..\\B.htm", "..\\c.htm", "..\\b.HTM", "..\\d.htm"})
        entries.push_back(makeEntry(QString::fromLatin1(caption), 2, QStringLiteral("1"), {}, {}));
    list->SetEntries(entries);
    // The search ignores case ("..\D.htm" finds row 4). This first search builds the lookup that
    // the removals must then keep up to date.
    EXPECT_EQ(list->FindEntry(QStringLiteral("..\\D.htm")), 4); // builds the lookup
    int resets = 0;
    QList<int> removed;
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++resets; });
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved,
                     [&](const QModelIndex&, int first, int last) { removed << first << last; });

    // "..\B.htm" and "..\b.HTM" are the same caption apart from case. Removing row 1 must leave
    // the lookup pointing at the other one, which has moved from row 3 to row 2.
    list->RemoveEntry(1); // "..\B.htm": its duplicate "..\b.HTM" is found now
    EXPECT_EQ(resets, 0);
    // One rowsRemoved signal for row 1 only, with first and last both 1.
    EXPECT_EQ(removed, (QList<int>{1, 1}));
    EXPECT_EQ(model.rowCount(), 4);
    EXPECT_EQ(model.index(1, 0).data().toString(), QStringLiteral("..\\c.htm"));
    const struct {
        const char* caption;
        int row;
    } after[] = {{"..\\A.HTM", 0}, {"..\\c.htm", 1}, {"..\\b.htm", 2}, {"..\\d.htm", 3}, {"..\\x.htm", -1}};
    for (const auto& c : after)
        EXPECT_EQ(list->FindEntry(QString::fromLatin1(c.caption)), c.row) << c.caption;
    // The index returns nothing for the removed row's spelling, while FindEntry above still finds
    // its duplicate.
    EXPECT_EQ(list->NameIndex.Find(QStringLiteral("..\\B.htm")), nullptr);

    // Removing row 3 ("..\d.htm") and then row 0 ("..\a.htm") leaves "..\c.htm" at row 0 and
    // "..\b.HTM" at row 1.
    list->RemoveEntry(3);
    list->RemoveEntry(0);
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(list->FindEntry(QStringLiteral("..\\C.htm")), 0);
    EXPECT_EQ(list->FindEntry(QStringLiteral("..\\b.htm")), 1);
    EXPECT_EQ(list->FindEntry(QStringLiteral("..\\d.htm")), -1);
    EXPECT_EQ(model.rowCount(), 2);
}

} // namespace
