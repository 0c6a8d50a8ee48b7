// The places where the main window starts, waits for or cancels the work of
// features that other parts of the program add (the overview and its
// analyses, comparisons, saved scans, discoveries, clean-up, the tree's file
// commands, scheduled scans, the space savings). Each does
// nothing until its feature exists.

#include "foundation/file_operation.h"
#include "main/widgets/main_window.h"
#include "savedscans/comparison_controller.h"
#include "scan/indexed_root_folder.h"
#include "session/closing_flag.h"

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
void TMainWindow::CancelOverviewAnalysis() {}
void TMainWindow::WaitForBackgroundAnalyses() {}

// The command of the folder tree's context menu: the repository clean-up.
void TMainWindow::MoveRepositoryToRecycleBin() {}
bool TMainWindow::IsScannedGitRepository(const TIndexedFile*) const {
    return false;
}

// What keeps the scan tree busy besides the tree readers and the scan task:
// a comparison load, the overview and comparison analyses, an unfinished
// automatic snapshot; and the retirement of released reference scans.
bool TMainWindow::IsOverviewAnalysisBusy() const {
    return false;
}

// Follow-up work of a completed scan.
// The overview after a scan; until the overview exists, only its comparison choices.
void TMainWindow::StartPostScanOverview(bool preserve) {
    RefreshOverviewPane(preserve, false, false);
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
    return (scan && scan->GetFileFilter() != nullptr) || fViewFilters->GetCurrentFilter() != nullptr;
}
// The overview's refresh: its comparison choices follow the current scan and
// reference; the rest of the overview comes with the overview itself.
void TMainWindow::RefreshOverviewPane(bool, bool, bool) {
    if (!IsMainWindowClosing())
        fComparison->RefreshComparisonChoices();
}
// What the export takes over of the duplicates panel.
TDuplicateMatches TMainWindow::DuplicateCriteria(std::string& FileMask) {
    FileMask.clear();
    return {};
}
// The scheduled scans: none until they exist.
std::vector<std::string> TMainWindow::ListScheduledScanTasks() {
    return {};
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
