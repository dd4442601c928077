/*
 * Wraps libssh public keys in a shared-ownership value type and keeps a known-hosts text file in
 * OpenSSH's line format. Lookups read the whole file and let libssh decide line by line whether a
 * line names the item, so hashed names and patterns match as well. add appends one line and remove
 * rewrites the file without the matching lines; both write through WriteFileSafely with owner-only
 * rights. Item names are checked for characters that would split a line or comment it out before
 * anything is read or written.
 */
#include "transfer/SshKeys.h"

#include "platform/RegularFile.h"
#include "platform/SafeFile.h"

#include <QDir>
#include <QFile>

#include <libssh/libssh.h>

namespace {

// Deleter for the shared_ptr in SshHostKey, so the libssh key is freed once, when its last copy
// goes.
struct KeyFree {
    void operator()(ssh_key_struct* key) const { ssh_key_free(key); }
};

// The length in bits of the SSH mpint at `pos` of a key blob; `pos` moves past it.
int readMpintBits(const QByteArray& blob, int& pos)
{
    // A blob too short for the four-byte length prefix gives 0 and leaves `pos` where it was, so
    // later calls read nothing either.
    if (pos + 4 > blob.size())
        return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(blob.constData()) + pos;
    const quint32 len = (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | p[3];
    // A length that runs past the blob's end also gives 0 without moving `pos`; the first check
    // keeps this subtraction from going below zero.
    if (len > quint32(blob.size() - pos - 4))
        return 0;
    p += 4;
    pos += 4 + int(len);
    // Leading zero bytes add no bits and are skipped; an empty or all-zero number gives 0, with
    // `pos` already moved past it.
    quint32 i = 0;
    while (i < len && p[i] == 0)
        ++i;
    if (i == len)
        return 0;
    // Example: 257 bytes 00 C3 ... give i = 1 and (257-1-1)*8 = 2040, and the top byte 0xC3 takes
    // 8 shifts, so the result is 2048.
    int bits = int(len - i - 1) * 8;
    for (unsigned char top = p[i]; top != 0; top >>= 1)
        ++bits;
    return bits;
}

// The lines of a known-hosts file that name `itemName` (by libssh's matching).
bool lineNames(const QByteArray& line, const QByteArray& itemName, SshHostKey* keyOut)
{
    // Trimming drops the "\r" of CRLF files and any surrounding blanks; blank lines and "#" lines
    // never match.
    const QByteArray trimmed = line.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith('#'))
        return false;
    ssh_knownhosts_entry* entry = nullptr;
    const int rc = ssh_known_hosts_parse_line(itemName.constData(), trimmed.constData(), &entry);
    if (rc != SSH_OK || entry == nullptr) {
        ssh_knownhosts_entry_free(entry);
        return false;
    }
    // The key is moved out of the entry and the entry's pointer is nulled, so freeing the entry
    // below does not free the key that the SshHostKey now owns.
    if (keyOut) {
        *keyOut = SshHostKey::adopt(entry->publickey);
        entry->publickey = nullptr;
    }
    ssh_knownhosts_entry_free(entry);
    return true;
}

// Rejects names that would break a known-hosts line: blanks and control characters split fields,
// "," separates names, "#" starts a comment, and DEL is refused too, as is an empty name.
bool validItemName(const QString& name)
{
    if (name.isEmpty())
        return false;
    for (QChar c : name)
        if (c.unicode() <= 32 || c == QLatin1Char(',') || c == QLatin1Char('#') || c.unicode() == 127)
            return false;
    return true;
}

} // namespace

// ---------------------------------------------------------------- SshHostKey

SshHostKey SshHostKey::adopt(ssh_key_struct* key)
{
    SshHostKey k;
    // A null key gives an invalid SshHostKey instead of a shared_ptr that holds null.
    if (key)
        k.key_ = std::shared_ptr<ssh_key_struct>(key, KeyFree());
    return k;
}

