// Where the comparison follows the session's scan: the load dropped when a
// scan is asked for, the choices cleared when it stops, the reference
// reconciled with the new scan, the choices and the automatic comparison
// once the volume is read and once the scan completed, the snapshot after
// the discoveries, and what the close stops.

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
    // A snapshot of the tree the new scan replaces finishes on its own lease
    // of that tree: the start does not wait for it.
    ReconcileComparisonReference(start.Path, start.Volume.Serial, start.Volume.Root);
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

void TComparisonController::OnHousekeeping() {
    fSession.NotifyTreeReleased(TTreeReader::trUnleased);
    RefreshComparisonChoicesAfterSavedScanChange();
}

// Nothing is waited for: a load's result that arrives after the close is
// retired, the choices' is dropped, and the snapshot's lease keeps its tree
// until it ended.
void TComparisonController::OnClosing() {
    StopSavedScanWatcher();
    CancelComparisonLoad();
    fAfterSnapshot.clear();
}

void TComparisonController::OnClosed() {
    ReleaseReferenceScan();
    RetryReferenceScanRetirements();
}

void TComparisonController::OnShutdown() {
    StopSavedScanWatcher();
}

} // namespace bh
