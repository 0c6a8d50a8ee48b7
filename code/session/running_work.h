#pragma once
// The background work of the features as the session asks about it: each
// kind registers a test of whether it runs and what it holds back meanwhile,
// so that a new kind adds itself instead of changing the conditions that
// wait for it.

#include <cstdint>
#include <functional>
#include <string>

namespace bh {

// What running work holds back; the values combine.
enum class TWorkHold : uint32_t {
    whNothing = 0,
    // It reads the scan tree: folder changes wait, no targeted refresh starts.
    whTree = 1u << 0,
    // It reads the comparison reference: a released reference is kept.
    whReference = 1u << 1,
    // No new tree reader and no edit of the tree starts.
    whTreeReaders = 1u << 2,
    // The overview's refresh does not start; the pane shows it is busy.
    whOverview = 1u << 3,
    // A refresh started from the overview pane has not ended.
    whManualRefresh = 1u << 4,
    // The window's close waits for it, a moment at most.
    whWindowClose = 1u << 5,
    // The window's end waits for it (it tells or reads what goes with the
    // window): the program ends the process instead while it runs.
    whWindowEnd = 1u << 6,
};

constexpr TWorkHold operator|(TWorkHold a, TWorkHold b) {
    return static_cast<TWorkHold>(static_cast<uint32_t>(a) | static_cast<uint32_t>(b));
}

constexpr bool Holds(TWorkHold set, TWorkHold what) {
    return (static_cast<uint32_t>(set) & static_cast<uint32_t>(what)) != 0;
}

struct TRunningWork {
    std::string Name;
    std::function<bool()> IsRunning;
    TWorkHold Holds = TWorkHold::whNothing;
};

} // namespace bh
