/*
 * Tests the writer and reader of the file list stream. WriteFileListItemData builds the binary
 * item block, WriteFileListStream wraps it together with the list view's properties in a stream
 * with the TPF0 signature, and ReadFileListStream parses such a stream back into entries, column
 * captions and a status. The helpers in the anonymous namespace build the expected bytes by hand:
 * little-endian integers, UTF-16LE texts, and property records with their type byte. The tests
 * check exact bytes, round trips, skipping of unknown properties, rejection of damaged input,
 * every possible cut, another item version, and an older item form.
 */
#include "projects/FileListStream.h"

#include <gtest/gtest.h>

#include <QtEndian>

namespace {

QByteArray hex(const char* h)
{
    return QByteArray::fromHex(QByteArray(h));
}

// The four bytes of v in little-endian order, which is how the stream stores 32-bit integers.
QByteArray le32(qint32 v)
{
    const qint32 x = qToLittleEndian(v);
    return QByteArray(reinterpret_cast<const char*>(&x), 4);
}

// Two bytes per UTF-16 code unit, low byte first, with no length prefix.
QByteArray utf16le(const QString& s)
{
    QByteArray out;
    for (QChar c : s) {
        out.append(char(c.unicode() & 0xFF));
        out.append(char(c.unicode() >> 8));
    }
    return out;
}

// The byte test below expects exactly this entry's encoding, so a change here changes the expected
// bytes.
FileListEntry exampleEntry()
{
    FileListEntry e;
    e.Caption = QStringLiteral("..\\a.htm");
    e.State = 3;
    e.StatusText = QStringLiteral("Wird gesendet");
    e.setColumnText(2, QStringLiteral("1.024"));
    e.setColumnText(3, QStringLiteral("24.12.2025-18:43:54"));
    return e;
}

// Three entries: the example; one whose caption needs characters beyond ASCII, with its sent date
// copied from its scan date, column 5 set and Data set to StackMarker so that onStack holds; and
// one with state 6.
std::vector<FileListEntry> sampleList()
{
    std::vector<FileListEntry> list{exampleEntry()};
    FileListEntry b;
    b.Caption = QStringLiteral("..\\Unterordner\\Größe €.html");
    b.State = 0;
    b.setColumnText(2, QStringLiteral("12.345.678"));
    b.setColumnText(3, QStringLiteral("01.01.1970-00:00:00"));
    b.setSentDate(b.ScanDate);
    b.setColumnText(5, QStringLiteral("02.01.2026-10:11:12"));
    b.Data = StackMarker;
    list.push_back(b);
    FileListEntry c;
    c.Caption = QStringLiteral("..\\x");
    c.State = 6;
    c.StatusText = QStringLiteral("Wird vom Server gelöscht");
    list.push_back(c);
    return list;
}

// One property record: name as short string, then the value bytes.
QByteArray prop(const char* name, const QByteArray& value)
{
    // The name length is a single byte in front of the name.
    return char(qstrlen(name)) + QByteArray(name) + value;
}

// Type byte 7, then a short string; it is used for enum-like names such as alClient.
QByteArray ident(const char* id)
{
    return char(7) + (char(qstrlen(id)) + QByteArray(id));
}

// Type byte 6, then a short string; the expected bytes use it for ASCII texts, while texts with
// umlauts go through utf8.
QByteArray text6(const char* t)
{
    return char(6) + (char(qstrlen(t)) + QByteArray(t));
}

// Type byte 20, a 32-bit little-endian byte count, and then the UTF-8 bytes.
QByteArray utf8(const QString& t)
{
    const QByteArray u = t.toUtf8();
    return char(20) + le32(qint32(u.size())) + u;
}

} // namespace

