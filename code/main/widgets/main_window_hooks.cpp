// The places where the main window starts, waits for or cancels the work of
// features that other parts of the program add (the overview and its
// analyses, comparisons, saved scans, discoveries, clean-up, the tree's file
// commands, scheduled scans, the space savings). Each does
// nothing until its feature exists.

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
bool TMainWindow::HasRunningPrintQueueDiscovery() const {
    return false;
}

// Cancelling what reads or depends on the current scan.
void TMainWindow::CancelComparisonLoad() {}
void TMainWindow::CancelOverviewAnalysis() {}
void TMainWindow::ClearComparisonChoices() {}
void TMainWindow::ReconcileComparisonReference(const std::string&, uint32_t, const std::string&) {}
uint32_t TMainWindow::WaitForAutomaticSnapshotTask() {
    return 0;
}
void TMainWindow::StopSavedScansWatcher() {}
void TMainWindow::WaitForBackgroundAnalyses() {}

// The command of the folder tree's context menu: the repository clean-up.
void TMainWindow::MoveRepositoryToRecycleBin() {}
bool TMainWindow::IsScannedGitRepository(const TIndexedFile*) const {
    return false;
}

// What keeps the scan tree busy besides the tree readers and the scan task:
// a comparison load, the overview and comparison analyses, an unfinished
// automatic snapshot; and the retirement of released reference scans.
bool TMainWindow::IsComparisonLoading() const {
    return false;
}
bool TMainWindow::IsOverviewAnalysisBusy() const {
    return false;
}
bool TMainWindow::IsAutomaticSnapshotRunning() const {
    return false;
}
void TMainWindow::RetryReferenceScanRetirements() {}

// Follow-up work of a completed scan.
void TMainWindow::StartPostScanOverview(bool) {}
void TMainWindow::StartAutomaticComparison() {}
void TMainWindow::BeginComparisonChoiceLoad(const std::string&) {}
bool TMainWindow::QueueAutomaticSnapshot(std::string& reason) {
    reason.clear();
    return false;
}
void TMainWindow::RunHousekeepingOfOtherParts() {
    // A refresh waits for the ended scan or refresh task to be let go.
    TryStartNextReviewRefresh();
}
void TMainWindow::WaitForOverviewAnalyses() {}
void TMainWindow::InvalidateInstalledAppOverviewMeasurements() {}
// The launcher buttons and the overview's application rows, once they exist,
// ask the icon cache again here.
void TMainWindow::RepaintOverviewInstalledApps() {}

// The lifetime space savings of the clean-up actions.
std::vector<TSpaceSavingsCandidate>
TMainWindow::CollapseSpaceSavingsCandidates(const std::vector<TSpaceSavingsCandidate>& Candidates) {
    return Candidates;
}
void TMainWindow::RecordSpaceSavingsForPaths(const std::vector<TSpaceSavingsCandidate>&,
                                             const std::vector<std::string>&,
                                             const std::vector<TSpaceSavingsVolumeState>&) {}

// What the saved-scan commands need of the view filters, the comparison, the
// overview and the targeted folder refresh.
bool TMainWindow::HasFileFilter() const {
    TIndexedRootFolder* scan = GetCurrentScan();
    return scan && scan->GetFileFilter() != nullptr;
}
bool TMainWindow::IsComparisonChoiceLoadBusy() const {
    return false;
}
bool TMainWindow::IsReferenceScanFileGone() const {
    return false;
}
void TMainWindow::SelectComparison(const std::string&) {}
// What the export takes over of the comparison, the view filters and the duplicates panel.
const TSavedScan* TMainWindow::ComparisonReference() {
    return nullptr;
}
bool TMainWindow::HidesEmptyFolders() {
    return false;
}
TDuplicateMatches TMainWindow::DuplicateCriteria(std::string& FileMask) {
    FileMask.clear();
    return {};
}
// The scheduled scans: none until they exist.
std::vector<std::string> TMainWindow::ListScheduledScanTasks() {
    return {};
}
void TMainWindow::BuildRecentScansMenu() {}
void TMainWindow::RefreshOverviewPane(bool) {}
bool TMainWindow::OpenSavedScan(const std::string&) {
    return false;
}
// Until the review refresh queue exists, nothing is read again and the
// completion runs at once.
// "Schedules": the Schedules window of the scheduled scans.
void TMainWindow::btnScheduleScanClick() {
    AcknowledgeFeatureHint(fhScheduleScans);
    fPendingScheduleData.clear();
    CheckRebuildScanMenu();
}

} // namespace bh
