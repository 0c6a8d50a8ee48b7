#include "foundation/detached_thread.h"

#include "foundation/diagnostic_log.h"
#include "platform/exceptions.h"
#include "platform/thread_priority.h"

#include <exception>
#include <thread>

namespace bh {

TThreadHandlePtr StartDetachedThread(std::function<void()> body) {
    auto handle = std::make_shared<TThreadHandle>();
    std::thread([handle, body = std::move(body)] {
        // A detached thread does background work: the UI thread goes first.
        RunBelowUiPriority();
        try {
            body();
        } catch (...) {
            LogDiagnostic("Thread", DescribeException(std::current_exception()));
        }
        handle->fEnded.SetEvent();
    }).detach();
    return handle;
}

} // namespace bh
