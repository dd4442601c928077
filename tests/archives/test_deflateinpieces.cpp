// Deflate in pieces on several threads: the joined pieces are one raw
// deflate stream, whatever the number of threads. (Archives written from
// it are tested with the project archives.)

#include "ArchiveTestKit.h"
#include "projects/DeflateInPieces.h"

#include <gtest/gtest.h>
#include <zlib.h>

namespace {

// Checks that DeflateInPieces yields the same raw deflate stream with one thread and with four,
// for inputs from empty to several pieces and incompressible, and that this stream inflates back
// to the input with a matching CRC-32. The helper inflates a raw stream (negative window bits, so
// no zlib header) in one Z_FINISH call into a buffer one byte larger than expected. Any surplus
// output therefore makes the result longer and the comparison fails. It reports inflate's return
// code and trims the buffer to the bytes written.
QByteArray inflateRaw(const QByteArray& packed, qsizetype expected, int& rc)
{
    QByteArray out(expected + 1, '\0');
    z_stream z{};
    inflateInit2(&z, -MAX_WBITS);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.constData()));
    z.avail_in = static_cast<uInt>(packed.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    rc = inflate(&z, Z_FINISH);
    out.truncate(out.size() - static_cast<qsizetype>(z.avail_out));
    inflateEnd(&z);
    return out;
}

// Gives the size of the input packed at level 9 as one raw stream. The buffer sized by
// deflateBound is big enough for one Z_FINISH call to finish the stream, so total_out is the whole
// stream.
qsizetype singleStreamSize(const QByteArray& data)
{
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, MAX_MEM_LEVEL, Z_DEFAULT_STRATEGY);
    QByteArray out(static_cast<qsizetype>(deflateBound(&z, static_cast<uLong>(data.size()))), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    const auto size = static_cast<qsizetype>(z.total_out);
    deflateEnd(&z);
    return size;
}

struct Content {
    const char* name;
    QByteArray data;
};

std::vector<Content> contents()
{
    return {
        {"empty", QByteArray()},
        {"small", QByteArray("Server=ftp.example.org\r\nPort=21\r\n")},
        {"one piece", ListLikeText(kDeflatePieceSize)},
        {"one byte over a piece", ListLikeText(kDeflatePieceSize + 1)},
        {"many pieces", ListLikeText(7 * kDeflatePieceSize + 4711)},
        {"incompressible", IncompressibleBytes(3 * kDeflatePieceSize + 99)},
    };
}

TEST(DeflateInPieces, JoinedPiecesAreOneStreamWhateverTheThreads)
{
    for (const Content& c : contents()) {
        SCOPED_TRACE(c.name);
        // The same input is packed with one thread and with four; the packed bytes and the CRC
        // must be identical.
        const std::optional<DeflatedData> alone = DeflateInPieces(c.data, 9, 1);
        const std::optional<DeflatedData> shared = DeflateInPieces(c.data, 9, 4);
        ASSERT_TRUE(alone && shared);
        // Each piece is packed on its own, so the threads change nothing.
        EXPECT_EQ(shared->packed, alone->packed);
        EXPECT_EQ(shared->crc, alone->crc);
        EXPECT_EQ(shared->size, c.data.size());
        EXPECT_EQ(shared->crc, crc32_z(0, reinterpret_cast<const Bytef*>(c.data.constData()),
                                        static_cast<z_size_t>(c.data.size())));
        int rc = 0;
        EXPECT_EQ(inflateRaw(shared->packed, c.data.size(), rc), c.data);
        EXPECT_EQ(rc, Z_STREAM_END);
        // Level 9 in pieces packs about as small as one stream.
        const qsizetype single = singleStreamSize(c.data);
        // The allowance is 1 % plus 64 bytes over the single stream: a 10000-byte single stream
        // lets the pieces reach 10164 bytes.
        EXPECT_LE(shared->packed.size(), single + single / 100 + 64) << single;
    }
}

} // namespace
