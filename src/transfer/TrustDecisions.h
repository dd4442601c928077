#pragma once
// The one rule for trusting a server, shared by the runs and the project
// manager's connection test, on the program's one pair of stores
// (TrustStores):
// - a certificate that passed verification is stored on first use; a
//   changed one is asked about and stored when accepted;
// - an unknown SSH host key is asked about, a changed one warned about; an
//   accepted key is stored;
// - unattended (the scheduler), unknown and changed certificates and keys
//   are refused without asking, with a "!" line.

#include <QString>

#include <functional>

class KnownCertificates;
class KnownHostStore;
class QuestionSink;
struct ServerKeyCheck;

using TrustLog = std::function<void(const QString& line)>;

// True when the certificate (already verified by the TLS layer) is accepted.
bool DecideCertificate(KnownCertificates& store, QuestionSink& questions, bool unattended, const QString& server,
                       const QString& fingerprint, const QString& issuer, const TrustLog& log);

// True when the host key is accepted.
// `itemName`: the server's name in the store.
bool DecideHostKey(KnownHostStore& store, QuestionSink& questions, bool unattended, const QString& itemName,
                   const ServerKeyCheck& check, const TrustLog& log);
