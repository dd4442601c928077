// The trust stores as files on disk: "known_certificates" and the SSH
// "known_hosts", looked up, checked and written to.
#include "FuzzCommon.h"

#include "ftpclient/KnownCertificates.h"
#include "transfer/SshKeys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString folder = FuzzScratch() + QStringLiteral("/stores");
    QDir().mkpath(folder);
    // The input is cut in two: the first half, rounded down, becomes known_certificates and the
    // rest known_hosts, so 7 bytes give 3 and 4.
    const size_t half = size / 2;
    FuzzFile(QStringLiteral("stores/known_certificates"), data, half);
    FuzzFile(QStringLiteral("stores/known_hosts"), data + half, size - half);

    // Both stores are given the folder the two files were just written to.
    KnownCertificates certificates(folder);
    const QString item = KnownCertificates::itemName(QStringLiteral("127.0.0.1"), 990);
    certificates.find(item);
    certificates.check(item, QStringLiteral("AB:CD"));
    certificates.store(KnownCertificates::itemName(QStringLiteral("example.org"), QStringLiteral("ftp")),
                       QStringLiteral("01:02"));

    KnownHostStore hosts(folder);
    for (const QString& name : {KnownHostStore::itemName(QStringLiteral("127.0.0.1"), 22),
                                KnownHostStore::itemName(QStringLiteral("localhost"), 2222)}) {
        // Each key found for the two host items is fingerprinted, sized and checked against the
        // same store it came from.
        for (const SshHostKey& key : hosts.find(name)) {
            key.md5Fingerprint();
            key.bits();
            hosts.check(name, key);
        }
    }
    const SshHostKey key = SshHostKey::fromBase64(
        QStringLiteral("ssh-ed25519"), QByteArray("AAAAC3NzaC1lZDI1NTE5AAAAIOMqqnkVzrm0SdG6UOoqKLsabgH5C9okWi0dh2l9GKJl"));
    // Only a valid key is written, under an item neither lookup used, so the store writes over
    // whatever it read.
    if (key.isValid())
        hosts.replace(KnownHostStore::itemName(QStringLiteral("127.0.0.1"), 2222), key);
    return 0;
}
