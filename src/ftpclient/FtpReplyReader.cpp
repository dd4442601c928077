/*
 * Splits control-connection bytes into lines and classifies each one: Append collects bytes,
 * TakeLine cuts one line at a time, and Classify tracks across calls whether a multi-line reply is
 * open, so lines must be classified in arrival order; Clear resets the buffer and that state
 * together.
 */
#include "ftpclient/FtpReplyReader.h"

#include "ftpclient/FtpTypes.h"

void FtpReplyReader::Clear()
{
    buffer_.clear();
    multiLineCode_ = 0;
    finalSeen_ = false;
}

FtpReplyReader::Take FtpReplyReader::TakeLine(QByteArray& line)
{
    line.clear();
    qsizetype end = -1;    // position after the line end
    qsizetype cut = -1;    // length of the line with its end
    if (AcceptLF) {
        const qsizetype lf = buffer_.indexOf('\n');
        if (lf >= 0)
            end = cut = lf + 1;
    } else {
        const qsizetype crlf = buffer_.indexOf("\r\n");
        if (crlf >= 0)
            end = cut = crlf + 2;
    }
    // Without a line end the reader waits for more until MaxStored bytes are held, then reports
    // Overlong and leaves the buffer as it is.
    if (end < 0)
        return buffer_.size() >= MaxStored ? Take::Overlong : Take::NeedMore;
    line = buffer_.left(cut);
    // Strips every trailing CR and LF, so "x\r\r\n" gives "x".
    while (!line.isEmpty() && (line.endsWith('\r') || line.endsWith('\n')))
        line.chop(1);
    buffer_.remove(0, end);
    return Take::Line;
}

FtpReplyReader::Kind FtpReplyReader::Classify(const QString& line, int& code)
{
    code = 0;
    if (line.isEmpty() || !line.at(0).isDigit()) {
        return Kind::Intermediate;
    }
    const qsizetype after = GetInteger(line, 0, code);
    const bool hyphen = after < line.size() && line.at(after) == QLatin1Char('-');
    if (multiLineCode_) {
        // Only the same code, exactly three digits long and not followed by '-', closes the reply:
        // inside "226-", "226 done" closes it, while "226-more" and "2261" do not.
        if (code == multiLineCode_ && !hyphen && after == 3) {
            multiLineCode_ = 0;
            finalSeen_ = true;
            return Kind::Final;
        }
        return Kind::Intermediate;
    }
    if (hyphen) {
        multiLineCode_ = code;
        return Kind::Intermediate;
    }
    finalSeen_ = true;
    return Kind::Final;
}
