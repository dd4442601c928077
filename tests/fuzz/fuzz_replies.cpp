// The control connection's reply stream: cut into lines, judged as parts
// of multi-line replies, and the numbers and texts the client takes from
// replies; the protocol's masking of passwords on what a server echoes.
#include "ftpclient/FtpReplyReader.h"
#include "ftpclient/FtpTypes.h"
#include "ftpclient/PasswordMask.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FtpReplyReader reader;
    size_t pos = 0;
    while (pos < size) {
        const size_t chunk = std::min<size_t>(size - pos, size_t(data[pos]) * 64 + 1);
        const qint64 n = std::min<qint64>(qint64(chunk), reader.Space());
        reader.Append(reinterpret_cast<const char*>(data + pos), n);
        pos += size_t(n);
        QByteArray line;
        for (;;) {
            const FtpReplyReader::Take t = reader.TakeLine(line);
            if (t == FtpReplyReader::Take::NeedMore)
                break;
            if (t == FtpReplyReader::Take::Overlong) {
                reader.Clear();
                break;
            }
            const QString text = QString::fromUtf8(line);
            int code = 0;
            reader.Classify(text, code);
            reader.TakeFinalSeen();
            qint64 number = 0;
            ParseReplyInt64(text, 3, number);
            GetInt64(text, 3, number);
            QString word;
            GetQuotedString(text, 3, word);
            GetNextString(text, 3, word);
            FtpParseTimeStamp(word);
            EscapeControlChars(text);
            MaskPasswords(text, {QStringLiteral("s3cr3t!")});
        }
        if (n == 0)
            reader.Clear();
    }
    return 0;
}
