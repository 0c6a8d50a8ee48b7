#include "main/tree_edit_wait.h"

#include "session/scan_session.h"

#include <utility>

namespace bh {

void TTreeEditWait::RunWhenFree(std::function<bool()> free, std::function<void()> edit) {
    Drop();
    if (free()) {
        edit();
        return;
    }
    fScan = fSession.GetCurrentScan();
    fGeneration = fSession.GetGeneration();
    fFree = std::move(free);
    fEdit = std::move(edit);
}

void TTreeEditWait::TryRun() {
    if (!fEdit)
        return;
    if (!fSession.IsCurrentScan(fScan, fGeneration)) {
        Drop();
        return;
    }
    if (!fFree())
        return;
    // The edit may start another wait.
    std::function<void()> edit = std::move(fEdit);
    Drop();
    edit();
}

void TTreeEditWait::Drop() {
    fEdit = nullptr;
    fFree = nullptr;
    fScan = nullptr;
}

} // namespace bh
