#pragma once
// Deflate of a large buffer on several threads, for the ZIP component.
//
// The data is cut into pieces of `kDeflatePieceSize`; each piece is packed
// by its own zlib stream at the same level, primed with the 32 KiB before
// it as preset dictionary, and every piece but the last ends with a sync
// flush (byte-aligned, no final block). Joined in order, the pieces are one
// raw deflate stream that any inflater reads as a whole; the packed size
// stays within a few bytes of a single stream's. The CRC-32 is combined
// from the pieces' own.
//
// The packed stream goes into an archive through `PackedZipSource`: libzip
// takes it as already deflated, so that it only encrypts and writes it.

#include <QByteArray>

#include <ctime>
#include <optional>

struct zip;
struct zip_source;

struct DeflatedData {
    QByteArray packed;    // raw deflate stream (no zlib header or trailer)
    quint32 crc = 0;      // CRC-32 of the unpacked data
    qint64 size = 0;      // size of the unpacked data
};

// Size of one piece. Data up to this size is not worth a thread.
constexpr qint64 kDeflatePieceSize = 128 * 1024;

// Packs `data` with deflate at `level` (1..9) on up to `threads` threads
// (0: as many as the machine has, up to 8; never more than pieces; the
// calling thread is one of them). Nothing when zlib fails (no memory).
std::optional<DeflatedData> DeflateInPieces(const QByteArray& data, int level, int threads = 0);

// A libzip source that hands `data` to the archive as the deflated content
// of an entry packed at `level`, with `mtime` as its date; the entry's
// flags say the level as libzip's own deflate would. Null on failure (the
// data is then dropped).
zip_source* PackedZipSource(zip* archive, DeflatedData data, int level, time_t mtime);