TEST(FileListStream, TheExampleEntryIsWrittenByteForByte)
{
    // Each text has a one-byte length counted in UTF-16 units in front of it, as the byte counts
    // on the right show: 8 characters in "..\a.htm" take 16 bytes.
    const QByteArray expected = hex("01") + le32(130) + le32(1)
                                + hex("03000000" "FFFFFFFF" "FFFFFFFF" "06000000" "00000000" "08")
                                + utf16le(QStringLiteral("..\\a.htm"))            // 16 bytes
                                + hex("0D") + utf16le(QStringLiteral("Wird gesendet")) // 26 bytes
                                + hex("00")
                                + hex("05") + utf16le(QStringLiteral("1.024"))     // 10 bytes
                                + hex("13") + utf16le(QStringLiteral("24.12.2025-18:43:54")) // 38 bytes
                                + hex("00") + hex("00")
                                + hex("FFFF" "FFFF" "FFFF" "FFFF" "FFFF" "FFFF");
    const QByteArray data = WriteFileListItemData({exampleEntry()});
    // Comparing hex text with spaces shows a readable difference at the first byte that differs.
    EXPECT_EQ(data.toHex(' '), expected.toHex(' '));
    // The size field counts one byte more per entry than follows it.
    EXPECT_EQ(data.size() - 9 + 1, 130);

    // The full stream must read back into one entry equal to the one written.
    const FileListReadResult r = ReadFileListStream(WriteFileListStream({exampleEntry()}));
    ASSERT_TRUE(r.complete()) << r.error.toStdString();
    ASSERT_EQ(r.entries.size(), 1u);
    EXPECT_EQ(r.entries[0], exampleEntry());
}

TEST(FileListStream, WholeStreamHasEveryPropertyInOrder)
{
    // The layout values differ in size, so the expected bytes below hold integer values of
    // different lengths.
    FileListViewLayout l;
    l.Left = 0;
    l.Top = 200;
    l.Width = 1000;
    l.Height = 70000;
    l.StatusWidth = 160;
    l.DateWidth = 130;
    l.FontHeight = -12;
    l.FontName = QStringLiteral("Segoe UI");
    const std::vector<FileListEntry> one{exampleEntry()};
    const QByteArray items = WriteFileListItemData(one);

    // A column item: a leading byte, its properties, and a zero byte that closes it.
    auto column = [](const QByteArray& props) { return char(1) + props + char(0); };
    // Seven columns in a fixed order. Captions with umlauts are in UTF-8, and the others are short
    // strings.
    const QByteArray columns =
        char(14)
        + column(prop("AutoSize", hex("09")) + prop("Caption", text6("Name")) + prop("ImageIndex", hex("0200"))
                 + prop("MinWidth", hex("025A")))
        + column(prop("Alignment", ident("taRightJustify")) + prop("Caption", text6("Status"))
                 + prop("ImageIndex", hex("0200")) + prop("MaxWidth", hex("03A000")) + prop("MinWidth", hex("03A000"))
                 + prop("Width", hex("03A000")))
        + column(prop("ImageIndex", hex("0200")) + prop("Width", hex("0200")))
        + column(prop("Alignment", ident("taRightJustify")) + prop("Caption", utf8(QStringLiteral("Größe")))
                 + prop("ImageIndex", hex("0200")) + prop("MaxWidth", hex("0250")) + prop("MinWidth", hex("0250"))
                 + prop("Width", hex("0250")))
        + column(prop("Alignment", ident("taRightJustify")) + prop("Caption", utf8(QStringLiteral("Änderungsdatum")))
                 + prop("ImageIndex", hex("0200")) + prop("MaxWidth", hex("038200")) + prop("MinWidth", hex("038200"))
                 + prop("Width", hex("038200")))
        + column(prop("ImageIndex", hex("0200")) + prop("Width", hex("0200")))
        + column(prop("Alignment", ident("taRightJustify")) + prop("Caption", text6("Transfer"))
                 + prop("ImageIndex", hex("0200")) + prop("MaxWidth", hex("038200")) + prop("MinWidth", hex("038200"))
                 + prop("Width", hex("038200")))
        + char(0);

    // The properties follow one fixed order, and the item block is embedded as a binary value with
    // its 32-bit length in front.
    const QByteArray expected =
        QByteArray("TPF0") + hex("09") + "TListView" + hex("07") + "Dateien" + prop("Left", hex("0200"))
        + prop("Top", hex("03C800")) + prop("Width", hex("03E803")) + prop("Height", hex("0470110100"))
        + prop("HelpContext", hex("035604")) + prop("Align", ident("alClient")) + prop("AllocBy", hex("0201"))
        + prop("BevelInner", ident("bvNone")) + prop("BevelOuter", ident("bvNone"))
        + prop("BorderStyle", ident("bsNone")) + prop("Columns", columns.mid(0)) + prop("DragMode", ident("dmAutomatic"))
        + prop("Font.Charset", ident("DEFAULT_CHARSET")) + prop("Font.Color", ident("clWindowText"))
        + prop("Font.Height", hex("02F4")) + prop("Font.Name", text6("Segoe UI")) + prop("Font.Style", hex("0B00"))
        + prop("HoverTime", hex("03D007")) + prop("Items.ItemData", char(10) + le32(qint32(items.size())) + items)
        + prop("MultiSelect", hex("09")) + prop("ReadOnly", hex("09")) + prop("RowSelect", hex("09"))
        + prop("ParentFont", hex("08")) + prop("ParentShowHint", hex("08"))
        + prop("PopupMenu", ident("Form1.popDateiListe")) + prop("ShowHint", hex("08"))
        + prop("SmallImages", ident("Form1.ImageList3")) + prop("TabOrder", hex("0201"))
        + prop("ViewStyle", ident("vsReport")) + hex("0000");
    EXPECT_EQ(WriteFileListStream(one, l).toHex(' '), expected.toHex(' '));
}

