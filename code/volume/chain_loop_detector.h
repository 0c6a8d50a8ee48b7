#pragma once
// Brent's cycle detection over a chain of cluster numbers: finds any loop
// with memory of constant size.

#include <cstdint>

namespace bh {

struct TChainLoopDetector {
    uint32_t Current = 0; // the remembered cluster
    int64_t Power = 1;    // the current window
    int64_t Length = 0;   // steps taken in the current window

    // Starts at the chain's first cluster.
    void Init(uint32_t start);
    // True when the chain has come back to a cluster it passed.
    bool Step(uint32_t next);
};

} // namespace bh
