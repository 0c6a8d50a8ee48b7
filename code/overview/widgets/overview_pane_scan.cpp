// The overview pane through a scan and the start, cancel or failure of a
// calculation: which sections wait with which status, what the header lines
// say, and which rows stay on screen.

#include "overview/overview_usage_text.h"
#include "overview/widgets/overview_pane.h"
#include "overview/widgets/overview_section.h"
#include "overview/widgets/overview_section_titles.h"
#include "scan/indexed_root_folder.h"
#include "ui/widgets/brenhavel_combo_box.h"

#include <QLabel>
#include <fmt/format.h>

namespace bh {

namespace {

constexpr const char* kWaitingForIndex = "Waiting for the scanned file index...";
constexpr const char* kCheckingCleanup = "Checking temporary files and caches...";
constexpr const char* kPreparingComparison = "Preparing saved-scan comparison...";
constexpr const char* kLoadingSavedScan = "Loading saved scan...";

// What the pane says while the volume's own tables are read, and once they are.
struct TReadNotices {
    const char* Reading;
    const char* Complete;
};

// None leaves the switch through its break and shares the final return with a value that has no
// case, so the caller gets two texts whatever was read.
TReadNotices ReadNoticesOf(TVolumeMetadataRead read) {
    switch (read) {
    case TVolumeMetadataRead::NtfsMasterFileTable:
        return {"Reading the NTFS master file table...", "MFT read complete. Processing scanned files..."};
    case TVolumeMetadataRead::Fat32:
        return {"Reading the FAT32 file allocation table...",
                "FAT32 file allocation table read complete. Processing scanned files..."};
    case TVolumeMetadataRead::ExFat:
        return {"Reading the exFAT file allocation table...",
                "exFAT file allocation table read complete. Processing scanned files..."};
    case TVolumeMetadataRead::None:
        break;
    }
    return {"Processing scanned files...", "MFT read complete. Processing scanned files..."};
}

} // namespace

// Starts the waiting state of a new scan. Asking to keep the rows is not enough: with Preserve and
// no presentation begun before, preserve is false and the pane goes through the full reset below.
// With rows kept, only the title, the usage line and the progress flags change, and the scroll
// position is remembered.
void TScanOverviewPane::BeginScanProcessing(const TScanProcessingStart& start) {
    TOverviewPresentationState& state = fContent->State();
    // Read before BeginPresentationScan is called, so the answer is about the presentation that
    // was on screen until now.
    const bool preserve = start.Existing == TExistingRows::Preserve && state.PresentationScanInitialized;
    fContent->BeginPresentationScan(start.PresentationGeneration, preserve);
    // Kept beyond this call: MarkMftReadComplete reads it to leave the change line alone, and
    // SetOverviewRefreshError to tell rows that were carried through a scan.
    fScanProcessingPreservesExisting = preserve;
    UpdateNavigationEnabled();
    SetTitle(start.RootPath + " overview");
    // MarkMftReadComplete is given only a generation, so the kind of read is kept here for
    // choosing its text.
    fMetadataRead = start.MetadataRead;
    // With no usage stored, a volume space read that ends during the scan keeps its result but
    // cannot write over the reading notice.
    fScanUsage.reset();
    SetUsageText(ReadNoticesOf(start.MetadataRead).Reading);
    // Nothing of this calculation has arrived yet. SetOverviewRefreshError later puts failure
    // texts in sections whose flag is still false.
    SetAllProgressApplied(false);
    state.ReviewAnalysisLoading = true;
    state.ComparisonRefreshPending = false;
    if (preserve) {
        RememberRefreshScrollPosition();
    } else {
        ForgetRefreshScrollPosition();
        SetCompareRowVisible(false);
        SetChangeText("Preparing overview...", {});
        HideEmptyMessage();
        fSections.Cleanup->SetStatus(kCleanupTitle, kCheckingCleanup, true);
        fSections.InstalledApps->SetStatus(kInstalledAppsTitle, "Loading installed applications...", true);
        fSections.Review->SetStatus(kReviewTitle, kWaitingForIndex, true);
        fSections.PossibleDuplicates->SetStatus(kPossibleDuplicatesTitle, kWaitingForIndex, true);
        fSections.Changed->SetStatus(kWhatChangedTitle, kWaitingForIndex, true);
        fSections.Concentrations->SetStatus(kLargestFoldersTitle, kWaitingForIndex, true);
        fSections.LargeFiles->SetStatus(kLargeFilesTitle, kWaitingForIndex, true);
        fSections.System->SetStatus(kSystemManagedTitle, kWaitingForIndex, true);
        // Hidden after its status is set, in step with the compare row hidden above.
        fSections.Changed->hide();
    }
    LayoutSections();
    LayoutHeader();
}

void TScanOverviewPane::MarkMftReadComplete(int32_t presentationGeneration) {
    const TOverviewPresentationState& state = fContent->State();
    // A notice can arrive late. If generation 5 has begun, one for generation 4 ends here and the
    // newer scan's text stays.
    if (!state.PresentationScanInitialized || presentationGeneration != state.PresentationScanGeneration)
        return;
    SetUsageText(ReadNoticesOf(fMetadataRead).Complete);
    // SetChangeText replaces text and hint together, so the present hint is read back from the
    // label and handed in again. With rows preserved, the line still describes those rows and is
    // left alone.
    if (!fScanProcessingPreservesExisting)
        SetChangeText("Preparing overview...", fChangeLabel->toolTip().toStdString());
    LayoutHeader();
}

void TScanOverviewPane::WarmOverviewRows() {
    // The qualifier is needed: inside the class the plain name finds this method itself, which
    // takes no arguments.
    bh::WarmOverviewRows(fSections, fRowWarmupSectionIndex);
}

// Begins a calculation and leaves at one of several points. Without a scan the pane goes back to
// its invitation; ComparisonOnly and DiscoveryOnly return early and leave the title and usage line
// as they are; only Full goes on to rewrite the header and, with Replace, the sections.
void TScanOverviewPane::BeginOverviewRefresh(const TOverviewRefreshStart& start) {
    TOverviewPresentationState& state = fContent->State();
    // The rows are not preserved in the sense of a scan, even when start.Existing says Preserve;
    // for Full that value is looked at further down.
    fContent->BeginPresentationScan(start.PresentationGeneration, false);
    fScanProcessingPreservesExisting = false;
    UpdateNavigationEnabled();
    // The hint may hold the error of an earlier refresh, and the narrower scopes return without
    // setting the change line here.
    fChangeLabel->setToolTip({});
    if (start.Scan)
        RememberRefreshScrollPosition();
    else
        ForgetRefreshScrollPosition();
    // The narrower scopes leave these flags standing, because they do not recalculate the sections
    // the flags speak for.
    if (start.Scope == TOverviewRefreshScope::Full) {
        SetAllProgressApplied(false);
        state.ReviewAnalysisLoading = true;
    }
    // Everything tied to a drive is dropped, the recycle and temp paths included. Resetting
    // fScanUsage also stops a volume read under way from replacing the invitation.
    if (!start.Scan) {
        state.ReviewAnalysisLoading = false;
        state.ComparisonRefreshPending = false;
        fCleanupRecyclePath.clear();
        fCleanupTempPath.clear();
        SetTitle("Drive overview");
        fScanUsage.reset();
        SetUsageText("Scan a drive to see where its space is going.");
        SetChangeText({}, {});
        SetCompareRowVisible(false);
        fContent->ResetSections();
        LayoutHeader();
        return;
    }
    // Missing folders and shown rows compare as the scan's tree names them.
    fContent->SetPathComparison(start.Scan->GetComparison());
    switch (start.Scope) {
    case TOverviewRefreshScope::ComparisonOnly:
        fContent->BeginComparisonRefresh();
        return;
    case TOverviewRefreshScope::DiscoveryOnly:
        // The sections keep their rows until the result arrives.
        return;
    case TOverviewRefreshScope::Full:
        break;
    }
    state.ComparisonRefreshPending = false;
    SetCompareRowVisible(true);
    SetTitle(start.Scan->GetFullPath() + " overview");
    // The space last read for the root stands until the new read answers.
    fScanUsage = TScanUsage{.Root = start.Scan->GetFullPath(), .FilterCaption = start.FilterCaption};
    // Needs the fScanUsage set just above. It shows the space already known if that was read for
    // the same root, so the line is filled before the new read answers.
    ShowScanUsage(start.Scan->GetTotalAllocatedFolderSize());
    ReadVolumeSpace();
    // With Preserve the sections and the change line stay as they are until results replace them.
    if (start.Existing == TExistingRows::Replace) {
        SetChangeText(fComparisonLoading ? "Loading comparison..." : "Calculating overview...", {});
        fContent->ResetSections();
        HideEmptyMessage();
        fSections.Cleanup->SetStatus(kCleanupTitle, kCheckingCleanup, true);
        fSections.Review->SetStatus(kReviewTitle, "Analyzing storage opportunities...", true);
        fSections.PossibleDuplicates->SetStatus(kPossibleDuplicatesTitle, "Matching file names and sizes...",
                                                true);
        fSections.InstalledApps->SetStatus(kInstalledAppsTitle, "Measuring installed applications...", true);
        // A saved scan still loading goes before the selection. Otherwise only an index above 0
        // gets a status: 0 is "No comparison" and -1 is an empty list, and neither has anything to
        // prepare.
        if (fComparisonLoading)
            fSections.Changed->SetStatus(kWhatChangedTitle, kLoadingSavedScan, true);
        else if (fCompareCombo->currentIndex() > 0)
            fSections.Changed->SetStatus(kWhatChangedTitle, kPreparingComparison, true);
        fSections.Concentrations->SetStatus(kLargestFoldersTitle, "Analyzing folder concentrations...", true);
        fSections.LargeFiles->SetStatus(kLargeFilesTitle, "Finding unusually large files...", true);
        fSections.System->SetStatus(kSystemManagedTitle, "Checking system-managed files...", true);
        LayoutSections();
    }
    LayoutHeader();
}

// Takes a new total for the scan on screen. With no usage stored, as during a scan or after a
// cancel, the total is ignored and the line keeps its message.
void TScanOverviewPane::UpdateScannedTotal(int64_t allocatedSize) {
    if (!fScanUsage)
        return;
    const QString before = fUsageLabel->text();
    ShowScanUsage(allocatedSize);
    // Totals that differ by a few bytes can format to the same text; the header is then not laid
    // out again.
    if (fUsageLabel->text() != before)
        LayoutHeader();
}

// fScanUsage must hold a value: both callers make sure of it. The size is stored as well as shown,
// so that a later volume read can redraw the line with it.
void TScanOverviewPane::ShowScanUsage(int64_t allocatedSize) {
    fScanUsage->AllocatedSize = allocatedSize;
    // Space read for another root is not used. With fVolumeSpaceRoot "C:\" and a scan of "D:\",
    // the formatter gets nullopt until the read for "D:\" has answered.
    std::string usage = FormatOverviewUsageText(
        fVolumeSpaceRoot == fScanUsage->Root ? fVolumeSpace : std::nullopt, allocatedSize);
    // The rows are those of the filtered tree, as the tree shows it.
    if (!fScanUsage->FilterCaption.empty())
        usage += "\r\nFiltered: " + fScanUsage->FilterCaption;
    SetUsageText(usage);
}

// Keeps one read going at a time. Five calls during a read set the same flag five times and lead
// to one further read, not five.
void TScanOverviewPane::ReadVolumeSpace() {
    if (!fScanUsage)
        return;
    // A read under way may have asked before the latest change: one more follows it.
    if (fVolumeSpaceRead.IsRunning()) {
        fVolumeSpaceReadAgain = true;
        return;
    }
    // Cleared before the start, so that a request made while this read runs is seen when it ends.
    fVolumeSpaceReadAgain = false;
    // A copy, because fScanUsage can be reset or name another root before the read ends.
    const std::string root = fScanUsage->Root;
    fVolumeSpaceRead.Start([root] { return GetVolumeSpace(root); },
                           [this, root](const std::optional<TVolumeSpace>& space) {
                               // The result is stored with its root even if the pane has moved on;
                               // the comparison below decides whether it may be shown now. The
                               // follow-up read then takes the root that is current at that time.
                               fVolumeSpaceRoot = root;
                               fVolumeSpace = space;
                               if (fScanUsage && fScanUsage->Root == root)
                                   UpdateScannedTotal(fScanUsage->AllocatedSize);
                               if (fVolumeSpaceReadAgain)
                                   ReadVolumeSpace();
                           });
}

// Stops waiting but keeps the rows, unlike CancelScanProcessing, which empties the sections.
void TScanOverviewPane::CancelOverviewRefresh() {
    TOverviewPresentationState& state = fContent->State();
    state.ReviewAnalysisLoading = false;
    // Tested before the flag is cleared below. A pending comparison has its waiting texts on
    // screen, so the last caption and the section are put back; ShowChangeLine leaves the hint
    // untouched.
    if (state.ComparisonRefreshPending) {
        ShowChangeLine(state.LastChangeCaption);
        fContent->UpdateChangedSection();
        LayoutSections();
        LayoutHeader();
    }
    state.ComparisonRefreshPending = false;
    ForgetRefreshScrollPosition();
}

void TScanOverviewPane::CancelScanProcessing() {
    TOverviewPresentationState& state = fContent->State();
    state.ReviewAnalysisLoading = false;
    fScanProcessingPreservesExisting = false;
    UpdateNavigationEnabled();
    state.ComparisonRefreshPending = false;
    ForgetRefreshScrollPosition();
    SetCompareRowVisible(false);
    // Dropped before the text is set, so that a volume read ending later cannot replace "Scan
    // cancelled."
    fScanUsage.reset();
    SetUsageText("Scan cancelled.");
    SetChangeText({}, {});
    fContent->ResetSections();
    SetEmptyMessage("The scan was cancelled before Brenhavel could calculate the overview.", true);
    LayoutSections();
    LayoutHeader();
}

// Shows a failure without wiping what did arrive. A failed comparison touches only its own section
// and the change line. For the other scopes, rows the caller wants kept stay, unless they were
// carried over from before a scan; then, as with Replace, the unfilled sections say that they
// failed.
void TScanOverviewPane::SetOverviewRefreshError(const std::string& errorMessage, TExistingRows existing,
                                                TOverviewRefreshScope scope) {
    TOverviewPresentationState& state = fContent->State();
    state.ReviewAnalysisLoading = false;
    // Takes the old value while clearing it, since both tests below still need to know.
    // BeginOverviewRefresh clears the flag too, so true means the failure came before a refresh
    // began.
    const bool wasPreserving = std::exchange(fScanProcessingPreservesExisting, false);
    UpdateNavigationEnabled();
    ForgetRefreshScrollPosition();
    if (scope == TOverviewRefreshScope::ComparisonOnly) {
        // A newer comparison is loading: its state stays on screen.
        if (fComparisonLoading) {
            // Repeats the loading state with its texts, and clears ComparisonRefreshPending on the
            // way. The error of the older comparison is not shown.
            SetComparisonLoading(true);
            return;
        }
        state.ComparisonRefreshPending = false;
        fSections.Changed->SetStatus(kWhatChangedTitle, "Saved-scan comparison could not be calculated.",
                                     false);
        SetChangeText("Comparison could not be refreshed.", errorMessage);
        LayoutSections();
        LayoutHeader();
        return;
    }
    const bool preserve = existing == TExistingRows::Preserve;
    // The review section may hold partial results; with loading now off it is rebuilt from them,
    // and no other section changes.
    if (preserve && !wasPreserving && fReviewProgressApplied) {
        fContent->UpdateReviewSection();
        LayoutSections();
    }
    if (!preserve || wasPreserving) {
        // Only the sections this calculation has not filled say that it failed.
        HideEmptyMessage();
        if (!fCleanupProgressApplied)
            fSections.Cleanup->SetStatus(kCleanupTitle, "Cleanup opportunities could not be calculated.",
                                         false);
        if (!fInstalledAppsProgressApplied)
            fSections.InstalledApps->SetStatus(kInstalledAppsTitle,
                                               "Installed applications could not be calculated.", false);
        // The section draws on several lists. One entry in one of them is enough to rebuild it
        // from what is there, where a failure text would hide it.
        if (fReviewProgressApplied || !state.ReviewEntries.empty() || !state.DatabaseStorageEntries.empty() ||
            !state.PrintQueueEntries.empty())
            fContent->UpdateReviewSection();
        else
            fSections.Review->SetStatus(kReviewTitle, "Storage opportunities could not be calculated.",
                                        false);
        // This section has no progress flag of its own: a status still showing means that no rows
        // have replaced it.
        if (fSections.PossibleDuplicates->IsShowingStatus())
            fSections.PossibleDuplicates->SetStatus(kPossibleDuplicatesTitle,
                                                    "Possible duplicates could not be calculated.", false);
        // One flag covers four sections, so they fail together.
        if (!fFolderAndFileProgressApplied) {
            fSections.Changed->SetStatus(kWhatChangedTitle, "File changes could not be calculated.", false);
            fSections.Concentrations->SetStatus(kLargestFoldersTitle,
                                                "Folder concentrations could not be calculated.", false);
            fSections.LargeFiles->SetStatus(kLargeFilesTitle, "Large files could not be calculated.", false);
            fSections.System->SetStatus(kSystemManagedTitle, "System-managed space could not be calculated.",
                                        false);
        }
        LayoutSections();
    }
    // Set before the comparison is looked at. If one is loading, SetComparisonLoading replaces the
    // text with "Loading comparison..." but carries the hint over, so the error can still be read
    // there.
    SetChangeText("Overview could not be refreshed.", errorMessage);
    if (fComparisonLoading)
        SetComparisonLoading(true);
    else if (state.ComparisonRefreshPending)
        fContent->BeginComparisonRefresh();
    LayoutHeader();
}

} // namespace bh
