#pragma once
// Cuts the reply stream of the control connection into lines and tells the
// intermediate lines of a multi-line reply from its final line.
//
// The buffer holds at most 32767 bytes; a line that does not end within
// them is reported as over-long, so that a reply without a line end can
// never stall the reader.

#include <QByteArray>
#include <QString>

class FtpReplyReader {
public:
    static constexpr int BufferSize = 32768;
    static constexpr int MaxStored = BufferSize - 1;

    enum class Take { Line, NeedMore, Overlong };
    enum class Kind { Intermediate, Final };

    // True: a line may end with LF alone; false: only CR LF ends a line.
    bool AcceptLF = true;

    int Length() const { return int(buffer_.size()); }
    int Space() const { return MaxStored - Length(); }
    void Append(const char* data, qint64 count) { buffer_.append(data, count); }
    void Clear();

    // Takes the next complete line (CR and LF stripped from its end).
    Take TakeLine(QByteArray& line);

    // Judges a decoded line. A line starting with a code followed by "-"
    // opens a multi-line reply, which ends only with a line that starts
    // with the same code not followed by "-" (lines in between are text,
    // whatever they start with). Outside a multi-line reply a line is final
    // when it starts with a digit and its code is not followed by "-".
    // `code` gets the number the line starts with (0 when none).
    Kind Classify(const QString& line, int& code);
    void ResetMultiLine() { multiLineCode_ = 0; }
    // True once after Classify judged a line final (the reply is complete).
    bool TakeFinalSeen()
    {
        const bool seen = finalSeen_;
        finalSeen_ = false;
        return seen;
    }
    bool InMultiLine() const { return multiLineCode_ != 0; }

private:
    QByteArray buffer_;
    int multiLineCode_ = 0;
    bool finalSeen_ = false;
};
