/*
 * Turns a finished ZIP archive into a self-extracting program by writing a stub, a settings header
 * block and the archive into one file. BuildSfxHeader and ParseSfxHeader write and read the header
 * block. MakeSfx reads the archive's tail, which holds the central directory and the end records.
 * shiftOffsets then moves every offset in that tail by the length of stub plus header, so each one
 * still points at the same bytes. The output is written as stub, header, the archive's bytes
 * before the tail unchanged, then the rewritten tail.
 */
#include "projects/SfxBuilder.h"

#include "platform/RegularFile.h"
#include "platform/SafeFile.h"
#include "projects/Folders.h"

#include <QDir>
#include <QFile>
#include <QtEndian>

namespace {

const QByteArray kMagic = QByteArrayLiteral("FNXSFX");
constexpr quint8 kLayoutVersion = 1;
constexpr quint32 kEocdSignature = 0x06054b50;
constexpr quint32 kCentralSignature = 0x02014b50;
constexpr quint32 kZip64LocatorSignature = 0x07064b50;
constexpr quint32 kZip64EocdSignature = 0x06064b50;
// In a ZIP record this value marks a field whose real value lies in a ZIP64 record, so a shifted
// 32-bit offset must stay below it.
constexpr quint32 kMax32 = 0xFFFFFFFFu;
// The most bytes of central directory and end records taken into memory
// (a directory of a million entries with long names stays well below).
constexpr quint64 kMaxDirectoryBytes = quint64(512) << 20;

void appendU32(QByteArray& b, quint32 v)
{
    char raw[4];
    qToLittleEndian(v, raw);
    b.append(raw, 4);
}

quint16 u16(const QByteArray& b, qsizetype at) { return qFromLittleEndian<quint16>(b.constData() + at); }
quint32 u32(const QByteArray& b, qsizetype at) { return qFromLittleEndian<quint32>(b.constData() + at); }
quint64 u64(const QByteArray& b, qsizetype at) { return qFromLittleEndian<quint64>(b.constData() + at); }
void put32(QByteArray& b, qsizetype at, quint32 v) { qToLittleEndian(v, b.data() + at); }
void put64(QByteArray& b, qsizetype at, quint64 v) { qToLittleEndian(v, b.data() + at); }

// True when `length` bytes from `offset` lie inside a buffer of `size`
// bytes; no sum can wrap.
bool inside(quint64 offset, quint64 length, qsizetype size)
{
    // Compares against the remaining room instead of adding offset and length. Example: size 100,
    // offset 90, length 20 gives 20 <= 10, which is false.
    return offset <= quint64(size) && length <= quint64(size) - offset;
}

QString damaged(const QString& path)
{
    return QStringLiteral("Das Archiv \"") + QDir::toNativeSeparators(path) +
           QStringLiteral("\" ist kein gültiges ZIP-Archiv");
}

// Moves every offset of the archive's tail (central directory and end
// records, which start at `tailStart` of the archive) by `shift` bytes.
bool shiftOffsets(QByteArray& tail, quint64 tailStart, quint64 shift, const QString& path, QString& error)
{
    // End of central directory: the last signature whose comment ends the file.
    qsizetype eocd = -1;
    // An end record is at least 22 bytes, and its comment adds at most 0xFFFF more, so the scan
    // goes backwards no further than that. The match needs the record's comment length to end
    // exactly at the buffer's end.
    for (qsizetype i = tail.size() - 22; i >= 0 && i >= tail.size() - 22 - 0xFFFF; --i) {
        if (u32(tail, i) == kEocdSignature && i + 22 + u16(tail, i + 20) == tail.size()) {
            eocd = i;
            break;
        }
    }
    if (eocd < 0) {
        error = damaged(path);
        return false;
    }
    // Offset 16 of the end record holds the directory's start and offset 10 its entry count. Both
    // are replaced by the ZIP64 values when a ZIP64 locator sits in the 20 bytes just before the
    // end record.
    quint64 cdOffset = u32(tail, eocd + 16);
    quint64 entries = u16(tail, eocd + 10);
    const qsizetype locator = eocd - 20;
    if (locator >= 0 && u32(tail, locator) == kZip64LocatorSignature) {
        const quint64 z64 = u64(tail, locator + 8);
        // The locator gives the ZIP64 end record's absolute position. It must fall inside the tail
        // with its 56 bytes, or the archive is refused.
        if (z64 < tailStart || !inside(z64 - tailStart, 56, tail.size()) ||
            u32(tail, qsizetype(z64 - tailStart)) != kZip64EocdSignature) {
            error = damaged(path);
            return false;
        }
        const qsizetype at = qsizetype(z64 - tailStart);
        entries = u64(tail, at + 32);
        cdOffset = u64(tail, at + 48);
        put64(tail, at + 48, cdOffset + shift);
        put64(tail, locator + 8, z64 + shift);
        // A saturated 32-bit field is left as the marker. Otherwise it gets the shifted value,
        // capped at the marker.
        if (u32(tail, eocd + 16) != kMax32)
            put32(tail, eocd + 16, cdOffset + shift > kMax32 ? kMax32 : quint32(cdOffset + shift));
    } else {
        // Example: stub 300,000 bytes plus header 100 gives shift 300,100. A directory at 5,000
        // moves to 305,100.
        if (cdOffset + shift >= kMax32) {
            error = QStringLiteral("Das Archiv ist zu groß für ein selbst-entpackendes Programm");
            return false;
        }
        put32(tail, eocd + 16, quint32(cdOffset + shift));
    }
    // Every offset is checked before it is used: the directory must start
    // inside the tail that was read.
    if (cdOffset < tailStart || !inside(cdOffset - tailStart, 0, tail.size())) {
        error = damaged(path);
        return false;
    }
    qsizetype pos = qsizetype(cdOffset - tailStart);
    for (quint64 n = 0; n < entries; ++n) {
        if (pos + 46 > tail.size() || u32(tail, pos) != kCentralSignature) {
            error = damaged(path);
            return false;
        }
        // The central header's fixed part is 46 bytes. Name, extra and comment lengths are at
        // offsets 28, 30 and 32, and the local header offset is at 42.
        const qsizetype nameLen = u16(tail, pos + 28), extraLen = u16(tail, pos + 30), commentLen = u16(tail, pos + 32);
        const quint32 local = u32(tail, pos + 42);
        if (local != kMax32) {
            if (quint64(local) + shift >= kMax32) {
                error = QStringLiteral("Das Archiv ist zu groß für ein selbst-entpackendes Programm");
                return false;
            }
            put32(tail, pos + 42, quint32(local + shift));
        } else {
            // The 64-bit offset lies in the ZIP64 extra field, after the sizes
            // that are also moved there.
            qsizetype e = pos + 46 + nameLen;
            const qsizetype end = e + extraLen;
            bool done = false;
            // Walks the extra field's blocks, each a 2-byte id and a 2-byte length, staying inside
            // both the extra field and the tail.
            while (e + 4 <= end && e + 4 <= tail.size()) {
                const quint16 id = u16(tail, e), len = u16(tail, e + 2);
                if (id == 0x0001) {
                    qsizetype at = e + 4;
                    // The ZIP64 block holds the uncompressed size (if saturated at offset 24),
                    // then the compressed size (if saturated at offset 20), then the local offset.
                    // Each saturated size therefore pushes the offset 8 bytes further.
                    if (u32(tail, pos + 24) == kMax32)
                        at += 8;
                    if (u32(tail, pos + 20) == kMax32)
                        at += 8;
                    if (at + 8 <= e + 4 + len && at + 8 <= tail.size()) {
                        put64(tail, at, u64(tail, at) + shift);
                        done = true;
                    }
                    break;
                }
                e += 4 + len;
            }
            if (!done) {
                error = damaged(path);
                return false;
            }
        }
        // Steps to the next central header.
        pos += 46 + nameLen + extraLen + commentLen;
    }
    return true;
}

} // namespace

