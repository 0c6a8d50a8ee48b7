/*
 * Keeps one remembered cluster and replaces it with the newest one after windows of 1, 2, 4 and
 * more steps, so a loop is reported once a window is long enough to lead back to it.
 */
#include "volume/chain_loop_detector.h"

namespace bh {

void TChainLoopDetector::Init(uint32_t start) {
    Current = start;
    Power = 1;
    Length = 0;
}

bool TChainLoopDetector::Step(uint32_t next) {
    ++Length;
    if (next == Current)
        return true;
    if (Length >= Power) {
        Current = next;
        // Stops doubling before the signed value could overflow.
        if (Power <= INT64_MAX / 2)
            Power *= 2;
        Length = 0;
    }
    return false;
}

} // namespace bh
