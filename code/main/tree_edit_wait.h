#pragma once
// A command that changes the tree looks at its entries on disk first, off the
// UI thread. An analysis may take the tree meanwhile (the overview's
// duplicate search starts after its calculation): the command then waits for
// the tree to be free instead of being lost. It is dropped when the scan it
// looked at is no longer shown or the window closes.

#include <cstdint>
#include <functional>

namespace bh {

class TIndexedRootFolder;
class TScanSession;

class TTreeEditWait {
public:
    explicit TTreeEditWait(TScanSession& session) : fSession(session) {}

    // Runs edit at once when free() holds, otherwise once it does, on the
    // shown scan as it is now. One edit waits at a time: a later one takes
    // its place.
    void RunWhenFree(std::function<bool()> free, std::function<void()> edit);
    // Something let go of the tree, or the periodic look: the waiting edit
    // runs when it may, or goes with its scan.
    void TryRun();
    void Drop();
    bool IsWaiting() const { return static_cast<bool>(fEdit); }

private:
    TScanSession& fSession;
    const TIndexedRootFolder* fScan = nullptr;
    int32_t fGeneration = 0;
    std::function<bool()> fFree;
    std::function<void()> fEdit;
};

} // namespace bh
