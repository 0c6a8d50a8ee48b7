#include "foundation/ui_thread_base.h"

#include "foundation/diagnostic_log.h"
#include "platform/exceptions.h"

#include <utility>

namespace bh {

struct TUiThreadBase::TSynchronizedCall {
    TManualResetEvent Done;
    // Written before Done is set, read after.
    std::exception_ptr Failure;
};

void RunLoggingFailure(const char* category, const TThreadProc& proc) {
    try {
        proc();
    } catch (...) {
        LogDiagnostic(category, DescribeException(std::current_exception()));
    }
}

// One entry at a time, so that an entry which itself waits (and so runs
// waiting entries) keeps the order. Entries that arrive meanwhile wait for
// the next round. True when run reported that it did something.
template <typename TEntry, typename TRun>
bool TUiThreadBase::RunEachWaiting(std::deque<TEntry>& queue, TRun run) {
    size_t budget;
    {
        std::lock_guard lock(fLock);
        budget = queue.size();
    }
    bool any = false;
    for (; budget > 0; --budget) {
        TEntry entry;
        {
            std::lock_guard lock(fLock);
            if (queue.empty())
                break;
            entry = std::move(queue.front());
            queue.pop_front();
        }
        any = run(entry) || any;
    }
    return any;
}

TUiThreadBase::TUiThreadBase() : fUiThreadId(std::this_thread::get_id()) {}

bool TUiThreadBase::IsUiThread() const {
    return std::this_thread::get_id() == fUiThreadId;
}

void TUiThreadBase::Queue(TThreadProc proc) {
    if (IsUiThread()) {
        RunLoggingFailure("QueuedCall", proc);
        return;
    }
    {
        std::lock_guard lock(fLock);
        fCalls.push_back({std::move(proc), nullptr});
    }
    WakeUp();
}

void TUiThreadBase::Synchronize(TThreadProc proc) {
    if (IsUiThread()) {
        proc();
        return;
    }
    auto sync = std::make_shared<TSynchronizedCall>();
    {
        std::lock_guard lock(fLock);
        fCalls.push_back({std::move(proc), sync});
    }
    WakeUp();
    sync->Done.WaitFor(INFINITE);
    // Taken out, so that the UI thread, which may drop the call last, never
    // holds the exception this thread handles.
    if (std::exception_ptr failure = std::exchange(sync->Failure, nullptr))
        std::rethrow_exception(failure);
}

bool TUiThreadBase::ProcessQueuedCalls() {
    return RunEachWaiting(fCalls, [](TPendingCall& call) {
        if (!call.Sync) {
            RunLoggingFailure("QueuedCall", call.Proc);
            return true;
        }
        try {
            call.Proc();
        } catch (...) {
            call.Sync->Failure = std::current_exception();
        }
        call.Proc = nullptr;
        call.Sync->Done.SetEvent();
        return true;
    });
}

bool TUiThreadBase::PostMessage(const TMessageReceiverRef& receiver, const TMessage& message) {
    if (receiver.expired())
        return false;
    {
        std::lock_guard lock(fLock);
        fMessages.push_back({receiver, message});
    }
    WakeUp();
    return true;
}

bool TUiThreadBase::HasWaitingWork() {
    std::lock_guard lock(fLock);
    return !fCalls.empty() || !fMessages.empty();
}

bool TUiThreadBase::DispatchPostedMessages() {
    return RunEachWaiting(fMessages, [](TPostedMessage& posted) {
        // Holding the handler keeps it alive even when the receiver goes
        // during its own message.
        std::shared_ptr<const TMessageProc> handler = posted.Receiver.lock();
        if (handler)
            RunLoggingFailure("PostedMessage", [&] { (*handler)(posted.Message); });
        return handler != nullptr;
    });
}

} // namespace bh
