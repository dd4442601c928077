/*
 * Turns a typed server address into a ServerAddress. The result holds a lower-case host, plus the
 * scheme, port and folder in extras and notes for the user; a refusal carries only a problem text.
 * ReadServerAddress checks the whole text, takes off a leading scheme, splits off the folder at
 * the first slash, splits host and port with splitHostPort, validates the host with hostProblem
 * and collects the notes. DefaultPortOf, ConnectionTypeFor and TlsTypeFor map a scheme to project
 * settings, giving 0 or -1 for schemes that map to none.
 */
#include "dialogs/ServerAddress.h"

#include "platform/Cp1252.h"
#include "transfer/Connection.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace {

// The longest host name DNS can carry.
constexpr int kMaxHostLength = 253;
// The longest part between two dots.
constexpr int kMaxLabelLength = 63;

const QString kFixIt = QStringLiteral("Bitte korrigieren Sie die Server Adresse.");

// A character of a host name as typed, in either letter case.
bool isHostNameChar(QChar c)
{
    if (c == QLatin1Char('-') || c == QLatin1Char('.'))
        return true;
    if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
        || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')))
        return true;
    // Umlauts are accepted alongside ASCII letters, digits, '-' and '.'.
    return QStringView(u"äöüÄÖÜ").contains(c);
}

bool hasControlChar(const QString& text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) {
        // Besides C0 controls and DEL, Unicode control and format characters also count; these do
        // not show when typed.
        return c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Control
               || c.category() == QChar::Other_Format;
    });
}

// A piece of hostile input, short enough for a note.
QString quoted(const QString& text)
{
    // Example: a 50-unit text keeps 40 units plus "…". If unit 40 is the first half of a surrogate
    // pair, only 39 units are kept.
    qsizetype keep = text.size() > 40 ? 40 : text.size();
    if (keep < text.size() && text.at(keep - 1).isHighSurrogate())
        --keep; // a character is not cut in two
    const QString shown = keep < text.size() ? text.left(keep) + QStringLiteral("…") : text;
    return QLatin1Char('"') + shown + QLatin1Char('"');
}

bool isSchemeChar(QChar c)
{
    // The characters a scheme name may hold, used to walk back from a misplaced "://" to the start
    // of its scheme.
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
           || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('+') || c == QLatin1Char('.')
           || c == QLatin1Char('-');
}

AddressScheme schemeNamed(const QString& name)
{
    if (name == QLatin1String("ftp"))
        return AddressScheme::Ftp;
    if (name == QLatin1String("ftps"))
        return AddressScheme::Ftps;
    if (name == QLatin1String("ftpes"))
        return AddressScheme::Ftpes;
    if (name == QLatin1String("sftp"))
        return AddressScheme::Sftp;
    // Any other scheme, such as http, is only noted as a browser form.
    return AddressScheme::Browser;
}

// Where the scheme's connection type shows in the project's settings.
QString schemeTaken(AddressScheme scheme)
{
    switch (scheme) {
    case AddressScheme::Sftp:
        return QStringLiteral("Verbindungs Typ \"SFTP (SSH)\"");
    case AddressScheme::Ftps:
        return QStringLiteral("FTP über SSL \"IMPLIZIT\" (implizites TLS)");
    case AddressScheme::Ftpes:
        return QStringLiteral("FTP über SSL \"AUTH TLS\" (explizites TLS)");
    case AddressScheme::Ftp:
        return QStringLiteral("FTP über SSL \"Kein SSL verwenden\" (unverschlüsselt)");
    case AddressScheme::None:
    case AddressScheme::Browser:
        break;
    }
    return {};
}

ServerAddress refused(const QString& why)
{
    ServerAddress a;
    // The problem text ends with the request to correct the address; host, notes and extras keep
    // their defaults.
    a.problem = why + QLatin1Char(' ') + kFixIt;
    return a;
}

// Splits "host", "host:port", "[v6]", "[v6]:port" and a bare IPv6 address
// (more than one colon); false with `problem` set when the form is broken.
bool splitHostPort(const QString& authority, QString& host, QString& portText, bool& ipv6, QString& problem)
{
    ipv6 = false;
    portText.clear();
    if (authority.startsWith(QLatin1Char('['))) {
        // Examples: "[::1]:21" gives host "::1" and port text "21", "[::1]" gives no port text,
        // and "[::1]x" is refused.
        const qsizetype close = authority.indexOf(QLatin1Char(']'));
        if (close < 0) {
            problem = QStringLiteral("Die eckige Klammer um die IPv6-Adresse wird nicht geschlossen.");
            return false;
        }
        host = authority.mid(1, close - 1);
        const QString after = authority.mid(close + 1);
        // One port only: "[::1]:21:22" is no port 21.
        if (!after.isEmpty() && (!after.startsWith(QLatin1Char(':')) || after.count(QLatin1Char(':')) > 1)) {
            problem = QStringLiteral("Nach der IPv6-Adresse in eckigen Klammern darf nur \":\" mit der Portnummer "
                                     "folgen, nicht ")
                      + quoted(after) + QLatin1Char('.');
            return false;
        }
        portText = after.mid(1);
        ipv6 = true;
        return true;
    }
    // Two or more colons without brackets are taken as a bare IPv6 address with no port, such as
    // "fe80::1".
    if (authority.count(QLatin1Char(':')) > 1) {
        host = authority;
        ipv6 = true;
        return true;
    }
    const qsizetype colon = authority.indexOf(QLatin1Char(':'));
    // "host:" gives an empty port text, which is later treated as no port.
    host = colon >= 0 ? authority.left(colon) : authority;
    if (colon >= 0)
        portText = authority.mid(colon + 1);
    return true;
}