TEST(FileListStream, AnEmptyListHasNoItemDataAndNoAllocBy)
{
    // An empty list leaves out the item data and AllocBy, but still writes the columns, so the
    // reader returns seven captions.
    const QByteArray s = WriteFileListStream({});
    EXPECT_FALSE(s.contains("Items.ItemData"));
    EXPECT_FALSE(s.contains("AllocBy"));
    EXPECT_TRUE(s.endsWith(hex("070876735265706F72740000"))); // vsReport, end of properties, end of children
    const FileListReadResult r = ReadFileListStream(s);
    EXPECT_TRUE(r.complete());
    EXPECT_TRUE(r.entries.empty());
    ASSERT_EQ(r.columnCaptions.size(), 7);
    EXPECT_EQ(r.columnCaptions[1], QStringLiteral("Status"));
    EXPECT_EQ(r.columnCaptions[3], QStringLiteral("Größe"));
}

TEST(FileListStream, OptionalFontPropertiesAndGridLinesAreWrittenWhenSet)
{
    FileListViewLayout l;
    // Setting these adds Font.Orientation, Font.Pitch and GridLines, and changes how the charset,
    // color and name are encoded.
    l.FontOrientation = 900;
    l.FontPitch = QStringLiteral("fpVariable");
    l.GridLines = true;
    l.FontCharset = 3; // no name: written as an integer
    l.FontColor = 0x123456;
    l.FontName = QStringLiteral("Schrift Ä");
    const QByteArray s = WriteFileListStream({}, l);
    EXPECT_TRUE(s.contains(prop("Font.Charset", hex("0203"))));
    // 0x123456 appears as its four little-endian bytes 56 34 12 00 after the type byte.
    EXPECT_TRUE(s.contains(prop("Font.Color", hex("04563412") + QByteArray(1, 0))));
    // The name has an umlaut, so it is written as UTF-8, and the properties that follow keep this
    // sequence.
    EXPECT_TRUE(s.contains(prop("Font.Name", utf8(QStringLiteral("Schrift Ä"))) + prop("Font.Orientation", hex("038403"))
                           + prop("Font.Pitch", ident("fpVariable")) + prop("Font.Style", hex("0B00"))
                           + prop("GridLines", hex("09"))));
    EXPECT_TRUE(ReadFileListStream(s).complete());
}

TEST(FileListStream, EntriesComeBackAsWrittenAndLongTextsAreCut)
{
    std::vector<FileListEntry> list = sampleList();
    FileListEntry longOne;
    // 297 characters after the three-character prefix make a caption of 300 characters; texts are
    // cut to 255 on the way back, so the last entry is checked on its own.
    longOne.Caption = QStringLiteral("..\\") + QString(297, QLatin1Char('n'));
    longOne.setColumnText(2, QString(300, QLatin1Char('1')));
    list.push_back(longOne);
    const FileListReadResult r = ReadFileListStream(WriteFileListStream(list));
    ASSERT_TRUE(r.complete()) << r.error.toStdString();
    ASSERT_EQ(r.entries.size(), list.size());
    for (size_t i = 0; i + 1 < list.size(); ++i)
        EXPECT_EQ(r.entries[i], list[i]) << i;
    EXPECT_EQ(r.entries.back().Caption, longOne.Caption.left(255));
    EXPECT_EQ(r.entries.back().SizeText(), QString(255, QLatin1Char('1')));
    // The Data marker comes back as onStack, and State 6 reads as FileState::DeleteOnServer.
    EXPECT_TRUE(r.entries[1].onStack());
    EXPECT_EQ(r.entries[2].state(), FileState::DeleteOnServer);
}

