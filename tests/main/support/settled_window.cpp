/*
 * Decides from the window's own parts whether it is at rest, and runs the event loop until it is.
 * IsWindowSettled only looks and processes no events itself; WaitUntilSettled repeats that look
 * while events are processed, and ScanFolderUntilStarted stops earlier, once the scan's set-up no
 * longer waits.
 */
#include "main/support/settled_window.h"

#include "main/widgets/folder_tree.h"
#include "main/widgets/main_window.h"
#include "main/widgets/main_window_features.h"
#include "main/widgets/overview_host.h"
#include "main/widgets/tree_file_commands.h"
#include "overview/overview_refresh_controller.h"
#include "support/qt/qt_test_support.h"
#include "ui/widgets/disk_wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace bh::test {

bool IsWindowSettled(TMainWindow& window) {
    TScanSession& session = window.GetSession();
    const TOverviewRefreshController& overview = window.GetOverviewHost().GetRefresh();
    // The answer holds for this moment only: events processed afterwards can start work again, so
    // act on it before the event loop runs.
    return window.isEnabled() && !session.HasScanTask() && !session.IsCleanupRefreshActive() &&
           session.GetReviewRefreshQueue().IsEmpty() && !session.HasActiveTreeReaders() &&
           session.GetRetirement().GetHeldCount() == 0 && !overview.IsOverviewAnalysisBusy() &&
           !overview.GetPending().IsPending() && !overview.HasChangesToFollow() &&
           !session.IsWorkRunning(TWorkHold::whOverview) && !window.GetFolderTree().IsDiskCheckPending() &&
           !TDiskWait::IsAnyWaiting() && !window.GetFeatures().GetFileCommands().IsEditWaiting() &&
           !session.GetSpaceSavings().IsRecording();
}

bool ScanFolderUntilStarted(TMainWindow& window, const std::string& path) {
    window.ScanFolder(path);
    // One batch of events at a time: the scan's own completion must not
    // follow its start within the same look (a small tree is read at once).
    QElapsedTimer timer;
    timer.start();
    while (window.GetScanSetUp().IsWaiting()) {
        if (timer.elapsed() > 120000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

bool WaitUntilSettled(TMainWindow& window, const TSettling& settling) {
    return ProcessEventsUntil(
        [&] {
            // Runs before the condition, so that what it moves on already counts in the same look.
            if (settling.EachLook)
                settling.EachLook();
            // Both must hold in one look: a condition that was true earlier but no longer is does
            // not end the wait. Without a condition the settled window is enough.
            return (!settling.Condition || settling.Condition()) && IsWindowSettled(window);
        },
        settling.TimeoutMs);
}

} // namespace bh::test
