#pragma once
// The stop of the scan task's slot (a scan's or a targeted refresh's task)
// as a step of its own: the task asked to stop is kept until it ended, and
// what waits for that end (a new scan's start, a folder's refresh) goes on
// from the event loop then. Nothing waits for the task meanwhile: its end is
// looked for on the UI thread's timer. A task that never ends (a read on a
// mount that does not answer) stays kept: nothing frees what it reads.
// UI thread only.

#include "foundation/ui_thread.h"
#include "platform/thread_pool.h"

#include <functional>

namespace bh {

class TScanTaskStop {
public:
    // ended() runs once the watched task ended (or raised), from the event loop.
    explicit TScanTaskStop(std::function<void()> ended) : fEnded(std::move(ended)) {}
    ~TScanTaskStop();
    TScanTaskStop(const TScanTaskStop&) = delete;
    TScanTaskStop& operator=(const TScanTaskStop&) = delete;

    // Looks for the end of the task from now on.
    void Watch(ITaskPtr task);
    bool IsStopping() const { return fTask != nullptr; }
    const ITaskPtr& GetTask() const { return fTask; }

    // The step that goes on once the task ended; a later one takes its place.
    // False when it took the place of one (the caller says so).
    bool SetStep(std::function<void()> step);
    std::function<void()> TakeStep();
    bool HasStep() const { return static_cast<bool>(fStep); }

    // True when the task has ended, whether it raised or not.
    static bool HasEnded(const ITaskPtr& task);
    // Blocks until the task ended: only where no event loop runs any more
    // (the window's end), never for a command.
    static void WaitForEnd(const ITaskPtr& task);

private:
    void Look();

    std::function<void()> fEnded;
    ITaskPtr fTask;
    std::function<void()> fStep;
    TTimerId fTimer = 0;
};

} // namespace bh