TEST(FileListStream, UnknownPropertiesWithWellFormedValuesAreSkipped)
{
    const QByteArray s = WriteFileListStream(sampleList());
    // The extras go right after HoverTime, among the known properties.
    const QByteArray anchor = prop("HoverTime", hex("03D007"));
    const qsizetype at = s.indexOf(anchor) + anchor.size();
    ASSERT_GT(at, anchor.size());
    // The extras use many value types, including nested list and collection values, so the reader
    // has to know the length of each type to skip it.
    const QByteArray extras[] = {
        prop("Zukunft", text6("neu")),
        prop("Liste", hex("01" "0205" "0600" "08" "01" "09" "00" "00")),
        prop("Sammlung", hex("0E" "0201" "01" "01") + "A" + hex("0203" "00" "01" "00" "00")),
        prop("Gross", hex("13" "0102030405060708")),
        prop("Breit", hex("12" "02000000" "41004200")),
        prop("Menge", hex("0B" "01") + "x" + hex("00")),
        prop("Zahl", hex("05" "00000000000000000000")),
        prop("Leer", hex("0D")),
    };
    QByteArray all;
    for (const QByteArray& e : extras)
        all += e;
    QByteArray withExtras = s;
    withExtras.insert(at, all);
    const FileListReadResult r = ReadFileListStream(withExtras);
    ASSERT_TRUE(r.complete()) << r.error.toStdString();
    // Skipping must not shift the reader's position: the entries still match exactly.
    EXPECT_EQ(r.entries, sampleList());

    // An unknown property inside a column item is skipped too.
    QByteArray inColumn = s;
    // An unknown property in front of Caption in the Status column must not lose that caption.
    inColumn.insert(inColumn.indexOf(prop("Caption", text6("Status"))), prop("Farbe", ident("clRed")));
    const FileListReadResult rc = ReadFileListStream(inColumn);
    ASSERT_TRUE(rc.complete()) << rc.error.toStdString();
    EXPECT_EQ(rc.columnCaptions.value(1), QStringLiteral("Status"));
}

TEST(FileListStream, UnreadableStreamsAreReportedAsIncomplete)
{
    const QByteArray s = WriteFileListStream(sampleList());
    const qsizetype hover = s.indexOf(prop("HoverTime", hex("03D007")));
    // Cases: a wrong signature, a type byte the reader does not know, a negative length, Columns
    // with a short-string type in place of a collection, and 100,000 bytes of 1, each opening a
    // further list as in the Liste extra above. Each must give Incomplete with a message.
    struct Case {
        const char* what;
        QByteArray stream;
    } cases[] = {
        {"signature", QByteArray("TPF1") + s.mid(4)},
        {"unknown type", QByteArray(s).insert(hover, prop("Fremd", hex("21")))},
        {"negative length", QByteArray(s).insert(hover, prop("Fremd", hex("0A") + le32(-5)))},
        {"columns of another type", QByteArray(s).replace(s.indexOf("Columns") + 7, 1, hex("06"))},
        {"deep nesting", QByteArray(s).insert(hover, prop("Tief", QByteArray(100000, 1)))},
    };
    for (const Case& c : cases) {
        const FileListReadResult r = ReadFileListStream(c.stream);
        EXPECT_EQ(r.status, FileListReadStatus::Incomplete) << c.what;
        EXPECT_FALSE(r.error.isEmpty()) << c.what;
    }
}

