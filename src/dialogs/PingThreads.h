#pragma once
// The DNS and ping tool's worker threads: one thread per ICMP echo request,
// the only worker threads of the program. Each ends on its own when its
// echo returns (at most its time-out) or when it is asked to stop; its end
// event runs on the user-interface thread, and the thread object is freed
// there. The running-thread list (module state, user-interface thread
// only) keeps the ids of running threads in 1-based slots; a slot of 0 is
// free.

#include "platform/IcmpEcho.h"

#include <QObject>
#include <QPointer>
#include <QThread>

#include <functional>

struct PingJob {
    QString target;
    int timeoutMs = 4000;
    int ttl = 32;
    bool reverseLookup = false; // the replying host's name instead of its address
    int hop = 0;                // the trace hop; -1 for the locating ping of a trace
    int slot = 0;               // the slot in the running-thread list
};

struct PingResult {
    quint64 threadId = 0;
    PingJob job;
    icmp::EchoReply reply;
    QString replyName; // the reply address, or with reverseLookup the host's name
    bool stopped = false;
};

class TPingThread : public QThread {
    Q_OBJECT
public:
    explicit TPingThread(PingJob job);
    ~TPingThread() override;

    const quint64 id;
    PingJob job;
    PingResult result;
    icmp::StopSignal stopSignal;

protected:
    void run() override;
};

// Starts a thread for `job`: registers it, keeps its slot in the job and
// starts it. `onEnd` runs on the user-interface thread when the thread has
// ended, only while `receiver` still exists; the slot is freed either way
// when no handler runs. Answers the thread's slot.
int StartPingThread(PingJob job, QObject* receiver, std::function<void(const PingResult&)> onEnd);

// The running-thread list.
int RegisterPingThread(quint64 threadId);
void UnregisterPingThread(int slot, quint64 threadId);
void StopPingThread(int slot);
// Stops every thread still alive and waits for it; run when the program
// ends. End events of these threads do not run any more.
void StopAllPingThreads();
bool PingThreadsEnding();
// Ids in the list's slots (0: free), and the threads not yet ended.
QList<quint64> RunningPingThreads();
int LivePingThreadCount();

// "3232235777" → "192.168.1.1": a dot-less number whose low 32 bits are
// not 0 as dotted address; every other text trimmed as it stands.
QString NumberToDottedIp(const QString& text);
