#pragma once
// The program's own background threads (the pools, the scan, the analyses)
// run below the UI thread's priority, so that a busy machine gives the UI
// thread a processor first. Linux gives every thread a nice value of its own.

namespace bh {

// The calling thread runs at the process's nice value plus kBackgroundNice
// (at most 19); failures are ignored (the thread keeps its priority).
void RunBelowUiPriority();

constexpr int kBackgroundNice = 5;

} // namespace bh
