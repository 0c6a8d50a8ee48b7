#pragma once
// The thread that reads one inotify instance and hands each batch of events
// to its owner. Stopping wakes it through the instance and waits until it
// has ended; on the UI thread the wait runs the queued calls, so a thread
// that is handing events to the UI thread through Synchronize can finish.

#include "platform/inotify.h"
#include "platform/sync_event.h"

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace bh {

class TInotifyReaderThread {
public:
    // Runs on the thread for each batch of events, and with no events once
    // the time-out it last returned has passed. Returns the next time-out in
    // ms, negative for none.
    using TEventsFunc = std::function<int(const std::vector<TInotifyEvent>& events)>;

    // Starts the thread at once. The instance must outlive the thread.
    TInotifyReaderThread(TInotifyInstance& inotify, TEventsFunc onEvents);
    // Stops the thread.
    ~TInotifyReaderThread();
    TInotifyReaderThread(const TInotifyReaderThread&) = delete;
    TInotifyReaderThread& operator=(const TInotifyReaderThread&) = delete;

    // Returns once the thread has ended; later calls do nothing. Raises
    // EInvalidOperation on the thread itself, which cannot wait for its own end.
    void Stop();

private:
    void Execute();

    TInotifyInstance& fInotify;
    TEventsFunc fOnEvents;
    std::atomic<bool> fStopping{false};
    TManualResetEvent fFinished;
    std::thread fThread;
};

} // namespace bh
