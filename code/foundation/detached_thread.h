#pragma once
// A thread of its own that nobody joins: it ends by itself when its body
// returns. The handle tells whether the body has returned, so that a slot
// can hold a running thread and notice when it has ended.

#include "platform/sync_event.h"

#include <functional>
#include <memory>

namespace bh {

class TThreadHandle {
public:
    // True once the body has returned (or raised).
    bool HasEnded() const { return fEnded.IsSet(); }
    // True when the body has returned within timeoutMs.
    bool WaitFor(uint32_t timeoutMs) { return fEnded.WaitFor(timeoutMs); }

private:
    friend std::shared_ptr<TThreadHandle> StartDetachedThread(std::function<void()> body);
    TManualResetEvent fEnded;
};

using TThreadHandlePtr = std::shared_ptr<TThreadHandle>;

// Starts the body on a new detached thread. An exception escaping the body
// is logged under "Thread". Raises std::system_error when no thread can be
// created.
TThreadHandlePtr StartDetachedThread(std::function<void()> body);

} // namespace bh
