/*
 * Supplies the clean-up operation with its windows: one progress window, built on first request
 * and then reused, and a pick function that opens the review list. Owner and window are held
 * through guarded pointers, which turn null when the object is destroyed.
 */
#include "cleanup/widgets/windows_cleanup_windows.h"

#include "cleanup/widgets/windows_cleanup_progress_form.h"
#include "cleanup/widgets/windows_cleanup_review_form.h"

namespace bh {

TWindowsCleanupWindows::~TWindowsCleanupWindows() {
    // A parented window is left to its parent; deleting it here would take it away early.
    if (fProgress && !fProgress->parent())
        delete fProgress.data();
}

IWindowsCleanupProgress& TWindowsCleanupWindows::GetProgressWindow() {
    if (!fProgress)
        // Owned by the window: it lives on between operations.
        fProgress = new TWindowsCleanupProgressForm(fOwner ? fOwner->window() : nullptr);
    return *fProgress;
}

TWindowsCleanupProgressForm* TWindowsCleanupWindows::FindProgressWindow() const {
    return fProgress.data();
}

TWindowsCleanupPickFunc TWindowsCleanupWindows::GetReviewPick() const {
    // The guarded pointer is captured by copy, so the function does not depend on this object.
    return [owner = fOwner](const std::vector<TWindowsCleanupInfo>& items, TWindowsCleanupInfo& picked) {
        return TWindowsCleanupReviewForm::Execute(owner.data(), items, picked);
    };
}

} // namespace bh
