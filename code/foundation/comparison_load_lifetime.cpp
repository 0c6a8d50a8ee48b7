#include "foundation/comparison_load_lifetime.h"

namespace bh {

void TComparisonLoadLifetime::Decide(int32_t state) {
    int32_t expected = kPending;
    fState.compare_exchange_strong(expected, state, std::memory_order_acq_rel);
    fDecided.SetEvent();
}

bool TComparisonLoadLifetime::WaitForAcceptance() {
    // An event in place of polling: the waiter wakes at once, and a pool
    // thread waiting here counts as blocked.
    fDecided.WaitFor(INFINITE);
    return fState.load(std::memory_order_acquire) == kAccepted;
}

} // namespace bh