const QString kSfxStubName = QStringLiteral("sfx32pro.bin");

QString SfxStubPath()
{
    return ProgramFolder() + kSfxStubName;
}

QByteArray BuildSfxHeader(const SfxHeader& header)
{
    QByteArray texts;
    // Each text becomes a 4-byte byte count followed by its UTF-8 bytes. Example: the caption
    // "Setup" takes 9 bytes.
    for (const QString* t : {&header.Caption, &header.DefaultPath, &header.CommandLine, &header.InfoTitle, &header.InfoText}) {
        const QByteArray utf8 = t->toUtf8();
        appendU32(texts, quint32(utf8.size()));
        texts += utf8;
    }
    QByteArray block = kMagic;
    block.append(char(kLayoutVersion));
    block.append(char(header.OverwriteMode));
    appendU32(block, header.Options);
    appendU32(block, quint32(texts.size()));
    return block + texts;
}

bool ParseSfxHeader(const QByteArray& data, qsizetype offset, SfxHeader& header, qsizetype* length)
{
    // The fixed part is the 6-byte magic, then version, mode, 4 option bytes and a 4-byte text
    // length: 16 bytes. With five empty texts the whole block is 16 + 20 = 36 bytes.
    const qsizetype fixed = kMagic.size() + 10;
    if (offset < 0 || offset + fixed > data.size() || data.mid(offset, kMagic.size()) != kMagic ||
        quint8(data[offset + kMagic.size()]) != kLayoutVersion)
        return false;
    const quint8 mode = quint8(data[offset + kMagic.size() + 1]);
    if (mode > SfxHeader::Never)
        return false;
    SfxHeader h;
    h.OverwriteMode = SfxHeader::Overwrite(mode);
    h.Options = u32(data, offset + kMagic.size() + 2);
    const quint32 textLen = u32(data, offset + kMagic.size() + 6);
    // The sum is done in 64 bits, so a huge text length cannot wrap past the buffer's size.
    if (quint64(offset + fixed) + textLen > quint64(data.size()))
        return false;
    qsizetype pos = offset + fixed;
    const qsizetype end = pos + textLen;
    // Each count must fit inside the declared text length, not merely inside `data`.
    for (QString* t : {&h.Caption, &h.DefaultPath, &h.CommandLine, &h.InfoTitle, &h.InfoText}) {
        if (pos + 4 > end)
            return false;
        const quint32 n = u32(data, pos);
        pos += 4;
        if (quint64(pos) + n > quint64(end))
            return false;
        *t = QString::fromUtf8(data.constData() + pos, n);
        pos += n;
    }
    // The declared text length must be used up exactly, with no bytes left over.
    if (pos != end)
        return false;
    // `header` and `length` are only written on success; any failure leaves both untouched.
    header = h;
    if (length)
        *length = end - offset;
    return true;
}

