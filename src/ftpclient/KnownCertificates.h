#pragma once
// The store of known server certificates: the SHA-256 fingerprint of the
// certificate each FTPS server showed, kept on first use so that a changed
// certificate can be asked about (like an SSH host key). One file
// "known_certificates" in the store's folder, one line per server:
// the item name, a blank and the fingerprint.

#include <QMap>
#include <QString>

enum class CertificateState {
    Ok,      // the store holds this fingerprint for the server
    New,     // the store holds nothing for the server
    Changed, // the store holds another fingerprint for the server
};

class KnownCertificates {
public:
    KnownCertificates() = default;
    explicit KnownCertificates(const QString& folder) : folder_(folder) {}

    void setFolder(const QString& folder) { folder_ = folder; }
    QString folder() const { return folder_; }
    // <folder>/known_certificates; empty while no folder is set (the store
    // then keeps its fingerprints in memory for this run only).
    QString filePath() const;
    // Why the file cannot be used (German, one line): no regular file, or
    // larger than the bound. Such a file is neither read nor written.
    QString fileProblem() const;

    // "host:port" with the host in lower case.
    static QString itemName(const QString& host, int port);
    // The same for a port given as the client keeps it ("21", "ftp"); a
    // port that does not resolve counts as 21.
    static QString itemName(const QString& host, const QString& port);

    // The stored fingerprint; empty when none.
    QString find(const QString& itemName) const;
    CertificateState check(const QString& itemName, const QString& fingerprint) const;
    // Stores the fingerprint for the server, replacing an older one (folder
    // and file are made when missing; the file is readable by its owner only).
    bool store(const QString& itemName, const QString& fingerprint);

    // German text of the last failure of store.
    QString lastError() const { return error_; }

private:
    QString folder_;
    QString error_;
    QMap<QString, QString> memory_;
};