TEST(FileListStream, EveryCutIsReportedAndKeepsOnlyWholeEntries)
{
    const std::vector<FileListEntry> list = sampleList();
    const QByteArray s = WriteFileListStream(list);
    // Every prefix, from empty up to one byte short, must be Incomplete, and any entries it
    // returns must be a leading run of the full list, each one whole and equal.
    for (qsizetype n = 0; n < s.size(); ++n) {
        const FileListReadResult r = ReadFileListStream(s.left(n));
        ASSERT_EQ(r.status, FileListReadStatus::Incomplete) << "cut at " << n;
        ASSERT_LE(r.entries.size(), list.size());
        for (size_t i = 0; i < r.entries.size(); ++i)
            ASSERT_EQ(r.entries[i], list[i]) << "cut at " << n;
    }
    // A cut inside the item block keeps the entries before it.
    const qsizetype thirdEntryEnd = s.indexOf(utf16le(QStringLiteral("Wird vom Server gelöscht")));
    // The third entry's status text lies inside that entry, so a cut just before the text leaves
    // two whole entries.
    EXPECT_EQ(ReadFileListStream(s.left(thirdEntryEnd)).entries.size(), 2u);
}

TEST(FileListStream, AnotherVersionLeavesTheListEmptyAndSaysSo)
{
    QByteArray s = WriteFileListStream(sampleList());
    // Skips the 14-byte property name, the type byte and the 32-bit length, landing on the first
    // byte of the item block.
    const qsizetype data = s.indexOf("Items.ItemData") + 14 + 1 + 4;
    // The writer puts 1 there; changing it to 2 makes the reader answer OtherVersion with no
    // entries.
    ASSERT_EQ(s[data], char(1));
    s[data] = char(2);
    const FileListReadResult r = ReadFileListStream(s);
    EXPECT_EQ(r.status, FileListReadStatus::OtherVersion);
    EXPECT_TRUE(r.entries.empty());
}

TEST(FileListStream, OlderItemFormAndFlagPrefixAreRead)
{
    // Earlier releases: "Items.Data" with short strings in code page 1252,
    // three column texts, and a flag byte with a child position before the
    // class name.
    auto shortStr = [](const QByteArray& b) { return char(b.size()) + b; };
    // Five 32-bit integers, the first of them the State, then short strings; the checks below read
    // the second string as the status text and the last as the size text.
    QByteArray entries;
    entries += le32(5) + le32(-1) + le32(-1) + le32(3) + le32(0) + shortStr("C:\\web\\a.htm")
               + shortStr("alt") + shortStr("x") + shortStr("1.024");
    // The bytes F6 and DF must read back as ö and ß.
    entries += le32(2) + le32(-1) + le32(-1) + le32(3) + le32(322) + shortStr("C:\\web\\gr\xF6\xDF" "e.htm")
               + shortStr("") + shortStr("") + shortStr("7");
    entries += hex("FFFF" "FFFF" "FFFF" "FFFF" "FFFF" "FFFF");
    // The first field equals the whole payload size, that is its two 32-bit fields plus the
    // entries, and the second is the entry count 2.
    const QByteArray payload = le32(8 + entries.size() + 0) + le32(2) + entries;
    const QByteArray stream = QByteArray("TPF0") + hex("F2" "0203") + shortStr("TListView") + shortStr("Dateien")
                              + prop("Left", hex("0200"))
                              + prop("Columns", hex("0E" "01") + prop("Caption", text6("Name")) + hex("00" "00"))
                              + prop("Items.Data", char(10) + le32(qint32(payload.size())) + payload) + hex("0000");
    const FileListReadResult r = ReadFileListStream(stream);
    ASSERT_TRUE(r.complete()) << r.error.toStdString();
    ASSERT_EQ(r.entries.size(), 2u);
    EXPECT_EQ(r.entries[0].Caption, QStringLiteral("C:\\web\\a.htm"));
    EXPECT_EQ(r.entries[0].State, 5);
    EXPECT_EQ(r.entries[0].StatusText, QStringLiteral("alt"));
    EXPECT_EQ(r.entries[0].SizeText(), QStringLiteral("1.024"));
    EXPECT_EQ(r.entries[1].Caption, QStringLiteral("C:\\web\\größe.htm"));
    EXPECT_TRUE(r.entries[1].onStack());
    // Only the caption present is returned, not seven.
    EXPECT_EQ(r.columnCaptions, QStringList{QStringLiteral("Name")});
}
