/*
 * Deflates a buffer as separately packed pieces that join into one raw deflate stream, and wraps
 * the result as a libzip source. DeflateInPieces cuts the data into fixed-size pieces, lets the
 * calling thread and helper threads claim them through a shared atomic index, then joins the
 * threads, concatenates the pieces in order and combines their CRCs. packPiece does the work for
 * one piece; PackedSource and its callback serve the packed bytes together with the sizes, CRC and
 * level flags that libzip stores for the entry.
 */
#include "projects/DeflateInPieces.h"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// 32 KiB is the farthest deflate refers back, so this window as dictionary gives a piece every
// back reference a single stream could use.
constexpr qint64 kWindow = 32 * 1024;
// Each thread's zlib state takes about half a megabyte.
constexpr int kMostThreads = 8;

// The byte range [begin, end) of the input, its packed bytes, the CRC of its own bytes, and
// whether packing finished.
struct Piece {
    qint64 begin = 0;
    qint64 end = 0;
    QByteArray packed;
    uLong crc = 0;
    bool ok = false;
};

// Packs one piece as part of the whole stream: the window before it is the
// dictionary; a piece that is not the last ends byte-aligned by a sync
// flush, the last one with the final block.
void packPiece(const QByteArray& data, Piece& piece, bool last, int level)
{
    const auto* in = reinterpret_cast<const Bytef*>(data.constData());
    const qint64 length = piece.end - piece.begin;
    piece.crc = crc32_z(0, in + piece.begin, static_cast<z_size_t>(length));
    z_stream z{};
    // Negative window bits give a raw stream without header or trailer, so pieces can be joined
    // byte for byte.
    if (deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, MAX_MEM_LEVEL, Z_DEFAULT_STRATEGY) != Z_OK)
        return;
    // Example: the second piece begins at 131072 and is primed with the 32768 bytes from 98304;
    // the first piece gets no dictionary.
    const qint64 primed = std::min(piece.begin, kWindow);
    if (primed > 0 &&
        deflateSetDictionary(&z, in + piece.begin - primed, static_cast<uInt>(primed)) != Z_OK) {
        deflateEnd(&z);
        return;
    }
    // Room for the bound plus the flush marker, so that one call is enough;
    // the loop grows the buffer should zlib still want more.
    piece.packed.resize(static_cast<qsizetype>(deflateBound(&z, static_cast<uLong>(length)) + 64));
    z.next_in = const_cast<Bytef*>(in + piece.begin);
    z.avail_in = static_cast<uInt>(length);
    qsizetype used = 0;
    int rc = Z_OK;
    for (;;) {
        z.next_out = reinterpret_cast<Bytef*>(piece.packed.data()) + used;
        z.avail_out = static_cast<uInt>(piece.packed.size() - used);
        rc = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
        // Taken before any resize, so the next call continues behind the bytes already written.
        used = piece.packed.size() - static_cast<qsizetype>(z.avail_out);
        if (rc == Z_STREAM_ERROR)
            break;
        // A sync flush is complete only when input is used up and output room is left; a full
        // buffer may leave output pending, so it doubles and deflate runs again. The last piece
        // ends at Z_STREAM_END.
        if (last ? rc == Z_STREAM_END : (z.avail_in == 0 && z.avail_out > 0))
            break;
        piece.packed.resize(piece.packed.size() * 2);
    }
    deflateEnd(&z);
    piece.packed.truncate(used);
    piece.ok = rc != Z_STREAM_ERROR;
}

// The libzip source of a packed entry.
struct PackedSource {
    DeflatedData data;
    int level = 9;
    time_t mtime = 0;
    qint64 position = 0;
    zip_error_t error;
};

// The general-purpose flags libzip's own deflate gives a level (bits 1
// and 2: maximum, normal, fast).
constexpr zip_uint16_t kLevelFlagsMask = 3 << 1;

// Example: level 9 gives 2 (maximum), level 1 gives 4 (fast), level 5 gives 0 (normal).
zip_uint16_t levelFlags(int level)
{
    if (level < 3)
        return 2 << 1;
    if (level > 7)
        return 1 << 1;
    return 0;
}

