#include "main/tree_edit_wait.h"

#include "session/scan_session.h"

#include <utility>

namespace bh {

void TTreeEditWait::RunWhenFree(std::function<bool()> free, std::function<void()> edit) {
    fEdits.push_back({.Scan = fSession.GetCurrentScan(),
                      .Generation = fSession.GetGeneration(),
                      .Free = std::move(free),
                      .Run = std::move(edit)});
    TryRun();
}

void TTreeEditWait::TryRun() {
    // An edit that asks its question in a nested event loop holds the ones behind it.
    if (fRunning)
        return;
    while (!fEdits.empty()) {
        TEdit& first = fEdits.front();
        if (!fSession.IsCurrentScan(first.Scan, first.Generation)) {
            fEdits.pop_front();
            continue;
        }
        if (!first.Free())
            return;
        // The edit may take the tree again, or ask for another wait behind the others.
        std::function<void()> edit = std::move(first.Run);
        fEdits.pop_front();
        fRunning = true;
        struct TEnd {
            bool& Running;
            ~TEnd() { Running = false; }
        } end{fRunning};
        edit();
    }
}

void TTreeEditWait::Drop() {
    fEdits.clear();
}

} // namespace bh
