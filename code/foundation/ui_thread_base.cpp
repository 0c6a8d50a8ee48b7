#include "foundation/ui_thread_base.h"

#include "foundation/diagnostic_log.h"
#include "platform/exceptions.h"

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
    if (sync->Failure)
        std::rethrow_exception(sync->Failure);
}

bool TUiThreadBase::ProcessQueuedCalls() {
    // One call at a time, so that a call which itself waits (and so runs
    // queued calls) keeps the order. Calls that arrive meanwhile wait for
    // the next round.
    size_t budget;
    {
        std::lock_guard lock(fLock);
        budget = fCalls.size();
    }
    bool ran = false;
    for (; budget > 0; --budget) {
        TPendingCall call;
        {
            std::lock_guard lock(fLock);
            if (fCalls.empty())
                break;
            call = std::move(fCalls.front());
            fCalls.pop_front();
        }
        ran = true;
        if (!call.Sync) {
            RunLoggingFailure("QueuedCall", call.Proc);
            continue;
        }
        try {
            call.Proc();
        } catch (...) {
            call.Sync->Failure = std::current_exception();
        }
        call.Proc = nullptr;
        call.Sync->Done.SetEvent();
    }
    return ran;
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

bool TUiThreadBase::DispatchPostedMessages() {
    size_t budget;
    {
        std::lock_guard lock(fLock);
        budget = fMessages.size();
    }
    bool dispatched = false;
    for (; budget > 0; --budget) {
        TPostedMessage posted;
        {
            std::lock_guard lock(fLock);
            if (fMessages.empty())
                break;
            posted = std::move(fMessages.front());
            fMessages.pop_front();
        }
        // Holding the handler keeps it alive even when the receiver goes
        // during its own message.
        if (std::shared_ptr<const TMessageProc> handler = posted.Receiver.lock()) {
            dispatched = true;
            RunLoggingFailure("PostedMessage", [&] { (*handler)(posted.Message); });
        }
    }
    return dispatched;
}

} // namespace bh
