// The comparison reference: opening a saved scan, the mismatch question, the
// background load with its launch token and generation, its completion, and
// releasing the reference.

#include "savedscans/comparison_controller.h"

#include "foundation/comparison_load_lifetime.h"
#include "foundation/diagnostic_log.h"
#include "foundation/display_time.h"
#include "foundation/file_system_watcher.h"
#include "platform/exceptions.h"
#include "platform/file_system.h"
#include "platform/locale_format.h"
#include "platform/mount_table.h"
#include "savedscans/comparison_headers.h"
#include "savedscans/save_scan_proposal.h"
#include "savedscans/saved_scan.h"
#include "savedscans/saved_scan_read_failure.h"
#include "scan/indexed_root_folder.h"
#include "ui/usage_counters.h"

#include <algorithm>
#include <atomic>

namespace bh {

namespace {

constexpr const char* kLoadCaption = "Cannot load scan";
constexpr const char* kNoComparisonCaption = "Compared to scan...";

} // namespace

// One load, shared by the UI thread and its task.
struct TComparisonController::TLoadState {
    std::string FileName;
    // True when the user did not pick the scan: a failure is then logged instead of shown in a
    // message box.
    bool AutomaticSelection = false;
    // The counter's value when this load began; CompleteComparisonLoad discards a scan that comes
    // with an older one.
    int32_t Generation = 0;
    IComparisonLoadLifetimePtr Lifetime;
    // Set when the load is cancelled (the window closes, a new scan, no comparison): it stops.
    std::atomic<bool> Cancelled{false};
    // The task's part.
    std::string ErrorMessage;
    // Null after a failed load; this is how the completion tells failure from success.
    std::unique_ptr<TSavedScan> NewReference;
    TScanHeader FileHeader;
};

TComparisonController::TComparisonController(TScanSession& session, IShell& shell,
                                             TOverviewRefreshRequests& overviewRefreshes,
                                             TComparisonEnvironment environment)
    : fSession(session), fShell(shell), fOverviewRefreshes(overviewRefreshes),
      fEnvironment(std::move(environment)), fSelf(std::make_shared<TComparisonController*>(this)) {
    std::weak_ptr<TComparisonController*> self = fSelf;
    // Wraps one of the tests below for the session, which holds it without owning the controller:
    // once fSelf is gone the answer is false.
    auto running = [self](bool (TComparisonController::*test)() const) {
        return [self, test] {
            auto controller = self.lock();
            return controller && ((**controller).*test)();
        };
    };
    fSession.AddRunningWork({.Name = "ComparisonLoad",
                             .IsRunning = running(&TComparisonController::IsComparisonLoading),
                             .Holds = TWorkHold::whTreeReaders | TWorkHold::whOverview});
    fSession.AddRunningWork({.Name = "ComparisonChoices",
                             .IsRunning = running(&TComparisonController::IsComparisonChoiceLoadBusy),
                             .Holds = TWorkHold::whOverview | TWorkHold::whManualRefresh});
    // The automatic snapshot is a reader of its own tree by its lease: it holds
    // back that tree's changes, and nothing of a newer tree.
}

TComparisonController::~TComparisonController() {
    // The tasks hold what they read (the snapshot its tree by its lease) and
    // tell their end through fSelf: they are asked to stop and left to end.
    fSelf.reset();
    StopSavedScanWatcher();
    StopRunningLoads();
}

void TComparisonController::SetEnvironment(TComparisonEnvironment environment) {
    fEnvironment = std::move(environment);
}

// The environment may supply its own tasks; otherwise they come from the default thread pool.
ITaskPtr TComparisonController::CreateTask(TTaskProc proc) {
    if (fEnvironment.CreateTask)
        return fEnvironment.CreateTask(std::move(proc));
    return TThreadPool::Default().CreateTask(std::move(proc));
}

TSystemTime TComparisonController::Now() const {
    return fEnvironment.Now ? fEnvironment.Now() : NowLocalSystemTime();
}

// Removes the tasks that have ended and tells whether some still run. Wait(0) asks without
// blocking; a task whose Wait raises is logged and removed, so a failure cannot keep the list
// filled.
bool TComparisonController::PruneEnded(std::vector<ITaskPtr>& tasks) {
    std::erase_if(tasks, [](const ITaskPtr& task) {
        try {
            return task->Wait(0);
        } catch (...) {
            LogDiagnostic("ComparisonChoices", DescribeException(std::current_exception()));
            return true;
        }
    });
    return !tasks.empty();
}

const TIndexedFile* TComparisonController::MatchingEntry(const TIndexedFile* entry) const {
    return fReferenceScan ? fReferenceScan->GetMatchingFileOrFolder(entry) : nullptr;
}

void TComparisonController::OpenScanCommand() {
    if (!fEnvironment.ChooseSavedScanFile)
        return;
    // The answer may come after the controller is gone, hence the weak pointer. An empty name
    // means that nothing was chosen.
    std::weak_ptr<TComparisonController*> self = fSelf;
    fEnvironment.ChooseSavedScanFile(GetSavedScansFolder(), [self](const std::string& fileName) {
        if (auto owner = self.lock(); owner && !fileName.empty())
            (*owner)->OpenSavedScan(fileName);
    });
}

// Opening takes two steps: the header alone is read first, so the mismatch question can be asked
// before the whole scan is loaded. ContinueOpenSavedScan then starts the load or gives up.
void TComparisonController::OpenSavedScan(const std::string& fileName, TSavedScanOpening from) {
    CountUsage("NumScansOpened");
    fHeaderReads.Start(
        [fileName] {
            THeaderRead read;
            try {
                read.Header = TSavedScan::GetHeader(fileName);
                read.Read = true;
            } catch (...) {
                // Read stays false, and the text goes to the message box in ContinueOpenSavedScan.
                read.Error = DescribeSavedScanReadFailure(fileName, std::current_exception());
            }
            return read;
        },
        [this, fileName, from](const THeaderRead& read) {
            if (fSession.IsClosing())
                return;
            // SelectComparison has already noted this file as the selection. As no load began, the
            // list goes back to the reference in use.
            if (!ContinueOpenSavedScan(fileName, read) && from == TSavedScanOpening::soChoice)
                ShowComparisonChoices();
        },
        {.Device = MountPointHoldingResolvedPath(fileName), .Key = {}});
}

// Returns true only when a load was started. On false the user has seen the error or declined the
// question, so the caller has nothing more to report.
bool TComparisonController::ContinueOpenSavedScan(const std::string& fileName, const THeaderRead& read) {
    if (!read.Read) {
        const std::string error = read.Error.empty() ? "The file could not be read." : read.Error;
        GetUserInteraction()->ShowMessageBox({.Owner = fShell.GetOwner(),
                                              .Caption = kLoadCaption,
                                              .Text = "Could not read the selected scan.\r\n\r\n" + error,
                                              .Icon = mbiError});
        return false;
    }
    if (!ConfirmMismatchedScan(read.Header))
        return false;
    BeginLoadComparison(fileName, false);
    return true;
}

// Returns true when the scan may be opened, either without a question or because the user said
// yes. Without a current scan there is nothing to mismatch. The current root is first mapped to
// the path it had in the saved scan, and the two roots are then compared.
bool TComparisonController::ConfirmMismatchedScan(const TScanHeader& header) {
    TIndexedRootFolder* scan = fSession.GetCurrentScan();
    if (!scan)
        return true;
    const std::string currentRoot = scan->GetFullPath();
    const TScanVolumeIdentity volume = fSession.GetVolumeIdentity();
    std::string mapped;
    bool mappedOk = false;
    try {
        mappedOk =
            TSavedScan::TryMapCurrentPathToSaved(header, currentRoot, volume.Serial, volume.Root, mapped);
    } catch (const std::exception&) {
        // A mapping that raises counts as none: the empty path skips both containment tests below.
        mapped.clear();
    }
    std::string warning;
    // The volume comes first, since paths on different disks say little about each other. With
    // serial number 0 the saved volume is unknown and the paths alone decide. For a current root
    // mapped to /home/ann, a saved root /home opens without a question, /home/ann/docs warns that
    // not all is included, and /srv warns that nothing is.
    if (!mappedOk && header.VolumeSerialNumber != 0)
        warning = "This saved scan was created from a different disk volume than the current scan. Comparing "
                  "scans from different volumes may produce misleading results.";
    else if (!mapped.empty() && SavedScanPathLiesIn(mapped, header.RootFolder))
        return true;
    else if (!mapped.empty() && SavedScanPathLiesIn(header.RootFolder, mapped))
        warning =
            "The saved scan you are opening does not include all files and folders in your current scan.";
    else
        warning =
            "The saved scan you are opening does not include ANY files or folders in your current scan.";
    // No is the default button, so confirming without reading does not start the load.
    return GetUserInteraction()->ShowMessageBox({.Owner = fShell.GetOwner(),
                                                 .Caption = "Mismatched scans",
                                                 .Text = warning + "\r\n\r\nDo you want to continue?",
                                                 .Icon = mbiWarning,
                                                 .Buttons = mbbYesNo,
                                                 .DefaultButton = idNo}) == idYes;
}

// Loads a whole saved scan on a task and hands it to CompleteComparisonLoad on the UI thread. The
// reference in use stays until then, so a failed load does not lose it.
void TComparisonController::BeginLoadComparison(const std::string& fileName, bool automaticSelection) {
    auto state = std::make_shared<TLoadState>();
    state->FileName = fileName;
    state->AutomaticSelection = automaticSelection;
    state->Lifetime = std::make_shared<TComparisonLoadLifetime>();
    // From here on the result of an earlier load is discarded when it arrives.
    state->Generation = ++fComparisonLoadGeneration;
    // The list holds weak pointers, and the states of ended loads are cleared out here. It serves
    // StopRunningLoads, which must reach loads that are still reading.
    std::erase_if(fRunningLoads, [](const std::weak_ptr<TLoadState>& load) { return load.expired(); });
    fRunningLoads.push_back(state);
    std::weak_ptr<TComparisonController*> self = fSelf;
    ITaskPtr task;
    try {
        task = CreateTask([state, self] {
            // Waits until the launch below has succeeded or failed, so a task that was started but
            // not accepted does not read the file.
            if (!state->Lifetime->WaitForAcceptance())
                return;
            const uint64_t start = GetTickCount64();
            try {
                state->NewReference = std::make_unique<TSavedScan>();
                // The loader is given a test of Cancelled. The flag is atomic because the UI
                // thread sets it while this thread reads it.
                state->NewReference->LoadScan(state->FileName, [&state] { return state->Cancelled.load(); });
                // Has its own handler, so a header that cannot be read again does not throw away a
                // scan that was loaded; the header of that scan is used instead.
                try {
                    state->FileHeader = TSavedScan::GetHeader(state->FileName);
                } catch (const std::exception&) {
                    state->FileHeader = state->NewReference->GetHeader();
                }
                LogDiagnostic("ComparisonLoad", "Loaded \"" + state->FileName + "\" in " +
                                                    std::to_string(GetTickCount64() - start) + " ms");
            } catch (...) {
                state->ErrorMessage = DescribeSavedScanReadFailure(state->FileName, std::current_exception());
                // A partly loaded scan must not be delivered: a scan that is not null means
                // success.
                state->NewReference.reset();
            }
            if (state->Lifetime->IsAbandoned()) {
                state->NewReference.reset();
                return;
            }
            // Delivered on the UI thread; dropped (freed there) once the controller is gone.
            GetUiThread()->Queue([state, self] {
                auto controller = self.lock();
                if (!controller)
                    return;
                TComparisonController& owner = **controller;
                // A scan that comes too late goes to the retirement instead of becoming the
                // reference.
                if (state->Lifetime->IsAbandoned() || owner.fSession.IsClosing())
                    owner.RetireReferenceScan(std::move(state->NewReference));
                else
                    owner.CompleteComparisonLoad(state->Generation, std::move(state->NewReference),
                                                 state->FileHeader, state->AutomaticSelection,
                                                 state->ErrorMessage);
            });
        });
        PruneEnded(fComparisonLoadTasks);
        fComparisonLoadTasks.push_back(task);
        task->Start();
        state->Lifetime->Accept();
        // The completion is queued to the UI thread and so cannot run before this line; it would
        // otherwise clear the flag first and leave it set for good.
        SetComparisonLoading(true);
    } catch (...) {
        // Ends a task that waits at its gate, then takes back the list entry and the loading flag
        // before the caller gets the exception.
        state->Lifetime->Abandon();
        if (task)
            std::erase(fComparisonLoadTasks, task);
        SetComparisonLoading(false);
        fShell.UpdateCommandStates();
        throw;
    }
    fShell.UpdateCommandStates();
}

// Last step of a load, on the UI thread: reports a failure or replaces the reference, then tells
// the observers and the overview.
void TComparisonController::CompleteComparisonLoad(int32_t generation,
                                                   std::unique_ptr<TSavedScan> newReference,
                                                   const TScanHeader& fileHeader, bool automaticSelection,
                                                   const std::string& errorMessage) {
    // Overtaken or cancelled. The loading flag is not touched, as a newer load may have set it.
    if (generation != fComparisonLoadGeneration) {
        RetireReferenceScan(std::move(newReference));
        return;
    }
    SetComparisonLoading(false);
    if (!newReference) {
        if (automaticSelection)
            LogDiagnostic("ComparisonLoad", errorMessage);
        else
            GetUserInteraction()->ShowMessageBox(
                {.Owner = fShell.GetOwner(),
                 .Caption = kLoadCaption,
                 .Text = "Could not load the selected scan.\r\n\r\n" + errorMessage,
                 .Icon = mbiError});
        // The earlier reference, if there is one, is still in use, so the list returns to it.
        ShowComparisonChoices();
        RefreshOverviewComparison();
        fShell.UpdateCommandStates();
        return;
    }
    if (TIndexedRootFolder* scan = fSession.GetCurrentScan()) {
        const TScanVolumeIdentity volume = fSession.GetVolumeIdentity();
        // Tells the new scan which root and volume it is compared with, before the observers can
        // ask it for matching entries.
        newReference->ConfigureComparison(scan->GetFullPath(), volume.Serial, volume.Root);
    }
    // Both are read before ReleaseReferenceScan, which empties fReferenceScan.
    const std::string previousFile = fReferenceScan ? fReferenceScan->GetHeader().FileName : std::string();
    const bool previousListed = IsComparisonChoiceListed(previousFile);
    ReleaseReferenceScan();
    fReferenceScan = std::move(newReference);
    fReferenceHeader = fileHeader;
    const std::string newFile = fReferenceHeader.FileName;
    // A previous file outside the kept headers was listed only for being the reference, so
    // publishing the list again drops it. One that belongs to the headers goes only if its file no
    // longer exists.
    if (!previousFile.empty() && previousFile != newFile) {
        if (!previousListed)
            ShowComparisonChoices();
        else
            DropChoiceIfGone(previousFile);
    }
    // Set before the notification, so observers see the new value.
    fAutomaticReferenceSelected = automaticSelection;
    NotifyComparisonChanged(automaticSelection ? TComparisonChange::ccReference
                                               : TComparisonChange::ccReferenceChosen);
    RefreshOverviewComparison();
    fShell.UpdateCommandStates();
}

// Looks for the file in the first function and acts on the answer in the second. A file that still
// exists keeps its place in the list.
void TComparisonController::DropChoiceIfGone(const std::string& fileName) {
    fChoiceLooks.Start([fileName] { return !FileExists(fileName); },
                       [this, fileName](const bool& gone) {
                           if (!gone)
                               return;
                           // The selection of now stays: the user may have chosen meanwhile.
                           RemoveComparisonChoice(fileName, fReferenceScan
                                                                ? fReferenceScan->GetHeader().FileName
                                                                : fComparisonChoiceSelectedFile);
                       },
                       {.Device = {}, .Key = {}, .Path = fileName});
}

void TComparisonController::NotifyComparisonChanged(TComparisonChange change) {
    fComparisonObservers.Notify([&](IComparisonObserver& o) { o.OnComparisonChanged(change); });
}

void TComparisonController::NotifyAutomaticSnapshotSettled(const TSnapshotSettled& settled) {
    fSnapshotObservers.Notify([&](IAutomaticSnapshotObserver& o) { o.OnAutomaticSnapshotSettled(settled); });
}

// Notifies even when the value stays the same.
void TComparisonController::SetComparisonLoading(bool loading) {
    fComparisonLoading = loading;
    NotifyComparisonChanged(TComparisonChange::ccLoading);
}

void TComparisonController::RefreshOverviewComparison() {
    fOverviewRefreshes.NotifyOverviewRefreshWanted(
        {.Scope = TOverviewScope::osComparisonOnly, .Presentation = TOverviewPresentation::opPreserve});
}

// Only asks the loads to stop and does not wait for them. A load that has already ended has no
// state left and is skipped.
void TComparisonController::StopRunningLoads() {
    for (const std::weak_ptr<TLoadState>& load : fRunningLoads)
        if (const std::shared_ptr<TLoadState> state = load.lock())
            state->Cancelled.store(true);
    fRunningLoads.clear();
}

// Stopping the tasks is not enough, as a finished load may already be in the UI queue: the raised
// counter drops it there. Header reads are overtaken too, so that none of them starts a load
// afterwards. The reference in use stays.
void TComparisonController::CancelComparisonLoad() {
    ++fComparisonLoadGeneration;
    fHeaderReads.Overtake();
    StopRunningLoads();
    SetComparisonLoading(false);
    fShell.UpdateCommandStates();
}

void TComparisonController::RetireReferenceScan(std::unique_ptr<TSavedScan> scan) {
    fReferenceRetirement.RetireReferenceScan(std::move(scan));
}

// Moves the scan out first, so observers find no reference during the notification while the scan
// itself still exists. If the session still uses it, it is put aside until
// RetryReferenceScanRetirements.
void TComparisonController::ReleaseReferenceScan() {
    if (!fReferenceScan)
        return;
    std::unique_ptr<TSavedScan> released = std::move(fReferenceScan);
    // The tree stops drawing against it before anything may free it.
    NotifyComparisonChanged(TComparisonChange::ccReference);
    if (fSession.IsReferenceInUse())
        fReferenceRetirement.Defer(std::move(released));
    else
        RetireReferenceScan(std::move(released));
}

// Notifies even when there is no reference any more, so a caller may release it first and use this
// call to announce that the difference view is to be left.
void TComparisonController::DropReference(bool leaveDifferenceView) {
    ReleaseReferenceScan();
    fAutomaticReferenceSelected = false;
    NotifyComparisonChanged(leaveDifferenceView ? TComparisonChange::ccReferenceDropped
                                                : TComparisonChange::ccReference);
}

// Takes up the scans put aside by ReleaseReferenceScan and passes on whether the session has let
// go of the reference.
void TComparisonController::RetryReferenceScanRetirements() {
    fReferenceRetirement.RetryReferenceScanRetirements(!fSession.IsReferenceInUse());
}

// Also removes the ended tasks from the list, which is why it is not const.
bool TComparisonController::HasComparisonLoadTasks() {
    return PruneEnded(fComparisonLoadTasks);
}

// Carries out a pick from the list; an empty name means no comparison.
void TComparisonController::SelectComparison(const std::string& fileName) {
    const std::string previousFile =
        fReferenceScan ? fReferenceScan->GetHeader().FileName : fComparisonChoiceSelectedFile;
    // Noted before the file is opened, so a choice load that completes during the comparison load
    // keeps the pick selected.
    fComparisonChoiceSelectedFile = fileName;
    if (!fileName.empty()) {
        OpenSavedScan(fileName, TSavedScanOpening::soChoice);
        return;
    }
    CancelComparisonLoad();
    // Must come before the list is updated: ShowComparisonChoices and DropChoiceIfGone select the
    // file of the reference, and would otherwise select the one just given up.
    ReleaseReferenceScan();
    if (!previousFile.empty()) {
        if (IsComparisonChoiceListed(previousFile)) {
            DropChoiceIfGone(previousFile);
        } else {
            ShowComparisonChoices();
        }
    }
    // The reference is already released; this call clears the automatic mark and sends
    // ccReferenceDropped.
    DropReference(true);
    RefreshOverviewComparison();
}

// Decides before a scan starts whether the reference can stay. It stays only if it covers the new
// root exactly on that volume, and is then set up for that root.
void TComparisonController::ReconcileComparisonReference(const std::string& scanPath,
                                                         uint32_t volumeSerialNumber,
                                                         const std::string& volumeRoot) {
    if (!fReferenceScan)
        return;
    const TScanHeader& header = fReferenceScan->GetHeader();
    if (!SavedScanCoversRootExactly(header, scanPath, volumeSerialNumber, volumeRoot)) {
        // Logged before the drop, because the header belongs to the scan that is given away there.
        LogDiagnostic("ComparisonLoad", "Releasing comparison for \"" + header.RootFolder +
                                            "\" before scanning \"" + scanPath + "\".");
        DropReference(true);
        return;
    }
    fReferenceScan->ConfigureComparison(scanPath, volumeSerialNumber, volumeRoot);
}

// The date comes from fReferenceHeader, the header taken over with the reference.
std::string TComparisonController::GetCompareCaption() const {
    if (!fReferenceScan)
        return kNoComparisonCaption;
    return "Compared to scan on " + FormatShortDate(fReferenceHeader.CreateDate);
}

std::string TComparisonController::GetInfoBarText() const {
    if (!fReferenceScan)
        return {};
    const TScanHeader& header = fReferenceHeader;
    return "Comparing to scan of \"" + header.RootFolder + "\" performed on " +
           FormatShortDateTime(header.CreateDate);
}

// Refuses while a load runs, so a new pick cannot cross its completion. A choice load whose folder
// does not answer stops counting once StopWaitingForComparisonChoiceLoad has given it up.
bool TComparisonController::CanChangeComparison() const {
    return fSession.CanChangeComparison() && !fComparisonLoading && !IsComparisonChoiceLoadBusy();
}

} // namespace bh
