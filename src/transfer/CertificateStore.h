#pragma once
// The fingerprints of the servers' TLS certificates, one per server
// ("host:port"), kept on first use so that a changed certificate can be
// asked about like a changed SSH host key. Kept in a text file of lines
// "host:port sha256-hex".

#include <QMap>
#include <QString>

class CertificateStore {
public:
    // The file the store reads and writes; empty: memory only.
    explicit CertificateStore(QString fileName = {});

    // The stored fingerprint of a server; empty when none is stored.
    QString Lookup(const QString& server) const;
    // Stores (or replaces) the fingerprint; false when the file could not be written.
    bool Store(const QString& server, const QString& fingerprint);

    const QString& FileName() const { return fileName_; }

private:
    void load();

    QString fileName_;
    QMap<QString, QString> entries_;
};
