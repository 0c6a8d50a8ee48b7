#pragma once
// The windows of the Windows clean-up operation for the window that runs it:
// the progress window, created on first use and kept while the owner lives,
// and the review of the additional handlers as the operation's pick.

#include "cleanup/windows_cleanup_operation.h"

#include <QPointer>

class QWidget;

namespace bh {

class TWindowsCleanupProgressForm;

class TWindowsCleanupWindows {
public:
    explicit TWindowsCleanupWindows(QWidget* owner) : fOwner(owner) {}
    // A progress window without an owner goes with this.
    ~TWindowsCleanupWindows();
    TWindowsCleanupWindows(const TWindowsCleanupWindows&) = delete;
    TWindowsCleanupWindows& operator=(const TWindowsCleanupWindows&) = delete;

    IWindowsCleanupProgress& GetProgressWindow();
    // Null until the first operation.
    TWindowsCleanupProgressForm* FindProgressWindow() const;
    // Shows TWindowsCleanupReviewForm modally over the owner.
    TWindowsCleanupPickFunc GetReviewPick() const;

private:
    QPointer<QWidget> fOwner;
    QPointer<TWindowsCleanupProgressForm> fProgress;
};

} // namespace bh
