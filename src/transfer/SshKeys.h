#pragma once
// Public keys of SSH servers and the store of known host keys: a file
// "known_hosts" in the store's folder, in OpenSSH's format, one key per line
// under an item name (the host as OpenSSH writes it, "[host]:port" for a
// port other than 22).

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

struct ssh_key_struct;

// A server's public key (ed25519, ECDSA or RSA).
class SshHostKey {
public:
    SshHostKey() = default;
    // Takes over a libssh key (may be null).
    static SshHostKey adopt(ssh_key_struct* key);
    // From a key type ("ssh-ed25519", ...) and the base64 text of its blob.
    static SshHostKey fromBase64(const QString& type, const QByteArray& base64);

    bool isValid() const { return key_ != nullptr; }
    ssh_key_struct* handle() const { return key_.get(); }
    // "ssh-ed25519", "ecdsa-sha2-nistp256", "ssh-rsa", ...
    QString typeName() const;
    QByteArray base64() const;
    // MD5 of the key blob as 16 lower-case hex pairs joined by ":" (as
    // `ssh-keygen -l -E md5` shows it, without its "MD5:").
    QString md5Fingerprint() const;
    // Key length in bits: 256 for ed25519, the curve size for ECDSA, the
    // modulus size for RSA; 0 when unknown.
    int bits() const;
    bool operator==(const SshHostKey& other) const;
    bool operator!=(const SshHostKey& other) const { return !(*this == other); }

private:
    std::shared_ptr<ssh_key_struct> key_;
};

enum class HostKeyState {
    Ok,      // the store holds this key under the item name
    New,     // the store holds no key under the item name
    Changed, // the store holds another key under the item name
};

class KnownHostStore {
public:
    KnownHostStore() = default;
    explicit KnownHostStore(const QString& folder) : folder_(folder) {}

    void setFolder(const QString& folder) { folder_ = folder; }
    QString folder() const { return folder_; }
    // <folder>/known_hosts; empty while no folder is set (then nothing is
    // known and nothing can be stored).
    QString filePath() const;
    // Why the file cannot be used (German, one line): no regular file, or
    // larger than the bound. Such a file is neither read nor written, and
    // not handed to libssh.
    QString fileProblem() const;

    // The item name of a server: the host in lower case, "[host]:port" for a
    // port other than 22.
    static QString itemName(const QString& host, int port);

    // Every key stored under the item name (hashed names and patterns of
    // OpenSSH are matched too).
    std::vector<SshHostKey> find(const QString& itemName) const;
    HostKeyState check(const QString& itemName, const SshHostKey& key) const;
    // Adds a copy of the key under the item name (folder and file are made
    // when missing; the file is readable by its owner only).
    bool add(const QString& itemName, const SshHostKey& key);
    // Removes every key stored under the item name; other lines stay as they are.
    bool remove(const QString& itemName);
    // remove, then add.
    bool replace(const QString& itemName, const SshHostKey& key);

    // German text of the last failure of add, remove or replace.
    QString lastError() const { return error_; }

private:
    QString folder_;
    QString error_;
};
