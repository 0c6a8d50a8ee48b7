// What keeps the comparison useful without the user saving anything: the
// automatic comparison with the newest snapshot after a scan, the automatic
// snapshot of a whole volume, and the watcher of the saved-scans folder.

#include "foundation/comparison_load_lifetime.h"
#include "foundation/diagnostic_log.h"
#include "foundation/file_system_watcher.h"
#include "foundation/opened_folder_tree.h"
#include "foundation/options.h"
#include "platform/exceptions.h"
#include "platform/file_time.h"
#include "platform/mount_path_walk.h"
#include "savedscans/automatic_snapshot.h"
#include "savedscans/comparison_controller.h"
#include "savedscans/comparison_headers.h"
#include "savedscans/save_scan_proposal.h"
#include "savedscans/saved_scan.h"
#include "scan/indexed_root_folder.h"
#include "ui/feature_hints.h"

namespace bh {

namespace {

constexpr uint32_t kSavedScanWatchIntervalMs = 1000;
constexpr const char* kSnapshotsOption = "AutomaticSnapshotsEnabled";

// On the snapshot's thread: the save-and-compare hint counts as used (the
// hint states have a lock of their own).
void RecordSnapshotHintUsed() {
    if (!UpdateFeatureHintState(ProcessFeatureHintSession(), fhSaveCompare, fhsUsed))
        LogDiagnostic("FeatureHints", "Could not record the successful automatic snapshot.");
}

} // namespace

// One snapshot, shared by the UI thread and its task.
struct TComparisonController::TSnapshotState {
    TIndexedRootFolder* RootFolder = nullptr;
    // The snapshot reads the tree as every reader does: the tree stays while
    // it reads, and changes of the tree wait for the lease's end.
    ITreeReaderLeasePtr Lease;
    // Path and serial are copied so that the snapshot's end can be matched with the shown scan
    // without reading the tree, which may be gone by then.
    std::string RootPath;
    uint32_t VolumeSerial = 0;
    std::string FinalFileName;
    // Holds the task back until LaunchSnapshot has accepted or abandoned it.
    IComparisonLoadLifetimePtr Lifetime;
};

// ---- The saved-scans watcher ----------------------------------------------------

void TComparisonController::StartSavedScanWatcher() {
    // Does nothing when a watcher exists or its folder is still being opened, so repeated calls do
    // not start a second one.
    if (fSavedScanWatcher || fSavedScanFolderOpenings.IsRunning())
        return;
    const std::string folder = GetSavedScansFolder();
    fSavedScanFolderOpenings.Start(
        [folder] {
            // The folder is created first, so that on a fresh installation there is something to
            // open and watch.
            CreateSavedScanFolder(folder);
            return std::make_shared<TOpenedFolderTree>(OpenFolderTree(folder, TFolderTreeReach::frSubtree));
        },
        [this, folder](const std::shared_ptr<TOpenedFolderTree>& opened) {
            SavedScanFolderOpened(folder, opened);
        },
        {.Device = {}, .Key = {}, .Path = folder});
}

void TComparisonController::SavedScanFolderOpened(const std::string& folder,
                                                  const std::shared_ptr<TOpenedFolderTree>& opened) {
    // The opening finishes some time after it was asked for. By then another watcher may exist, or
    // the session may no longer take results.
    if (fSavedScanWatcher || !fSession.AcceptsResults())
        return;
    if (!opened) {
        LogDiagnostic("ComparisonChoices", "The saved-scan folder \"" + folder +
                                               "\" did not answer: no saved-scan directory watcher.");
        return;
    }
    try {
        // Stored in the member before it is started, so that both failure paths below can clean up
        // through StopSavedScanWatcher.
        fSavedScanWatcher = std::make_unique<TFileSystemWatcher>(folder);
        fSavedScanWatcher->SetWatchSubtree(true);
        fSavedScanWatcher->SetInterval(kSavedScanWatchIntervalMs);
        // The handler holds a bare `this`, which is why StopSavedScanWatcher removes it before
        // shutting the watcher down.
        fSavedScanWatcher->SetOnFileSystemChange(
            [this](TFileSystemWatcher&, const TFileSystemChangeRecord& change) {
                SavedScanFolderChanged(change);
            });
        if (!fSavedScanWatcher->TryStartOpenedTree(*opened)) {
            LogDiagnostic("ComparisonChoices", "Could not start the saved-scan directory watcher.");
            StopSavedScanWatcher();
        }
    } catch (...) {
        LogDiagnostic("ComparisonChoices", "Could not start the saved-scan directory watcher: " +
                                               DescribeException(std::current_exception()));
        StopSavedScanWatcher();
    }
}

void TComparisonController::StopSavedScanWatcher() {
    // Comes before the early return because an opening may be under way while there is no watcher
    // yet.
    fSavedScanFolderOpenings.Overtake();
    if (!fSavedScanWatcher)
        return;
    // Moved out of the member first: even if deactivation raises, the controller no longer has a
    // watcher, and the local pointer destroys this one on leaving.
    std::unique_ptr<TFileSystemWatcher> watcher = std::move(fSavedScanWatcher);
    watcher->SetOnFileSystemChange(nullptr);
    try {
        watcher->SetActive(false);
    } catch (...) {
        LogDiagnostic("ComparisonChoices", "Could not stop the saved-scan directory watcher: " +
                                               DescribeException(std::current_exception()));
    }
}

void TComparisonController::SavedScanFolderChanged(const TFileSystemChangeRecord& change) {
    if (fSession.IsClosing())
        return;
    // For a rename both names count. A temporary file renamed to its final name is recognised by
    // the new name, and a saved scan renamed to something else by the old one. The change merely
    // sets a flag here; RefreshComparisonChoicesAfterSavedScanChange does the loading.
    if (IsSavedScanFileName(change.FileName) ||
        (change.ChangeKind == fcRename && IsSavedScanFileName(change.NewFileName)))
        fSavedScanRefreshPending = true;
}

void TComparisonController::RefreshComparisonChoicesAfterSavedScanChange() {
    TIndexedRootFolder* scan = fSession.GetCurrentScan();
    // When the refresh cannot run yet the flag stays set, so a later call picks it up. Several
    // changes before that call lead to one load.
    if (!fSavedScanRefreshPending || !fSession.CanFollowUpIdleScan() || fComparisonLoading ||
        IsComparisonChoiceLoadBusy())
        return;
    // Cleared before the load begins, so that a change arriving after this point sets it again and
    // gets its own refresh. If the load cannot be started, the flag is put back below.
    fSavedScanRefreshPending = false;
    try {
        BeginComparisonChoiceLoad(scan->GetFullPath(), true);
    } catch (...) {
        fSavedScanRefreshPending = true;
        LogDiagnostic("ComparisonChoices", "Could not refresh choices after a saved-scan change: " +
                                               DescribeException(std::current_exception()));
    }
}

// ---- The automatic comparison ----------------------------------------------------

void TComparisonController::StartAutomaticComparison() {
    // Runs in two steps: a reference that no longer fits is dropped at once, then the saved-scan
    // folder is searched and AutomaticReferenceFound decides what to load. Root, serial and volume
    // root go with the search so that its answer can be matched with the scan shown later.
    TIndexedRootFolder* scan = fSession.GetCurrentScan();
    if (!scan || fComparisonLoading)
        return;
    const std::string root = scan->GetFullPath();
    const TScanVolumeIdentity volume = fSession.GetVolumeIdentity();
    const uint32_t serial = volume.Serial;
    // A reference into the local `volume`. The lambdas below capture it by value and so hold their
    // own string after this method has returned.
    const std::string& volumeRoot = volume.Root;
    if (fReferenceScan) {
        // A reference for another root or volume would compare unrelated trees, so it is dropped.
        // One that still fits is set up again for the current root.
        if (!SavedScanCoversRootExactly(fReferenceScan->GetHeader(), root, serial, volumeRoot))
            DropReference(true);
        else
            fReferenceScan->ConfigureComparison(root, serial, volumeRoot);
    }
    // A reference that was not selected automatically is left alone; the search below would
    // otherwise replace it.
    if (fReferenceScan && !fAutomaticReferenceSelected)
        return;
    const std::string folder = GetSavedScansFolder();
    fAutomaticReferenceFinds.Start(
        [folder, root, serial, volumeRoot](const std::string& walked) {
            CreateSavedScanFolder(walked);
            // Read tells an answered search from one that gave no answer. With Read set, an empty
            // FileName means that no saved scan matched.
            return TAutomaticReferenceFind{
                .Read = true,
                .FileName = NamedAsWritten(FindAutomaticReferenceScan(walked, root, serial, volumeRoot),
                                           walked, folder)};
        },
        [this, root, serial, volumeRoot](const TAutomaticReferenceFind& found) {
            AutomaticReferenceFound(root, serial, volumeRoot, found);
        },
        {.Device = {}, .Key = {}, .Path = folder});
}

void TComparisonController::AutomaticReferenceFound(const std::string& root, uint32_t serial,
                                                    const std::string& volumeRoot,
                                                    const TAutomaticReferenceFind& found) {
    if (!found.Read) {
        LogDiagnostic("ComparisonLoad", "No automatic comparison: the saved-scan folder did not answer.");
        return;
    }
    // What changed while the folder was read wins: the answer counts only for the scan it was read for.
    if (!fSession.CanFollowUpScan())
        return;
    TIndexedRootFolder* scan = fSession.GetCurrentScan();
    const TScanVolumeIdentity volume = fSession.GetVolumeIdentity();
    // Repeats the conditions of StartAutomaticComparison, since the user may have switched scans,
    // begun a load or picked a reference in the meantime. Any mismatch drops the answer without a
    // message.
    if (fComparisonLoading || !SameSavedScanPath(scan->GetFullPath(), root) || volume.Serial != serial ||
        !SameSavedScanPath(volume.Root, volumeRoot) || (fReferenceScan && !fAutomaticReferenceSelected))
        return;
    const std::string& candidate = found.FileName;
    if (fReferenceScan) {
        // The newest match is already loaded, so loading it again would gain nothing.
        if (candidate == fReferenceScan->GetHeader().FileName) {
            LogDiagnostic("ComparisonLoad", "Reusing automatic comparison \"" + candidate + "\".");
            return;
        }
        // A newer snapshot takes its place; without one the view has nothing to show.
        DropReference(candidate.empty());
    }
    if (!candidate.empty())
        BeginLoadComparison(candidate, true);
}

// ---- The automatic snapshot -------------------------------------------------------

void TComparisonController::WhenAutomaticSnapshotEnded(TThreadProc then) {
    // Without a running snapshot the command runs at once, and its exceptions reach the caller. A
    // queued command runs from SnapshotEnded, where exceptions are logged instead.
    if (!fSnapshotRunning) {
        then();
        return;
    }
    fAfterSnapshot.push_back(std::move(then));
}

// Returns true only when a snapshot was launched. Skips and setup failures are logged and give
// false; userMessage is filled only when the plan has something to tell the user.
bool TComparisonController::QueueAutomaticSnapshot(std::string& userMessage) {
    userMessage.clear();
    TIndexedRootFolder* scan = fSession.GetCurrentScan();
    const std::string scanPath = scan ? scan->GetFullPath() : std::string();
    try {
        TAutomaticSnapshotContext context;
        context.Scan = scan;
        // The environment's function takes precedence when there is one. Otherwise any option
        // value other than "0" enables snapshots.
        context.Enabled = fEnvironment.SnapshotsEnabled ? fEnvironment.SnapshotsEnabled()
                                                        : GetOptions().GetOption(kSnapshotsOption) != "0";
        const TScanVolumeIdentity volume = fSession.GetVolumeIdentity();
        context.FileFilterInEffect = fSession.IsFileFilterInEffect();
        context.SnapshotRunning = IsAutomaticSnapshotRunning();
        context.VolumeSerialNumber = volume.Serial;
        context.VolumeRoot = volume.Root;
        context.ScanFolder = GetSavedScansFolder();
        context.Now = Now();
        context.GetDiskSpace = fEnvironment.GetDiskSpace;
        // Planning also runs without a scan: the plan checks for null itself and gives the reason
        // to log.
        const TAutomaticSnapshotPlan plan = PlanAutomaticSnapshot(context);
        if (!plan.ShouldLaunch()) {
            LogSkippedAutomaticSnapshot(scanPath, plan.SkipReason);
            userMessage = plan.UserMessage;
            return false;
        }
        // It reads beside the other readers, and may start while the scan task lets go.
        ITreeReaderLeasePtr lease = fSession.TryAcquireTreeReaderLease(
            scan, fSession.GetGeneration(), {.HoldsAnalysesBack = false, .AllowAfterPublish = true});
        // The plan was made without a lease. If none is granted now, the tree must not be read, so
        // the snapshot is skipped.
        if (!lease) {
            LogSkippedAutomaticSnapshot(scanPath, "the scan is no longer shown");
            return false;
        }
        LaunchSnapshot(plan.FinalFileName, scan, lease);
        return true;
    } catch (...) {
        LogSkippedAutomaticSnapshot(scanPath,
                                    "snapshot setup failed: " + DescribeException(std::current_exception()));
        return false;
    }
}

// Starts the task but lets it touch the tree only after acceptance. On failure the lease is
// completed here and the exception goes on to QueueAutomaticSnapshot, which logs it.
void TComparisonController::LaunchSnapshot(const std::string& finalFileName, TIndexedRootFolder* scan,
                                           const ITreeReaderLeasePtr& lease) {
    auto state = std::make_shared<TSnapshotState>();
    state->RootFolder = scan;
    state->Lease = lease;
    state->RootPath = scan->GetFullPath();
    state->VolumeSerial = scan->GetVolumeSerialNumber();
    state->FinalFileName = finalFileName;
    state->Lifetime = std::make_shared<TComparisonLoadLifetime>();
    const std::string scanFolder = GetSavedScansFolder();
    std::weak_ptr<TComparisonController*> self = fSelf;
    ITaskPtr task;
    try {
        // The task shares ownership of the state but holds the controller weakly, so a long save
        // does not depend on the controller still existing.
        task = CreateTask([state, self, scanFolder] {
            // Waits for Accept or Abandon. A task that was not accepted leaves without reading the
            // tree or queueing an end, because the launching side has already completed the lease.
            if (!state->Lifetime->WaitForAcceptance())
                return;
            // Stays false when creating the folder raises, so the end is still reported, as a
            // snapshot that was not published.
            bool published = false;
            try {
                CreateSavedScanFolder(scanFolder);
                published =
                    SaveAutomaticSnapshot(state->RootFolder, state->FinalFileName,
                                          {.ScanFolder = scanFolder, .OnPublished = RecordSnapshotHintUsed});
            } catch (...) {
                LogDiagnostic("ComparisonChoices", "The automatic snapshot ended with: " +
                                                       DescribeException(std::current_exception()));
            }
            // Reached after success and failure alike, since the handler above catches everything.
            // Without it the tree's waiting changes would be held up by a reader that has
            // finished.
            state->Lease->LetGoOfTree();
            // Its end is told on the UI thread, with or without the controller:
            // the lease ends there and the tree's changes waiting for it go on.
            GetUiThread()->Queue([state, self, published] {
                state->Lease->Complete();
                if (auto controller = self.lock())
                    (*controller)->SnapshotEnded(*state, published);
            });
        });
        task->Start();
        state->Lifetime->Accept();
        // The task only queues its end for the UI thread. As long as this method runs on that
        // thread, SnapshotEnded cannot clear the flag before it is set here.
        fSnapshotRunning = true;
    } catch (...) {
        // Releases a task that may already be waiting. The lease is completed here because such a
        // task never queues the call that would do it.
        state->Lifetime->Abandon();
        lease->Complete();
        throw;
    }
}

// Compares path and volume serial, not the tree's address, so a newer scan of the same volume
// still counts: the published file is a valid choice for it too.
bool TComparisonController::IsStillScanOf(const TSnapshotState& state) const {
    TIndexedRootFolder* scan = fSession.GetCurrentScan();
    return scan && SameSavedScanPath(scan->GetFullPath(), state.RootPath) &&
           fSession.GetVolumeIdentity().Serial == state.VolumeSerial;
}

void TComparisonController::SnapshotEnded(const TSnapshotState& state, bool published) {
    // Cleared before the waiting commands run, so one that calls WhenAutomaticSnapshotEnded again
    // is run at once instead of being queued.
    fSnapshotRunning = false;
    // Takes the list out of the member first. A command that starts a new snapshot can then add to
    // the member without disturbing the loop below.
    std::vector<TThreadProc> waiting = std::exchange(fAfterSnapshot, {});
    // While closing, the waiting commands are dropped without being run.
    if (fSession.IsClosing())
        return;
    TellSnapshotEnd(state, published);
    // What waited for the snapshot goes on now, in the order asked.
    for (const TThreadProc& then : waiting)
        RunAfterSnapshot(then);
}

void TComparisonController::TellSnapshotEnd(const TSnapshotState& state, bool published) {
    if (published && IsStillScanOf(state)) {
        const std::string rootPath = state.RootPath;
        const uint32_t serial = state.VolumeSerial;
        std::weak_ptr<TComparisonController*> self = fSelf;
        // Runs when the refresh completes, after `state` may have gone, so it holds copies and a
        // weak pointer. It checks the scan again because another may be shown by then.
        auto refreshed = [self, rootPath, serial] {
            auto controller = self.lock();
            if (!controller)
                return;
            TComparisonController& owner = **controller;
            TIndexedRootFolder* scan = owner.fSession.GetCurrentScan();
            if (!owner.fSession.CanFollowUpScan() || !SameSavedScanPath(scan->GetFullPath(), rootPath) ||
                owner.fSession.GetVolumeIdentity().Serial != serial)
                return;
            try {
                owner.BeginComparisonChoiceLoad(rootPath, true);
            } catch (...) {
                LogDiagnostic("ComparisonChoices",
                              "Could not refresh saved scans after automatic snapshot: " +
                                  DescribeException(std::current_exception()));
            }
        };
        fShell.QueueReviewRefresh({.Paths = {GetSavedScansFolder()},
                                   .OnComplete = std::move(refreshed),
                                   .ErrorTitle = "Saved scan refresh",
                                   .ErrorLead = "Could not completely refresh Brenhavel saved-scan storage.",
                                   .ExpectedPresentationGeneration = -1,
                                   .RefreshOverview = false});
    }
    // An address comparison only: the lease has ended, so RootFolder may no longer exist and must
    // not be dereferenced here. Listeners are told only if this very tree is still shown.
    if (fSession.GetCurrentScan() != state.RootFolder)
        return;
    NotifyAutomaticSnapshotSettled({.Published = published});
}

// Catches per command, so that one failing does not keep the later ones from running.
void TComparisonController::RunAfterSnapshot(const TThreadProc& then) {
    try {
        then();
    } catch (...) {
        LogDiagnostic("ComparisonChoices", "A command waiting for the automatic snapshot ended with: " +
                                               DescribeException(std::current_exception()));
    }
}

} // namespace bh
