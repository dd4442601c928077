#pragma once
// The downloads of a run that nothing sized (no byte count in the 150
// reply, SIZE refused), held until one listing of their folder, made after
// that folder's last transfer, has checked them: a folder of many such
// files costs one listing, not one per file. Only a download that stands
// takes its local file's place; one its folder's line shows shorter than
// received fails alone, with its "!" line, and the local file stays.

#include "transfer/ServerOperations.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class OwnFileInUse;
class TransferQueue;
struct TSendObj;

class HeldDownloads {
public:
    // `place` puts a download that stands (the held file) in place of its
    // task's local file.
    using Place = std::function<void(const TSendObj& task, const QString& download)>;
    HeldDownloads(TransferQueue& queue, Place place);
    // What is still held when the run ends without its check (a cancel)
    // takes no place: it is removed.
    ~HeldDownloads();
    HeldDownloads(const HeldDownloads&) = delete;
    HeldDownloads& operator=(const HeldDownloads&) = delete;

    // Before the transfer of `task`: the downloads held for another folder
    // are checked and placed now (Settle), their folder's last transfer
    // being done.
    void Before(const TSendObj& task);
    // Holds the finished download `download` of `task` (`bytes` came): a
    // file of its own that the caller leaves alone from now on. `inUse`
    // (where the download lies beside its target) keeps it from every
    // sweep while it is held.
    void Hold(const TSendObj& task, const QString& download, qint64 bytes,
              std::shared_ptr<const OwnFileInUse> inUse = nullptr);
    // Lists the held downloads' folder once and places those that stand;
    // the others fail with their "!" lines. After a cancel nothing is
    // listed or placed, and one status line says what was dropped.
    void Settle();

private:
    struct Held {
        const TSendObj* task;
        QString download;
        ServerOperations::UnsizedDownload unsized;
        std::shared_ptr<const OwnFileInUse> inUse;
    };
    void drop();

    TransferQueue& queue_;
    Place place_;
    QString folder_;
    std::vector<Held> held_;
};
