/*
 * Builds time-stamped names for protocol and journal files, deletes the oldest files of each kind
 * beyond a count, and turns numeric error codes into German messages with an optional hint. The
 * error texts sit in one table that is searched by binary search. Pruning orders the files by
 * their modification time, not by their names.
 */
#include "projects/LogFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <map>

namespace {

// One table row: a numeric code and its message.
struct ErrorText {
    int code;
    const char16_t* text;
};

// FTP reply codes, the client's own result codes and socket error codes.
constexpr ErrorText kErrorTexts[] = {
    {426, u"Während der Datenübertragung ist ein Fehler aufgetreten"},
    {427, u"Abbruch durch Anwender"},
    {428, u"Zeitüberschreitung"},
    {500, u"Das Kommando wurde falsch angegeben oder wird vom Server nicht unterstützt"},
    {501, u"Ein Kommandoparameter ist falsch"},
    {502, u"Dieser Befehl wird vom Server nicht unterstützt"},
    {503, u"Falsche Kommandoreihenfolge : z.B. zuerst PW und dann Name"},
    {504, u"Parameter nicht erlaubt : Der über TYPE,MODE oder STRI eingestellte Übertragungsparameter wird vom Server nicht unterstützt"},
    {530, u"Server erkennt die Kombination \"Username Passwort\" nicht an"},
    {532, u"Ablegen von Dateien nur mit Benutzerkonto möglich"},
    {550, u"Aktion nicht ausgeführt"},
    {551, u"Aktion nicht ausgeführt"},
    {552, u"Speicherplatz auf dem Server reicht nicht"},
    {553, u"Ungültiger Dateiname"},
    {554, u"Die Datenübertragung kann aufgrund einer fehlerhaften Dateipositions-Angabe nicht wieder aufgenommen werden"},
    {555, u"Bei APPE stimmen die Werte für TYPE und STRU nicht mit der Datei auf dem Server überein"},
    {600, u"Keine Verbindung zum Server"},
    {700, u"Konnte lokale Datei nicht öffnen"},
    {701, u"Initialisierung SSL fehlgeschlagen"},
    {702, u"Daten-Port-Verbindung fehlgeschlagen"},
    {703, u"Resume bei lokaler Datei nicht möglich"},
    {704, u"DNS Namensauflösung nicht möglich"},
    {705, u"Control Socket wurde geschlossen"},
    {706, u"Verbindung vom Server abgebrochen"},
    {10004, u"Die Durchführung ist abgebrochen"},
    {10013, u"Die angeforderte Adresse ist eine Broadcastadress, aber es ist kein Marker gesetzt"},
    {10014, u"Ungültiges Argument"},
    {10022, u"Kein Anschluß, ungültige Adresse oder Liste wurde vorher nicht zur Annahme aufgerufen"},
    {10024, u"Keine weiteren Datei-Descriptoren verfügbar, Annahmeschlange ist leer"},
    {10035, u"Anschluß ist gesperrt und die angegeben Durchführung wird blockiert"},
    {10036, u"Eine blockende Winsock-Durchführung läuft"},
    {10037, u"Die Durchführung ist beendet. Es läuft keine blockende Durchführung"},
    {10038, u"Der Descriptor ist kein Socket"},
    {10040, u"Bestimmungsadresse gefordert"},
    {10041, u"Das Datagram ist zu groß, es paßt nicht in den Puffer und ist gekürzt"},
    {10042, u"Option unbekannt oder nicht unterstützt"},
    {10043, u"Der angegeben Port wird nicht unterstützt"},
    {10044, u"Sockettyp wird in dieser Adressfamilie nicht unterstützt"},
    {10045, u"Socket ist kein Typ, der verbindungsorientierten Service unterstützt"},
    {10047, u"Adressenfamilie wird nicht unterstützt"},
    {10048, u"Adresse wird gerade verwendet"},
    {10049, u"Adresse ist nicht von der lokalen Maschine verfügbar"},
    {10050, u"Das Untersystem des Netwerks ist fehlgeschlagen"},
    {10051, u"Die Zieladresse kann zur Zeit von Ihrem PC nicht erreicht werden"},
    {10052, u"Verbindung pausiert, wenn SO_KEEPALIVE gesetzt wird"},
    {10053, u"Verbindung wurde durch Pause oder anderen Fehler abgebrochen"},
    {10054, u"Die Verbindung wurde von der Remote-Seite (dem FTP-Server) zurückgesetzt"},
    {10055, u"Kein Puffer verfügbar"},
    {10056, u"Socket ist bereits verbunden"},
    {10057, u"Socket ist nicht verbunden"},
    {10058, u"Socket wurde unterbrochen"},
    {10060, u"Der Verbindungsversuch pausiert, der Server ist überlastet"},
    {10061, u"Die Verbindung wurde abgewiesen"},
    {10065, u"Die Zieladresse kann zur Zeit von Ihrem PC nicht erreicht werden"},
    {10201, u"Socket wurde für dieses Objekt bereits erzeugt"},
    {10202, u"Socket wurde für dieses Objekt nicht erzeugt"},
    {11001, u"Bestätigungsantwort: Server nicht gefunden"},
    {11002, u"Nicht Bestätigungsantwort: Host nicht gefunden"},
    {11003, u"Keine erkennbaren Fehler"},
    {11004, u"DNS Ungültige Server Adresse"},
    {20015, u"Socks5 Proxy meldet ungültigen Benutzername bzw. falsches Passwort"},
};

// The day comes before the month and the year, so these names do not sort by time, and pruneKind
// orders by modification time instead. The milliseconds keep two names made within one second
// apart.
QString logName(const QString& prefix, const char* extension)
{
    const QDateTime now = QDateTime::currentDateTime();
    const QDate d = now.date();
    const QTime t = now.time();
    return prefix
        + QString::asprintf("%02d-%02d-%04d-%02d-%02d-%02d-%03d", d.day(), d.month(), d.year(), t.hour(), t.minute(),
                            t.second(), t.msec())
        + QLatin1String(extension);
}

void pruneKind(const QString& folder, const QString& mask, int keep)
{
    const QDir dir(folder);
    // Hidden and system files are listed too, so every file matching the mask counts toward the
    // limit.
    const QFileInfoList files = dir.entryInfoList({mask}, QDir::Files | QDir::Hidden | QDir::System);
    QStringList keys;
    for (const QFileInfo& fi : files) {
        const QDateTime t = fi.lastModified().toLocalTime();
        const QTime tm = t.time();
        // The stamp yyyyMMddhhmmss has a fixed width, so comparing the strings orders them by
        // time. Seconds are rounded down to even, for example 37 becomes 36, so files written
        // within the same two seconds are ordered by name.
        const QString stamp = t.date().toString(QStringLiteral("yyyyMMdd"))
            + QString::asprintf("%02d%02d%02d", tm.hour(), tm.minute(), tm.second() & ~1);
        keys << stamp + QLatin1Char(';') + fi.fileName();
    }
    // The oldest key comes first; the file name after ';' breaks ties between equal stamps.
    std::sort(keys.begin(), keys.end(), [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    // Deletes from the oldest end until `keep` files remain; with keep 0, every matching file is
    // removed.
    while (keys.size() > keep) {
        const QString name = keys.front().mid(keys.front().lastIndexOf(QLatin1Char(';')) + 1);
        // The name is cut after the last ';' of the key, which drops the stamp.
        QFile::remove(dir.filePath(name)); // a failed deletion is not reported
        keys.removeFirst();
    }
}

} // namespace

QString MakeLogFileName(const QString& prefix)
{
    return logName(prefix, ".ftplog");
}

QString MakeJournalFileName(const QString& prefix)
{
    return logName(prefix, ".ftpsnd");
}

void PruneLogFiles(const QString& folder, int keep)
{
    // Paths of three characters or fewer, such as "/" or an empty string, are never pruned.
    if (folder.size() <= 3)
        return;
    keep = std::max(keep, 0);
    // Each kind is counted on its own, so up to `keep` files of each kind remain.
    pruneKind(folder, QStringLiteral("*.ftplog"), keep);
    pruneKind(folder, QStringLiteral("*.ftpsnd"), keep);
}

QString ErrorCodeText(int code)
{
    // Only the low 16 bits count: -1 becomes 65535 and is reported as unknown, and 66086 (65536 +
    // 550) finds the text of 550.
    const int c = static_cast<quint16>(static_cast<unsigned>(code) & 0xFFFF);
    // lower_bound needs kErrorTexts sorted by ascending code; an entry out of order would make
    // lookups miss it.
    const auto it = std::lower_bound(std::begin(kErrorTexts), std::end(kErrorTexts), c,
                                     [](const ErrorText& e, int v) { return e.code < v; });
    // lower_bound yields the first code not below c, so equality still has to be checked.
    if (it != std::end(kErrorTexts) && it->code == c)
        return QStringLiteral("! ") + QString::fromUtf16(it->text);
    return QStringLiteral("! Unbekannter Fehler : #") + QString::number(c);
}

QString ErrorCodeHint(int code)
{
    // The code is compared here without the 16-bit masking that ErrorCodeText applies.
    if (code != 11004)
        return {};
    return QStringLiteral("Die Angabe zu \"Server-Adresse\" ist fehlerhaft.\n"
                          "Die Adresse des FTP-Servers erfahren Sie von Ihrem Homepage-Anbieter.\n\n"
                          "Häufig klappt es mit dem Domainnamen Ihrer Homepage (z.B. ftp.meine-homepage.de)");
}
