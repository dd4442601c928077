#pragma once
// The program's one pair of trust stores, kept on disk in the common data
// folder (GetCommonDataFolder): the fingerprints of accepted server
// certificates in "known_certificates" directly in that folder ("host:port",
// a blank and the SHA-256 fingerprint in upper-case hex with colons), and
// the accepted SSH host keys in "SSH/known_hosts" (OpenSSH's format).
// Loaded at start and shared by the runs, the scheduler, the project
// manager's connection test and every other part that connects.

#include "ftpclient/KnownCertificates.h"
#include "transfer/SshKeys.h"

#include <QString>

class TrustStores {
public:
    // `folder`: the common data folder (with or without a trailing "/").
    explicit TrustStores(const QString& folder);

    KnownCertificates& certificates() { return certificates_; }
    KnownHostStore& hostKeys() { return hostKeys_; }
    QString folder() const { return folder_; }

    // Moves host keys stored by earlier versions in `oldFile` (the program
    // folder's "Config/known_hosts") into the store: lines the store does
    // not hold yet are added (the store is written anew through the
    // safe-write path), then the old file is removed. False (with the store
    // and the old file left as they were) when the store cannot be written;
    // the German reason in `error`.
    bool moveOldHostKeys(const QString& oldFile, QString* error = nullptr);

private:
    QString folder_;
    KnownCertificates certificates_;
    KnownHostStore hostKeys_;
};