SshHostKey SshHostKey::fromBase64(const QString& type, const QByteArray& base64)
{
    // An unknown type name, or a blob that libssh cannot import, gives an invalid key.
    const enum ssh_keytypes_e kt = ssh_key_type_from_name(type.toLatin1().constData());
    ssh_key key = nullptr;
    if (kt == SSH_KEYTYPE_UNKNOWN || ssh_pki_import_pubkey_base64(base64.constData(), kt, &key) != SSH_OK)
        return {};
    return adopt(key);
}

QString SshHostKey::typeName() const
{
    if (!key_)
        return {};
    const char* name = ssh_key_type_to_char(ssh_key_type(key_.get()));
    return name ? QString::fromLatin1(name) : QString();
}

QByteArray SshHostKey::base64() const
{
    char* b64 = nullptr;
    if (!key_ || ssh_pki_export_pubkey_base64(key_.get(), &b64) != SSH_OK)
        return {};
    // The copy is taken before libssh's string is freed.
    QByteArray out(b64);
    ssh_string_free_char(b64);
    return out;
}

QString SshHostKey::md5Fingerprint() const
{
    unsigned char* hash = nullptr;
    size_t len = 0;
    // An invalid key, or a hash that libssh cannot make, gives an empty string; the hash and its
    // hex text are both released after use.
    if (!key_ || ssh_get_publickey_hash(key_.get(), SSH_PUBLICKEY_HASH_MD5, &hash, &len) != 0)
        return {};
    char* hexa = ssh_get_hexa(hash, len);
    ssh_clean_pubkey_hash(&hash);
    const QString out = QString::fromLatin1(hexa).toLower();
    ssh_string_free_char(hexa);
    return out;
}

int SshHostKey::bits() const
{
    if (!key_)
        return 0;
    switch (ssh_key_type(key_.get())) {
    case SSH_KEYTYPE_ED25519:
        return 256;
    case SSH_KEYTYPE_ECDSA_P256:
        return 256;
    case SSH_KEYTYPE_ECDSA_P384:
        return 384;
    case SSH_KEYTYPE_ECDSA_P521:
        return 521;
    case SSH_KEYTYPE_RSA:
    case SSH_KEYTYPE_DSS: {
        // Blob: type, then e and n (RSA) or p, q, g, y (DSA); the size is that of n or p.
        const QByteArray blob = QByteArray::fromBase64(base64());
        int pos = 0;
        // The type name has the same four-byte length prefix as an mpint, so the same reader skips
        // it; its result is dropped.
        readMpintBits(blob, pos); // the type name, skipped
        const bool rsa = ssh_key_type(key_.get()) == SSH_KEYTYPE_RSA;
        // In RSA's blob e comes before n, so e is skipped; for DSA the first number, p, is
        // returned. A blob that cannot be read gives 0.
        if (rsa)
            readMpintBits(blob, pos);
        return readMpintBits(blob, pos);
    }
    default:
        return 0;
    }
}

bool SshHostKey::operator==(const SshHostKey& other) const
{
    // Two invalid keys compare equal, and an invalid key never equals a valid one; valid keys
    // compare by their public parts only.
    if (!key_ || !other.key_)
        return key_ == other.key_;
    return ssh_key_cmp(key_.get(), other.key_.get(), SSH_KEY_CMP_PUBLIC) == 0;
}

// ---------------------------------------------------------------- KnownHostStore

QString KnownHostStore::filePath() const
{
    if (folder_.isEmpty())
        return {};
    return QDir(folder_).filePath(QStringLiteral("known_hosts"));
}

QString KnownHostStore::fileProblem() const
{
    return OwnFileProblem(filePath());
}

QString KnownHostStore::itemName(const QString& host, int port)
{
    const QString h = host.trimmed().toLower();
    // Example: " Example.ORG " with port 2222 gives "[example.org]:2222"; port 22, 0 or a negative
    // port gives "example.org".
    if (port == 22 || port <= 0)
        return h;
    return QLatin1Char('[') + h + QStringLiteral("]:") + QString::number(port);
}

