/*
 * Turns SIGTERM and SIGINT into one atomic flag for other code to poll; the flag carries no
 * further data, so relaxed order is enough.
 */
#include "platform/termination_signals.h"

#include <atomic>
#include <csignal>

namespace bh {

namespace {

std::atomic<bool> gTerminationRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

void OnTerminationSignal(int) {
    gTerminationRequested.store(true, std::memory_order_relaxed);
}

} // namespace

void InstallTerminationSignalHandlers() {
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART resumes many interrupted system calls, so a blocked read may not return when the
    // signal comes.
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

bool IsTerminationRequested() {
    return gTerminationRequested.load(std::memory_order_relaxed);
}

void SetTerminationRequested(bool requested) {
    gTerminationRequested.store(requested, std::memory_order_relaxed);
}

} // namespace bh
