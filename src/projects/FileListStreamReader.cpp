// Reading the file-list stream, in the current form ("Items.ItemData") and
// in the form of earlier releases ("Items.Data").
#include "projects/FileListStream.h"

#include "platform/Cp1252.h"

#include <QtEndian>

namespace {

// Raised inside the reader only; ReadFileListStream turns it into a result.
struct StreamError {
    // German text that ReadFileListStream puts into result.error.
    QString reason;
};

// Every reading error leaves through here, and the exception unwinds to ReadFileListStream.
[[noreturn]] void fail(const QString& reason)
{
    throw StreamError{reason};
}

[[noreturn]] void truncated()
{
    fail(QStringLiteral("Die Daten enden vorzeitig."));
}

// A bounded view of bytes with a read position.
class Cursor {
public:
    // Every read goes through peek or take, which throw rather than go past size.
    Cursor(const char* data, qsizetype size) : d_(data), n_(size) {}

    bool atEnd() const { return p_ >= n_; }
    qsizetype remaining() const { return n_ - p_; }
    quint8 peek() const
    {
        if (atEnd())
            truncated();
        return quint8(d_[p_]);
    }
    quint8 u8()
    {
        const quint8 b = peek();
        ++p_;
        return b;
    }
    // Little-endian; take checks that the bytes are there before they are converted.
    qint16 i16() { return qFromLittleEndian<qint16>(take(2)); }
    qint32 i32() { return qFromLittleEndian<qint32>(take(4)); }
    // A length that must not be negative.
    qint32 length()
    {
        const qint32 n = i32();
        if (n < 0)
            fail(QStringLiteral("Eine Längenangabe ist negativ."));
        return n;
    }
    const char* take(qsizetype count)
    {
        // Also rejects a negative count, so a bad length never moves the position backwards.
        if (count < 0 || count > remaining())
            truncated();
        const char* at = d_ + p_;
        p_ += count;
        return at;
    }
    QByteArray bytes(qsizetype count)
    {
        const char* at = take(count);
        return QByteArray(at, count);
    }
    QByteArray shortString() { return bytes(u8()); }
    // units come from a length byte or a checked 32-bit length; each little-endian 16-bit unit
    // becomes one QChar.
    QString utf16(qsizetype units)
    {
        const char* at = take(units * 2);
        QString s(units, Qt::Uninitialized);
        for (qsizetype i = 0; i < units; ++i)
            s[i] = QChar(qFromLittleEndian<quint16>(at + 2 * i));
        return s;
    }

private:
    const char* d_;
    qsizetype n_;
    qsizetype p_ = 0;
};

// Reads straight into the caller's result, so entries pushed before an exception stay there.
class Reader {
public:
    Reader(const QByteArray& stream, FileListReadResult& result)
        : c_(stream.constData(), stream.size()), r_(result)
    {
    }

    void readStream()
    {
        // Everything after the signature is one object, the list view.
        if (c_.remaining() < 4 || QByteArray(c_.take(4), 4) != "TPF0")
            fail(QStringLiteral("Die Kennung \"TPF0\" fehlt."));
        readObject(true);
    }

private:
    void readObject(bool top)
    {
        const DepthGuard guard(depth_);
        const quint8 first = c_.peek();
        // A first byte with its high four bits set is a flags byte; with bit 0x02 an integer
        // follows, which is read and dropped.
        if ((first & 0xF0) == 0xF0) {
            c_.u8();
            if (first & 0x02)
                readInteger(c_.u8());
        }
        c_.shortString(); // class name
        c_.shortString(); // object name
        // Property names end at an empty name. Only the top object's properties are interpreted;
        // those of nested objects are skipped by their type.
        for (QByteArray name = c_.shortString(); !name.isEmpty(); name = c_.shortString()) {
            if (top)
                readProperty(name);
            else
                skipValue(c_.u8());
        }
        // Child objects (the view has none), then the end of the list.
        while (c_.peek() != 0)
            readObject(false);
        // Consumes the 0 byte that ended the list of children.
        c_.u8();
    }

