// Commands on file-list entries: states and dates with the recount, removing,
// the stack, the groups of the task and folder views, sorting by every key,
// and the stored form of numbers and texts.

#include "FileListTestKit.h"

namespace {

const QString kDay = QStringLiteral("01.07.2025-12:00:00");
const QString kLater = QStringLiteral("02.07.2025-12:00:00");

class EntryCommands : public FileListFixture {
protected:
    // Five entries: unchanged, to send, deleted locally, ignored, never sent.
    void fixture()
    {
        writeSettings();
        writeStoredList({
            makeEntry(QStringLiteral("..\\a.htm"), 0, QStringLiteral("100"), kDay, kDay),
            makeEntry(QStringLiteral("..\\img\\b.gif"), 3, QStringLiteral("2.000"), kLater, kDay),
            makeEntry(QStringLiteral("..\\img\\c.gif"), 2, QStringLiteral("30"), kDay, kDay),
            makeEntry(QStringLiteral("..\\IMG\\d.gif"), 1, QStringLiteral("4"), kDay, kDay),
            makeEntry(QStringLiteral("..\\img\\sub\\e.htm"), 3, QStringLiteral("5"), kDay, QString()),
        });
        ASSERT_TRUE(load(false));
    }
    std::vector<int> states() const
    {
        std::vector<int> s;
        for (const FileListEntry& e : list->Entries())
            s.push_back(e.State);
        return s;
    }
    QStringList captions() const
    {
        QStringList c;
        for (const FileListEntry& e : list->Entries())
            c << e.Caption;
        return c;
    }
};

TEST_F(EntryCommands, StatesDatesAndCounters)
{
    struct Case {
        const char* name;
        void (FileList::*command)(const std::vector<int>&);
        std::vector<int> rows;
        std::vector<int> states;
        std::vector<bool> sent; // SentDate set
        qint64 toSend, bytesToSend;
        qint32 lost;
    } cases[] = {
        // Always send: the lost entry (row 2) stays lost.
        {"immer senden", &FileList::ActionListeSetSenden, {0, 2, 3}, {4, 3, 2, 4, 3}, {true, true, true, true, false},
         4, 2109, 1},
        {"ignorieren", &FileList::ActionIgnore, {1, 2, 4}, {0, 1, 2, 1, 1}, {true, true, true, true, false}, 0, 0, 1},
        // Treat as sent: every state, the lost one too; SentDate := ScanDate.
        {"wie gesendet", &FileList::ActionListeSetzeDatum, {1, 2, 4}, {0, 0, 0, 1, 0}, {true, true, true, true, true},
         0, 0, 0},
        // Treat as never sent: the recount makes them "to send".
        {"wie nicht gesendet", &FileList::ActionListeLoescheDatum, {0, 3}, {3, 3, 2, 3, 3},
         {false, true, true, false, false}, 4, 2109, 1},
        {"entfernen", &FileList::ActionListeDelete, {0, 2}, {3, 1, 3}, {true, true, false}, 2, 2005, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture();
        (list.get()->*c.command)(c.rows);
        EXPECT_EQ(states(), c.states);
        std::vector<bool> sent;
        for (const FileListEntry& e : list->Entries())
            sent.push_back(e.everSent());
        EXPECT_EQ(sent, c.sent);
        EXPECT_EQ(list->FilesToSend, c.toSend);
        EXPECT_EQ(list->BytesToSend, c.bytesToSend);
        EXPECT_EQ(list->LostCount, c.lost);
        for (const FileListEntry& e : list->Entries())
            EXPECT_EQ(e.StatusText, FileStateText(e.State)) << e.Caption.toStdString();
    }
    // Treat as sent copies the old scan date of the lost entry.
    fixture();
    list->ActionListeSetzeDatum({2});
    EXPECT_EQ(list->Entry(2).SentDateText(), kDay);
    EXPECT_EQ(list->Entry(2).StatusText, QString());
}

TEST_F(EntryCommands, RemovingByFolderKeyAndLostEntries)
{
    fixture();
    // The folder key counts case and stops at the last "\".
    EXPECT_EQ(FileList::FolderKey(QStringLiteral("..\\img\\a.gif")), QStringLiteral("..\\img\\"));
    EXPECT_EQ(FileList::FolderKey(QStringLiteral("..\\a.htm")), QStringLiteral("..\\"));
    EXPECT_EQ(list->EntriesWithFolderKey(QStringLiteral("..\\img\\")), (std::vector<int>{1, 2}));
    list->RemoveEntries({1, 2});
    EXPECT_EQ(captions(), (QStringList{QStringLiteral("..\\a.htm"), QStringLiteral("..\\IMG\\d.gif"),
                                       QStringLiteral("..\\img\\sub\\e.htm")}));
    // The name index follows the rows.
    EXPECT_EQ(list->NameIndex.Find(QStringLiteral("..\\img\\b.gif")), nullptr);
    EXPECT_NE(list->NameIndex.Find(QStringLiteral("..\\a.htm")), nullptr);

    fixture();
    list->ActionDeleteLostFiles();
    EXPECT_EQ(list->Count(), 4);
    EXPECT_EQ(list->EntriesWithFolderKey(QStringLiteral("..\\img\\")), (std::vector<int>{1}));
}

TEST_F(EntryCommands, DropOnATaskGroupSkipsEntriesAlreadyThereAndRecounts)
{
    fixture();
    list->FileListGrouping = 0;
    // Rows 1 and 4 are "to send"; row 0 already lies in group 0 and is skipped.
    EXPECT_TRUE(list->DropOnTaskGroup({0, 1, 4}, 0));
    EXPECT_EQ(states(), (std::vector<int>{0, 0, 2, 1, 0}));
    EXPECT_EQ(list->Entry(1).SentDate, list->Entry(1).ScanDate);
    EXPECT_EQ(list->Entry(4).SentDate, list->Entry(4).ScanDate);
    EXPECT_EQ(list->FilesToSend, 0);
    // Groups 2 and 5 take no drops; nor does a list outside the task view.
    EXPECT_FALSE(list->DropOnTaskGroup({0}, 2));
    EXPECT_FALSE(list->DropOnTaskGroup({0}, 5));
    list->FileListGrouping = -1;
    EXPECT_FALSE(list->DropOnTaskGroup({0}, 3));
    list->FileListGrouping = 0;
    // To send: SentDate emptied, the recount keeps them to send.
    EXPECT_TRUE(list->DropOnTaskGroup({0, 3}, 3));
    EXPECT_EQ(states(), (std::vector<int>{3, 0, 2, 3, 0}));
    EXPECT_FALSE(list->Entry(0).everSent());
    EXPECT_EQ(list->FilesToSend, 2);
}

TEST_F(EntryCommands, StackSurvivesSaveAndLoad)
{
    fixture();
    int shown = -1;
    list->StackCountChanged = [&](int count) { shown = count; };
    EXPECT_TRUE(list->PutOnStack({1, 3}));
    EXPECT_EQ(list->StackCount(), 2);
    // Dropping the same entries again keeps the count.
    EXPECT_TRUE(list->PutOnStack({1, 3}));
    EXPECT_EQ(list->StackCount(), 2);
    list->CheckSendDelete();
    EXPECT_EQ(shown, 2);
    list->FileListGrouping = 2;
    EXPECT_EQ(list->GroupIdOf(1), 0);
    EXPECT_EQ(list->GroupIdOf(0), FileList::kNoGroup);
    list->ActionSaveExecute();
    ASSERT_TRUE(load(false));
    EXPECT_EQ(list->StackRows(), (std::vector<int>{1, 3}));
    EXPECT_EQ(list->Entry(1).Data, StackMarker);
    EXPECT_TRUE(list->RemoveFromStack({0, 1}));
    EXPECT_FALSE(list->RemoveFromStack({0}));
    EXPECT_TRUE(list->ClearStack());
    EXPECT_EQ(list->StackCount(), 0);
    EXPECT_FALSE(list->ClearStack());
}

TEST_F(EntryCommands, FolderGroupsOnePerFolderWithoutCase)
{
    fixture();
    list->FileListGrouping = 1;
    list->BuildFolderList();
    EXPECT_EQ(list->FolderList,
              (QStringList{QStringLiteral("..\\"), QStringLiteral("..\\img\\"), QStringLiteral("..\\img\\sub\\")}));
    // ..\img\ and ..\IMG\ are one group.
    EXPECT_EQ(list->GroupIdOf(1), 1);
    EXPECT_EQ(list->GroupIdOf(3), 1);
    EXPECT_EQ(list->GroupIdOf(0), 0);
    EXPECT_EQ(list->GroupIdOf(4), 2);
    list->FileListGrouping = 0;
    EXPECT_EQ(list->GroupIdOf(2), 2);
}

TEST_F(EntryCommands, SortingByEveryKey)
{
    writeSettings();
    const auto e = [](const char* caption, int state, const char* size, const char* scan, const char* transfer) {
        FileListEntry x = makeEntry(QString::fromUtf8(caption), state, QString::fromUtf8(size),
                                    QString::fromUtf8(scan), QString());
        x.setColumnText(5, QString::fromUtf8(transfer));
        return x;
    };
    writeStoredList({
        e("..\\x\\c.htm", 3, "1.000", "01.02.2024-00:00:00", ""),
        e("..\\b.htm", 0, "999", "31.12.2023-23:59:58", "02.01.2024-10:00:00"),
        e("..\\big.iso", 5, "5.368.709.120", "01.01.1999-00:00:00", "01.01.2024-10:00:00"),
        e("..\\A.htm", 6, "4.294.967.296", "15.06.2030-12:00:00", ""),
        e("..\\x\\a.htm", 1, "9", "01.01.2024-00:00:00", "03.01.2024-10:00:00"),
    });
    struct Case {
        int key;
        bool descending;
        QStringList order;
    } cases[] = {
        // Folder keys first, then the captions, without case.
        {0, false, {"..\\A.htm", "..\\b.htm", "..\\big.iso", "..\\x\\a.htm", "..\\x\\c.htm"}},
        {0, true, {"..\\x\\c.htm", "..\\x\\a.htm", "..\\big.iso", "..\\b.htm", "..\\A.htm"}},
        // Sizes as numbers: 9 < 999 < 1.000 < 4 GiB < 5 GiB.
        {3, false, {"..\\x\\a.htm", "..\\b.htm", "..\\x\\c.htm", "..\\A.htm", "..\\big.iso"}},
        {3, true, {"..\\big.iso", "..\\A.htm", "..\\x\\c.htm", "..\\b.htm", "..\\x\\a.htm"}},
        // Dates chronologically, not as texts.
        {4, false, {"..\\big.iso", "..\\b.htm", "..\\x\\a.htm", "..\\x\\c.htm", "..\\A.htm"}},
        // An empty date sorts before every date; equal ones keep their order.
        {6, false, {"..\\x\\c.htm", "..\\A.htm", "..\\big.iso", "..\\b.htm", "..\\x\\a.htm"}},
        // State, highest first (b.htm, never sent, is to send after the recount).
        {7, true, {"..\\A.htm", "..\\big.iso", "..\\x\\c.htm", "..\\b.htm", "..\\x\\a.htm"}},
        // The hidden columns leave the order as it is.
        {2, false, {"..\\x\\c.htm", "..\\b.htm", "..\\big.iso", "..\\A.htm", "..\\x\\a.htm"}},
        // Status texts: "Fehler - wird gesendet" < "Ignoriert" < "Wird gesendet" < "Wird vom Server gelöscht".
        {1, false, {"..\\big.iso", "..\\x\\a.htm", "..\\x\\c.htm", "..\\b.htm", "..\\A.htm"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        ASSERT_TRUE(load(false));
        const QStringList before = captions();
        const std::vector<int> newPos = list->SortEntries(c.key, c.descending);
        EXPECT_EQ(captions(), c.order);
        for (int i = 0; i < int(before.size()); ++i)
            EXPECT_EQ(list->Entry(newPos[size_t(i)]).Caption, before[i]);
        // The name index still finds every entry.
        for (const QString& caption : c.order)
            EXPECT_NE(list->NameIndex.Find(caption), nullptr);
    }
    // By selection, descending: the selected entries first, in their order.
    ASSERT_TRUE(load(false));
    list->SortEntries(8, true, {false, true, false, true, false});
    EXPECT_EQ(captions().mid(0, 2), (QStringList{QStringLiteral("..\\b.htm"), QStringLiteral("..\\A.htm")}));
    EXPECT_EQ(FileList::CompareFileListItems(list->Entry(0), list->Entry(1), 3) < 0,
              list->Entry(0).Size < list->Entry(1).Size);
}

TEST_F(EntryCommands, NumbersAndTheirTextsRoundTrip)
{
    struct Case {
        int column;
        const char* text;
        bool kept; // the number does not give the text back
    } cases[] = {
        {2, "0", false},
        {2, "999", false},
        {2, "1.000", false},
        {2, "5.368.709.120", false},
        {2, "1,024", true}, // stored with another separator
        {2, "", true},
        {3, "29.02.2024-23:59:58", false},
        {3, "01.01.1601-00:00:00", false},
        {3, "31.12.9999-23:59:59", false},
        {3, "", false},
        {3, "30.02.2024-00:00:00", true},
        {3, "nie", true},
        {4, "01.01.1970-00:00:00", false},
        {5, "1.1.2024 10:00", true},
    };
    std::vector<FileListEntry> entries;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        FileListEntry e;
        e.Caption = QStringLiteral("..\\x.htm");
        e.setColumnText(c.column, QString::fromUtf8(c.text));
        EXPECT_EQ(e.columnText(c.column), QString::fromUtf8(c.text));
        if (!c.kept) {
            // The number alone makes the text.
            if (c.column == 2)
                EXPECT_EQ(FileSizeText(e.Size), QString::fromUtf8(c.text));
            else
                EXPECT_EQ(DateStampText(c.column == 3 ? e.ScanDate : c.column == 4 ? e.SentDate : e.TransferTime),
                          QString::fromUtf8(c.text));
        }
        entries.push_back(e);
    }
    // Read and written again, the stream stays byte for byte the same.
    const QByteArray stream = WriteFileListStream(entries);
    const FileListReadResult read = ReadFileListStream(stream);
    ASSERT_TRUE(read.complete());
    EXPECT_EQ(WriteFileListStream(read.entries), stream);
    EXPECT_EQ(read.entries, entries);
    // Setting the number drops a kept text.
    FileListEntry odd = read.entries[4];
    EXPECT_EQ(odd.SizeText(), QStringLiteral("1,024"));
    EXPECT_EQ(odd.Size, 1024);
    odd.setSize(2048);
    EXPECT_EQ(odd.SizeText(), QStringLiteral("2.048"));
    // Dates compare chronologically as numbers.
    EXPECT_LT(DateStampFromText(QStringLiteral("31.12.2023-23:59:59")),
              DateStampFromText(QStringLiteral("01.01.2024-00:00:00")));
    EXPECT_EQ(DateStampFromText(QString()), kNoDate);
}

} // namespace
