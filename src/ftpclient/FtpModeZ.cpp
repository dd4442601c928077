// Compressed transfers (MODE Z): after the server accepted "MODE Z" the
// data connection carries a zlib stream. A download collects it in a
// temporary file and inflates it into the local file when the data
// connection closed; an upload deflates the local file (from its current
// position) into a temporary file first and sends that. ByteCount counts
// the compressed bytes that moved.
#include "ftpclient/CustomFtpCli.h"

#include "ftpclient/FtpSocket.h"

#include <QFile>
#include <QLocale>

#include <zlib.h>

#include <vector>

namespace {

// Size of every buffer used in both directions: each pass reads up to 256 KiB of input and gives
// zlib an output block of the same size.
constexpr qint64 zlibBlock = 256 * 1024;

// Formats a byte count with German digit grouping for the size lines shown after a transfer, e.g.
// 1234567 becomes "1.234.567".
QString shortSize(qint64 n)
{
    return QLocale(QLocale::German, QLocale::Germany).toString(n);
}

// Prefers zlib's own text in z.msg; only when zlib set none is the code mapped to a fixed text,
// and any other code is shown by its number.
QString zlibMessage(int code, const z_stream& z)
{
    if (z.msg)
        return QString::fromLatin1(z.msg);
    switch (code) {
    case Z_BUF_ERROR: return QStringLiteral("unexpected end of compressed data");
    case Z_MEM_ERROR: return QStringLiteral("out of memory");
    case Z_DATA_ERROR: return QStringLiteral("invalid compressed data");
    default: return QStringLiteral("zlib error %1").arg(code);
    }
}

// Inflates all of `in` (a zlib stream, from its current position) into
// `out`. Empty on success, else the reason.
QString inflateAll(QFile& in, QFile& out)
{
    // Zero-initialised so zalloc, zfree and opaque are null and zlib uses its default allocator,
    // as inflateInit expects of fields it reads.
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return QStringLiteral("inflateInit failed");
    std::vector<char> src(zlibBlock), dst(zlibBlock);
    int rc = Z_OK;
    QString error;
    // Runs until inflate reports the stream's end or an error; input left in `in` after
    // Z_STREAM_END is never read.
    while (rc != Z_STREAM_END && error.isEmpty()) {
        const qint64 n = in.read(src.data(), zlibBlock);
        if (n < 0) {
            error = in.errorString();
            break;
        }
        // Input running out before Z_STREAM_END means the compressed stream was cut short, so this
        // is reported with the Z_BUF_ERROR text, or zlib's own message if it set one.
        if (n == 0) {
            error = zlibMessage(Z_BUF_ERROR, z);
            break;
        }
        z.next_in = reinterpret_cast<Bytef*>(src.data());
        z.avail_in = uInt(n);
        // Feeds one read block through inflate, one output block per call, until the block is used
        // up or the stream ends; each call's output is written before the next.
        while (z.avail_in > 0 && rc != Z_STREAM_END) {
            z.next_out = reinterpret_cast<Bytef*>(dst.data());
            z.avail_out = uInt(zlibBlock);
            rc = inflate(&z, Z_NO_FLUSH);
            if (rc != Z_OK && rc != Z_STREAM_END) {
                error = zlibMessage(rc, z);
                break;
            }
            // The output is the block size minus the space left, e.g. 262144 with 100000 left
            // gives 162144 bytes to write.
            const qint64 produced = zlibBlock - qint64(z.avail_out);
            if (produced > 0 && out.write(dst.data(), produced) != produced) {
                error = out.errorString();
                break;
            }
        }
    }
    // Reached on every path after a successful init, so zlib's state is freed whatever ended the
    // loop.
    inflateEnd(&z);
    return error;
}

// Deflates `in` from its current position into `out` (zlib format, level 1).
QString deflateAll(QFile& in, QFile& out)
{
    // Level 1 trades ratio for speed; the output is the zlib format that inflateAll reads.
    z_stream z{};
    if (deflateInit(&z, 1) != Z_OK)
        return QStringLiteral("deflateInit failed");
    std::vector<char> src(zlibBlock), dst(zlibBlock);
    QString error;
    int flush = Z_NO_FLUSH;
    // Each read block is deflated with Z_NO_FLUSH; a read of 0 bytes switches to Z_FINISH, whose
    // inner pass writes the stream's end and then stops the outer loop.
    while (flush != Z_FINISH && error.isEmpty()) {
        const qint64 n = in.read(src.data(), zlibBlock);
        if (n < 0) {
            error = in.errorString();
            break;
        }
        flush = n == 0 ? Z_FINISH : Z_NO_FLUSH;
        z.next_in = reinterpret_cast<Bytef*>(src.data());
        z.avail_in = uInt(n);
        // Repeats while deflate filled the whole output block, since a full block may mean more
        // output is pending; a partly filled block means all input was taken or, under Z_FINISH,
        // the stream is complete.
        do {
            z.next_out = reinterpret_cast<Bytef*>(dst.data());
            z.avail_out = uInt(zlibBlock);
            const int rc = deflate(&z, flush);
            // Only Z_STREAM_ERROR counts as failure; Z_BUF_ERROR from deflate only means no
            // progress was possible on that call.
            if (rc == Z_STREAM_ERROR) {
                error = zlibMessage(rc, z);
                break;
            }
            const qint64 produced = zlibBlock - qint64(z.avail_out);
            if (produced > 0 && out.write(dst.data(), produced) != produced) {
                error = out.errorString();
                break;
            }
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    return error;
}

} // namespace

// Builds the name from the last '/' part of the lowercased LocalFileName with '.', ':' and '\\'
// turned into '_', then six digits and ".zlib"; e.g. "docs/Report.TXT" gives "report_txt_" plus
// the digits. tempPath_ is joined without adding a separator.
QString TCustomFtpCli::ZlibTempFileName() const
{
    QString base = LocalFileName.toLower();
    if (base.isEmpty())
        base = QStringLiteral("temp");
    // Only the name: the file lies in the temporary folder.
    base = base.section(QLatin1Char('/'), -1);
    for (QChar c : {QLatin1Char('.'), QLatin1Char(':'), QLatin1Char('\\')})
        base.replace(c, QLatin1Char('_'));
    // The static counter, bumped on each call and added to the clock, keeps two names asked for in
    // the same millisecond apart; the sum is taken modulo 1000000 and zero-padded to six digits.
    static quint32 serial = 0;
    const quint32 digits = quint32((NowMs() + ++serial) % 1000000);
    return tempPath_ + base + QStringLiteral("_%1.zlib").arg(digits, 6, 10, QLatin1Char('0'));
}

bool TCustomFtpCli::ModeZStartDownload()
{
    if (!localStream_)
        return true; // a listing shown from memory is not compressed here
    if (ResumeAt > 0) {
        DestroyLocalStream();
        FailTransfer(703, QStringLiteral("Unable to resume a compressed download (MODE Z)"), true);
        return false;
    }
    // The name is kept in zlibTempName_ so ModeZFinishDownload or ModeZDiscard can remove the file
    // later.
    zlibTempName_ = ZlibTempFileName();
    auto temp = std::make_unique<QFile>(zlibTempName_);
    if (!temp->open(QIODevice::ReadWrite | QIODevice::Truncate)) {
        const QString reason = temp->errorString();
        QFile::remove(zlibTempName_);
        zlibTempName_.clear();
        DestroyLocalStream();
        FailTransfer(700, QStringLiteral("Unable to open local file ") + temp->fileName() + QStringLiteral(": ") + reason);
        return false;
    }
    // Swaps the streams: the data connection's bytes now go to the temporary file in localStream_,
    // while the real local file waits in zlibLocal_, its position kept in zlibLocalStart_ for
    // counting the inflated bytes.
    zlibKind_ = ZlibKind::Download;
    zlibLocalStart_ = localStream_->pos();
    zlibLocal_ = std::move(localStream_);
    localStream_ = std::move(temp);
    return true;
}

// Swaps the real file back first, so localStream_ is the local file whatever follows; then
// inflates, and removes the temporary file on every path.
void TCustomFtpCli::ModeZFinishDownload()
{
    if (zlibKind_ != ZlibKind::Download || !zlibLocal_)
        return;
    std::unique_ptr<QFile> temp = std::move(localStream_);
    localStream_ = std::move(zlibLocal_);
    zlibKind_ = ZlibKind::None;
    const qint64 compressed = temp->size();
    // Skipped when writing the temporary file already failed or nothing arrived; then the local
    // file stays untouched and inflatedBytes_ is not set here.
    if (!localWriteFailed_ && compressed > 0) {
        // Flushing before seek(0) puts buffered compressed bytes into the file before inflateAll
        // reads it from its start.
        temp->flush();
        temp->seek(0);
        const QString error = inflateAll(*temp, *localStream_);
        if (!error.isEmpty()) {
            localWriteFailed_ = true;
            localError_ = QStringLiteral("Failed to Decompress Stream - ") + error;
            TriggerDisplay(QStringLiteral("! ") + localError_);
        } else {
            localStream_->flush();
            // The growth of the real file since the transfer began, e.g. size 5000 from start 0
            // gives 5000; DownloadSizeFault and NoteUnsizedDownload take this instead of the
            // compressed count.
            inflatedBytes_ = localStream_->size() - zlibLocalStart_;
            TriggerDisplay(QStringLiteral("! Download size, compressed ") + shortSize(compressed)
                           + QStringLiteral(" bytes, Uncompressed ")
                           + shortSize(localStream_->size() - zlibLocalStart_) + QStringLiteral("bytes"));
        }
    }
    temp->close();
    QFile::remove(zlibTempName_);
    zlibTempName_.clear();
}

bool TCustomFtpCli::ModeZStartUpload()
{
    zlibTempName_ = ZlibTempFileName();
    auto temp = std::make_unique<QFile>(zlibTempName_);
    if (!temp->open(QIODevice::ReadWrite | QIODevice::Truncate)) {
        const QString reason = temp->errorString();
        QFile::remove(zlibTempName_);
        zlibTempName_.clear();
        FailTransfer(426, QStringLiteral("Unable to open local file ") + temp->fileName() + QStringLiteral(": ") + reason,
                     true);
        return false;
    }
    zlibKind_ = ZlibKind::Upload;
    // Counting from the current position makes the uncompressed figure cover only what is sent,
    // e.g. from 1000 in a 5000-byte file it is 4000.
    const qint64 start = localStream_->pos();
    const QString error = deflateAll(*localStream_, *temp);
    const qint64 uncompressed = localStream_->pos() - start;
    // The real local file is closed and replaced by the temporary one before the error check, so
    // on failure ModeZDiscard closes and drops the temporary file as the upload's stream.
    localStream_->close();
    localStream_ = std::move(temp);
    if (!error.isEmpty()) {
        ModeZDiscard();
        FailTransfer(426, QStringLiteral("Failed to Compress Stream - ") + error, true);
        return false;
    }
    localStream_->flush();
    TriggerDisplay(QStringLiteral("! Upload Size, compressed ") + shortSize(localStream_->size())
                   + QStringLiteral(" bytes, Uncompressed ") + shortSize(uncompressed) + QStringLiteral("bytes"));
    // Rewinds so the data connection sends the compressed stream from its first byte.
    localStream_->seek(0);
    return true;
}

// Drops the temporary file of a compressed transfer that ends early; a
// download gets its real local file back, which the caller then closes.
void TCustomFtpCli::ModeZDiscard()
{
    // Does nothing unless a compressed transfer is under way, so a second call or a call for a
    // plain transfer changes nothing.
    if (zlibKind_ == ZlibKind::None)
        return;
    // A download closes the temporary file and gets the real one back; an upload closes and drops
    // the temporary stream and keeps none, the real file having been closed in ModeZStartUpload.
    if (zlibKind_ == ZlibKind::Download && zlibLocal_) {
        if (localStream_)
            localStream_->close();
        localStream_ = std::move(zlibLocal_);
    } else if (zlibKind_ == ZlibKind::Upload && localStream_) {
        localStream_->close();
        localStream_.reset();
    }
    zlibKind_ = ZlibKind::None;
    if (!zlibTempName_.isEmpty())
        QFile::remove(zlibTempName_);
    zlibTempName_.clear();
}
