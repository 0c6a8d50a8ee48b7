// What keeps the comparison useful without the user saving anything: the
// automatic comparison with the newest snapshot after a scan, the automatic
// snapshot of a whole volume, and the watcher of the saved-scans folder.

#include "foundation/comparison_load_lifetime.h"
#include "foundation/diagnostic_log.h"
#include "foundation/file_system_watcher.h"
#include "foundation/options.h"
#include "platform/exceptions.h"
#include "platform/file_time.h"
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
    TScanTreeHandle Tree;
    std::string RootPath;
    uint32_t VolumeSerial = 0;
    std::string FinalFileName;
    IComparisonLoadLifetimePtr Lifetime;
};

// ---- The saved-scans watcher ----------------------------------------------------

void TComparisonController::StartSavedScanWatcher() {
    if (fSavedScanWatcher)
        return;
    try {
        fSavedScanWatcher = std::make_unique<TFileSystemWatcher>(GetSavedScanFolder());
        fSavedScanWatcher->SetWatchSubtree(true);
        fSavedScanWatcher->SetInterval(kSavedScanWatchIntervalMs);
        fSavedScanWatcher->SetOnFileSystemChange(
            [this](TFileSystemWatcher&, const TFileSystemChangeRecord& change) {
                SavedScanFolderChanged(change);
            });
        if (!fSavedScanWatcher->TryStart()) {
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
    if (!fSavedScanWatcher)
        return;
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
    if (IsSavedScanFileName(change.FileName) ||
        (change.ChangeKind == fcRename && IsSavedScanFileName(change.NewFileName)))
        fSavedScanRefreshPending = true;
}

void TComparisonController::RefreshComparisonChoicesAfterSavedScanChange() {
    TIndexedRootFolder* scan = fSession.GetCurrentScan();
    if (!fSavedScanRefreshPending || !fSession.CanFollowUpIdleScan() || fComparisonLoading ||
        IsComparisonChoiceLoadBusy())
        return;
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
    TIndexedRootFolder* scan = fSession.GetCurrentScan();
    if (!scan || fComparisonLoading)
        return;
    const std::string root = scan->GetFullPath();
    const TScanVolumeIdentity volume = fSession.GetVolumeIdentity();
    const uint32_t serial = volume.Serial;
    const std::string& volumeRoot = volume.Root;
    if (fReferenceScan) {
        if (!SavedScanCoversRootExactly(fReferenceScan->GetHeader(), root, serial, volumeRoot))
            DropReference(true);
        else
            fReferenceScan->ConfigureComparison(root, serial, volumeRoot);
    }
    if (fReferenceScan && !fAutomaticReferenceSelected)
        return;
    const std::string candidate = FindAutomaticReferenceScan(GetSavedScanFolder(), root, serial, volumeRoot);
    if (fReferenceScan) {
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

bool TComparisonController::IsAutomaticSnapshotRunning() const {
    if (!fAutomaticSnapshotTask)
        return false;
    try {
        return !fAutomaticSnapshotTask->Wait(0);
    } catch (...) {
        return false;
    }
}

bool TComparisonController::QueueAutomaticSnapshot(std::string& userMessage) {
    userMessage.clear();
    TIndexedRootFolder* scan = fSession.GetCurrentScan();
    const std::string scanPath = scan ? scan->GetFullPath() : std::string();
    try {
        TAutomaticSnapshotContext context;
        context.Scan = scan;
        context.Enabled = fEnvironment.SnapshotsEnabled ? fEnvironment.SnapshotsEnabled()
                                                        : GetOptions().GetOption(kSnapshotsOption) != "0";
        const TScanVolumeIdentity volume = fSession.GetVolumeIdentity();
        context.FileFilterInEffect = fSession.IsFileFilterInEffect();
        context.SnapshotRunning = IsAutomaticSnapshotRunning();
        context.VolumeSerialNumber = volume.Serial;
        context.VolumeRoot = volume.Root;
        context.ScanFolder = GetSavedScanFolder();
        context.Now = Now();
        context.GetDiskSpace = fEnvironment.GetDiskSpace;
        const TAutomaticSnapshotPlan plan = PlanAutomaticSnapshot(context);
        if (!plan.ShouldLaunch()) {
            LogSkippedAutomaticSnapshot(scanPath, plan.SkipReason);
            userMessage = plan.UserMessage;
            return false;
        }
        TScanTreeHandle tree = fSession.TryHoldTree(scan, fSession.GetGeneration());
        if (!tree) {
            LogSkippedAutomaticSnapshot(scanPath, "the scan is no longer shown");
            return false;
        }
        LaunchSnapshot(plan.FinalFileName, std::move(tree));
        return true;
    } catch (...) {
        LogSkippedAutomaticSnapshot(scanPath,
                                    "snapshot setup failed: " + DescribeException(std::current_exception()));
        return false;
    }
}

void TComparisonController::LaunchSnapshot(const std::string& finalFileName, TScanTreeHandle tree) {
    auto state = std::make_shared<TSnapshotState>();
    state->RootFolder = tree.Get();
    state->Tree = std::move(tree);
    state->RootPath = state->RootFolder->GetFullPath();
    state->VolumeSerial = state->RootFolder->GetVolumeSerialNumber();
    state->FinalFileName = finalFileName;
    state->Lifetime = std::make_shared<TComparisonLoadLifetime>();
    const std::string scanFolder = GetSavedScanFolder();
    std::weak_ptr<TComparisonController*> self = fSelf;
    ITaskPtr task;
    try {
        task = CreateTask([state, self, scanFolder] {
            if (!state->Lifetime->WaitForAcceptance())
                return;
            // The window waits for this task before its scan or itself goes.
            const bool published =
                SaveAutomaticSnapshot(state->RootFolder, state->FinalFileName,
                                      {.ScanFolder = scanFolder, .OnPublished = RecordSnapshotHintUsed});
            GetUiThread()->Queue([state, self, published] {
                if (auto controller = self.lock())
                    (*controller)->SnapshotEnded(*state, published);
            });
        });
        fAutomaticSnapshotTask = task;
        task->Start();
        state->Lifetime->Accept();
    } catch (...) {
        state->Lifetime->Abandon();
        if (fAutomaticSnapshotTask == task)
            fAutomaticSnapshotTask = nullptr;
        throw;
    }
}

bool TComparisonController::IsStillScanOf(const TSnapshotState& state) const {
    TIndexedRootFolder* scan = fSession.GetCurrentScan();
    return scan && SameSavedScanPath(scan->GetFullPath(), state.RootPath) &&
           fSession.GetVolumeIdentity().Serial == state.VolumeSerial;
}

void TComparisonController::SnapshotEnded(const TSnapshotState& state, bool published) {
    if (fSession.IsClosing())
        return;
    if (published && IsStillScanOf(state)) {
        const std::string rootPath = state.RootPath;
        const uint32_t serial = state.VolumeSerial;
        std::weak_ptr<TComparisonController*> self = fSelf;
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
        fShell.QueueReviewRefresh({.Paths = {GetSavedScanFolder()},
                                   .OnComplete = std::move(refreshed),
                                   .ErrorTitle = "Saved scan refresh",
                                   .ErrorLead = "Could not completely refresh Brenhavel saved-scan storage.",
                                   .ExpectedPresentationGeneration = -1,
                                   .RefreshOverview = false});
    }
    if (fSession.GetCurrentScan() != state.RootFolder)
        return;
    NotifyAutomaticSnapshotSettled({.Published = published});
}

uint32_t TComparisonController::WaitForAutomaticSnapshotTask() {
    ITaskPtr task = fAutomaticSnapshotTask;
    if (!task)
        return 0;
    const uint64_t start = GetTickCount64();
    bool ended = true;
    try {
        ended = task->Wait(0);
    } catch (...) {
        LogDiagnostic("ComparisonChoices", DescribeException(std::current_exception()));
    }
    if (ended) {
        fAutomaticSnapshotTask = nullptr;
    } else {
        fWaitingForAutomaticSnapshotTask = true;
        try {
            fShell.WaitWithoutUserInput(task);
        } catch (...) {
            LogDiagnostic("ComparisonChoices", DescribeException(std::current_exception()));
        }
        fWaitingForAutomaticSnapshotTask = false;
        if (fAutomaticSnapshotTask == task)
            fAutomaticSnapshotTask = nullptr;
    }
    fSession.NotifyTreeReleased(TTreeReader::trUnleased);
    return static_cast<uint32_t>(GetTickCount64() - start);
}

void TComparisonController::ReleaseFinishedAutomaticSnapshotTask() {
    if (fWaitingForAutomaticSnapshotTask || !fAutomaticSnapshotTask)
        return;
    bool ended = true;
    try {
        ended = fAutomaticSnapshotTask->Wait(0);
    } catch (...) {
        LogDiagnostic("ComparisonChoices", DescribeException(std::current_exception()));
    }
    if (ended)
        fAutomaticSnapshotTask = nullptr;
}

} // namespace bh
