// Writing the file-list stream.
#include "projects/FileListStream.h"


#include <QSysInfo>
#include <QtEndian>

#include <cstring>

namespace {

constexpr int kMaxTextUnits = 255;

class Writer {
public:
    QByteArray out;

    void byte(quint8 b) { out.append(char(b)); }
    void i16(qint16 v) { appendLe(v); }
    void i32(qint32 v) { appendLe(v); }
    void raw(QByteArrayView b) { out.append(b); }
    // Overwrites four bytes written before (a length known only afterwards).
    void patchI32(qsizetype at, qint32 v)
    {
        const qint32 le = qToLittleEndian(v);
        std::memcpy(out.data() + at, &le, sizeof le);
    }

    // A short string of code page 1252 characters (names are ASCII).
    void shortString(const QByteArray& latin)
    {
        byte(quint8(latin.size()));
        raw(latin);
    }
    void name(const char* n) { shortString(QByteArray(n)); }

    void integer(qint32 v)
    {
        if (v >= -128 && v <= 127) {
            byte(FileListValue::Int8);
            byte(quint8(qint8(v)));
        } else if (v >= -32768 && v <= 32767) {
            byte(FileListValue::Int16);
            i16(qint16(v));
        } else {
            byte(FileListValue::Int32);
            i32(v);
        }
    }
    void boolean(bool b) { byte(b ? FileListValue::True : FileListValue::False); }
    void ident(const QByteArray& id)
    {
        byte(FileListValue::Ident);
        shortString(id);
    }
    void text(const QString& t)
    {
        bool ascii = true;
        for (QChar c : t)
            ascii = ascii && c.unicode() < 128;
        if (!ascii) {
            const QByteArray u = t.toUtf8();
            byte(FileListValue::Utf8String);
            i32(qint32(u.size()));
            raw(u);
        } else if (t.size() <= 255) {
            byte(FileListValue::String);
            shortString(t.toLatin1());
        } else {
            byte(FileListValue::LString);
            i32(qint32(t.size()));
            raw(t.toLatin1());
        }
    }

    void intProp(const char* n, qint32 v)
    {
        name(n);
        integer(v);
    }
    void identProp(const char* n, const char* id)
    {
        name(n);
        ident(QByteArray(id));
    }
    void boolProp(const char* n, bool v)
    {
        name(n);
        boolean(v);
    }
    void textProp(const char* n, const QString& t)
    {
        name(n);
        text(t);
    }

private:
    template <typename T> void appendLe(T v)
    {
        const T le = qToLittleEndian(v);
        out.append(reinterpret_cast<const char*>(&le), sizeof le);
    }
};

struct Named {
    qint32 value;
    const char* name;
};

const Named kCharsets[] = {
    {0, "ANSI_CHARSET"},        {1, "DEFAULT_CHARSET"},    {2, "SYMBOL_CHARSET"},     {77, "MAC_CHARSET"},
    {128, "SHIFTJIS_CHARSET"},  {129, "HANGEUL_CHARSET"},  {130, "JOHAB_CHARSET"},    {134, "GB2312_CHARSET"},
    {136, "CHINESEBIG5_CHARSET"}, {161, "GREEK_CHARSET"},  {162, "TURKISH_CHARSET"},  {163, "VIETNAMESE_CHARSET"},
    {177, "HEBREW_CHARSET"},    {178, "ARABIC_CHARSET"},   {186, "BALTIC_CHARSET"},   {204, "RUSSIAN_CHARSET"},
    {222, "THAI_CHARSET"},      {238, "EASTEUROPE_CHARSET"}, {255, "OEM_CHARSET"},
};

const Named kColors[] = {
    {0x000000, "clBlack"}, {0x000080, "clMaroon"}, {0x008000, "clGreen"}, {0x800000, "clNavy"},
    {0x0000FF, "clRed"},   {0xFF0000, "clBlue"},   {0xFFFFFF, "clWhite"}, {qint32(0xFF000005), "clWindow"},
    {qint32(0xFF000008), "clWindowText"}, {qint32(0xFF000012), "clBtnText"},
};

template <size_t N> void namedOrInteger(Writer& w, const char* prop, qint32 v, const Named (&names)[N])
{
    for (const Named& n : names)
        if (n.value == v)
            return w.identProp(prop, n.name);
    w.intProp(prop, v);
}

struct Column {
    const char* alignment; // nullptr: left
    bool autoSize;
    QString caption;
    qint32 minWidth, maxWidth, width;
};

void writeColumns(Writer& w, const FileListViewLayout& l)
{
    const Column columns[] = {
        {nullptr, true, QStringLiteral("Name"), 90, 0, 0},
        {"taRightJustify", false, QStringLiteral("Status"), l.StatusWidth, l.StatusWidth, l.StatusWidth},
        {nullptr, false, QString(), 0, 0, 0},
        {"taRightJustify", false, QStringLiteral("Größe"), 80, 80, 80},
        {"taRightJustify", false, QStringLiteral("Änderungsdatum"), l.DateWidth, l.DateWidth, l.DateWidth},
        {nullptr, false, QString(), 0, 0, 0},
        {"taRightJustify", false, QStringLiteral("Transfer"), l.DateWidth, l.DateWidth, l.DateWidth},
    };
    w.name("Columns");
    w.byte(FileListValue::Collection);
    for (const Column& c : columns) {
        w.byte(FileListValue::List);
        // Each property only when it differs from the column's default.
        if (c.alignment)
            w.identProp("Alignment", c.alignment);
        if (c.autoSize)
            w.boolProp("AutoSize", true);
        if (!c.caption.isEmpty())
            w.textProp("Caption", c.caption);
        w.intProp("ImageIndex", 0);
        if (c.maxWidth != 0)
            w.intProp("MaxWidth", c.maxWidth);
        if (c.minWidth != 0)
            w.intProp("MinWidth", c.minWidth);
        if (!c.autoSize && c.width != 50)
            w.intProp("Width", c.width);
        w.byte(FileListValue::Null);
    }
    w.byte(FileListValue::Null);
}

// A text cut to its first 255 UTF-16 units (a pair is never split).
QString cutText(const QString& t)
{
    if (t.size() <= kMaxTextUnits)
        return t;
    QString cut = t.left(kMaxTextUnits);
    if (cut.back().isHighSurrogate())
        cut.chop(1);
    return cut;
}

void utf16(Writer& w, const QString& t)
{
    if constexpr (QSysInfo::ByteOrder == QSysInfo::LittleEndian) {
        w.raw(QByteArrayView(reinterpret_cast<const char*>(t.utf16()), t.size() * 2));
    } else {
        for (QChar c : t)
            w.i16(qint16(c.unicode()));
    }
}

// Length of the item block per entry besides its texts: state, two image
// indexes, the count of texts, the data field and the caption's length.
constexpr qint64 kEntryFixedBytes = 21;

// A guess of the item block's length, so that a long list seldom makes the
// buffer grow while it is written (the exact length is known only after).
qint64 itemBlockGuess(const std::vector<FileListEntry>& entries)
{
    qint64 bytes = 9;
    for (const FileListEntry& e : entries)
        bytes += kEntryFixedBytes + 2 * qMin<qint64>(e.Caption.size(), kMaxTextUnits)
                 + FileListColumnTexts * 3 + 2 * (e.StatusText.size() + 12 + 3 * 19);
    return bytes;
}

// Appends the item block and returns its length in bytes. The size field
// (the form's own count) is filled in once the texts are known.
qint64 writeItemData(Writer& w, const std::vector<FileListEntry>& entries)
{
    const qsizetype start = w.out.size();
    w.byte(1);
    const qsizetype fieldAt = w.out.size();
    w.i32(0);
    w.i32(qint32(entries.size()));
    qint32 field = 0;
    for (const FileListEntry& e : entries) {
        const QString caption = cutText(e.Caption);
        w.i32(e.State);
        w.i32(-1);
        w.i32(-1);
        w.i32(FileListColumnTexts);
        w.i32(e.Data);
        w.byte(quint8(caption.size()));
        utf16(w, caption);
        field += 22 + 2 * qint32(caption.size());
        for (int i = 0; i < FileListColumnTexts; ++i) {
            const QString t = cutText(e.columnText(i));
            w.byte(quint8(t.size()));
            utf16(w, t);
            field += 2 * qint32(t.size()) + 3;
        }
    }
    // The texts' image indexes, all -1 (two bytes 0xFF each).
    w.out.append(qsizetype(entries.size()) * FileListColumnTexts * 2, char(0xFF));
    w.patchI32(fieldAt, field);
    return w.out.size() - start;
}

} // namespace