zip_int64_t packedSourceCallback(void* userdata, void* data, zip_uint64_t len, zip_source_cmd_t cmd)
{
    auto* s = static_cast<PackedSource*>(userdata);
    switch (cmd) {
    case ZIP_SOURCE_OPEN:
        // Resetting the position lets the source be opened again and read from the start.
        s->position = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        const qint64 n = std::min<qint64>(static_cast<qint64>(len), s->data.packed.size() - s->position);
        std::memcpy(data, s->data.packed.constData() + s->position, static_cast<size_t>(n));
        s->position += n;
        return n;
    }
    case ZIP_SOURCE_CLOSE:
        return 0;
    case ZIP_SOURCE_STAT: {
        auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &s->error);
        if (!st)
            return -1;
        zip_stat_init(st);
        st->size = static_cast<zip_uint64_t>(s->data.size);
        st->comp_size = static_cast<zip_uint64_t>(s->data.packed.size());
        st->crc = s->data.crc;
        st->comp_method = ZIP_CM_DEFLATE;
        st->encryption_method = ZIP_EM_NONE;
        st->mtime = s->mtime;
        st->valid |= ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD |
                     ZIP_STAT_ENCRYPTION_METHOD | ZIP_STAT_MTIME;
        return sizeof(*st);
    }
    case ZIP_SOURCE_GET_FILE_ATTRIBUTES: {
        auto* attributes = ZIP_SOURCE_GET_ARGS(zip_file_attributes_t, data, len, &s->error);
        if (!attributes)
            return -1;
        attributes->valid |= ZIP_FILE_ATTRIBUTES_VERSION_NEEDED | ZIP_FILE_ATTRIBUTES_GENERAL_PURPOSE_BIT_FLAGS;
        attributes->version_needed = 20;
        attributes->general_purpose_bit_mask = kLevelFlagsMask;
        attributes->general_purpose_bit_flags = levelFlags(s->level);
        return sizeof(*attributes);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&s->error, data, len);
    case ZIP_SOURCE_FREE:
        // The callback owns the state, and libzip's free command is where it is released.
        zip_error_fini(&s->error);
        delete s;
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_GET_FILE_ATTRIBUTES, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
        zip_error_set(&s->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

} // namespace

std::optional<DeflatedData> DeflateInPieces(const QByteArray& data, int level, int threads)
{
    const qint64 size = data.size();
    // At least one piece: empty data gives one empty last piece that still gets its final block.
    // Example: 300 KiB gives pieces of 128, 128 and 44 KiB.
    const qint64 count = std::max<qint64>(1, (size + kDeflatePieceSize - 1) / kDeflatePieceSize);
    std::vector<Piece> pieces(static_cast<size_t>(count));
    for (qint64 i = 0; i < count; ++i) {
        pieces[size_t(i)].begin = i * kDeflatePieceSize;
        pieces[size_t(i)].end = std::min(size, (i + 1) * kDeflatePieceSize);
    }
    std::atomic<size_t> next{0};
    // Each thread claims the next unclaimed index until none is left, so pieces go to whichever
    // thread is free.
    const auto work = [&] {
        for (size_t i = next++; i < pieces.size(); i = next++)
            packPiece(data, pieces[i], i + 1 == pieces.size(), level);
    };
    if (threads <= 0)
        threads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, unsigned(kMostThreads)));
    // The caller is one worker: three pieces and eight threads give two helpers.
    // hardware_concurrency may report 0, which the clamp above turns into 1.
    const auto helpers = static_cast<size_t>(std::min<qint64>(threads, count) - 1);
    std::vector<std::thread> running;
    running.reserve(helpers);
    for (size_t i = 0; i < helpers; ++i) {
        try {
            running.emplace_back(work);
        } catch (const std::system_error&) {
            break; // no more threads: the ones running take the rest
        }
    }
    // The caller works too, so even with no helper started every piece gets packed.
    work();
    for (std::thread& t : running)
        t.join();

    DeflatedData out;
    out.size = size;
    qsizetype total = 0;
    for (const Piece& p : pieces) {
        // Read only after every thread was joined; one failed piece fails the whole stream.
        if (!p.ok)
            return std::nullopt;
        total += p.packed.size();
    }
    out.packed.reserve(total);
    uLong crc = crc32_z(0, nullptr, 0);
    for (const Piece& p : pieces) {
        out.packed.append(p.packed);
        // Each piece's CRC is folded in order, with its unpacked length, starting from the CRC of
        // no bytes.
        crc = crc32_combine(crc, p.crc, static_cast<z_off_t>(p.end - p.begin));
    }
    out.crc = static_cast<quint32>(crc);
    return out;
}

zip_source* PackedZipSource(zip* archive, DeflatedData data, int level, time_t mtime)
{
    auto* s = new PackedSource{std::move(data), level, mtime, 0, {}};
    zip_error_init(&s->error);
    zip_source_t* src = zip_source_function(archive, packedSourceCallback, s);
    // On failure the state is freed here; on success the source owns it.
    if (!src) {
        zip_error_fini(&s->error);
        delete s;
    }
    return src;
}
