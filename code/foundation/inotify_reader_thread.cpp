/*
 * Alternates between waiting on the inotify instance and calling the owner's function, whose
 * return value becomes the next wait's time-out. A woken or failed wait ends the loop, which then
 * signals an event. Stop sets the flag, wakes the wait, waits for that event and only then joins.
 */
#include "foundation/inotify_reader_thread.h"

#include "foundation/ui_thread.h"
#include "platform/exceptions.h"

namespace bh {

// The thread member is declared last, so the members Execute uses are built before it starts.
TInotifyReaderThread::TInotifyReaderThread(TInotifyInstance& inotify, TEventsFunc onEvents)
    : fInotify(inotify), fOnEvents(std::move(onEvents)), fThread([this] { Execute(); }) {}

TInotifyReaderThread::~TInotifyReaderThread() {
    Stop();
}

void TInotifyReaderThread::Execute() {
    std::vector<TInotifyEvent> events;
    int timeoutMs = -1;
    while (!fStopping.load()) {
        events.clear();
        TInotifyWaitResult result = fInotify.Wait(timeoutMs, events);
        if (result == TInotifyWaitResult::Woken || result == TInotifyWaitResult::Failed)
            break;
        // Without a time-out asked for, an empty wait (a signal) means nothing.
        if (result == TInotifyWaitResult::Events || timeoutMs >= 0)
            timeoutMs = fOnEvents(events);
    }
    fFinished.SetEvent();
}

void TInotifyReaderThread::Stop() {
    if (!fThread.joinable())
        return;
    if (std::this_thread::get_id() == fThread.get_id())
        throw EInvalidOperation("A reader thread cannot wait for its own end");
    fStopping.store(true);
    fInotify.Wake();
    WaitWithQueuedCalls([this](uint32_t sliceMs) { return fFinished.WaitFor(sliceMs); });
    fThread.join();
}

} // namespace bh
