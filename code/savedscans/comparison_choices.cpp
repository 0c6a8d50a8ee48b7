// The choices of the overview pane's "Compared to:" list: the compatible
// saved scans of the current scan, loaded on a background task, kept with
// the scan they belong to, and always listing the reference.

#include "foundation/comparison_load_lifetime.h"
#include "foundation/diagnostic_log.h"
#include "platform/exceptions.h"
#include "platform/file_time.h"
#include "savedscans/comparison_controller.h"
#include "savedscans/comparison_headers.h"
#include "savedscans/save_scan_proposal.h"
#include "savedscans/saved_scan.h"
#include "scan/indexed_root_folder.h"

#include <algorithm>
#include <cstdio>

namespace bh {

// One choice load, shared by the UI thread and its task.
struct TComparisonController::TChoiceLoadState {
    std::string ScanFolder;
    std::string RootPath;
    std::string VolumeRoot;
    uint32_t VolumeSerialNumber = 0;
    // The counter's value when this load began; a completion with an older value is dropped.
    int32_t Generation = 0;
    // The gate between starter and task: the task reads nothing until the launch is accepted, and
    // an abandoned launch ends it.
    IComparisonLoadLifetimePtr Lifetime;
    // The task's part.
    std::vector<TScanHeader> Headers;
    // Empty on success; the completion takes a text here as a failed load.
    std::string ErrorMessage;
    uint32_t LoadElapsed = 0;
    // Tick count when the completion was queued; the completion logs how long it waited for the UI
    // thread.
    uint32_t QueuedAt = 0;
};

// Starts reading the headers for one root on one volume. Without force a scan whose list is loaded
// or loading is left alone; with force it is read again, at once or after the running load.
void TComparisonController::BeginComparisonChoiceLoad(const std::string& rootPath,
                                                      uint32_t volumeSerialNumber,
                                                      const std::string& volumeRoot, bool force) {
    if (!fSession.CanStartFollowUp() || rootPath.empty())
        return;
    PruneComparisonChoiceLoadTasks();
    // The volume counts besides the path: another disk mounted at the same place is another scan.
    const bool sameScan = SameSavedScanPath(rootPath, fComparisonChoiceRoot) &&
                          SameSavedScanPath(volumeRoot, fComparisonChoiceVolumeRoot) &&
                          volumeSerialNumber == fComparisonChoiceVolumeSerial;
    if (sameScan && !force)
        return;
    if (sameScan && fComparisonChoiceLoading) {
        // The running load is repeated once it completed.
        fSavedScanRefreshPending = true;
        return;
    }
    auto state = std::make_shared<TChoiceLoadState>();
    state->Lifetime = std::make_shared<TComparisonLoadLifetime>();
    state->ScanFolder = GetSavedScansFolder();
    state->RootPath = rootPath;
    state->VolumeRoot = volumeRoot;
    state->VolumeSerialNumber = volumeSerialNumber;
    // Raising the counter makes the completion of an earlier load return without effect, even if
    // that load is still waiting for its folder.
    state->Generation = ++fComparisonChoiceLoadGeneration;
    fComparisonChoiceLoading = true;
    // The identity is noted before the task runs, so a second request for the same scan is
    // recognised while this one is loading.
    fComparisonChoiceRoot = rootPath;
    fComparisonChoiceVolumeRoot = volumeRoot;
    fComparisonChoiceVolumeSerial = volumeSerialNumber;
    // This load reads the folder from now on and so covers a refresh that was still pending.
    fSavedScanRefreshPending = false;
    // A reload of the same scan keeps its headers and selection, which stay in use if the read
    // fails. Those of another scan must not carry over.
    if (!sameScan) {
        fComparisonChoiceHeaders.clear();
        fComparisonChoiceSelectedFile.clear();
        fComparisonChoiceListValid = false;
    }
    // The destructor resets fSelf, so locking this fails once the controller is gone and late
    // callbacks do nothing.
    std::weak_ptr<TComparisonController*> self = fSelf;
    TLoadChoiceHeadersFunc load = fEnvironment.LoadChoiceHeaders;
    if (!load)
        load = LoadComparisonHeaders;
    ITaskPtr task;
    try {
        task = CreateTask([state, self, load] {
            // Holds the task until Accept or Abandon below, so a launch that fails halfway reads
            // nothing.
            if (!state->Lifetime->WaitForAcceptance())
                return;
            const uint32_t start = GetTickCount();
            try {
                CreateSavedScanFolder(state->ScanFolder);
                state->Headers =
                    load(state->ScanFolder, state->RootPath, state->VolumeSerialNumber, state->VolumeRoot);
            } catch (...) {
                // The failure travels to the UI thread as text, and no headers go with it.
                state->Headers.clear();
                state->ErrorMessage = DescribeException(std::current_exception());
            }
            state->LoadElapsed = GetTickCount() - start;
            if (state->Lifetime->IsAbandoned())
                return;
            state->QueuedAt = GetTickCount();
            GetUiThread()->Queue([state, self] {
                auto controller = self.lock();
                // Tested again because the load may have been abandoned, or the window may have
                // begun to close, while this waited in the queue.
                if (!controller || state->Lifetime->IsAbandoned() || (*controller)->fSession.IsClosing())
                    return;
                (*controller)->CompleteComparisonChoiceLoad(*state);
            });
        });
        // Listed before it starts, so that IsComparisonChoiceLoadBusy can see the task as long as
        // it runs; the handler below takes it out again.
        fComparisonChoiceLoadTasks.push_back(task);
        task->Start();
        state->Lifetime->Accept();
        // A folder that does not answer holds its task's thread, never the commands that wait for the
        // choices.
        GetUiThread()->StartTimer(kSavedScanFolderAnswerWithinMs, true, [self, state, running = task.get()] {
            if (auto controller = self.lock())
                (*controller)->StopWaitingForComparisonChoiceLoad(*state, running);
        });
    } catch (...) {
        // Frees a task that already waits at its gate. The identity is cleared as well, else the
        // next request for this scan would take it as loaded and return.
        state->Lifetime->Abandon();
        if (task)
            std::erase(fComparisonChoiceLoadTasks, task);
        fComparisonChoiceLoading = false;
        fComparisonChoiceRoot.clear();
        fComparisonChoiceVolumeRoot.clear();
        fComparisonChoiceVolumeSerial = 0;
        throw;
    }
    fShell.UpdateCommandStates();
}

void TComparisonController::BeginComparisonChoiceLoad(const std::string& rootPath, bool force) {
    const TScanVolumeIdentity volume = fSession.GetVolumeIdentity();
    BeginComparisonChoiceLoad(rootPath, volume.Serial, volume.Root, force);
}

// Takes over a load's result on the UI thread and publishes it only when the headers or the
// selection changed.
void TComparisonController::CompleteComparisonChoiceLoad(const TChoiceLoadState& state) {
    // An overtaken load ends here before it touches fComparisonChoiceLoading, which by now belongs
    // to the newer one.
    if (state.Generation != fComparisonChoiceLoadGeneration ||
        !SameSavedScanPath(state.RootPath, fComparisonChoiceRoot) ||
        !SameSavedScanPath(state.VolumeRoot, fComparisonChoiceVolumeRoot) ||
        state.VolumeSerialNumber != fComparisonChoiceVolumeSerial)
        return;
    fComparisonChoiceLoading = false;
    // The reference in use decides the selection, except while another is loading: then the user's
    // pick stays selected.
    std::string selection = fComparisonChoiceSelectedFile;
    if (fReferenceScan && !fComparisonLoading)
        selection = fReferenceScan->GetHeader().FileName;
    const uint32_t applyStart = GetTickCount();
    // Until a load has succeeded the list counts as changed, so even an empty first result is
    // published.
    bool changed = !fComparisonChoiceListValid || selection != fComparisonChoiceSelectedFile;
    std::vector<TScanHeader> shown;
    // A failed load keeps the earlier headers and does not make the list valid.
    if (!state.ErrorMessage.empty()) {
        shown = EnsureListed(fComparisonChoiceHeaders, selection);
    } else {
        shown = EnsureListed(state.Headers, selection);
        if (!fComparisonChoiceListValid || !AreScanHeadersEqual(fComparisonChoiceHeaders, state.Headers)) {
            // The headers are kept as loaded. An entry added by EnsureListed lives only in the
            // shown list and so goes when another selection is published.
            fComparisonChoiceHeaders = state.Headers;
            changed = true;
        }
        fComparisonChoiceListValid = true;
    }
    if (changed)
        Populate(shown, selection);
    fComparisonChoiceSelectedFile = selection;
    char text[256];
    std::snprintf(text, sizeof text,
                  "Loaded %d compatible scan headers in %d ms; queue wait %d ms; UI apply %d ms; "
                  "Choices changed=%s; Error=",
                  static_cast<int>(state.Headers.size()), static_cast<int>(state.LoadElapsed),
                  static_cast<int>(applyStart - state.QueuedAt),
                  static_cast<int>(GetTickCount() - applyStart), changed ? "True" : "False");
    LogDiagnostic("ComparisonChoices", text + ("\"" + state.ErrorMessage + "\""));
    // Comes after the loading flag was cleared; with the flag still set, a forced load of this
    // scan would only be marked as pending again.
    if (fSavedScanRefreshPending)
        RefreshComparisonChoicesAfterSavedScanChange();
    fShell.UpdateCommandStates();
    fOverviewRefreshes.NotifyBackgroundWorkEnded();
}

std::vector<TScanHeader> TComparisonController::EnsureListed(const std::vector<TScanHeader>& headers,
                                                             const std::string& selectedFile) const {
    return EnsureComparisonChoiceListed(headers, selectedFile, fComparisonChoiceHeaders,
                                        fReferenceScan ? &fReferenceHeader : nullptr);
}

// Stores the list and its selection before notifying, so an observer that reads them finds the new
// ones. RefreshComparisonChoices later compares with the selection kept here.
void TComparisonController::Populate(std::vector<TScanHeader> headers, const std::string& selectedFile) {
    fShownChoices = std::move(headers);
    fShownChoiceSelection = selectedFile;
    NotifyComparisonChanged(TComparisonChange::ccChoices);
}

// Brings the choices in line with the current scan and reference: another scan or volume starts a
// load, and otherwise only a changed selection is published.
void TComparisonController::RefreshComparisonChoices() {
    TIndexedRootFolder* scan = fSession.GetCurrentScan();
    if (!scan)
        return;
    const std::string root = scan->GetFullPath();
    const TScanVolumeIdentity volume = fSession.GetVolumeIdentity();
    const uint32_t serial = volume.Serial;
    const std::string& volumeRoot = volume.Root;
    if (!SameSavedScanPath(root, fComparisonChoiceRoot) ||
        !SameSavedScanPath(volumeRoot, fComparisonChoiceVolumeRoot) ||
        serial != fComparisonChoiceVolumeSerial) {
        BeginComparisonChoiceLoad(root, serial, volumeRoot, false);
        return;
    }
    // The completion publishes the list with the selection of that moment.
    if (fComparisonChoiceLoading)
        return;
    const std::string selection =
        fReferenceScan ? fReferenceScan->GetHeader().FileName : fComparisonChoiceSelectedFile;
    if (selection == fShownChoiceSelection)
        return;
    fComparisonChoiceSelectedFile = selection;
    Populate(EnsureListed(fComparisonChoiceHeaders, selection), selection);
}

bool TComparisonController::IsComparisonChoiceListed(const std::string& fileName) const {
    return bh::IsComparisonChoiceListed(fComparisonChoiceHeaders, fileName);
}

void TComparisonController::RemoveComparisonChoice(const std::string& fileName,
                                                   const std::string& selectFile) {
    std::vector<TScanHeader> remaining = fComparisonChoiceHeaders;
    std::erase_if(remaining, [&](const TScanHeader& header) { return header.FileName == fileName; });
    // A file that is not among the kept headers changes nothing, not even the selection.
    if (remaining.size() == fComparisonChoiceHeaders.size())
        return;
    fComparisonChoiceHeaders = std::move(remaining);
    fComparisonChoiceSelectedFile = selectFile;
    Populate(EnsureListed(fComparisonChoiceHeaders, selectFile), selectFile);
}

// Publishes without comparing and selects the reference in use, or nothing. This puts the list
// back after a pick that was refused or could not be loaded.
void TComparisonController::ShowComparisonChoices() {
    const std::string selection = fReferenceScan ? fReferenceScan->GetHeader().FileName : std::string();
    fComparisonChoiceSelectedFile = selection;
    Populate(EnsureListed(fComparisonChoiceHeaders, selection), selection);
}

// The raised counter drops the result of a running load, and the empty root makes the next request
// count as a new scan.
void TComparisonController::ClearComparisonChoices() {
    ++fComparisonChoiceLoadGeneration;
    fComparisonChoiceLoading = false;
    fComparisonChoiceRoot.clear();
    fComparisonChoiceVolumeRoot.clear();
    fComparisonChoiceVolumeSerial = 0;
    fComparisonChoiceHeaders.clear();
    fComparisonChoiceSelectedFile.clear();
    fComparisonChoiceListValid = false;
}

// Runs when the time for an answer is over. If the task still runs it leaves the list, so it no
// longer counts as busy; if it has ended, nothing happens. The pointer is only compared, never
// followed.
void TComparisonController::StopWaitingForComparisonChoiceLoad(const TChoiceLoadState& state,
                                                               const ITask* running) {
    const bool waiting =
        std::erase_if(fComparisonChoiceLoadTasks, [running](const ITaskPtr& task) {
            if (task.get() != running)
                return false;
            try {
                return !task->Wait(0);
            } catch (...) {
                LogDiagnostic("ComparisonChoices", DescribeException(std::current_exception()));
                return true;
            }
        }) > 0;
    if (!waiting)
        return;
    LogDiagnostic("ComparisonChoices", "The saved-scan folder \"" + state.ScanFolder +
                                           "\" has not answered yet; the choices follow when it does.");
    if (state.Generation != fComparisonChoiceLoadGeneration || !fComparisonChoiceLoading)
        return;
    // The counter is left as it is, so a late answer still passes the test in
    // CompleteComparisonChoiceLoad and fills the list.
    fComparisonChoiceLoading = false;
    fShell.UpdateCommandStates();
}

// Also counts tasks of overtaken loads until they end, but not those that
// StopWaitingForComparisonChoiceLoad took out of the list.
bool TComparisonController::IsComparisonChoiceLoadBusy() const {
    if (fComparisonChoiceLoading)
        return true;
    return std::any_of(fComparisonChoiceLoadTasks.begin(), fComparisonChoiceLoadTasks.end(),
                       [](const ITaskPtr& task) {
                           try {
                               return !task->Wait(0);
                           } catch (...) {
                               // A task whose Wait raises counts as ended, as in PruneEnded.
                               return false;
                           }
                       });
}

void TComparisonController::PruneComparisonChoiceLoadTasks() {
    PruneEnded(fComparisonChoiceLoadTasks);
}

} // namespace bh
