#pragma once
// The queued calls, synchronized calls and posted messages that every UI
// thread shares. A loop derives from it, supplies WakeUp and the timers, and
// runs ProcessQueuedCalls and DispatchPostedMessages when woken.

#include "foundation/ui_thread.h"

#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace bh {

class TUiThreadBase : public IUiThread {
public:
    // The constructing thread is the UI thread.
    TUiThreadBase();

    bool IsUiThread() const override;
    void Queue(TThreadProc proc) override;
    void Synchronize(TThreadProc proc) override;
    bool ProcessQueuedCalls() override;
    bool PostMessage(const TMessageReceiverRef& receiver, const TMessage& message) override;

protected:
    // Hands the messages that were waiting to their receivers that still
    // exist. True when one was handed over.
    bool DispatchPostedMessages();
    // Calls or messages are waiting.
    bool HasWaitingWork();

    // Called from any thread, without locks held, when a call or a message
    // arrives for the UI thread.
    virtual void WakeUp() = 0;

private:
    struct TSynchronizedCall;
    struct TPendingCall {
        TThreadProc Proc;
        std::shared_ptr<TSynchronizedCall> Sync; // none for a queued call
    };
    struct TPostedMessage {
        TMessageReceiverRef Receiver;
        TMessage Message;
    };

    template <typename TEntry, typename TRun> bool RunEachWaiting(std::deque<TEntry>& queue, TRun run);

    const std::thread::id fUiThreadId;
    std::mutex fLock;
    std::deque<TPendingCall> fCalls;
    std::deque<TPostedMessage> fMessages;
};

// Runs proc and logs an exception that escapes it under the category.
void RunLoggingFailure(const char* category, const TThreadProc& proc);

} // namespace bh
