// The overview pane applying what the calculation and the discoveries
// deliver: each stage its own sections, the final result what no stage
// filled, with the user's place kept and the timings logged.

#include "foundation/diagnostic_log.h"
#include "overview/widgets/overview_discovery_rows.h"
#include "overview/widgets/overview_pane.h"
#include "overview/widgets/overview_section.h"
#include "overview/widgets/overview_section_titles.h"
#include "platform/file_time.h"

#include <QLabel>
#include <fmt/format.h>

namespace bh {

namespace {

constexpr const char* kLoadingInstalledApps = "Loading installed applications...";

// Milliseconds since a tick count.
uint32_t Since(uint32_t tick) {
    // Unsigned subtraction stays right when the tick count wraps around: from 0xFFFFFFF0 to 0x10
    // gives 32.
    return GetTickCount() - tick;
}

// Runs an update and gives its milliseconds.
template <typename Update> uint32_t Timed(Update&& update) {
    // The tick count moves in steps of several milliseconds, so a quick update may well be logged
    // as 0.
    const uint32_t start = GetTickCount();
    update();
    return Since(start);
}

} // namespace

// A reference into the live state: the next full or discovery-only result changes the list under a
// caller who keeps it. A comparison-only result leaves it alone.
const std::vector<std::string>& TScanOverviewPane::GetComparisonExcludedPaths() const {
    return fContent->State().ComparisonExcludedPaths;
}

// The state is filled first because UpdateChangedSection works from it. The header is laid out
// last, since the change line may appear, vanish or wrap differently and so move the scroll box.
// Placing the sections is left to the caller.
void TScanOverviewPane::TakeChangeRows(const TScanOverviewResult& result) {
    TOverviewPresentationState& state = fContent->State();
    state.LastChangeCaption = result.ChangeCaption;
    ShowChangeLine(result.ChangeCaption);
    state.ChangedEntries = result.Changed;
    state.ChangedMissingEntries = result.ChangedMissing;
    fContent->UpdateChangedSection();
    LayoutHeader();
}

// Shared by the folder and file stage and the final result. It fills the four sections and times
// each; the caller lays them out, restores the scroll position and sets the progress flag.
TScanOverviewPane::TFolderAndFileTimes
TScanOverviewPane::ApplyFolderAndFileSections(const TScanOverviewResult& result) {
    TFolderAndFileTimes times;
    // A republication after filtering keeps the comparison on screen.
    if (!result.SuppressComparisonPresentation) {
        times.Changed = Timed([&] {
            // A comparison being loaded comes first: its loading state is set again and this
            // result's change rows are dropped. Next comes a refresh that is still pending. Only
            // when neither holds are the rows taken.
            if (fComparisonLoading)
                SetComparisonLoading(true);
            else if (fContent->State().ComparisonRefreshPending)
                fContent->BeginComparisonRefresh();
            else
                TakeChangeRows(result);
        });
    }
    times.Concentrations = Timed(
        [&] { fSections.Concentrations->SetEntries(kLargestFoldersTitle, result.Concentrations, true); });
    times.LargeFiles =
        Timed([&] { fSections.LargeFiles->SetEntries(kLargeFilesTitle, result.LargeFiles, true); });
    times.System =
        Timed([&] { fSections.System->SetEntries(kSystemManagedTitle, result.SystemFiles, false); });
    return times;
}

// Loading is tested before the error, and the error before the rows. The section shows a fixed
// message and not the error's own text. A result with neither gives its list, even an empty one.
void TScanOverviewPane::ApplyInstalledAppsSection(const TScanOverviewResult& result) {
    if (result.InstalledAppsLoading)
        fSections.InstalledApps->SetStatus(kInstalledAppsTitle, kLoadingInstalledApps, true);
    else if (!result.InstalledAppsError.empty())
        fSections.InstalledApps->SetStatus(kInstalledAppsTitle, "Installed applications could not be loaded.",
                                           false);
    else
        fSections.InstalledApps->SetEntries(kInstalledAppsTitle, result.InstalledApps, true);
}

// Each stage fills its own sections and sets a flag, by which ApplyOverview later knows to leave
// them alone. Layout comes next and scrolling last. The existing argument matters only for the
// installed applications.
void TScanOverviewPane::ApplyOverviewProgress(TOverviewProgressStage stage, const TScanOverviewResult* result,
                                              TExistingRows existing) {
    if (!result)
        return;
    const uint32_t entry = GetTickCount();
    // QueuedAt is a tick count too, so this is the time the result waited before it was applied
    // here.
    const uint32_t queueWait = entry - result->QueuedAt;
    HideEmptyMessage();
    TOverviewPresentationState& state = fContent->State();
    switch (stage) {
    case opsCleanup: {
        fCleanupRecyclePath = result->CleanupRecyclePath;
        fCleanupTempPath = result->CleanupTempPath;
        const uint32_t cleanup =
            Timed([&] { fSections.Cleanup->SetEntries(kCleanupTitle, result->Cleanup, true); });
        const std::string detail = fSections.Cleanup->TakeTimingDetail();
        fCleanupProgressApplied = true;
        // Goes before the scroll position is restored, because the content height, and with it the
        // range to scroll in, is known only after the layout.
        const uint32_t layout = Timed([&] { LayoutSections(); });
        const uint32_t restore = Timed([&] { RestoreRefreshScrollPosition(); });
        // In the format string a doubled brace prints one brace, so a detail of "rows=5" appears
        // as CleanupDetail={rows=5}.
        LogDiagnostic("ScanOverview",
                      fmt::format("Displayed cleanup section after {} ms; queue wait {} ms; UI apply {} ms; "
                                  "Cleanup={} ms; Layout={} ms; RestoreScroll={} ms; CleanupDetail={{{}}}",
                                  result->TotalElapsed, queueWait, Since(entry), cleanup, layout, restore,
                                  detail));
        break;
    }
    case opsInstalledApps:
        // ApplyInstalledAppsUpdate may have delivered already; a stage that comes after it must
        // not replace those rows.
        if (fInstalledAppsProgressApplied)
            break;
        // A preserving refresh keeps the application rows until they are measured.
        if (result->InstalledAppsLoading && existing == TExistingRows::Preserve)
            fInstalledAppsProgressApplied = true;
        else
            ApplyInstalledAppsUpdate(result);
        break;
    case opsReviewItems: {
        TOverviewScrollAnchor anchor;
        // Taken before the rows change. New review rows can push the sections below them up or
        // down, so the row is kept in place instead of the scroll offset.
        CaptureScrollAnchor(anchor);
        const uint32_t review = Timed([&] {
            state.ReviewEntries = result->ReviewItems;
            state.ReviewAnalysisLoading = result->ReviewItemsLoading;
            fContent->UpdateReviewSection();
        });
        const std::string detail = fSections.Review->TakeTimingDetail();
        fReviewProgressApplied = true;
        const uint32_t layout = Timed([&] { LayoutSections(); });
        const uint32_t restore = Timed([&] {
            // The captured row may be gone, or there was none to capture; then the position held
            // for the refresh is used.
            if (!RestoreScrollAnchor(anchor))
                RestoreRefreshScrollPosition();
        });
        LogDiagnostic(
            "ScanOverview",
            fmt::format("Displayed storage-opportunity section after {} ms; queue wait {} ms; UI apply {} "
                        "ms; Review={} ms; Layout={} ms; RestoreScroll={} ms; ReviewDetail={{{}}}",
                        result->TotalElapsed, queueWait, Since(entry), review, layout, restore, detail));
        break;
    }
    case opsFolderAndFileAnalysis: {
        const TFolderAndFileTimes times = ApplyFolderAndFileSections(*result);
        // One flag stands for all four sections, so they are filled together or not at all.
        fFolderAndFileProgressApplied = true;
        const uint32_t layout = Timed([&] { LayoutSections(); });
        const uint32_t restore = Timed([&] { RestoreRefreshScrollPosition(); });
        LogDiagnostic(
            "ScanOverview",
            fmt::format("Displayed folder and file sections after {} ms; queue wait {} ms; UI apply {} ms; "
                        "Changed={} ms; Concentrations={} ms; LargeFiles={} ms; System={} ms; Layout={} ms; "
                        "RestoreScroll={} ms; ChangedDetail={{{}}}; ConcentrationsDetail={{{}}}; "
                        "LargeFilesDetail={{{}}}; SystemDetail={{{}}}; ComparisonMeasurement={{{}}}",
                        result->TotalElapsed, queueWait, Since(entry), times.Changed, times.Concentrations,
                        times.LargeFiles, times.System, layout, restore,
                        fSections.Changed->TakeTimingDetail(), fSections.Concentrations->TakeTimingDetail(),
                        fSections.LargeFiles->TakeTimingDetail(), fSections.System->TakeTimingDetail(),
                        result->ComparisonMeasurementDetail));
        break;
    }
    }
}

// Handles three kinds of result. A discovery-only result updates just the excluded paths, a
// comparison-only result just the change line and rows, and both return early. Any other result
// fills what the stages left open. Discovery-only is tested first and wins if both marks are set.
void TScanOverviewPane::ApplyOverview(const TScanOverviewResult* result) {
    if (!result)
        return;
    const uint32_t entry = GetTickCount();
    const uint32_t queueWait = entry - result->QueuedAt;
    TOverviewPresentationState& state = fContent->State();
    // Returns without a layout and without dropping the position held for a refresh.
    if (result->DiscoveryOnly) {
        // Its clean-up rows came with its stage.
        state.ComparisonExcludedPaths = result->ComparisonExcludedPaths;
        LogDiagnostic(
            "ScanOverview",
            fmt::format("Calculated discovery-only overview in {} ms; queue wait {} ms; UI apply {} ms",
                        result->TotalElapsed, queueWait, Since(entry)));
        return;
    }
    if (result->ComparisonOnly) {
        const uint32_t changed = Timed([&] {
            if (!fComparisonLoading) {
                // The result settles the pending refresh. With the flag still set,
                // ApplyFolderAndFileSections would begin the refresh again instead of taking rows.
                state.ComparisonRefreshPending = false;
                TakeChangeRows(*result);
            } else {
                // The newer comparison's loading state stays.
                SetComparisonLoading(true);
            }
        });
        const uint32_t layout = Timed([&] { LayoutSections(); });
        const uint32_t header = Timed([&] { LayoutHeader(); });
        const uint32_t restore = Timed([&] { RestoreRefreshScrollPosition(); });
        // Has to follow the restore, which still needs the held position. From here on the user's
        // scrolling is no longer recorded for the refresh.
        ForgetRefreshScrollPosition();
        LogDiagnostic(
            "ScanOverview",
            fmt::format("Calculated comparison in {} ms; file traversal {} ms; queue wait {} ms; UI apply "
                        "{} ms; Changed={} ms; LayoutSections={} ms; LayoutHeader={} ms; RestoreScroll={} "
                        "ms; ChangedDetail={{{}}}; ComparisonMeasurement={{{}}}",
                        result->TotalElapsed, result->FileTraversalElapsed, queueWait, Since(entry), changed,
                        layout, header, restore, fSections.Changed->TakeTimingDetail(),
                        result->ComparisonMeasurementDetail));
        return;
    }
    fCleanupRecyclePath = result->CleanupRecyclePath;
    fCleanupTempPath = result->CleanupTempPath;
    state.ComparisonExcludedPaths = result->ComparisonExcludedPaths;
    state.ReviewAnalysisLoading = false;
    HideEmptyMessage();
    // Only what no stage filled.
    uint32_t cleanup = 0, review = 0, apps = 0;
    std::string cleanupDetail, reviewDetail, appsDetail;
    // If the clean-up and review stages came but the other two did not, only the applications and
    // the four folder and file sections are filled here. The skipped ones are logged with a time
    // of 0 and an empty detail.
    if (!fCleanupProgressApplied) {
        cleanup = Timed([&] { fSections.Cleanup->SetEntries(kCleanupTitle, result->Cleanup, true); });
        cleanupDetail = fSections.Cleanup->TakeTimingDetail();
    }
    if (!fReviewProgressApplied) {
        review = Timed([&] {
            // Set before the update, which builds the section from the state.
            state.ReviewEntries = result->ReviewItems;
            fContent->UpdateReviewSection();
        });
        reviewDetail = fSections.Review->TakeTimingDetail();
    }
    if (!fInstalledAppsProgressApplied) {
        apps = Timed([&] { ApplyInstalledAppsSection(*result); });
        appsDetail = fSections.InstalledApps->TakeTimingDetail();
    }
    TFolderAndFileTimes times;
    // In the order changed, concentrations, large files, system, which the log call below relies
    // on.
    std::string details[4];
    if (!fFolderAndFileProgressApplied) {
        times = ApplyFolderAndFileSections(*result);
        details[0] = fSections.Changed->TakeTimingDetail();
        details[1] = fSections.Concentrations->TakeTimingDetail();
        details[2] = fSections.LargeFiles->TakeTimingDetail();
        details[3] = fSections.System->TakeTimingDetail();
    }
    // Called even when the stages filled everything; with an unchanged layout key it returns
    // without placing anything.
    const uint32_t layout = Timed([&] { LayoutSections(); });
    const uint32_t restore = Timed([&] { RestoreRefreshScrollPosition(); });
    ForgetRefreshScrollPosition();
    LogDiagnostic(
        "ScanOverview",
        fmt::format(
            "Calculated overview in {} ms; consumer analysis {} ms; file traversal {} ms; queue wait {} ms; "
            "UI apply {} ms; Cleanup={} ms; Review={} ms; InstalledApps={} ms; Changed={} ms; "
            "Concentrations={} ms; LargeFiles={} ms; System={} ms; LayoutSections={} ms; RestoreScroll={} "
            "ms; CleanupDetail={{{}}}; ReviewDetail={{{}}}; InstalledAppsDetail={{{}}}; "
            "ChangedDetail={{{}}}; "
            "ConcentrationsDetail={{{}}}; LargeFilesDetail={{{}}}; SystemDetail={{{}}}; "
            "InstalledAppsMeasurement={{{}}}; ComparisonMeasurement={{{}}}",
            result->TotalElapsed, result->ConsumerAnalysisElapsed, result->FileTraversalElapsed, queueWait,
            Since(entry), cleanup, review, apps, times.Changed, times.Concentrations, times.LargeFiles,
            times.System, layout, restore, cleanupDetail, reviewDetail, appsDetail, details[0], details[1],
            details[2], details[3], result->InstalledAppsMeasurementDetail,
            result->ComparisonMeasurementDetail));
}

// Serves the stage above as well as application results that arrive on their own. It replaces
// whatever the section shows without testing the flag, then sets it so that later stages and the
// final result keep away. The scroll offset is read before the rows change and set again after the
// layout.
void TScanOverviewPane::ApplyInstalledAppsUpdate(const TScanOverviewResult* result) {
    if (!result)
        return;
    const uint32_t entry = GetTickCount();
    const int32_t position = GetScrollPosition();
    HideEmptyMessage();
    ApplyInstalledAppsSection(*result);
    fInstalledAppsProgressApplied = true;
    const uint32_t layout = Timed([&] { LayoutSections(); });
    ScrollTo(position);
    LogDiagnostic(
        "ScanOverview",
        fmt::format("Displayed installed-app section independently after {} ms; completion-to-publication "
                    "{} ms; UI apply {} ms; Layout={} ms; Detail={{{}}}; Measurement={{{}}}",
                    result->TotalElapsed, entry - result->QueuedAt, Since(entry), layout,
                    fSections.InstalledApps->TakeTimingDetail(), result->InstalledAppsMeasurementDetail));
}

// Only asks the rows to repaint; entries, heights and layout stay as they are. It relies on the
// visible rows being the first ones in GetRows.
void TScanOverviewPane::RefreshInstalledAppIcons() {
    TOverviewSection* section = fSections.InstalledApps;
    for (int32_t i = 0; i < section->GetVisibleRowCount(); ++i)
        section->GetRows()[static_cast<size_t>(i)]->update();
}

// ---- The discoveries ----------------------------------------------------------------------

void TScanOverviewPane::BeginPossibleDuplicateRefresh(TExistingRows existing) {
    TOverviewSection* section = fSections.PossibleDuplicates;
    // Removes the error text that SetPossibleDuplicateRefreshError may have left, which would
    // otherwise stay on the label under a new status.
    section->GetStatusLabel()->setToolTip({});
    // Keeping the rows makes sense only if there are some; without any, even a preserving refresh
    // shows the plain status.
    if (existing == TExistingRows::Preserve && !section->GetSourceEntries().empty()) {
        // A copy, so that the section is not handed its own list while it replaces it.
        const std::vector<TOverviewEntry> rows = section->GetSourceEntries();
        section->SetEntriesWithStatus(kPossibleDuplicatesTitle, rows, true,
                                      "Refreshing filename and size matches...", true);
    } else {
        section->SetStatus(kPossibleDuplicatesTitle, "Matching file names and sizes...", true);
    }
    LayoutSections();
}

void TScanOverviewPane::ApplyPossibleDuplicateCandidates(const TAutomaticDuplicateResult& result,
                                                         int32_t resultGeneration) {
    // An error from an earlier attempt no longer applies once there are results, even if the list
    // is empty.
    fSections.PossibleDuplicates->GetStatusLabel()->setToolTip({});
    fSections.PossibleDuplicates->SetEntries(kPossibleDuplicatesTitle,
                                             BuildPossibleDuplicateRows(result, resultGeneration), true);
    HideEmptyMessage();
    LayoutSections();
}

void TScanOverviewPane::SetPossibleDuplicateRefreshError(const std::string& errorMessage) {
    fSections.PossibleDuplicates->SetStatus(kPossibleDuplicatesTitle,
                                            "Possible duplicates could not be calculated.", false);
    // The section shows a general message and the label's tooltip the actual error. The two
    // methods above clear the tooltip again.
    fSections.PossibleDuplicates->GetStatusLabel()->setToolTip(QString::fromStdString(errorMessage));
    LayoutSections();
}

// Callers store their entries in the state first. The place is captured before the update and
// restored after the layout, as the row's new position is not known earlier. If the row is gone,
// the old scroll offset is used, not the one held for a refresh.
void TScanOverviewPane::UpdateReviewSectionKeepingPlace(const char* category, const std::string& logText) {
    TOverviewScrollAnchor anchor;
    CaptureScrollAnchor(anchor);
    const int32_t position = GetScrollPosition();
    fContent->UpdateReviewSection();
    LayoutSections();
    if (!RestoreScrollAnchor(anchor))
        ScrollTo(position);
    LogDiagnostic(category, logText);
}

// The new rows replace the earlier ones as a whole, so an empty list removes them. The review
// items and print queue entries in the state are not touched.
void TScanOverviewPane::ApplyDatabaseStorageUpdate(const std::vector<TDatabaseStorageInfo>& items) {
    std::vector<TOverviewEntry> rows = BuildDatabaseStorageRows(items);
    // Counted before the move below, after which the size of rows can no longer be relied on.
    const size_t count = rows.size();
    fContent->State().DatabaseStorageEntries = std::move(rows);
    UpdateReviewSectionKeepingPlace(
        "DatabaseStorage", fmt::format("Displayed {} SQL Server storage entries independently.", count));
}

void TScanOverviewPane::ApplyPrintQueueUpdate(const TPrintQueueDiscoveryResult& discovery) {
    // The time is read once and passed in, so all rows of one update are built against the same
    // moment.
    std::vector<TOverviewEntry> rows = BuildPrintQueueRows(discovery, CurrentUtcDateTime());
    const size_t count = rows.size();
    // Replaces the former print queue rows as a whole and has to come before the section is
    // updated.
    fContent->State().PrintQueueEntries = std::move(rows);
    UpdateReviewSectionKeepingPlace(
        "PrintQueue", fmt::format("Displayed {} stale print-job review row(s) independently.", count));
}

} // namespace bh
