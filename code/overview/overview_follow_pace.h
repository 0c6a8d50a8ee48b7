#pragma once
// How closely the overview follows changes of the tree, and at what cost:
// changes no calculation has read wait until they settled (no change for a
// second) or, while they go on, for three seconds; and a calculation that
// follows them starts no sooner than ten seconds after the last one started,
// nor sooner than ten times what the last one took, so that the overview
// costs at most a tenth of the time. Plain values on a millisecond clock;
// the refresh controller drives it on the UI thread.

#include <cstdint>
#include <optional>

namespace bh {

class TOverviewFollowPace {
public:
    static constexpr uint64_t kSettleMs = 1000;
    static constexpr uint64_t kLongestWaitMs = 3000;
    static constexpr uint64_t kShortestIntervalMs = 10000;
    // The time between two starts is at least this many times a calculation's cost.
    static constexpr uint64_t kIntervalPerCost = 10;

    // The tree changed.
    void Changed(uint64_t now);
    // A full calculation started: it reads the tree with every change so far.
    void Started(uint64_t now);
    // The calculation that started last ended: what it took sets the next start.
    void Ended(uint64_t now);
    // What waits is no longer the shown scan's (a new scan, a cancel).
    void DropChanges() { fFirstChange.reset(); }

    // Changes wait that no calculation has read.
    bool HasChanges() const { return fFirstChange.has_value(); }
    // A calculation that follows the waiting changes may start now.
    bool IsDue(uint64_t now) const;

private:
    std::optional<uint64_t> fFirstChange;
    uint64_t fLastChange = 0;
    std::optional<uint64_t> fStarted;
    uint64_t fEarliestStart = 0;
};

} // namespace bh
