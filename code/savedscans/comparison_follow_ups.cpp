// Where the comparison follows the session's scan: the load dropped when a
// scan is asked for, the choices cleared when it stops, the reference
// reconciled with the new scan, the choices and the automatic comparison
// once the volume is read and once the scan completed, the snapshot after
// the discoveries, and the waits of the close.

#include "foundation/diagnostic_log.h"
#include "platform/exceptions.h"
#include "savedscans/comparison_controller.h"

namespace bh {

void TComparisonController::OnScanRequested(const TScanStart&) {
    CancelComparisonLoad();
}

void TComparisonController::OnScanCancelling(const TScanCancel&) {
    ClearComparisonChoices();
}

void TComparisonController::OnScanStarting(TScanStart& start) {
    ReconcileComparisonReference(start.Path, start.Volume.Serial, start.Volume.Root);
    // A snapshot of the tree the new scan replaces finishes on its own handle
    // of that tree: the start does not wait for it.
    ReleaseFinishedAutomaticSnapshotTask();
}

void TComparisonController::OnVolumeRead(const TVolumeRead& read) {
    if (!read.ProcessingStateDue)
        return;
    try {
        BeginComparisonChoiceLoad(read.RootPath, false);
    } catch (...) {
        LogDiagnostic("ComparisonChoices",
                      "Could not start saved-scan discovery: " + DescribeException(std::current_exception()));
    }
    try {
        StartAutomaticComparison();
    } catch (...) {
        LogDiagnostic("ComparisonLoad", "Could not preload automatic comparison: " +
                                            DescribeException(std::current_exception()));
    }
}

void TComparisonController::OnScanCompleted(TScanCompletion& completion) {
    if (!completion.RunFollowUpWork)
        return;
    try {
        StartAutomaticComparison();
    } catch (...) {
        LogDiagnostic("ComparisonLoad",
                      "Could not start automatic comparison: " + DescribeException(std::current_exception()));
    }
}

void TComparisonController::TSnapshotObserver::OnScanCompleted(TScanCompletion& completion) {
    std::string reason;
    const bool queued = completion.TakeAutomaticSnapshot && fOwner.QueueAutomaticSnapshot(reason);
    if (!queued)
        fOwner.NotifyAutomaticSnapshotSettled({.Published = false, .Detail = reason});
}

void TComparisonController::OnTreeReleased(TTreeReader reader) {
    if (reader == TTreeReader::trLeased)
        RetryReferenceScanRetirements();
}

void TComparisonController::OnStopTreeAnalyses() {
    WaitForAutomaticSnapshotTask();
}

void TComparisonController::OnHousekeeping() {
    // While a wait holds the snapshot, the snapshot and what it holds back are left alone.
    if (!fWaitingForAutomaticSnapshotTask) {
        ReleaseFinishedAutomaticSnapshotTask();
        fSession.NotifyTreeReleased(TTreeReader::trUnleased);
    }
    RefreshComparisonChoicesAfterSavedScanChange();
}

void TComparisonController::OnClosing() {
    StopSavedScanWatcher();
    CancelComparisonLoad();
    WaitForComparisonLoadTasks();
}

void TComparisonController::OnClosed() {
    WaitForComparisonChoiceLoadTasks();
    WaitForAutomaticSnapshotTask();
    ReleaseReferenceScan();
    WaitForReferenceScanRetirements();
}

void TComparisonController::OnShutdown() {
    StopSavedScanWatcher();
}

} // namespace bh
