/*
 * Decides whether a server certificate or SSH host key is accepted, asking through the
 * QuestionSink and recording accepted ones in the given store. Both deciders follow the same
 * order: a stored match passes, an unattended run refuses anything else with a "!" line through
 * the TrustLog, and otherwise the user's answer decides. A store that cannot be written never
 * turns an accepted decision into a refusal; it only adds a "!" line.
 */
#include "transfer/TrustDecisions.h"

#include "ftpclient/KnownCertificates.h"
#include "projects/BoxText.h"
#include "transfer/EngineQuestion.h"
#include "transfer/SshClient.h"
#include "transfer/SshKeys.h"

namespace {

// The German question for a host key with no entry under the item's name, with CR-LF line breaks,
// asking whether to connect and store the key.
QString newKeyQuestion(const QString& item, const QString& fingerprint, int bits)
{
    return QStringLiteral("Sie verbinden zum ersten Mal mit dem Server \r\n") + BoxName(item) + QStringLiteral("\r\n")
           + QStringLiteral("Der \"Fingerprint\" für den Server-Schlüssels lautet: ") + fingerprint
           + QStringLiteral(".\r\n") + QStringLiteral("Schlüssel-Länge: ") + QString::number(bits)
           + QStringLiteral(" Bits.\r\n") + QStringLiteral("\r\n")
           + QStringLiteral("Möchten Sie mit dem Verbinden fortfahren und den Schlüssel speichern?");
}

// The warning for a host key whose name already has an entry; it asks only whether to go on, yet a
// Yes still replaces the stored key.
QString changedKeyQuestion(const QString& item, const QString& fingerprint, int bits)
{
    return QStringLiteral("ACHTUNG!\r\nDer Fingerprint des Servers \r\n") + BoxName(item)
           + QStringLiteral(" hat sich geändert!\r\n")
           + QStringLiteral("Der neue Fingerprint des empfangenen Schlüssels lautet: \r\n") + fingerprint
           + QStringLiteral("\r\n") + QStringLiteral("Schlüssel-Länge: ") + QString::number(bits)
           + QStringLiteral(" Bits\r\n\r\n") + QStringLiteral("Möchten Sie mit dem Verbinden fortfahren?\r\n\r\n");
}

} // namespace

bool DecideCertificate(KnownCertificates& store, QuestionSink& questions, bool unattended, const QString& server,
                       const QString& fingerprint, const QString& issuer, const TrustLog& log)
{
    // A known-certificates file that cannot be read refuses every certificate before any check, so
    // nothing is asked about or stored against a list that was not loaded.
    if (const QString problem = store.fileProblem(); !problem.isEmpty()) {
        log(QStringLiteral("! Das Zertifikat von ") + server +
            QStringLiteral(" kann nicht geprüft werden, die Liste bekannter Zertifikate ist nicht lesbar: ") + problem);
        return false;
    }
    // Looked up before the check so that the refusal line and the question can tell a changed
    // certificate (a stored fingerprint) from an unknown one (none).
    const QString stored = store.find(server);
    if (store.check(server, fingerprint) == CertificateState::Ok)
        return true;
    if (unattended) {
        log((stored.isEmpty() ? QStringLiteral("! Unbekanntes Zertifikat von ")
                              : QStringLiteral("! Geändertes Zertifikat von "))
            + server + QStringLiteral(" im unbeaufsichtigten Lauf abgelehnt, Fingerprint: ") + fingerprint);
        return false;
    }
    // Only a changed certificate is asked about; an unknown one falls through and is stored
    // without a question.
    if (!stored.isEmpty()) {
        EngineQuestion q = EngineQuestion::trust(
            QuestionKind::Certificate,
            QStringLiteral("<b>Das Zertifikat des Servers ") + BoxName(server)
                + QStringLiteral(" hat sich geändert!</b>\rGespeicherter Fingerprint: ") + stored
                + QStringLiteral("\rNeuer Fingerprint: ") + fingerprint
                + QStringLiteral("\r\rSoll das neue Zertifikat angenommen werden?"),
            mkWarning, mbtn::YesNo | mbtn::DefaultNo, QStringLiteral("Aussteller: ") + BoxName(issuer));
        questions.ask(q);
        // No, or any answer other than Yes, keeps the stored fingerprint and refuses the
        // connection.
        if (q.answer != mres::Yes) {
            log(QStringLiteral("! Geändertes Zertifikat von ") + server
                + QStringLiteral(" vom Anwender abgelehnt, Fingerprint: ") + fingerprint);
            return false;
        }
    }
    // A failed store still accepts the certificate for this connection.
    if (!store.store(server, fingerprint))
        log(QStringLiteral("! Der Fingerprint des Zertifikats konnte nicht gespeichert werden: ") + store.lastError());
    else
        log(QStringLiteral("+ Zertifikat von ") + server + QStringLiteral(" gespeichert, Fingerprint: ") + fingerprint);
    return true;
}

bool DecideHostKey(KnownHostStore& store, QuestionSink& questions, bool unattended, const QString& itemName,
                   const ServerKeyCheck& check, const TrustLog& log)
{
    // Fingerprint and bit count come from the check when it supplies them, else from the key
    // itself (its MD5 fingerprint, its length).
    const QString fingerprint = check.fingerprint.isEmpty() ? check.key.md5Fingerprint() : check.fingerprint;
    const int bits = check.bits > 0 ? check.bits : check.key.bits();
    // Any entry under the name makes this the changed-key case.
    const bool known = !store.find(itemName).empty();
    if (unattended) {
        log((known ? QStringLiteral("!Der Schlüssel des Servers %1 hat sich geändert (neuer Fingerprint %2, %3 Bits). ")
                   : QStringLiteral("!Der Schlüssel des Servers %1 ist unbekannt (Fingerprint %2, %3 Bits). "))
                .arg(itemName, fingerprint, QString::number(bits))
            + QStringLiteral("Ein automatischer Lauf lehnt ihn ohne Rückfrage ab."));
        return false;
    }
    // Only the changed-key question defaults to No; No and Cancel both refuse.
    EngineQuestion q = known ? EngineQuestion::trust(QuestionKind::HostKey, changedKeyQuestion(itemName, fingerprint, bits),
                                                     mkConfirmation, mbtn::Yes | mbtn::No | mbtn::Cancel | mbtn::DefaultNo)
                             : EngineQuestion::trust(QuestionKind::HostKey, newKeyQuestion(itemName, fingerprint, bits),
                                                     mkConfirmation, mbtn::Yes | mbtn::No | mbtn::Cancel);
    questions.ask(q);
    if (q.answer != mres::Yes)
        return false;
    // A changed key replaces the entry, a new one is added; a failed save is logged but the key is
    // still accepted.
    const bool saved = known ? store.replace(itemName, check.key) : store.add(itemName, check.key);
    if (!saved)
        log(QStringLiteral("!Der Schlüssel des Servers konnte nicht gespeichert werden: ") + store.lastError());
    return true;
}
