/*
 * Turns a scan into the sections of the overview, on the calling thread. CalculateOverview builds
 * one TCalculation, whose Run registers the known cleanup folders and then follows the path of the
 * requested mode. The full path starts the producers first, does its own folder and file analysis
 * while they work, then merges their rows as each one ends. Rows gather in fState; fResult holds
 * what goes to the caller, and Publish sends copies of finished sections through OnProgress on the
 * way. A cancelled run returns nullptr, even when partial results were already delivered.
 */
#include "overview/overview_calculation.h"

#include "fileops/recycle_bin.h"
#include "foundation/diagnostic_log.h"
#include "overview/overview_changes.h"
#include "overview/overview_cleanup_rows.h"
#include "overview/overview_consumer_rows.h"
#include "overview/overview_folder_file_analysis.h"
#include "overview/overview_installed_app_rows.h"
#include "overview/overview_scan_local_rows.h"
#include "platform/acting_user.h"
#include "platform/file_system.h"
#include "platform/file_time.h"
#include "platform/known_folders.h"
#include "scan/indexed_root_folder.h"
#include "storage/analysis_paths.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <thread>

namespace bh {

namespace {

constexpr const char* kLogCategory = "ScanOverview";
// Given to WaitForNextEnd and, when that returns false, slept in full as well, so the coordination
// loop does not spin and still asks for cancellation again after a short pause.
constexpr uint32_t kIdlePassMs = 10;
// Cancellation is asked before every this many rows when rows are dropped.
constexpr size_t kRowsPerCancellationCheck = 256;

using TCleanupRowKind = TOverviewCalculationState::TCleanupRowKind;

// Chosen for named lists such as those of fState, which stay intact, so the same rows can go into
// a partial result and later into the final one.
std::vector<TOverviewEntry> Joined(const std::vector<TOverviewEntry>& first,
                                   const std::vector<TOverviewEntry>& second) {
    std::vector<TOverviewEntry> rows;
    rows.reserve(first.size() + second.size());
    rows.insert(rows.end(), first.begin(), first.end());
    rows.insert(rows.end(), second.begin(), second.end());
    return rows;
}

// The same from rows no longer needed, each moved rather than copied (a
// review row carries its whole file list).
std::vector<TOverviewEntry> Joined(std::vector<TOverviewEntry>&& first,
                                   std::vector<TOverviewEntry>&& second) {
    // Keeps the storage of the first list and appends the second after it. Callers must treat both
    // arguments as used up.
    std::vector<TOverviewEntry> rows = std::move(first);
    rows.insert(rows.end(), std::make_move_iterator(second.begin()), std::make_move_iterator(second.end()));
    return rows;
}

// What a partial result carries beside its stage's sections.
struct TPublication {
    // Copied into the partial result whatever its stage, whereas ReviewItemsLoading is read for
    // opsReviewItems alone.
    bool SuppressComparisonPresentation = false;
    bool ReviewItemsLoading = false;
};

// One calculation from start to end.
class TCalculation {
public:
    // The initializers depend on the order in which the members are declared: fStart calls fTicks,
    // and fState receives a copy of it. Moving fTicks below either of them would use an
    // unconstructed function object.
    TCalculation(const TOverviewCalculationRequest& request, const TOverviewCalculationOptions& options)
        : fRequest(request), fOptions(options),
          fTicks(options.Ticks ? options.Ticks : TOverviewTickFunc([] { return GetTickCount(); })),
          fStart(fTicks()), fState(request.CurrentScan, {.Reference = request.ReferenceScan,
                                                         .IsCancelled = request.IsCancelled,
                                                         .SwapFiles = options.SwapFiles,
                                                         .Ticks = fTicks}),
          fResult(std::make_unique<TScanOverviewResult>()) {}

    TScanOverviewResultPtr Run();

private:
    bool Cancelled() const { return fState.Cancelled(); }
    // Unsigned subtraction stays right when the tick counter wraps once: a start of 0xFFFFFFF0 and
    // a current tick of 0x10 give 0x20, that is 32 ms.
    uint32_t Elapsed() const { return fTicks() - fStart; }

