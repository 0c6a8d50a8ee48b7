#pragma once
// A value worked out on the shared pool and handed to the UI thread, where
// only the latest one counts: a result that a newer start, an Overtake or the
// end of its owner came before is dropped. Start, Overtake and the owner's
// end belong to the UI thread.

#include "foundation/ui_thread.h"
#include "platform/thread_pool.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace bh {

template <typename T> class TLatestPoolResult {
public:
    TLatestPoolResult() = default;
    TLatestPoolResult(const TLatestPoolResult&) = delete;
    TLatestPoolResult& operator=(const TLatestPoolResult&) = delete;

    // Runs compute() on a pool thread, then apply(result) on the UI thread
    // when nothing came before it there.
    void Start(std::function<T()> compute, std::function<void(const T&)> apply) {
        const uint64_t generation = ++fState->Generation;
        std::weak_ptr<TState> state = fState;
        TThreadPool::Default()
            .CreateTask([state, generation, compute = std::move(compute), apply = std::move(apply)] {
                T result = compute();
                GetUiThread()->Queue([state, generation, result = std::move(result), apply] {
                    const std::shared_ptr<TState> alive = state.lock();
                    if (alive && alive->Generation == generation)
                        apply(result);
                });
            })
            ->Start();
    }

    // Drops the result of the running start: its owner has a newer value.
    void Overtake() { ++fState->Generation; }

private:
    struct TState {
        uint64_t Generation = 0;
    };
    std::shared_ptr<TState> fState = std::make_shared<TState>();
};

} // namespace bh
