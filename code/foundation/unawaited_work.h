#pragma once
// Work that waits on another program (xdg-open, xdg-mime, dbus-send) or on a
// file system that may hang (a network mount), started by the UI thread
// without waiting for it. Each piece runs on a thread of its own, never on
// the shared pool, whose threads a hung desktop or mount would hold; its
// result comes back to the UI thread, and is dropped when its owner went
// first. Start, the owner's end and IsRunning belong to the UI thread.
//
//   fDesktopActions.Start([open = fServices.OpenUri, uri] { return open(uri); },
//                         [this](const bool& opened) { if (!opened) ShowError(...); });

#include "foundation/detached_thread.h"
#include "foundation/diagnostic_log.h"
#include "foundation/ui_thread.h"
#include "platform/exceptions.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

namespace bh {

template <typename T> class TUnawaitedWork {
public:
    TUnawaitedWork() = default;
    TUnawaitedWork(const TUnawaitedWork&) = delete;
    TUnawaitedWork& operator=(const TUnawaitedWork&) = delete;

    // Runs work() on a new thread, then done(result) on the UI thread while
    // this lives. Work that raises is logged and gives T{} (false: the
    // desktop did not take it); so does a thread that cannot be started,
    // whose done runs at once.
    void Start(std::function<T()> work, std::function<void(const T&)> done = {}) {
        ++fState->Running;
        std::weak_ptr<TState> state = fState;
        try {
            StartDetachedThread([state, work = std::move(work), done] {
                T result{};
                try {
                    result = work();
                } catch (...) {
                    LogDiagnostic("UnawaitedWork", DescribeException(std::current_exception()));
                }
                GetUiThread()->Queue([state, result = std::move(result), done] {
                    if (const std::shared_ptr<TState> alive = state.lock())
                        Finish(*alive, done, result);
                });
            });
        } catch (...) {
            LogDiagnostic("UnawaitedWork", DescribeException(std::current_exception()));
            Finish(*fState, done, T{});
        }
    }

    // Some work started here has not handed its result back yet.
    bool IsRunning() const { return fState->Running > 0; }

private:
    struct TState {
        int32_t Running = 0;
    };

    static void Finish(TState& state, const std::function<void(const T&)>& done, const T& result) {
        --state.Running;
        if (done)
            done(result);
    }

    std::shared_ptr<TState> fState = std::make_shared<TState>();
};

} // namespace bh
