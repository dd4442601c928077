/*
 * Collects finished downloads of one server folder and settles them as one batch. Hold files each
 * download under the folder of the batch's first task. Before settles the batch as soon as a task
 * from another folder comes. Settle checks the whole batch against one listing and places each
 * download that stands. A cancel, or destruction with downloads still held, goes through drop,
 * which removes the held files and writes one "+" line.
 */
#include "transfer/HeldDownloads.h"

#include "transfer/Protocol.h"
#include "transfer/TransferQueue.h"

#include <QFile>

#include <utility>

HeldDownloads::HeldDownloads(TransferQueue& queue, Place place) : queue_(queue), place_(std::move(place)) {}

HeldDownloads::~HeldDownloads()
{
    drop();
}

void HeldDownloads::Before(const TSendObj& task)
{
    // Every held download shares folder_, so a task in another folder means their folder's
    // transfers are over.
    if (!held_.empty() && ServerOperations::UnsizedFolder(task.ServerFile) != folder_)
        Settle();
}

void HeldDownloads::Hold(const TSendObj& task, const QString& download, qint64 bytes,
                         std::shared_ptr<const OwnFileInUse> inUse)
{
    Before(task);
    if (held_.empty())
        folder_ = ServerOperations::UnsizedFolder(task.ServerFile);
    // Only a pointer to the task is kept, so the task must outlive the batch until Settle or drop.
    held_.push_back({&task, download, {task.ServerFile, bytes}, std::move(inUse)});
}

void HeldDownloads::Settle()
{
    if (held_.empty())
        return;
    std::vector<ServerOperations::UnsizedDownload> unsized;
    unsized.reserve(held_.size());
    for (const Held& h : held_)
        unsized.push_back(h.unsized);
    bool cancelled = false;
    const QStringList causes = queue_.Operations.HoldAgainstListing(unsized, cancelled);
    if (cancelled) {
        drop();
        return;
    }
    // held_ is emptied before anything is placed, so a later Settle or the destructor finds
    // nothing to handle twice.
    const std::vector<Held> held = std::exchange(held_, {});
    for (size_t i = 0; i < held.size(); ++i) {
        const Held& h = held[i];
        // causes holds one entry per held download, in order; value() gives an empty text past its
        // end, which counts as standing.
        if (causes.value(qsizetype(i)).isEmpty()) {
            place_(*h.task, h.download);
            continue;
        }
        QFile::remove(h.download);
        queue_.logProgress(QStringLiteral("!Die Datei ") + h.task->ServerFile + QStringLiteral(" wurde nicht empfangen (")
                               + causes.value(qsizetype(i)) + QStringLiteral("):"),
                           h.task->LocalFile);
    }
}

void HeldDownloads::drop()
{
    if (held_.empty())
        return;
    const std::vector<Held> held = std::exchange(held_, {});
    for (const Held& h : held)
        QFile::remove(h.download);
    // The cancel is no error; the local files stay as they were.
    queue_.logProgress(QStringLiteral("+Abbruch vor der Prüfung der Größe, die lokalen Dateien bleiben: %1 "
                                      "empfangene Dateien nicht übernommen aus")
                           .arg(held.size()),
                       folder_);
}