std::vector<SshHostKey> KnownHostStore::find(const QString& itemName) const
{
    std::vector<SshHostKey> keys;
    if (!validItemName(itemName) || folder_.isEmpty())
        return keys;
    // The file is read whole through ReadOwnFile, and only the state Read counts, so a missing
    // file, or one with a problem, finds nothing.
    const OwnFile file = ReadOwnFile(filePath());
    if (file.state != OwnFile::Read)
        return keys; // no store yet (or none that can be read): nothing known
    const QByteArray name = itemName.toUtf8();
    // Each line is tested on its own; lines that libssh does not match to this name, and keys that
    // could not be taken, are skipped.
    for (const QByteArray& line : file.bytes.split('\n')) {
        SshHostKey key;
        if (lineNames(line, name, &key) && key.isValid())
            keys.push_back(key);
    }
    return keys;
}

HostKeyState KnownHostStore::check(const QString& itemName, const SshHostKey& key) const
{
    // An invalid item name finds nothing and so reports New.
    const std::vector<SshHostKey> stored = find(itemName);
    if (stored.empty())
        return HostKeyState::New;
    for (const SshHostKey& k : stored)
        if (k == key)
            return HostKeyState::Ok;
    return HostKeyState::Changed;
}

bool KnownHostStore::add(const QString& itemName, const SshHostKey& key)
{
    error_.clear();
    if (!validItemName(itemName) || !key.isValid()) {
        error_ = QStringLiteral("Ungültiger Name oder Schlüssel für die Liste bekannter Server: ") + itemName;
        return false;
    }
    if (folder_.isEmpty()) {
        error_ = QStringLiteral("Kein Ordner für die Liste bekannter Server eingestellt");
        return false;
    }
    if (!QDir().mkpath(folder_)) {
        error_ = QStringLiteral("Ordner kann nicht angelegt werden: ") + folder_;
        return false;
    }
    const OwnFile file = ReadOwnFile(filePath());
    if (!file.usable()) {
        error_ = file.problem;
        return false;
    }
    // No existing line is checked: adding the same key twice gives two lines, and find then
    // returns that key twice.
    QByteArray content = file.bytes;
    // A file whose last line lacks its line end gets one first.
    if (!content.isEmpty() && !content.endsWith('\n'))
        content += '\n';
    // The line holds the name, the type and the base64 text, separated by single spaces.
    content += itemName.toUtf8() + ' ' + key.typeName().toLatin1() + ' ' + key.base64() + '\n';
    QString reason;
    if (!WriteFileSafely(filePath(), content, &reason, 0600)) {
        error_ = WriteFailedMessage(filePath(), reason);
        return false;
    }
    return true;
}

bool KnownHostStore::remove(const QString& itemName)
{
    error_.clear();
    if (folder_.isEmpty())
        return true;
    const OwnFile file = ReadOwnFile(filePath());
    // With no folder or no file there is nothing to remove; both count as success and leave the
    // error empty.
    if (file.state == OwnFile::Missing)
        return true;
    if (!file.usable()) {
        error_ = file.problem;
        return false;
    }
    const QByteArray name = itemName.toUtf8();
    QByteArray kept;
    const QList<QByteArray> lines = file.bytes.split('\n');
    // Splitting "a\nb\n" yields "a", "b" and a last empty piece; skipping that piece keeps the
    // file from gaining an empty line. A last line without "\n" gets one, and blank or "#" lines
    // never match, so they stay.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i == lines.size() - 1 && lines[i].isEmpty())
            break; // the end of the last line
        if (!lineNames(lines[i], name, nullptr))
            kept += lines[i] + '\n';
    }
    QString reason;
    if (!WriteFileSafely(filePath(), kept, &reason, 0600)) {
        error_ = WriteFailedMessage(filePath(), reason);
        return false;
    }
    return true;
}

bool KnownHostStore::replace(const QString& itemName, const SshHostKey& key)
{
    // add runs only when remove succeeded, so a failed remove leaves the old lines and its own
    // error; add clears error_ before its checks.
    return remove(itemName) && add(itemName, key);
}
