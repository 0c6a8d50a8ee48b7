// The comparison with a saved scan in the main window: what the comparison
// controller asks of the window, the Compare-to drop-down's "Open scan..."
// and saved scans, the tree drawn against the reference, and the places
// where the scan command, the timers and the close reach the comparison.

#include "foundation/diagnostic_log.h"
#include "main/widgets/folder_tree_model.h"
#include "main/widgets/folder_tree_view.h"
#include "main/widgets/hints_and_commands_controller.h"
#include "main/widgets/main_window.h"
#include "main/widgets/overview_host.h"
#include "platform/exceptions.h"
#include "savedscans/comparison_controller.h"
#include "savedscans/save_scan_proposal.h"
#include "savedscans/saved_scan.h"
#include "savedscans/widgets/comparison_menu.h"
#include "savedscans/widgets/saved_scans_controller.h"
#include "scan/indexed_root_folder.h"
#include "session/closing_flag.h"
#include "ui/feature_hints.h"
#include "ui/widgets/feature_hint_panel.h"
#include "ui/widgets/qt_user_interaction.h"

#include <QMenu>
#include <QToolButton>

namespace bh {

namespace {

// SetCompareCaption finds the button by this object name, so the two must stay equal; with a
// different name the lookup gives null and the caption silently stays as it was.
constexpr const char* kCompareButtonName = "btnViewCompare";

} // namespace

// Only wires things up. The saved-scans submenu is found by its object name and gets a placeholder
// item, which stands until the Compare-to menu is opened for the first time.
void TMainWindow::CreateComparisonCommands(QMenu* CompareToMenu) {
    AddOpenScanCommand(CompareToMenu, [this] { btnOpenScanClick(); });
    if (auto* saved = CompareToMenu->findChild<QMenu*>(QStringLiteral("menuPreviouslySavedScans")))
        AddNoPreviouslySavedItem(saved);
    // Refilled at each opening, so the list shows the saved scans and the reference as they are at
    // that moment and needs no update when either changes.
    connect(CompareToMenu, &QMenu::aboutToShow, this, [this] { BuildRecentScansMenu(); });
}

void TMainWindow::btnOpenScanClick() {
    fComparison->OpenScanCommand();
}

bool TMainWindow::OpenSavedScan(const std::string& FileName) {
    return fComparison->OpenSavedScan(FileName);
}

void TMainWindow::SelectComparison(const std::string& FileName) {
    fComparison->SelectComparison(FileName);
}

// Fills the submenu from the scans the controller loads. The two callbacks keep the menu code free
// of the window: one finds the icon for a scan's root, the other sends a chosen file through
// OpenSavedScan, the window's own way to the controller.
void TMainWindow::BuildRecentScansMenu() {
    auto* saved = findChild<QMenu*>(QStringLiteral("menuPreviouslySavedScans"));
    if (!saved)
        return;
    // Without a reference an empty file name is passed on instead.
    TSavedScan* reference = fComparison->GetReferenceScan();
    FillPreviouslySavedScans(
        saved, fComparison->LoadCompareToScans(), reference ? reference->GetHeader().FileName : std::string(),
        [this](const std::string& root) { return SmallImage(GetSmallImageIndex(root, true)); },
        [this](const std::string& fileName) { OpenSavedScan(fileName); });
}

// Compares the node's entry in the current scan with its match in the reference. A null node
// counts as not different, and a node without a record is answered from its entry, so asking
// creates no record.
bool TMainWindow::NodeDiffersFromReference(const TTreeNode* Node) const {
    if (!Node)
        return false;
    // A node knows its entry from the start; its record comes when it is first needed.
    const TIndexedFile* entry = Node->Data ? Node->Data->FileOrFolder : Node->Entry;
    // The comparison passed here is the object whose MatchingEntry is set in ReferenceChanged; a
    // change of reference therefore reaches this test without a call in between.
    return EntryDiffersFromReference(entry, GetCurrentScan(), fTreeModel->Comparison());
}

// ---- IComparisonHost -----------------------------------------------------------------

TWindowHandle TMainWindow::ComparisonOwner() {
    return WindowHandleOf(this);
}

uint32_t TMainWindow::CurrentScanVolumeSerial() {
    return fSession.GetState().GetVolumeIdentity().Serial;
}

std::string TMainWindow::CurrentScanVolumeRoot() {
    return fSession.GetState().GetVolumeIdentity().Root;
}

bool TMainWindow::IsReferenceInUse() {
    return fSession.IsReferenceInUse();
}

// Sets the filter first and then sorts by size change in descending order, so that the highest
// changes among the differing entries come first.
void TMainWindow::ShowDifferenceView() {
    SetCurrentFilter(fkDifference, true);
    ApplyTreeSort(ftcSizeChange, sdDescending);
    FileTreeView->viewport()->update();
}

// Takes back the filter only. The sort order that ShowDifferenceView set is not touched here.
void TMainWindow::LeaveDifferenceView() {
    SetCurrentFilter(fkNoFilter, true);
}

// Brings the tree in line with a reference that was set, replaced or removed: first the lookup,
// then the filter marks that depend on it, then the repaint. Marking before the lookup is changed
// would judge the nodes by the old state.
void TMainWindow::ReferenceChanged() {
    TFolderTreeComparison& comparison = fTreeModel->Comparison();
    if (fComparison->GetReferenceScan())
        comparison.MatchingEntry = [this](const TIndexedFile* entry) {
            // The controller is asked at each lookup. No pointer to the reference scan is kept in
            // the closure, so a replaced scan is not reached through it.
            return fComparison->MatchingEntry(entry);
        };
    else
        comparison.MatchingEntry = nullptr;
    // Only the difference filter's marks depend on the reference; under another filter the repaint
    // is enough.
    if (GetCurrentFilterKind() == fkDifference)
        MarkNodes(true);
    FileTreeView->viewport()->update();
}

void TMainWindow::SetCompareCaption(const std::string& Caption) {
    if (auto* button = findChild<QToolButton*>(QString::fromUtf8(kCompareButtonName)))
        button->setText(QString::fromStdString(Caption));
}

// The host or its pane may not exist, and then the headers are dropped without an error.
// SetComparisonLoading follows the same rule.
void TMainWindow::PopulateComparisons(const std::vector<TScanHeader>& Headers,
                                      const std::string& SelectedFile) {
    if (IScanOverviewPane* pane = fOverviewHost ? fOverviewHost->GetPane() : nullptr)
        pane->PopulateComparisons(Headers, SelectedFile);
}

void TMainWindow::SetComparisonLoading(bool Loading) {
    if (IScanOverviewPane* pane = fOverviewHost ? fOverviewHost->GetPane() : nullptr)
        pane->SetComparisonLoading(Loading);
}

std::string TMainWindow::ChooseSavedScanFile(const std::string& Folder) {
    return fServices.ChooseSavedScanFile(this, Folder);
}

void TMainWindow::CountScanOpened() {
    IncrementUsageCounter("NumScansOpened");
}

// Reads a single folder again and leaves the overview alone, since RefreshOverview is off.
// OnComplete is moved into the request, which carries it from here on.
void TMainWindow::QueueSavedScansRefresh(const std::string& Folder, TThreadProc OnComplete) {
    QueueReviewRefresh({.Paths = {Folder},
                        .OnComplete = std::move(OnComplete),
                        .ErrorTitle = "Saved scan refresh",
                        .ErrorLead = "Could not completely refresh Brenhavel saved-scan storage.",
                        .ExpectedPresentationGeneration = -1,
                        .RefreshOverview = false});
}

// Hides the panel only while it shows this very hint; another hint that took its place stays.
// isHidden() tells whether the panel itself was hidden, so a panel inside a window not yet on
// screen still counts as shown.
void TMainWindow::HideSaveCompareHint() {
    TFeatureHintPanel* panel = fHints->GetFeatureHintPanel();
    if (panel && !panel->isHidden() && fHints->GetCurrentFeatureHint() == fhSaveCompare)
        HideFeatureHint();
}

void TMainWindow::RecordSnapshotHintUsed() {
    // On the snapshot's thread: the hint states have a lock of their own.
    if (!UpdateFeatureHintState(ProcessFeatureHintSession(), fhSaveCompare, fhsUsed))
        LogDiagnostic("FeatureHints", "Could not record the successful automatic snapshot.");
}

// What the export takes over of the comparison and the view filters.
const TSavedScan* TMainWindow::ComparisonReference() {
    return fComparison->GetReferenceScan();
}

bool TMainWindow::HidesEmptyFolders() {
    return FileTreeView->GetHideFilteredNodes();
}

void TMainWindow::WaitForTaskWithoutUserInput(const ITaskPtr& Task) {
    // The bh:: prefix is needed. Without it the name would find this member first, and the call
    // would recurse without end.
    bh::WaitForTaskWithoutUserInput(Task);
}

// ---- Where the scan command, the timers and the close reach the comparison ----------

void TMainWindow::CancelComparisonLoad() {
    fComparison->CancelComparisonLoad();
}

void TMainWindow::ClearComparisonChoices() {
    fComparison->ClearComparisonChoices();
}

// Path, serial number and root all come from the caller here, while BeginComparisonChoiceLoad
// takes the last two from the session.
void TMainWindow::ReconcileComparisonReference(const std::string& scanPath, uint32_t serial,
                                               const std::string& volumeRoot) {
    fComparison->ReconcileComparisonReference(scanPath, serial, volumeRoot);
}

uint32_t TMainWindow::WaitForAutomaticSnapshotTask() {
    return fComparison->WaitForAutomaticSnapshotTask();
}

void TMainWindow::StopSavedScansWatcher() {
    fComparison->StopSavedScanWatcher();
}

void TMainWindow::StartAutomaticComparison() {
    fComparison->StartAutomaticComparison();
}

void TMainWindow::BeginComparisonChoiceLoad(const std::string& path, bool force) {
    // Serial number and root are read from the session at the time of the call, so the session
    // must already hold the identity of the volume that the path lies on.
    fComparison->BeginComparisonChoiceLoad(path, CurrentScanVolumeSerial(), CurrentScanVolumeRoot(), force);
}

bool TMainWindow::QueueAutomaticSnapshot(std::string& reason) {
    return fComparison->QueueAutomaticSnapshot(reason);
}

bool TMainWindow::IsComparisonLoading() const {
    // May be asked while there is no controller, and then answers false. The two other queries
    // written this way, for the snapshot and the choice load, do the same.
    return fComparison && fComparison->IsComparisonLoading();
}

bool TMainWindow::IsAutomaticSnapshotRunning() const {
    return fComparison && fComparison->IsAutomaticSnapshotRunning();
}

void TMainWindow::RetryReferenceScanRetirements() {
    fComparison->RetryReferenceScanRetirements();
}

bool TMainWindow::IsComparisonChoiceLoadBusy() const {
    return fComparison && fComparison->IsComparisonChoiceLoadBusy();
}

bool TMainWindow::IsReferenceScanFileGone() const {
    return fComparison->IsReferenceScanFileGone();
}

} // namespace bh