    void readProperty(const QByteArray& name)
    {
        const quint8 type = c_.u8();
        if (name == "Columns") {
            if (type != FileListValue::Collection)
                fail(QStringLiteral("\"Columns\" hat den falschen Werttyp %1.").arg(type));
            readColumns();
        } else if (name == "Items.ItemData" || name == "Items.Data") {
            if (type != FileListValue::Binary)
                fail(QStringLiteral("\"%1\" hat den falschen Werttyp %2.").arg(QString::fromLatin1(name)).arg(type));
            // Clears first, so a second entry block replaces the first instead of adding to it.
            r_.entries.clear();
            const qint32 size = c_.length();
            // Whatever part of the block is there is read, so that the
            // entries before a cut stay; the cut itself is then reported.
            const qsizetype available = qMin<qsizetype>(size, c_.remaining());
            // The block gets its own cursor, so the entry readers stop at the block's end; the
            // outer cursor moves past the bytes taken.
            Cursor block(c_.take(available), available);
            try {
                if (name == "Items.ItemData")
                    readItemData(block);
                else
                    readOldItems(block);
            } catch (const StreamError&) {
                if (available < size)
                    truncated();
                throw;
            }
            // A cut block turns an OtherVersion result into Incomplete, because ReadFileListStream
            // sets the status when it catches the error.
            if (available < size)
                truncated();
        } else {
            // Everything else the loader sets itself; unknown properties are
            // passed over when their value is well-formed.
            skipValue(type);
        }
    }

    void readColumns()
    {
        r_.hasColumns = true;
        r_.columnCaptions.clear();
        // An item may start with an integer, read and dropped, before its property list; the
        // collection ends at a Null byte.
        for (quint8 b = c_.u8(); b != FileListValue::Null; b = c_.u8()) {
            if (b >= FileListValue::Int8 && b <= FileListValue::Int32) {
                readInteger(b);
                b = c_.u8();
            }
            if (b != FileListValue::List)
                fail(QStringLiteral("Ein Eintrag von \"Columns\" ist beschädigt."));
            QString caption;
            for (QByteArray name = c_.shortString(); !name.isEmpty(); name = c_.shortString()) {
                const quint8 type = c_.u8();
                if (name == "Caption")
                    caption = readText(type);
                else
                    skipValue(type);
            }
            // A column without Caption still adds an empty text, so the captions keep their column
            // order.
            r_.columnCaptions << caption;
        }
    }

    void readItemData(Cursor& b)
    {
        const quint8 version = b.u8();
        // Another version leaves the list empty and stops this block, while the rest of the stream
        // is still read.
        if (version != 1) {
            r_.status = FileListReadStatus::OtherVersion;
            r_.error = QStringLiteral("Die Dateiliste hat die unbekannte Version %1.").arg(version);
            return;
        }
        b.i32(); // size: not needed
        const qint32 count = b.length();
        // Counts the column texts of all entries, because their image indexes follow the last
        // entry; qint64 keeps the sum from overflowing.
        qint64 texts = 0;
        for (qint32 i = 0; i < count; ++i) {
            FileListEntry e;
            e.State = b.i32();
            b.i32(); // state image
            b.i32(); // overlay image
            const qint32 columns = b.length();
            e.Data = b.i32();
            e.Caption = b.utf16(b.u8());
            for (qint32 k = 0; k < columns; ++k)
                e.setColumnText(k, b.utf16(b.u8()));
            texts += columns;
            r_.entries.push_back(e);
        }
        // The image indexes are read only so that a missing tail is reported as truncated.
        for (qint64 k = 0; k < texts; ++k)
            b.i16(); // image index of a column text
    }

    void readOldItems(Cursor& b)
    {
        // Earlier form: the texts are CP-1252 short strings instead of UTF-16.
        b.i32(); // size of the whole block
        const qint32 count = b.length();
        qint64 texts = 0;
        for (qint32 i = 0; i < count; ++i) {
            FileListEntry e;
            e.State = b.i32(); // image index
            b.i32();
            b.i32();
            const qint32 columns = b.length();
            e.Data = b.i32();
            e.Caption = cp1252::decode(b.shortString());
            for (qint32 k = 0; k < columns; ++k)
                e.setColumnText(k, cp1252::decode(b.shortString()));
            texts += columns;
            r_.entries.push_back(e);
        }
        // A block that ends right after the entries is complete; here the image indexes are
        // optional.
        if (b.atEnd())
            return;
        for (qint64 k = 0; k < texts; ++k)
            b.i16();
    }

