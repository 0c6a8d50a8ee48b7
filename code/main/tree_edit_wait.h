#pragma once
// A command that changes the tree looks at its entries on disk first, off the
// UI thread. An analysis may take the tree meanwhile (the overview's
// duplicate search starts after its calculation): the command then waits for
// the tree to be free instead of being lost. Commands that wait run in the
// order they were asked; each is dropped when the scan it looked at is no
// longer shown or the window closes.

#include <cstdint>
#include <deque>
#include <functional>

namespace bh {

class TIndexedRootFolder;
class TScanSession;

class TTreeEditWait {
public:
    explicit TTreeEditWait(TScanSession& session) : fSession(session) {}

    // Runs edit at once when nothing waits and free() holds, otherwise once
    // the edits asked before it ran and free() holds, on the shown scan as it
    // is now.
    void RunWhenFree(std::function<bool()> free, std::function<void()> edit);
    // Something let go of the tree, or the periodic look: the waiting edits
    // run in order while they may, or go with their scan.
    void TryRun();
    void Drop();
    bool IsWaiting() const { return !fEdits.empty(); }

private:
    struct TEdit {
        const TIndexedRootFolder* Scan = nullptr;
        int32_t Generation = 0;
        std::function<bool()> Free;
        std::function<void()> Run;
    };

    TScanSession& fSession;
    std::deque<TEdit> fEdits;
    bool fRunning = false;
};

} // namespace bh
