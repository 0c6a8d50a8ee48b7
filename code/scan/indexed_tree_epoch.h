#pragma once
// The gate between tree mutations and stable whole-tree readers. Any number
// of mutations run together (also nested ones); a stable reader waits until
// none is active and keeps new mutations out while it reads. A waiting
// reader holds new mutations back only once the active ones have all ended.

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace bh {

class TIndexedTreeEpoch {
public:
    void BeginMutation();
    void EndMutation();
    void BeginStableRead();
    void EndStableRead();
    bool HasStableReader() const;
    // Forbids every later begin and returns when nothing is active or waiting.
    void Shutdown();

private:
    template <typename TMayBegin> void Begin(int32_t& waiting, int32_t& active, TMayBegin mayBegin);
    void End(int32_t& active, const char* noneActive);

    mutable std::mutex fSync;
    std::condition_variable fChanged;
    int32_t fActiveMutations = 0;
    int32_t fActiveReaders = 0;
    bool fShuttingDown = false;
    int32_t fWaitingMutations = 0;
    int32_t fWaitingReaders = 0;
};

// Holds one mutation for its lifetime (none for a null gate: an entry of no tree).
class TTreeMutation {
public:
    explicit TTreeMutation(TIndexedTreeEpoch* epoch) : fEpoch(epoch) {
        if (fEpoch)
            fEpoch->BeginMutation();
    }
    ~TTreeMutation() {
        if (fEpoch)
            fEpoch->EndMutation();
    }
    TTreeMutation(const TTreeMutation&) = delete;
    TTreeMutation& operator=(const TTreeMutation&) = delete;

private:
    TIndexedTreeEpoch* fEpoch;
};

// Holds one stable read for its lifetime.
class TTreeStableRead {
public:
    explicit TTreeStableRead(TIndexedTreeEpoch& epoch) : fEpoch(epoch) { fEpoch.BeginStableRead(); }
    ~TTreeStableRead() { fEpoch.EndStableRead(); }
    TTreeStableRead(const TTreeStableRead&) = delete;
    TTreeStableRead& operator=(const TTreeStableRead&) = delete;

private:
    TIndexedTreeEpoch& fEpoch;
};

} // namespace bh
