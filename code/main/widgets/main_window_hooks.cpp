// The places where the main window starts, waits for or cancels the work of
// features that other parts of the program add (the folder tree, the
// overview and its analyses, comparisons, saved scans, discoveries, clean-up,
// feature hints, scheduled scans). Each does nothing until its feature exists.

#include "foundation/file_operation.h"
#include "main/widgets/main_window.h"
#include "scan/indexed_root_folder.h"

namespace bh {

// Close deferral: running work that a close waits for.
bool TMainWindow::IsCacheEnumerationActive() const {
    return bh::IsCacheEnumerationActive();
}
bool TMainWindow::IsFileOperationActive() const {
    return bh::IsFileOperationActive();
}
bool TMainWindow::HasActiveTreeReaders() const {
    return false;
}
bool TMainWindow::HasRunningPrintQueueDiscovery() const {
    return false;
}

// Cancelling what reads or depends on the current scan.
void TMainWindow::CancelTreeReaders() {}
void TMainWindow::CancelComparisonLoad() {}
void TMainWindow::CancelOverviewAnalysis() {}
void TMainWindow::CancelDiscoveries() {}
void TMainWindow::ClearComparisonChoices() {}
void TMainWindow::ClearDiscoveryResults() {}
void TMainWindow::InvalidateReviews(int32_t) {}
void TMainWindow::ReconcileComparisonReference(const std::string&, uint32_t, const std::string&) {}
uint32_t TMainWindow::WaitForAutomaticSnapshotTask() {
    return 0;
}
void TMainWindow::StopSavedScansWatcher() {}
void TMainWindow::WaitForBackgroundAnalyses() {}

// The folder tree and the scan-target menu.
void TMainWindow::AddRecentFolder(const std::string&) {}
// Until the folder tree exists only the scan root can be selected.
bool TMainWindow::SelectPathInTree(const std::string& path) {
    TIndexedRootFolder* scan = GetCurrentScan();
    return scan && SameScanPath(scan->GetFullPath(), path);
}
void TMainWindow::CheckResortInitializedNodes() {}
// Without a tree there is no selected node.
TIndexedFolder* TMainWindow::GetSelectedFolder() const {
    return GetCurrentScan();
}
// The file search panel of the "Find Files" tab.
void TMainWindow::ShowSearchPanel() {}
void TMainWindow::CheckRebuildScanMenu() {}

// Follow-up work of a completed scan.
void TMainWindow::StartPostScanOverview(bool) {}
void TMainWindow::StartDriveDiscoveries(const std::string&) {}
void TMainWindow::StartAutomaticComparison() {}
void TMainWindow::BeginComparisonChoiceLoad(const std::string&) {}
void TMainWindow::BeginInstalledAppDiscovery(const std::string&) {}
bool TMainWindow::QueueAutomaticSnapshot(std::string& reason) {
    reason.clear();
    return false;
}
void TMainWindow::HideFeatureHint() {}
void TMainWindow::ShowNextFeatureHint(bool, const std::string&) {}
void TMainWindow::TryStartNextReviewRefresh() {}
void TMainWindow::IncrementUsageCounter(const char*) {}
void TMainWindow::RunHousekeepingOfOtherParts() {}

// "Schedules": the Schedules window of the scheduled scans.
void TMainWindow::btnScheduleScanClick() {
    fPendingScheduleData.clear();
    CheckRebuildScanMenu();
}

} // namespace bh
