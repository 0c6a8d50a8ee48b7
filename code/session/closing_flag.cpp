/*
 * A reader that sees a stored value also sees everything written before that store.
 */
#include "session/closing_flag.h"

#include <atomic>

namespace bh {

namespace {
std::atomic<bool> gClosing{false};
}

bool IsMainWindowClosing() {
    return gClosing.load(std::memory_order_acquire);
}

void SetMainWindowClosing(bool value) {
    gClosing.store(value, std::memory_order_release);
}

} // namespace bh