// The character at `at` as typed: a character beyond the first plane of
// Unicode is two units of the text.
QString characterAt(const QString& text, qsizetype at)
{
    const qsizetype length = text.at(at).isHighSurrogate() && at + 1 < text.size() ? 2 : 1;
    return text.mid(at, length);
}

// Returns an empty text when the host is acceptable; otherwise the first failing rule gives the
// message.
QString hostProblem(const QString& host, bool ipv6)
{
    if (host.isEmpty())
        return QStringLiteral("Die Server Adresse enthält keinen Servernamen.");
    // IPv6 addresses get only the address check, not the length, character or label rules.
    if (ipv6)
        return Connection::IsIpv6Address(host.toLower()) ? QString() : quoted(host) + QStringLiteral(" ist keine gültige IPv6-Adresse.");
    if (host.size() > kMaxHostLength)
        return QStringLiteral("Der Servername ist länger als %1 Zeichen.").arg(kMaxHostLength);
    // The first character outside the host set is reported whole through characterAt, even when it
    // lies beyond the first plane.
    const auto bad = std::find_if_not(host.begin(), host.end(), isHostNameChar);
    if (bad != host.end())
        return QStringLiteral("Der Servername ") + quoted(host) + QStringLiteral(" enthält das ungültige Zeichen \"")
               + characterAt(host, bad - host.begin()) + QStringLiteral("\".");
    // The parts between the dots, as DNS names them.
    for (const QString& label : host.split(QLatin1Char('.'))) {
        // Example: "a..b", ".a" and "a." each yield an empty label.
        if (label.isEmpty())
            return QStringLiteral("Der Servername ") + quoted(host)
                   + QStringLiteral(" hat einen leeren Teil: ein Punkt steht am Anfang, am Ende oder doppelt.");
        if (label.startsWith(QLatin1Char('-')) || label.endsWith(QLatin1Char('-')))
            return QStringLiteral("Der Servername ") + quoted(host) + QStringLiteral(" hat den Teil ") + quoted(label)
                   + QStringLiteral("; ein Teil darf nicht mit \"-\" beginnen oder enden.");
        if (label.size() > kMaxLabelLength)
            return QStringLiteral("Der Servername ") + quoted(host)
                   + QStringLiteral(" hat einen Teil mit mehr als %1 Zeichen zwischen den Punkten.").arg(kMaxLabelLength);
    }
    return {};
}

} // namespace

// FTP and explicit TLS share port 21, implicit TLS uses 990 and SFTP uses 22; 0 means the scheme
// has no default.
int DefaultPortOf(AddressScheme scheme)
{
    switch (scheme) {
    case AddressScheme::Ftp:
    case AddressScheme::Ftpes:
        return 21;
    case AddressScheme::Ftps:
        return 990;
    case AddressScheme::Sftp:
        return 22;
    case AddressScheme::None:
    case AddressScheme::Browser:
        break;
    }
    return 0;
}

int ConnectionTypeFor(AddressScheme scheme, int current)
{
    constexpr int passive = 1, sftp = 3;
    switch (scheme) {
    case AddressScheme::Sftp:
        return sftp;
    case AddressScheme::Ftp:
    case AddressScheme::Ftps:
    case AddressScheme::Ftpes:
        // Example: a current value of 3 with Ftpes becomes 1, while a current value of 2 with Ftp
        // stays 2. Schemes without a connection type give -1.
        return current == sftp || current < 0 ? passive : current;
    case AddressScheme::None:
    case AddressScheme::Browser:
        break;
    }
    return -1;
}

int TlsTypeFor(AddressScheme scheme)
{
    switch (scheme) {
    case AddressScheme::Ftp:
        return 0;
    case AddressScheme::Ftpes:
        return 1; // "AUTH TLS"
    case AddressScheme::Ftps:
        return 3; // implicit
    case AddressScheme::Sftp:
    case AddressScheme::None:
    case AddressScheme::Browser:
        break;
    }
    return -1;
}

