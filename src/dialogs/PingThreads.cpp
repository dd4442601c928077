/*
 * Runs each ICMP echo on its own QThread and tracks it in two places. g_live maps thread ids to
 * the thread, its receiver and its end handler until the end event frees them; g_slots is the
 * 1-based running-thread list that callers address by slot. StartPingThread registers, records and
 * starts a thread, and its finished signal is queued to the application object, so threadEnded
 * runs on the user-interface thread. StopAllPingThreads sets g_ending, so end events arriving
 * meanwhile call no handler.
 */
#include "dialogs/PingThreads.h"

#include <QCoreApplication>

#include <algorithm>
#include <map>

namespace {

struct LiveThread {
    TPingThread* thread = nullptr;
    QPointer<QObject> receiver;
    std::function<void(const PingResult&)> onEnd;
};

QList<quint64> g_slots;                 // the running-thread list
std::map<quint64, LiveThread> g_live;   // threads not yet ended and freed
quint64 g_nextId = 0;
bool g_ending = false;

void threadEnded(quint64 id)
{
    const auto it = g_live.find(id);
    if (it == g_live.end())
        return; // freed already (the program is ending)
    // The entry is moved out and erased before the handler runs, so a handler that starts or stops
    // threads works on a consistent map.
    LiveThread live = std::move(it->second);
    g_live.erase(it);
    // Waits until run() has returned before the result is read and the object deleted.
    live.thread->wait();
    const PingResult result = live.thread->result;
    delete live.thread;
    // When the handler runs, the slot is left to it. Otherwise the slot is freed here, but only if
    // it still holds this id.
    if (live.receiver && live.onEnd && !g_ending)
        live.onEnd(result);
    else
        UnregisterPingThread(result.job.slot, id);
}

} // namespace

// Ids start at 1, so 0 never names a thread and can mark a free slot.
TPingThread::TPingThread(PingJob j) : id(++g_nextId), job(std::move(j))
{
    setObjectName(QStringLiteral("TPingThread"));
}

TPingThread::~TPingThread()
{
    stopSignal.stop();
    wait();
}

void TPingThread::run()
{
    icmp::EchoRequest request;
    request.target = job.target;
    request.timeoutMs = job.timeoutMs;
    request.ttl = job.ttl;
    result.threadId = id;
    result.job = job;
    result.reply = icmp::echo(request, &stopSignal);
    result.stopped = result.reply.errorCode == icmp::Stopped;
    if (result.reply.replies > 0) {
        result.replyName = result.reply.replyAddressText;
        // The name lookup is skipped once a stop has been asked for.
        if (job.reverseLookup && result.reply.replyAddress != 0 && !stopSignal.stopped()) {
            const QString name = icmp::reverseName(result.reply.replyAddress);
            if (!name.isEmpty())
                result.replyName = name;
        }
    }
}

int StartPingThread(PingJob job, QObject* receiver, std::function<void(const PingResult&)> onEnd)
{
    auto* thread = new TPingThread(std::move(job));
    const quint64 id = thread->id;
    // Registered before start(), so run() copies the slot into result.job.
    thread->job.slot = RegisterPingThread(id);
    g_live[id] = LiveThread{thread, receiver, std::move(onEnd)};
    // Connected before start(), so the finished signal cannot be missed.
    QObject::connect(thread, &QThread::finished, QCoreApplication::instance(), [id] { threadEnded(id); },
                     Qt::QueuedConnection);
    thread->start();
    return thread->job.slot;
}

int RegisterPingThread(quint64 threadId)
{
    g_slots.append(threadId);
    // The slot is the new list size: with two entries registered, the next thread gets slot 3.
    // Numbers are reused only after the list has been cleared.
    return int(g_slots.size());
}

void UnregisterPingThread(int slot, quint64 threadId)
{
    // A slot is freed only for its own thread: after the list was emptied
    // the number may belong to a newer thread.
    if (slot > 0 && slot <= g_slots.size() && g_slots[slot - 1] == threadId)
        g_slots[slot - 1] = 0;
}

void StopPingThread(int slot)
{
    if (slot <= 0 || slot > g_slots.size())
        return;
    const quint64 id = g_slots[slot - 1];
    // The slot is freed at once; the thread still ends on its own, and its end event still runs.
    if (const auto it = g_live.find(id); id != 0 && it != g_live.end())
        it->second.thread->stopSignal.stop();
    g_slots[slot - 1] = 0;
    // Once every slot is free, the list is emptied and numbering starts again at 1.
    if (std::all_of(g_slots.cbegin(), g_slots.cend(), [](quint64 s) { return s == 0; }))
        g_slots.clear();
}

void StopAllPingThreads()
{
    g_ending = true;
    // All stop requests go out before any deletion, so the threads wind down together; each delete
    // then waits in the destructor.
    for (auto& [id, live] : g_live)
        live.thread->stopSignal.stop();
    for (auto& [id, live] : g_live)
        delete live.thread; // waits for the thread's end
    g_live.clear();
    g_slots.clear();
    g_ending = false;
}

bool PingThreadsEnding()
{
    return g_ending || QCoreApplication::closingDown();
}

QList<quint64> RunningPingThreads()
{
    return g_slots;
}

int LivePingThreadCount()
{
    return int(g_live.size());
}

QString NumberToDottedIp(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.contains(QLatin1Char('.')))
        return trimmed;
    bool ok = false;
    const qint64 number = trimmed.toLongLong(&ok);
    // The number is cut to its low 32 bits, so "-1" keeps 0xFFFFFFFF. A non-number, or a number
    // whose low bits are 0 such as "0" or "4294967296", comes back trimmed.
    const quint32 low = quint32(quint64(number) & 0xFFFFFFFFu);
    if (!ok || low == 0)
        return trimmed;
    return icmp::dotted(low);
}