bool MakeSfx(const QString& stubPath, const QString& archivePath, const QByteArray& header, const QString& exePath,
             QString& error)
{
    // The stub beside the program is a few hundred KB: a device or FIFO in
    // its place, or a file far larger, is no stub.
    const OwnFile stub = ReadOwnFile(stubPath, kOwnFileLimit);
    if (stub.state != OwnFile::Read) {
        error = QStringLiteral("Das Programm-Gerüst \"") + QDir::toNativeSeparators(stubPath) +
                QStringLiteral("\" kann nicht gelesen werden");
        if (!stub.problem.isEmpty())
            error += QStringLiteral(": ") + stub.problem;
        return false;
    }
    QFile archive(archivePath);
    if (!archive.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("Das Archiv \"") + QDir::toNativeSeparators(archivePath) +
                QStringLiteral("\" kann nicht gelesen werden");
        return false;
    }
    const QByteArray& stubBytes = stub.bytes;
    // The number of bytes that precede the archive in the output, and so the amount every archive
    // offset grows by.
    const quint64 shift = quint64(stubBytes.size()) + quint64(header.size());
    const qint64 archiveSize = archive.size();

    // The tail holds the central directory and the end records; read enough
    // to find the end record first, then the whole central directory.
    const qint64 probe = qMin<qint64>(archiveSize, 22 + 0xFFFF + 20 + 56);
    archive.seek(archiveSize - probe);
    QByteArray tail = archive.read(probe);
    quint64 tailStart = quint64(archiveSize - probe);
    {
        // Locate the central directory to widen the tail to it.
        QByteArray copy = tail;
        qsizetype eocd = -1;
        for (qsizetype i = copy.size() - 22; i >= 0; --i)
            if (u32(copy, i) == kEocdSignature && i + 22 + u16(copy, i + 20) == copy.size()) {
                eocd = i;
                break;
            }
        if (eocd < 0) {
            error = damaged(archivePath);
            return false;
        }
        quint64 cd = u32(copy, eocd + 16);
        if (eocd >= 20 && u32(copy, eocd - 20) == kZip64LocatorSignature) {
            const quint64 z64 = u64(copy, eocd - 20 + 8);
            if (z64 >= tailStart && inside(z64 - tailStart, 56, copy.size()))
                cd = u64(copy, qsizetype(z64 - tailStart) + 48);
            else
                cd = qMin<quint64>(cd, z64);
        }
        if (cd > quint64(archiveSize)) {
            error = damaged(archivePath);
            return false;
        }
        // The directory and the end records are held in memory: a crafted
        // offset must not pull in a whole archive of gigabytes.
        if (quint64(archiveSize) - cd > kMaxDirectoryBytes) {
            error = damaged(archivePath);
            return false;
        }
        // When the directory already lies inside the probe, the probe serves as the tail
        // unchanged.
        if (cd < tailStart) {
            archive.seek(qint64(cd));
            tail = archive.read(archiveSize - qint64(cd));
            tailStart = cd;
        }
    }
    // Offsets are rewritten before the output is opened, so a damaged archive creates no file at
    // all.
    if (!shiftOffsets(tail, tailStart, shift, archivePath, error))
        return false;

    SafeFile out(exePath);
    if (!out.open()) {
        error = QStringLiteral("Das Programm \"") + QDir::toNativeSeparators(exePath) +
                QStringLiteral("\" kann nicht angelegt werden: ") + out.errorString();
        return false;
    }
    bool ok = out.write(stubBytes) && out.write(header);
    archive.seek(0);
    // Copies the archive's bytes before the tail unchanged, in blocks of at most 1 MiB. An empty
    // read before the count is reached means the archive ended early.
    qint64 left = qint64(tailStart);
    while (ok && left > 0) {
        const QByteArray block = archive.read(qMin<qint64>(left, 1 << 20));
        if (block.isEmpty()) {
            ok = false;
            break;
        }
        ok = out.write(block);
        left -= block.size();
    }
    ok = ok && out.write(tail) && out.commit();
    if (!ok) {
        // With no file error recorded, the failure came from a short read of the archive.
        const QString reason = out.errorNumber() != 0 ? out.errorString() : QStringLiteral("Das Archiv ist kürzer als erwartet");
        error = QStringLiteral("Das Programm \"") + QDir::toNativeSeparators(exePath) +
                QStringLiteral("\" kann nicht geschrieben werden: ") + reason;
        // Discards the partly written output, so an existing target stays as it was.
        out.cancel();
        return false;
    }
    return true;
}
