#pragma once
// Builds ZIP archives byte by byte, with sizes and offsets as a test wants
// them (true or not): zip bombs, entries that declare less than they hold.

#include <QByteArray>
#include <QtEndian>

#include <zlib.h>

namespace crafted {

inline void put16(QByteArray& out, quint16 v)
{
    const quint16 le = qToLittleEndian(v);
    out.append(reinterpret_cast<const char*>(&le), 2);
}

inline void put32(QByteArray& out, quint32 v)
{
    const quint32 le = qToLittleEndian(v);
    out.append(reinterpret_cast<const char*>(&le), 4);
}

inline void put64(QByteArray& out, quint64 v)
{
    const quint64 le = qToLittleEndian(v);
    out.append(reinterpret_cast<const char*>(&le), 8);
}

inline quint32 readLe32(const QByteArray& in, qsizetype at)
{
    return qFromLittleEndian<quint32>(in.constData() + at);
}

// A raw deflate stream of `total` zero bytes (a multiple of 16 MiB) and
// their CRC: one fully flushed compressed block of 16 MiB repeated, so that
// 3 GiB take a moment and about 3 MB.
struct Deflated {
    QByteArray data;
    quint32 crc = 0;
    quint64 size = 0;
};

inline Deflated deflatedZeros(quint64 total)
{
    constexpr uInt kChunk = 16u << 20;
    QByteArray zeros(kChunk, '\0');
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    QByteArray piece(kChunk / 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(zeros.data());
    z.avail_in = kChunk;
    z.next_out = reinterpret_cast<Bytef*>(piece.data());
    z.avail_out = uInt(piece.size());
    deflate(&z, Z_FULL_FLUSH);
    piece.resize(piece.size() - qsizetype(z.avail_out));
    deflateEnd(&z);
    const uLong chunkCrc = crc32(0, reinterpret_cast<const Bytef*>(zeros.constData()), kChunk);
    Deflated d;
    uLong crc = 0;
    for (quint64 done = 0; done < total; done += kChunk) {
        d.data += piece;
        crc = done == 0 ? chunkCrc : crc32_combine(crc, chunkCrc, kChunk);
    }
    d.data += QByteArray("\x03\x00", 2); // the final, empty block
    d.crc = quint32(crc);
    d.size = total;
    return d;
}

// One entry `name` (deflated, or stored with `method` 0) whose headers
// declare `declaredSize`.
inline QByteArray singleEntryZip(const QByteArray& name, const Deflated& d, quint32 declaredSize, quint16 method = 8)
{
    // What the local header and the directory entry share, from the version
    // needed to the length of the extra field.
    const auto common = [&](QByteArray& out) {
        put16(out, 20);
        put16(out, 0);
        put16(out, method);
        put16(out, 0);
        put16(out, 0x21);
        put32(out, d.crc);
        put32(out, quint32(d.data.size()));
        put32(out, declaredSize);
        put16(out, quint16(name.size()));
        put16(out, 0);
    };
    QByteArray zip;
    put32(zip, 0x04034b50);
    common(zip);
    zip += name;
    zip += d.data;
    const quint32 directory = quint32(zip.size());
    put32(zip, 0x02014b50);
    put16(zip, 20); // made by
    common(zip);
    for (int i = 0; i < 3; ++i) // comment length, disk, internal attributes
        put16(zip, 0);
    put32(zip, 0); // external attributes
    put32(zip, 0); // local header offset
    zip += name;
    const quint32 directorySize = quint32(zip.size()) - directory;
    put32(zip, 0x06054b50);
    put32(zip, 0); // disks
    put16(zip, 1);
    put16(zip, 1);
    put32(zip, directorySize);
    put32(zip, directory);
    put16(zip, 0);
    return zip;
}

} // namespace crafted
