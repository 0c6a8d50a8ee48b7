#pragma once
// The stop of the scan task's slot (a scan's or a targeted refresh's task)
// as a step of its own: the task asked to stop stays in the session's slot
// until it ended, and what waits for that end (a new scan's start, a
// folder's refresh) goes on from the event loop when the session tells the
// task's end (IScanSessionObserver::OnScanTaskEnded). Nothing waits for the
// task meanwhile. A task that does not end in time (a read on a mount that
// does not answer) is let go by the session (TScanSession::LetGoOfScanTask):
// its handle keeps what it reads.
// UI thread only.

#include "platform/thread_pool.h"

#include <functional>

namespace bh {

class TScanTaskStop {
public:
    // ended() runs once the stopped task ended, from the session's notice.
    explicit TScanTaskStop(std::function<void()> ended) : fEnded(std::move(ended)) {}
    TScanTaskStop(const TScanTaskStop&) = delete;
    TScanTaskStop& operator=(const TScanTaskStop&) = delete;

    // The slot's task was asked to stop: its end runs ended().
    void Begin();
    bool IsStopping() const { return fStopping; }
    // The session freed the slot: ended() runs when a stop was on its way.
    void TaskEnded();
    // The window goes without the event loop: the stop and its step are forgotten.
    void Abandon();

    // The step that goes on once the task ended; a later one takes its place.
    // False when it took the place of one (the caller says so).
    bool SetStep(std::function<void()> step);
    std::function<void()> TakeStep();
    bool HasStep() const { return static_cast<bool>(fStep); }

    // True when the task's body has ended, whether it raised or not.
    static bool HasEnded(const ITaskPtr& task);
    // Blocks until the task ended: only where no event loop runs any more
    // (the window's end), never for a command.
    static void WaitForEnd(const ITaskPtr& task);

private:
    std::function<void()> fEnded;
    bool fStopping = false;
    std::function<void()> fStep;
};

} // namespace bh