    void Begin();
    TScanOverviewResultPtr Finish();
    TScanOverviewResultPtr RunDiscoveryOnly();
    TScanOverviewResultPtr RunComparisonOnly();
    TScanOverviewResultPtr RunInstalledAppsOnly();
    TScanOverviewResultPtr RunFull();

    void AddScanLocalRows();
    void TakeFolderAndFileSections();
    void CoordinateProducers(TOverviewProducerSet& producers);
    bool DropRowsBelowCleanupFolders();
    void UpdateNonWindowsCleanup();
    void AddWindowsCleanupRows();

    // Copies both lists, so it can run for each cleanup publication and again for the final
    // result. Non-Windows rows are joined first and therefore stay ahead of Windows rows with an
    // equal BarValue.
    std::vector<TOverviewEntry> CombineCleanupRows() const {
        return PrepareEntries(Joined(fState.NonWindowsCleanup, fState.WindowsCleanup), kOverviewSectionLimit);
    }
    std::vector<TOverviewEntry> CombineReviewItems() const {
        return PrepareEntries(Joined(fState.IisReviewItems, fState.ConsumerReviewItems),
                              kOverviewSectionLimit);
    }
    void Publish(TOverviewProgressStage stage, TPublication publication = {});

    // References, not copies: the request and the options must outlive the calculation.
    // CalculateOverview meets this by running a temporary to its end within a single statement.
    const TOverviewCalculationRequest& fRequest;
    const TOverviewCalculationOptions& fOptions;
    TOverviewTickFunc fTicks;
    uint32_t fStart;
    TOverviewCalculationState fState;
    TVolumeTrash fTrash;
    // Filled step by step and moved out by Finish. Publish and the section helpers dereference it,
    // so none of them may run after Finish has handed it over.
    TScanOverviewResultPtr fResult;
};

// Fills the parts of the result every mode needs and registers the cleanup folders known up front.
// This has to come before the analysis steps, which share fState and its list of known folders.
void TCalculation::Begin() {
    const TOverviewCalculationMode mode = fRequest.Mode;
    fResult->ComparisonOnly = mode == TOverviewCalculationMode::ComparisonOnly;
    // InstalledAppsOnly raises this flag too, so it alone does not tell the two modes apart.
    // Publish copies it into each partial result.
    fResult->DiscoveryOnly = mode == TOverviewCalculationMode::DiscoveryOnly ||
                             mode == TOverviewCalculationMode::InstalledAppsOnly;
    for (const std::string& path : fRequest.ComparisonExcludedPaths)
        fState.RegisterCleanupFolder(path, TCleanupRowKind::NonWindows);
    fResult->CleanupTempPath = std::string(TrimTrailingSeparators(GetTempFolder()));
    // Kept in a member because the folders are registered here, while the rows for them are added
    // much later by AddScanLocalRows.
    fTrash = FindVolumeTrash(fState);
    fResult->CleanupRecyclePath = fTrash.RecyclePath;
    fState.RegisterCleanupFolder(fResult->CleanupTempPath, TCleanupRowKind::NonWindows);
    for (const std::string& folder : fTrash.Folders)
        fState.RegisterCleanupFolder(folder, TCleanupRowKind::NonWindows);
}

// DiscoveryOnly branches off before the analysis scope and the change caption are worked out,
// since it reads no folders for a comparison. The other modes need both, so they share the steps
// in between.
TScanOverviewResultPtr TCalculation::Run() {
    if (!fRequest.CurrentScan || Cancelled())
        return nullptr;
    Begin();
    if (fRequest.Mode == TOverviewCalculationMode::DiscoveryOnly)
        return RunDiscoveryOnly();
    DetermineAnalysisScope(fState);
    BuildChangeCaption(fState);
    // Copied now because Publish takes the caption from fResult, not from fState, when it sends
    // the folder and file stage.
    fResult->ChangeCaption = fState.ChangeCaption;
    switch (fRequest.Mode) {
    case TOverviewCalculationMode::ComparisonOnly:
        return RunComparisonOnly();
    case TOverviewCalculationMode::InstalledAppsOnly:
        return RunInstalledAppsOnly();
    default:
        return RunFull();
    }
}

// The common last step of each mode. Cancellation is asked once more, so a run cancelled during
// its final step yields nullptr instead of a result nobody wants.
TScanOverviewResultPtr TCalculation::Finish() {
    if (Cancelled())
        return nullptr;
    fResult->TotalElapsed = Elapsed();
    return std::move(fResult);
}

// The call inside is qualified with ::bh:: because the plain name would find this member, which
// takes no arguments and hides the free function.
void TCalculation::AddWindowsCleanupRows() {
    ::bh::AddWindowsCleanupRows(fState, {.Items = fRequest.WindowsCleanupItems,
                                         .Loading = fRequest.WindowsCleanupLoading,
                                         .Error = fRequest.WindowsCleanupError});
}

// Copies the non-Windows rows and their excluded paths from fState to fResult. Call it after
// changing those rows and before publishing opsCleanup: Publish reads them from fResult but builds
// the combined list from fState, so without it the two would disagree.
void TCalculation::UpdateNonWindowsCleanup() {
    fResult->NonWindowsCleanup = fState.NonWindowsCleanup;
    fResult->NonWindowsCleanupExcludedPaths = fState.NonWindowsExcludedPaths.Paths();
}

TScanOverviewResultPtr TCalculation::RunDiscoveryOnly() {
    // These rows are taken over from the request instead of being determined again; only the
    // Windows cleanup rows are added to them.
    fState.NonWindowsCleanup = fRequest.KnownNonWindowsCleanup;
    UpdateNonWindowsCleanup();
    AddWindowsCleanupRows();
    Publish(opsCleanup);
    fResult->Cleanup = CombineCleanupRows();
    fResult->ComparisonExcludedPaths = fState.KnownCleanupFolders.Paths();
    return Finish();
}

// Copies the comparison and traversal results into fResult. Concentrations, large files and system
// files are left out because Publish and RunFull prepare them directly from fState.
void TCalculation::TakeFolderAndFileSections() {
    fResult->Changed = fState.Changed;
    fResult->ChangedMissing = fState.ChangedMissing;
    fResult->ComparisonMeasurementDetail = fState.MeasurementText;
    fResult->ChangedFolderTraversalElapsed = fState.ChangedFolderTraversalElapsed;
    fResult->FileTraversalElapsed = fState.FileTraversalElapsed;
}

TScanOverviewResultPtr TCalculation::RunComparisonOnly() {
    if (!CompareWithSavedScan(fState))
        return nullptr;
    TakeFolderAndFileSections();
    return Finish();
}

// Measures applications only when the request is neither loading nor carrying an error. Otherwise
// the result passes that state on with whatever rows fState holds, and no folder is looked up.
TScanOverviewResultPtr TCalculation::RunInstalledAppsOnly() {
    fResult->InstalledAppsLoading = fRequest.InstalledAppsLoading;
    fResult->InstalledAppsError = fRequest.InstalledAppsError;
    if (!fRequest.InstalledAppsLoading && fRequest.InstalledAppsError.empty())
        fResult->InstalledAppsMeasurementDetail = AddInstalledAppRows(fState, fRequest.InstalledApps, [this] {
            // Store packages keep their data below each profile's LOCALAPPDATA.
            std::vector<std::string> roots;
            // Created inside the callback, so the target is built only if AddInstalledAppRows asks
            // for the roots. The windows pointer comes from it, which is why it stays in scope
            // until the roots are collected.
            const TAnalysisTargetPtr target = TAnalysisTarget::Create(*fRequest.CurrentScan, fOptions.Target);
            if (const TWindowsVolumeContext* windows = target->GetWindowsVolume()) {
                // A profile whose folder has no path in the scanned tree gives an empty string and
                // is skipped; an empty root would name no folder to look below.
                for (const TWindowsProfile& profile : windows->GetProfiles())
                    if (std::string root = windows->ToTreePath(profile.KnownFolders.LocalAppData);
                        !root.empty())
                        roots.push_back(std::move(root));
            } else {
                roots.push_back(GetLocalAppDataFolder());
            }
            return roots;
        });
    fResult->InstalledApps = PrepareEntries(fState.InstalledApps, kOverviewSectionLimit);
    return Finish();
}

// Adds the cleanup rows that need no producer, so that a first cleanup section can be published
// before the longer folder and file analysis begins.
void TCalculation::AddScanLocalRows() {
    const uint32_t start = fTicks();
    // A SID given in the options takes precedence; the current user's is fetched only when that
    // one is empty.
    AddTrashRows(fState, fTrash,
                 fOptions.CurrentUserSid.empty() ? GetCurrentUserSid() : fOptions.CurrentUserSid);
    AddTemporaryFilesRow(fState, fResult->CleanupTempPath, GetActingUser().Identity.Uid);
    UpdateNonWindowsCleanup();
    AddWindowsCleanupRows();
    LogDiagnostic(kLogCategory, "Scan-local cleanup producer finished in " +
                                    std::to_string(fTicks() - start) + " ms with " +
                                    std::to_string(fState.NonWindowsCleanup.size()) + " row(s).");
    Publish(opsCleanup);
}

TScanOverviewResultPtr TCalculation::RunFull() {
    // Producers started now would only have to be waited for.
    if (Cancelled())
        return nullptr;
    // One non-empty list is enough to count as known. The IIS producer is then not started, and
    // CoordinateProducers uses both lists from the request, even if the other is empty.
    const bool knownIis = !fRequest.KnownIisLogItems.empty() || !fRequest.KnownIisDeployedSiteItems.empty();
    TOverviewProducerSet producers(
        fRequest.CurrentScan, fRequest.IsCancelled,
        TAnalysisTarget::Create(*fRequest.CurrentScan, fOptions.Target), fOptions.Producers, fTicks,
        fRequest.OnProgress ? TOverviewQuickRows::Shown : TOverviewQuickRows::Unshown);
    if (!knownIis)
        producers.Start(TOverviewProducer::IisStorage);
    producers.Start(TOverviewProducer::ReclaimableData);
    producers.Start(TOverviewProducer::ConsumerStorage);
    // The full calculation does not measure applications. It reports them as loading, and their
    // rows come from a separate InstalledAppsOnly run.
    fResult->InstalledAppsLoading = true;
    fResult->InstalledAppsError.clear();

    AddScanLocalRows();
    if (Cancelled() || !AnalyzeFoldersAndFiles(fState))
        return nullptr;
    TakeFolderAndFileSections();
    Publish(opsFolderAndFileAnalysis);

    // Noted after the analysis and before the producers' rows are merged. A larger count
    // afterwards means that folders were registered which the analysis did not know, so its rows
    // may lie inside them.
    const size_t knownBefore = fState.KnownCleanupFolders.Size();
    const uint32_t coordination = fTicks();
    CoordinateProducers(producers);
    LogDiagnostic(kLogCategory, "Independent producer coordination completed in " +
                                    std::to_string(fTicks() - coordination) + " ms; overview elapsed " +
                                    std::to_string(Elapsed()) + " ms.");
    if (Cancelled())
        return nullptr;
    if (fState.KnownCleanupFolders.Size() > knownBefore) {
        if (!DropRowsBelowCleanupFolders())
            return nullptr;
        // Sends the folder and file stage a second time, now without the dropped rows. The change
        // rows are the same as before, and the flag marks this publication as one that should not
        // present the comparison again.
        Publish(opsFolderAndFileAnalysis, {.SuppressComparisonPresentation = true});
    }

    // Built from the state after all producers were merged, so it also holds rows added since the
    // last cleanup publication, if any.
    fResult->Cleanup = CombineCleanupRows();
    // The calculation ends here: its review rows move into the result.
    fResult->ReviewItems =
        PrepareEntries(Joined(std::move(fState.IisReviewItems), std::move(fState.ConsumerReviewItems)),
                       kOverviewSectionLimit);
    fResult->Concentrations = PrepareEntries(fState.Concentrations, kOverviewSectionLimit);
    fResult->LargeFiles = PrepareEntries(fState.LargeFiles, kOverviewSectionLimit);
    fResult->InstalledApps = PrepareEntries(fState.InstalledApps, kOverviewSectionLimit);
    fResult->SystemFiles = PrepareEntries(fState.SystemFiles, kOverviewSystemSectionLimit);
    fResult->NonWindowsCleanupExcludedPaths = fState.NonWindowsExcludedPaths.Paths();
    // Holds the folders registered by Begin as well as those added by producers. A request can
    // carry such paths in its own ComparisonExcludedPaths, which Begin registers before the
    // comparison.
    fResult->ComparisonExcludedPaths = fState.KnownCleanupFolders.Paths();
    return Finish();
}

// Removes concentrations and large files that are, or lie below, a known cleanup folder, so the
// same space is not listed twice. Returns false when cancelled; the lists may then be only partly
// filtered, and the caller must give up the run.
bool TCalculation::DropRowsBelowCleanupFolders() {
    // Both variables are captured by reference, so they carry over from the first list to the
    // second and survive copies of the predicate made by the algorithm. With 600 rows in total,
    // cancellation is asked at counts 0, 256 and 512.
    size_t checked = 0;
    bool cancelled = false;
    auto below = [&](const TOverviewEntry& row) {
        if (cancelled || (checked++ % kRowsPerCancellationCheck == 0 && (cancelled = Cancelled())))
            return false;
        // Tests the row's own path, then each parent. With C:\Data\Temp registered,
        // C:\Data\Temp\a\x.tmp is dropped at the third test. An unmatched path climbs until the
        // parent is empty or no longer changes, which is the root.
        for (std::string path = row.Path;;) {
            if (fState.KnownCleanupFolders.Contains(path))
                return true;
            std::string parent = ExtractFileDir(path);
            if (parent.empty() || parent == path)
                return false;
            path = std::move(parent);
        }
    };
    for (std::vector<TOverviewEntry>* rows : {&fState.Concentrations, &fState.LargeFiles})
        std::erase_if(*rows, below);
    return !cancelled;
}

// Merges each producer's rows once, in the order they finish, as seen by this thread. All changes
// to fState and all publications happen here, so the producers need no access to either.
void TCalculation::CoordinateProducers(TOverviewProducerSet& producers) {
    using enum TOverviewProducer;
    // Each flag is set as soon as its producer has ended, even with an error, so a failed producer
    // costs its rows but cannot keep the loop waiting. quickDone is not part of the exit
    // condition, since the final consumer rows make the quick ones unnecessary.
    bool reclaimableDone = false, iisDone = false, quickDone = false, consumerDone = false;
    for (;;) {
        if (Cancelled() || (reclaimableDone && iisDone && consumerDone))
            return;
        bool progressed = false;
        if (!reclaimableDone && producers.HasFinished(ReclaimableData)) {
            reclaimableDone = progressed = true;
            if (const std::string& error = producers.GetError(ReclaimableData); !error.empty()) {
                LogDiagnostic("ReclaimableData", "Analysis unavailable: " + error);
            } else {
                const std::vector<TReclaimableDataInfo> items = producers.TakeReclaimableItems();
                AddReclaimableRows(fState, items);
                UpdateNonWindowsCleanup();
                LogDiagnostic("ReclaimableData",
                              "Publishing " + std::to_string(items.size()) + " cleanup row(s) " +
                                  std::to_string(fTicks() - producers.GetFinishedTick(ReclaimableData)) +
                                  " ms after producer completion.");
                Publish(opsCleanup);
            }
        }
        // A producer that was never started counts as finished, so the known items from the
        // request are merged on the first pass.
        if (!iisDone && (!producers.IsStarted(IisStorage) || producers.HasFinished(IisStorage))) {
            iisDone = progressed = true;
            const bool ran = producers.IsStarted(IisStorage);
            if (ran && !producers.GetError(IisStorage).empty()) {
                LogDiagnostic("IisLogStorage", "Analysis unavailable: " + producers.GetError(IisStorage));
            } else {
                std::vector<TConsumerStorageInfo> logItems =
                    ran ? producers.TakeIisLogItems() : fRequest.KnownIisLogItems;
                std::vector<TConsumerStorageInfo> siteItems =
                    ran ? producers.TakeIisDeployedSiteItems() : fRequest.KnownIisDeployedSiteItems;
                // Counted before the lists are moved away below; their sizes could not be relied
                // on afterwards.
                const size_t logCount = logItems.size(), siteCount = siteItems.size();
                // Log items may also yield cleanup rows, hence the CleanupList; deployed sites are
                // given a review list alone. This is why logs lead to a cleanup publication and
                // sites to a review one.
                AddConsumerStorageRows(fState, std::move(logItems),
                                       {.ReviewList = fState.IisReviewItems,
                                        .RegisterKnownPaths = true,
                                        .CleanupList = &fState.NonWindowsCleanup});
                AddConsumerStorageRows(fState, std::move(siteItems),
                                       {.ReviewList = fState.IisReviewItems, .RegisterKnownPaths = true});
                UpdateNonWindowsCleanup();
                LogDiagnostic("IisLogStorage",
                              ran ? "Publishing " + std::to_string(logCount) + " log and " +
                                        std::to_string(siteCount) + " deployed-site row(s) " +
                                        std::to_string(fTicks() - producers.GetFinishedTick(IisStorage)) +
                                        " ms after producer completion."
                                  : "Publishing " + std::to_string(logCount) + " cached log and " +
                                        std::to_string(siteCount) + " cached deployed-site row(s).");
                if (logCount > 0)
                    Publish(opsCleanup);
                // Consumer rows may still be outstanding, and the flag tells the receiver whether
                // more review items will follow.
                if (siteCount > 0)
                    Publish(opsReviewItems, {.ReviewItemsLoading = !consumerDone});
            }
        }
        // Looked at before the final consumer rows. If both are ready in the same pass, the quick
        // rows are shown first and replaced right after; once the final rows are in, quick ones
        // are no longer taken.
        if (!consumerDone && !quickDone && producers.QuickRowsReady()) {
            quickDone = progressed = true;
            std::vector<TConsumerStorageInfo> quick = producers.TakeQuickItems();
            LogDiagnostic("ConsumerStorage", "Publishing " + std::to_string(quick.size()) + " quick row(s) " +
                                                 std::to_string(fTicks() - producers.GetQuickTick()) +
                                                 " ms after quick-pass completion.");
            // Quick rows exist only to be shown early. Without a progress callback they are taken
            // and discarded, as the final rows would replace them anyway.
            if (fRequest.OnProgress && !Cancelled()) {
                fState.ConsumerReviewItems.clear();
                AddConsumerStorageRows(fState, std::move(quick), {.ReviewList = fState.ConsumerReviewItems});
                if (!fState.ConsumerReviewItems.empty())
                    Publish(opsReviewItems, {.ReviewItemsLoading = true});
            }
        }
        if (!consumerDone && producers.HasFinished(ConsumerStorage)) {
            consumerDone = progressed = true;
            fResult->ConsumerAnalysisElapsed = producers.GetElapsed(ConsumerStorage);
            if (const std::string& error = producers.GetError(ConsumerStorage); !error.empty()) {
                LogDiagnostic("ConsumerStorage", "Analysis unavailable: " + error);
            } else {
                std::vector<TConsumerStorageInfo> items = producers.TakeConsumerItems();
                const size_t count = items.size();
                // The final rows replace the quick ones. Without clearing, an item found by both
                // passes would appear twice.
                fState.ConsumerReviewItems.clear();
                AddConsumerStorageRows(
                    fState, std::move(items),
                    {.ReviewList = fState.ConsumerReviewItems, .RegisterKnownPaths = true});
                UpdateNonWindowsCleanup();
                LogDiagnostic("ConsumerStorage",
                              "Publishing " + std::to_string(count) + " final row(s) " +
                                  std::to_string(fTicks() - producers.GetFinishedTick(ConsumerStorage)) +
                                  " ms after producer completion.");
                Publish(opsCleanup);
            }
            // Sent after a failure as well, because it ends the loading state. Quick rows merged
            // earlier then remain as the consumer review items.
            Publish(opsReviewItems, {.ReviewItemsLoading = false});
        }
        // Woken by the end of a producer, not only at the next pass.
        if (!progressed && !producers.WaitForNextEnd(kIdlePassMs))
            std::this_thread::sleep_for(std::chrono::milliseconds(kIdlePassMs));
    }
}

// Builds a new result holding only the sections of one stage and moves it to the callback, so the
// receiver owns it and later changes to fState or fResult do not reach it. Does nothing without a
// callback or after cancellation.
void TCalculation::Publish(TOverviewProgressStage stage, TPublication publication) {
    if (!fRequest.OnProgress || Cancelled())
        return;
    auto partial = std::make_unique<TScanOverviewResult>();
    partial->TotalElapsed = Elapsed();
    partial->DiscoveryOnly = fResult->DiscoveryOnly;
    partial->SuppressComparisonPresentation = publication.SuppressComparisonPresentation;
    switch (stage) {
    case opsCleanup:
        partial->CleanupRecyclePath = fResult->CleanupRecyclePath;
        partial->CleanupTempPath = fResult->CleanupTempPath;
        partial->NonWindowsCleanup = fResult->NonWindowsCleanup;
        partial->NonWindowsCleanupExcludedPaths = fResult->NonWindowsCleanupExcludedPaths;
        partial->Cleanup = CombineCleanupRows();
        break;
    case opsReviewItems:
        partial->ReviewItems = CombineReviewItems();
        partial->ReviewItemsLoading = publication.ReviewItemsLoading;
        break;
    case opsFolderAndFileAnalysis:
        partial->ChangeCaption = fResult->ChangeCaption;
        partial->Changed = fResult->Changed;
        partial->ChangedMissing = fResult->ChangedMissing;
        partial->ComparisonMeasurementDetail = fResult->ComparisonMeasurementDetail;
        partial->ChangedFolderTraversalElapsed = fResult->ChangedFolderTraversalElapsed;
        partial->FileTraversalElapsed = fResult->FileTraversalElapsed;
        partial->Concentrations = PrepareEntries(fState.Concentrations, kOverviewSectionLimit);
        partial->LargeFiles = PrepareEntries(fState.LargeFiles, kOverviewSectionLimit);
        partial->SystemFiles = PrepareEntries(fState.SystemFiles, kOverviewSystemSectionLimit);
        break;
    case opsInstalledApps:
        break; // never published by the calculation
    }
    // Stamped last, so the time spent preparing and sorting the sections is not counted as time in
    // the queue.
    partial->QueuedAt = fTicks();
    fRequest.OnProgress(stage, std::move(partial));
}

} // namespace

// Sorts by descending BarValue and cuts to the limit. Equal values keep their incoming order: bars
// 5, 9, 7, 9 with a limit of 3 become 9, 9, 7, with the earlier 9 first. A shorter list is not
// padded.
std::vector<TOverviewEntry> PrepareEntries(std::vector<TOverviewEntry> list, size_t limit) {
    std::stable_sort(list.begin(), list.end(), [](const TOverviewEntry& a, const TOverviewEntry& b) {
        return a.BarValue > b.BarValue;
    });
    if (list.size() > limit)
        list.resize(limit);
    return list;
}

// Returns nullptr without a current scan, on cancellation, or when an analysis step gives up, so
// callers must test the result.
TScanOverviewResultPtr CalculateOverview(const TOverviewCalculationRequest& request,
                                         const TOverviewCalculationOptions& options) {
    // Asked before TCalculation is constructed, which spares setting up its state for a request
    // that is already void. IsCancelled may be empty, meaning the run cannot be cancelled here.
    if (!request.CurrentScan || (request.IsCancelled && request.IsCancelled()))
        return nullptr;
    return TCalculation(request, options).Run();
}

} // namespace bh
