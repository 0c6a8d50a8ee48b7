/*
 * Keeps the times of waiting changes and of the last start, and derives from them when the next
 * calculation is due.
 */
#include "overview/overview_follow_pace.h"

#include <algorithm>

namespace bh {

void TOverviewFollowPace::Changed(uint64_t now) {
    if (!fFirstChange)
        fFirstChange = now;
    fLastChange = now;
}

void TOverviewFollowPace::Started(uint64_t now) {
    fFirstChange.reset();
    fStarted = now;
    fEarliestStart = now + kShortestIntervalMs;
}

void TOverviewFollowPace::Ended(uint64_t now) {
    if (!fStarted)
        return;
    // A run of 1500 ms puts the next start 15000 ms after its own; one of 400 ms keeps 10000.
    const uint64_t cost = now >= *fStarted ? now - *fStarted : 0;
    fEarliestStart = *fStarted + std::max(kShortestIntervalMs, kIntervalPerCost * cost);
    fStarted.reset();
}

bool TOverviewFollowPace::IsDue(uint64_t now) const {
    if (!fFirstChange || now < fEarliestStart)
        return false;
    return now - fLastChange >= kSettleMs || now - *fFirstChange >= kLongestWaitMs;
}

} // namespace bh
