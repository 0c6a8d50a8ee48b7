/*
 * Pairs a locked queue of calls with one message per call; each message makes the receiver take
 * the call at the front, which keeps the order of posting. Posters hold the state weakly, so they
 * do not keep it alive.
 */
#include "foundation/posted_calls.h"

#include <deque>
#include <mutex>

namespace bh {

struct TPostedCalls::TState {
    std::mutex Lock;
    std::deque<TThreadProc> Calls;
    // One message per call; the receiver goes with the state.
    TMessageReceiver Receiver{[this](const TMessage&) { RunNext(); }};

    bool Post(TThreadProc proc) {
        {
            std::lock_guard lock(Lock);
            // Queued before the message goes out, so that the message finds its call.
            Calls.push_back(std::move(proc));
        }
        return GetUiThread()->PostMessage(Receiver.GetRef(), {});
    }

    void RunNext() {
        TThreadProc proc;
        {
            std::lock_guard lock(Lock);
            if (Calls.empty())
                return;
            proc = std::move(Calls.front());
            Calls.pop_front();
        }
        // Runs outside the lock, so the call may itself post another.
        proc();
    }
};

TPostedCalls::TPostedCalls() : fState(std::make_shared<TState>()) {}

TPostedCalls::~TPostedCalls() = default;

bool TPostedCalls::Post(TThreadProc proc) {
    return fState->Post(std::move(proc));
}

TPostCallFunc TPostedCalls::GetPoster() const {
    std::weak_ptr<TState> state = fState;
    return [state](TThreadProc proc) {
        auto owner = state.lock();
        return owner && owner->Post(std::move(proc));
    };
}

} // namespace bh
