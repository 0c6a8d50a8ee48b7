#pragma once
// A task that runs in the session's scan task slot until the test lets it
// end. Header only: the tests that use it link the session.

#include "session/scan_session.h"

#include <future>

namespace bh::test {

class RunningScanTask {
public:
    explicit RunningScanTask(TScanSession& session) : fSession(session) {
        fSession.StartScanTask([ended = fGate.get_future().share()] { ended.wait(); });
    }
    ~RunningScanTask() { End(); }
    RunningScanTask(const RunningScanTask&) = delete;
    RunningScanTask& operator=(const RunningScanTask&) = delete;

    // Lets the task end, waits for its body's end and frees the slot.
    void End() {
        if (fEnded)
            return;
        fEnded = true;
        const ITaskPtr task = fSession.GetScanTask();
        fGate.set_value();
        task->Wait(INFINITE);
        fSession.ReleaseEndedScanTask();
    }

private:
    TScanSession& fSession;
    std::promise<void> fGate;
    bool fEnded = false;
};

} // namespace bh::test