    qint32 readInteger(quint8 type)
    {
        switch (type) {
        // Int8 is sign-extended.
        case FileListValue::Int8: return qint8(c_.u8());
        case FileListValue::Int16: return c_.i16();
        case FileListValue::Int32: return c_.i32();
        default: fail(QStringLiteral("Ganzzahl erwartet, Werttyp %1 gefunden.").arg(type));
        }
    }

    QString readText(quint8 type)
    {
        switch (type) {
        case FileListValue::String:
        case FileListValue::Ident: return cp1252::decode(c_.shortString());
        // LString and Utf8String lengths count bytes; WString lengths count 16-bit units.
        case FileListValue::LString: return cp1252::decode(c_.bytes(c_.length()));
        case FileListValue::WString: return c_.utf16(c_.length());
        case FileListValue::Utf8String: return QString::fromUtf8(c_.bytes(c_.length()));
        default: fail(QStringLiteral("Text erwartet, Werttyp %1 gefunden.").arg(type));
        }
    }

    void skipValue(quint8 type)
    {
        // Every level of a nested list or collection passes this guard.
        const DepthGuard guard(depth_);
        switch (type) {
        case FileListValue::List:
            for (quint8 t = c_.u8(); t != FileListValue::Null; t = c_.u8())
                skipValue(t);
            return;
        case FileListValue::Int8: c_.take(1); return;
        case FileListValue::Int16: c_.take(2); return;
        case FileListValue::Int32:
        case FileListValue::Single: c_.take(4); return;
        case FileListValue::Extended: c_.take(10); return;
        case FileListValue::String:
        case FileListValue::Ident: c_.shortString(); return;
        case FileListValue::False:
        case FileListValue::True:
        case FileListValue::Nil: return;
        case FileListValue::Binary:
        case FileListValue::LString:
        case FileListValue::Utf8String: c_.take(c_.length()); return;
        case FileListValue::Set:
            // A set is a run of names that ends at an empty one.
            while (!c_.shortString().isEmpty()) {
            }
            return;
        case FileListValue::Collection:
            // Collection items are laid out as in readColumns.
            for (quint8 b = c_.u8(); b != FileListValue::Null; b = c_.u8()) {
                if (b >= FileListValue::Int8 && b <= FileListValue::Int32) {
                    readInteger(b);
                    b = c_.u8();
                }
                if (b != FileListValue::List)
                    fail(QStringLiteral("Ein Sammlungseintrag ist beschädigt."));
                for (QByteArray name = c_.shortString(); !name.isEmpty(); name = c_.shortString())
                    skipValue(c_.u8());
            }
            return;
        case FileListValue::Currency:
        case FileListValue::Date:
        case FileListValue::Int64: c_.take(8); return;
        // Widened before doubling, so a length near the qint32 maximum does not overflow.
        case FileListValue::WString: c_.take(qsizetype(c_.length()) * 2); return;
        // An unknown type has no known size, so reading cannot go on.
        default: fail(QStringLiteral("Unbekannter Werttyp %1.").arg(type));
        }
    }

    // Nested lists and objects are followed only so deep; a stream made of
    // nothing but list openings must not exhaust the stack.
    struct DepthGuard {
        // Counts up on entry and fails past 64 levels; objects and skipped values share one
        // counter.
        explicit DepthGuard(int& depth) : d(depth)
        {
            if (++d > 64)
                fail(QStringLiteral("Die Daten sind zu tief verschachtelt."));
        }
        // Counts back down on every return, including when an exception unwinds.
        ~DepthGuard() { --d; }
        int& d;
    };

    Cursor c_;
    FileListReadResult& r_;
    int depth_ = 0;
};

} // namespace

FileListReadResult ReadFileListStream(const QByteArray& stream)
{
    FileListReadResult result;
    try {
        // The Reader lives only for this call; any StreamError marks the result Incomplete and
        // keeps the entries read so far.
        Reader(stream, result).readStream();
    } catch (const StreamError& e) {
        result.status = FileListReadStatus::Incomplete;
        result.error = e.reason;
    }
    return result;
}