QByteArray WriteFileListItemData(const std::vector<FileListEntry>& entries)
{
    Writer w;
    w.out.reserve(qsizetype(itemBlockGuess(entries)));
    writeItemData(w, entries);
    return w.out;
}

QByteArray WriteFileListStream(const std::vector<FileListEntry>& entries, const FileListViewLayout& l)
{
    Writer w;
    w.raw("TPF0");
    w.name("TListView");
    w.name("Dateien");
    w.intProp("Left", l.Left);
    w.intProp("Top", l.Top);
    w.intProp("Width", l.Width);
    w.intProp("Height", l.Height);
    w.intProp("HelpContext", 1110);
    w.identProp("Align", "alClient");
    if (!entries.empty())
        w.intProp("AllocBy", qint32(entries.size()));
    w.identProp("BevelInner", "bvNone");
    w.identProp("BevelOuter", "bvNone");
    w.identProp("BorderStyle", "bsNone");
    writeColumns(w, l);
    w.identProp("DragMode", "dmAutomatic");
    namedOrInteger(w, "Font.Charset", l.FontCharset, kCharsets);
    namedOrInteger(w, "Font.Color", l.FontColor, kColors);
    w.intProp("Font.Height", l.FontHeight);
    w.textProp("Font.Name", l.FontName);
    if (l.FontOrientation)
        w.intProp("Font.Orientation", *l.FontOrientation);
    if (!l.FontPitch.isEmpty())
        w.identProp("Font.Pitch", l.FontPitch.toLatin1().constData());
    w.name("Font.Style");
    w.byte(FileListValue::Set);
    w.byte(0);
    if (l.GridLines)
        w.boolProp("GridLines", true);
    w.intProp("HoverTime", 2000);
    if (!entries.empty()) {
        // Written in place: a long list is not held twice.
        w.out.reserve(w.out.size() + qsizetype(itemBlockGuess(entries)) + 512);
        w.name("Items.ItemData");
        w.byte(FileListValue::Binary);
        const qsizetype lengthAt = w.out.size();
        w.i32(0);
        w.patchI32(lengthAt, qint32(writeItemData(w, entries)));
    }
    w.boolProp("MultiSelect", true);
    w.boolProp("ReadOnly", true);
    w.boolProp("RowSelect", true);
    w.boolProp("ParentFont", false);
    w.boolProp("ParentShowHint", false);
    w.identProp("PopupMenu", "Form1.popDateiListe");
    w.boolProp("ShowHint", false);
    w.identProp("SmallImages", "Form1.ImageList3");
    w.intProp("TabOrder", 1);
    w.identProp("ViewStyle", "vsReport");
    w.byte(0);
    w.byte(0);
    return w.out;
}
