#pragma once
// Calls posted to the UI thread: each runs later on the UI thread, after
// those posted before it, and never inside the call that posts it (also when
// that call is made on the UI thread). Calls still waiting when their owner
// goes are dropped. Post may be called from any thread, through the owner
// while it exists or through a poster that outlives it.

#include "foundation/ui_thread.h"

#include <functional>
#include <memory>

namespace bh {

// Posts a call; false when it will not run (the owner or the UI thread is gone).
using TPostCallFunc = std::function<bool(TThreadProc proc)>;

class TPostedCalls {
public:
    TPostedCalls();
    ~TPostedCalls();
    TPostedCalls(const TPostedCalls&) = delete;
    TPostedCalls& operator=(const TPostedCalls&) = delete;

    bool Post(TThreadProc proc);
    // Posts to this owner while it exists; afterwards it does nothing.
    TPostCallFunc GetPoster() const;

private:
    struct TState;
    std::shared_ptr<TState> fState;
};

} // namespace bh