ServerAddress ReadServerAddress(const QString& typed)
{
    QString text = typed.trimmed();
    // Checked on the trimmed text, so a trailing line break is removed before it could count as a
    // control character.
    if (hasControlChar(text))
        return refused(QStringLiteral("Die Server Adresse enthält Steuerzeichen."));
    // Matches "C:", "C:\web" or "c:/web", but not "c:21", which stays host "c" with port 21.
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:([\\\\/]|$)"));
    if (drive.match(text).hasMatch())
        return refused(quoted(text) + QStringLiteral(" ist ein Ordner auf Ihrem Computer, keine Server Adresse."));
    // A backslash counts as "/", as Windows users type it.
    text.replace(QLatin1Char('\\'), QLatin1Char('/'));

    ServerAddress a;
    QString rest = text;
    // A scheme counts only at the start: "host/ftp://other" is no address
    // of "other".
    static const QRegularExpression schemeForm(QStringLiteral("^([A-Za-z][A-Za-z0-9+.\\-]*)://"));
    QString schemeTyped;
    if (const QRegularExpressionMatch m = schemeForm.match(rest); m.hasMatch()) {
        schemeTyped = m.captured(0).toLower();
        a.extras.scheme = schemeNamed(m.captured(1).toLower());
        rest = rest.mid(m.capturedLength(0));
    }
    // Only the first slash splits: in "host/web/a/" the authority is "host" and the folder is
    // "web/a" once trailing slashes are chopped.
    const qsizetype slash = rest.indexOf(QLatin1Char('/'));
    const QString authority = slash >= 0 ? rest.left(slash) : rest;
    if (slash >= 0) {
        a.extras.folder = rest.mid(slash + 1); // the folder keeps its letter case
        while (a.extras.folder.endsWith(QLatin1Char('/')))
            a.extras.folder.chop(1);
    }
    // A server folder may hold blanks, a server name none.
    if (std::any_of(authority.begin(), authority.end(), [](QChar c) { return c.isSpace(); }))
        return refused(QStringLiteral("Der Servername darf keine Leerzeichen enthalten."));
    // Any "@" in the authority is refused, so a user name never reaches the host.
    if (authority.contains(QLatin1Char('@')))
        return refused(QStringLiteral("Die Server Adresse darf keinen Benutzernamen (die Angabe vor \"@\") "
                                      "enthalten. Der Benutzername gehört in das Feld \"Benutzername\"."));
    if (const qsizetype inner = rest.indexOf(QLatin1String("://")); inner >= 0) {
        qsizetype from = inner;
        while (from > 0 && isSchemeChar(rest.at(from - 1)))
            --from;
        return refused(QStringLiteral("Eine Angabe wie \"ftp://\" darf nur am Anfang der Server Adresse stehen, "
                                      "nicht mitten darin: ")
                       + quoted(rest.mid(from)) + QLatin1Char('.'));
    }
    // The folder goes into the project's settings, which hold only the
    // Windows code page.
    if (const QString bad = cp1252::firstUnencodable(a.extras.folder); !bad.isEmpty())
        return refused(QStringLiteral("Das Verzeichnis ") + quoted(a.extras.folder) + QStringLiteral(" enthält das Zeichen \"")
                       + bad + QStringLiteral("\", das in den Einstellungen nicht gespeichert werden kann."));

    QString host, portText, problem;
    bool ipv6 = false;
    if (!splitHostPort(authority, host, portText, ipv6, problem))
        return refused(problem);
    // The name as typed in a refusal; lower case once taken.
    if (const QString why = hostProblem(host, ipv6); !why.isEmpty())
        return refused(why);
    a.host = host.toLower();

    QStringList notes, taken;
    if (a.extras.scheme == AddressScheme::Browser)
        notes << QStringLiteral("Angaben wie ") + schemeTyped
                     + QStringLiteral(" werden nur von Web-Browsern benötigt. Diese sind nicht Bestandteil der Server "
                                      "Adresse.");
    if (!portText.isEmpty()) {
        // At most five digits, so signs and blanks fail and toInt cannot overflow. "99999" and "0"
        // still fail the range check and are dropped with a note.
        const bool digits = portText.size() <= 5 && std::all_of(portText.begin(), portText.end(), [](QChar c) {
                                return c >= QLatin1Char('0') && c <= QLatin1Char('9');
                            });
        const int port = digits ? portText.toInt() : 0;
        if (port >= 1 && port <= 65535)
            a.extras.port = port;
        else
            notes << QStringLiteral("Die Portangabe ") + quoted(portText)
                         + QStringLiteral(" ist keine Portnummer (1 bis 65535) und wurde entfernt.");
    }
    // A typed port takes precedence; otherwise the scheme's default is used, which is 0 for
    // schemes without one.
    if (a.extras.port == 0)
        a.extras.port = DefaultPortOf(a.extras.scheme);
    if (const QString type = schemeTaken(a.extras.scheme); !type.isEmpty())
        taken << type;
    // Port 21 is left out of the notes only when the scheme is None; any other positive port, or
    // 21 with a scheme, is listed.
    if (a.extras.port > 0 && (a.extras.port != 21 || a.extras.scheme != AddressScheme::None))
        taken << QStringLiteral("Port %1").arg(a.extras.port);
    if (!a.extras.folder.isEmpty())
        taken << QStringLiteral("Verzeichnis ") + quoted(a.extras.folder);
    if (!taken.isEmpty())
        notes << QStringLiteral("In das Projekt übernommen: ") + taken.join(QStringLiteral(", ")) + QLatin1Char('.');
    a.notes = notes.join(QLatin1Char('\n'));
    return a;
}
