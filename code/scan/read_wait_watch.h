#pragma once
// When a listing counts as a blocking wait of the pool. Only then does the
// pool start another thread for the queued folders meanwhile, so that more
// folders are read at once than there are processors; reads the cache
// serves keep to one thread per processor, as more would only take turns on
// them. One watch a thread: after a read that waited it looks at every
// listing until a few in a row did not wait (a cold disk's reads now and
// then come from the cache too); otherwise at every few listings.

#include <cstdint>

namespace bh {

class TReadWaitWatch {
public:
    static constexpr uint32_t kLookEvery = 8;

    struct TListingPlan {
        bool Blocking; // the listing counts as a blocking wait of the pool
        bool Look;     // its reads' waits are to be looked at (EndListing)
    };

    TListingPlan BeginListing() {
        const bool waiting = Waiting();
        return {.Blocking = waiting, .Look = waiting || fListings++ % kLookEvery == 0};
    }

    // After a listing that was looked at: whether its reads waited.
    void EndListing(bool waited) {
        if (waited)
            fListingsWithoutWait = 0;
        else if (Waiting())
            ++fListingsWithoutWait;
    }

private:
    bool Waiting() const { return fListingsWithoutWait < kLookEvery; }

    uint32_t fListingsWithoutWait = kLookEvery;
    uint32_t fListings = 0;
};

} // namespace bh
