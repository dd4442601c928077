#pragma once
// Reply codes in the texts the program writes: the protocol and its
// ".ftplog" files, the connection test's log, the client's display lines,
// the error file. Their lines start with a time stamp ("hh:mm:ss.zzz ", the
// error file's "dd.MM.yyyy HH:mm:ss ") whose digits can be any code, and
// they carry sizes, rates, ports and addresses: a bare search for "426"
// finds those by chance. These helpers look for a code only where a reply
// stands: in the reply column of a line ("Antwort", "<"), or as a number of
// its own in a line's text past its time stamp and column.

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <string>

struct LogLineParts {
    QString stamp;  // the time stamp with its blank, or empty
    QString column; // the label or direction mark with its blanks, or empty
    QString text;   // what follows
};

// A line taken apart: an optional time stamp, then an optional column (one
// of the protocol's labels, or a one-character direction mark followed by a
// blank as the connection test and the client's display write them).
inline LogLineParts SplitLogLine(const QString& line)
{
    static const QRegularExpression stamp(
        QStringLiteral("^(?:\\d\\d\\.\\d\\d\\.\\d{4}[ -])?\\d\\d:\\d\\d:\\d\\d(?:\\.\\d{3})? "));
    static const QRegularExpression column(
        QStringLiteral("^(?:! Fehler |DFÜ {5}|SFTP {4}|Status  |Test {4}|Antwort |[Ss]ende {3}|[<>!+$#|-] )"));
    LogLineParts parts;
    QString rest = line;
    if (const QRegularExpressionMatch m = stamp.match(rest); m.hasMatch()) {
        parts.stamp = m.captured();
        rest = rest.mid(m.capturedLength());
    }
    if (const QRegularExpressionMatch m = column.match(rest); m.hasMatch()) {
        parts.column = m.captured();
        rest = rest.mid(m.capturedLength());
    }
    parts.text = rest;
    return parts;
}

// The reply a line shows in its reply column, without leading blanks;
// empty when the line shows no reply.
inline QString ReplyOf(const QString& line)
{
    const LogLineParts parts = SplitLogLine(line);
    if (parts.column != QLatin1String("Antwort ") && parts.column != QLatin1String("< "))
        return {};
    qsizetype at = 0;
    while (at < parts.text.size() && parts.text.at(at) == QLatin1Char(' '))
        ++at;
    return parts.text.mid(at);
}

// The lines of a text (CR LF, LF or CR end a line; a protocol error line's
// continuation becomes a line of its own).
inline QStringList LogLinesOf(const QString& text)
{
    static const QRegularExpression end(QStringLiteral("\r\n|\r|\n"));
    return text.split(end);
}

// The lines whose reply column holds a reply with `code` ("550 ..." or the
// first line "550-..." of a multi-line reply).
inline QStringList RepliesWithCode(const QStringList& lines, QStringView code)
{
    QStringList found;
    for (const QString& line : lines) {
        const QString reply = ReplyOf(line);
        if (reply.startsWith(code)
            && (reply.size() == code.size() || reply.at(code.size()) == QLatin1Char(' ')
                || reply.at(code.size()) == QLatin1Char('-')))
            found << line;
    }
    return found;
}
inline QStringList RepliesWithCode(const QString& text, QStringView code)
{
    return RepliesWithCode(LogLinesOf(text), code);
}

// The three-digit codes that a line's text names as a reply does: at the
// start of the text or after a blank, ":", "(", "[", "#" or a quote, and
// followed by a blank, "-" (a multi-line reply), a closing mark or the end;
// never part of a longer number or word, a size ("1.426"), a decimal
// ("0,426"), a name ("/404.html"), an address or the time stamp.
inline QStringList CodesNamedIn(const QString& line)
{
    static const QRegularExpression code(
        QStringLiteral("(?:^|(?<=[\\s:(\\[#\"]))([1-7]\\d\\d)(?=$|[\\s\\-)\\],;\"]|[.!?](?!\\w))"));
    QStringList codes;
    for (auto it = code.globalMatch(SplitLogLine(line).text); it.hasNext();)
        codes << it.next().captured(1);
    return codes;
}

// The lines whose text names `code` as a number of its own (a reply in
// its column, or one quoted in an error text).
inline QStringList LinesNamingCode(const QStringList& lines, QStringView code)
{
    QStringList found;
    for (const QString& line : lines)
        if (CodesNamedIn(line).contains(code))
            found << line;
    return found;
}
inline QStringList LinesNamingCode(const QString& text, QStringView code)
{
    return LinesNamingCode(LogLinesOf(text), code);
}

// A text fit for a test's failure output: control characters other than
// the line ends as "\xNN", so that a raw escape sequence in a text under
// test never reaches the terminal or the CI log.
inline std::string VisibleText(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if ((u < 32 && u != '\r' && u != '\n') || u == 127)
            out += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out.toStdString();
}
