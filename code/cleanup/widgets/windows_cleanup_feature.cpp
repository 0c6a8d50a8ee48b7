/*
 * Finds the clean-up handlers that a scanned Windows system drive offers, keeps them for the
 * overview's rows and acts as host to the operation that runs them. The end of a scan, or a
 * refresh that asks for rediscovery, starts a pool task; its partial and final lists come back
 * through the UI thread's queue and replace fItems. Every start and cancel raises fGeneration, and
 * a result carrying an older number is dropped. A row's click stores its kit before the operation
 * starts, because the folder refresh the operation asks for later goes through that kit.
 */
#include "cleanup/widgets/windows_cleanup_feature.h"

#include "cleanup/widgets/windows_cleanup_progress_form.h"
#include "cleanup/widgets/windows_cleanup_windows.h"
#include "cleanup/windows_cleanup.h"
#include "foundation/comparison_load_lifetime.h"
#include "foundation/diagnostic_log.h"
#include "foundation/log_text.h"
#include "foundation/ui_thread.h"
#include "platform/exceptions.h"
#include "platform/thread_pool.h"
#include "scan/indexed_root_folder.h"
#include "ui/widgets/qt_user_interaction.h"

#include <cassert>
#include <chrono>
#include <exception>
#include <fmt/format.h>
#include <thread>
#include <utility>

namespace bh {

namespace {

constexpr const char* kDiscoveryCategory = "WindowsCleanupDiscovery";
constexpr const char* kOverviewCategory = "ScanOverview";

// The size test keeps the root itself: "/mnt/c//" becomes "/mnt/c", while "/" and an empty path
// come back unchanged.
std::string WithoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// Drive roots are mount paths: compared as written, trailing slashes aside.
bool SameDriveRoot(const std::string& a, const std::string& b) {
    return WithoutTrailingSlashes(a) == WithoutTrailingSlashes(b);
}

} // namespace

TWindowsCleanupFeature::TWindowsCleanupFeature(TScanSession& session, IShell& shell,
                                               TOverviewRefreshRequests& overviewRefreshes,
                                               TWindowsCleanupFeatureServices services)
    : fSession(session), fShell(shell), fOverviewRefreshes(overviewRefreshes), fServices(std::move(services)),
      fSelf(std::make_shared<TWindowsCleanupFeature*>(this)),
      fOperation(
          std::make_unique<TWindowsCleanupOperation>(static_cast<IWindowsCleanupHost&>(*this), fItems)) {
    // The session's entry holds only a weak reference, so once fSelf is gone it answers "not
    // running" instead of reaching a destroyed object.
    std::weak_ptr<TWindowsCleanupFeature*> self = fSelf;
    // The pane's refresh indicator stays on until the discovery it started delivered.
    fSession.AddRunningWork({.Name = "WindowsCleanupDiscovery",
                             .IsRunning =
                                 [self] {
                                     auto feature = self.lock();
                                     return feature && (**feature).IsDiscovering();
                                 },
                             .Holds = TWorkHold::whManualRefresh});
}

TWindowsCleanupFeature::~TWindowsCleanupFeature() {
    // Goes first, so that a queued call that runs later finds nothing to lock and does nothing.
    // The operation follows while fItems and the host it was given still exist.
    fSelf.reset();
    fOperation.reset();
    // Must come before the wait below: the cancelled state is what lets the worker stop early.
    // CancelDiscovery leaves fLifetime set, so the loop can still see when the worker has ended.
    CancelDiscovery();
    // The task reads nothing of this and never waits for the UI thread, but
    // a handler's measuring should not outlive the window.
    if (fLifetime)
        while (!fLifetime->IsFinished())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

void TWindowsCleanupFeature::RegisterActions(TOverviewActionDispatcher& actions) {
    actions.Register(
        oaCleanWindowsHandler,
        {TCleanupQuestion::cqConfirm, TCleanupOutput::otProgressWindow, TCleanupRefresh::crQueuedFolders},
        *this, &TWindowsCleanupFeature::CleanHandlerOfRow);
    actions.Register(
        oaReviewAdditionalWindowsCleanup,
        {TCleanupQuestion::cqReview, TCleanupOutput::otProgressWindow, TCleanupRefresh::crQueuedFolders},
        *this, &TWindowsCleanupFeature::ReviewAdditionalHandlers);
}

void TWindowsCleanupFeature::CleanHandlerOfRow(const TCleanupKit& kit, const TOverviewEntry& entry) {
    // Stored before the operation starts, since QueueFolderRefresh does nothing but call its
    // completion when there is no kit. It stays until the next row's click replaces it.
    fRowKit = kit;
    try {
        fOperation->CleanHandler(entry.ActionData);
    } catch (...) {
        LogDiagnostic("WindowsCleanup",
                      "Could not start the operation: " + DescribeException(std::current_exception()));
    }
}

void TWindowsCleanupFeature::ReviewAdditionalHandlers() {
    try {
        // A picker given as a service takes precedence; only without one are the feature's own
        // windows made for the question.
        fOperation->ReviewAdditional(fServices.PickAdditional ? fServices.PickAdditional
                                                              : Windows().GetReviewPick());
    } catch (...) {
        LogDiagnostic("WindowsCleanup",
                      "Could not start the operation: " + DescribeException(std::current_exception()));
    }
}

TWindowsCleanupWindows& TWindowsCleanupFeature::Windows() {
    // Made on first use. FindProgressWindow tests fWindows itself, so merely asking for the
    // progress window creates nothing.
    if (!fWindows)
        fWindows = std::make_unique<TWindowsCleanupWindows>(WidgetOf(fShell.GetOwner()));
    return *fWindows;
}

// ---- The discovery ----

void TWindowsCleanupFeature::ResetForDrive(const std::string& path) {
    // Sets the state for a drive without starting a task: a Windows system drive counts as loading
    // at once, any other path gets an empty drive root and no loading state.
    fItems.clear();
    fError.clear();
    fLoading = IsWindowsSystemDrive(path);
    fDriveRoot = fLoading ? GetPathDriveRoot(path) : std::string();
}

// Cancels and clears before any test, so the previous drive's handlers are gone even when nothing
// new starts, as with a filtered view or a drive that is not a Windows system drive.
void TWindowsCleanupFeature::StartDiscovery(const std::string& path) {
    CancelDiscovery();
    ClearResults();
    if (!fSession.CanStartFollowUp() || !IsWindowsSystemDrive(path) || fSession.GetViewFileFilter())
        return;
    const std::string root = GetPathDriveRoot(path);
    // Set before the test below, so that the error it may leave belongs to this drive.
    fDriveRoot = root;
    // Nothing is retried: the next scan or refresh starts again.
    if (fLifetime && !fLifetime->IsFinished()) {
        // A cancelled worker may still be inside a handler. fLifetime outlives the cancel for this
        // test, which keeps a second discovery from running beside the first.
        fError = "Windows cleanup discovery from the previous scan is still stopping.";
        return;
    }

    auto lifetime = std::make_shared<TWindowsCleanupDiscoveryLifetime>();
    // Two objects with separate tasks: `lifetime` carries cancellation and the worker's end,
    // `launch` holds the worker back until the start is known to have succeeded.
    auto launch = std::make_shared<TComparisonLoadLifetime>();
    fLifetime = lifetime;
    fLoading = true;
    const int32_t generation = ++fGeneration;
    std::weak_ptr<TWindowsCleanupFeature*> self = fSelf;
    try {
        fTask = TThreadPool::Default().CreateTask([launch, lifetime, self, generation, root] {
            // Held by value: a reference would bind to the converted temporary,
            // which is gone before this destructor runs.
            struct TFinish {
                IWindowsCleanupDiscoveryLifetimePtr Lifetime;
                ~TFinish() { Lifetime->MarkFinished(); }
            } finish{lifetime};
            // Returns without discovering when the start was abandoned; `finish` already exists by
            // then, so the lifetime is marked finished on this way out too.
            if (!launch->WaitForAcceptance())
                return;
            std::vector<TWindowsCleanupInfo> items;
            std::string errorMessage;
            const auto partial = [lifetime, self, generation,
                                  root](const std::vector<TWindowsCleanupInfo>& known) {
                // Tested here to spare a useless queued call, and again on the UI thread, because
                // a cancel can come between the queuing and the run.
                if (lifetime->IsCancelled())
                    return;
                GetUiThread()->Queue([lifetime, self, generation, root, known] {
                    auto feature = self.lock();
                    if (feature && !lifetime->IsCancelled())
                        (*feature)->ApplyCheckpoint(generation, root, known);
                });
            };
            try {
                DiscoverWindowsCleanupHandlers(
                    items, root, [lifetime] { return lifetime->IsCancelled(); }, partial, errorMessage);
            } catch (...) {
                // A list cut short by an exception is not delivered: the final result is then
                // empty with an error, and it replaces the checkpoint shown before.
                items.clear();
                errorMessage = DescribeException(std::current_exception());
            }
            if (lifetime->IsCancelled())
                return;
            GetUiThread()->Queue([lifetime, self, generation, root, items = std::move(items), errorMessage] {
                auto feature = self.lock();
                if (feature && !lifetime->IsCancelled())
                    (*feature)->ApplyDiscovery(generation, root, items, errorMessage);
            });
        });
        fTask->Start();
        launch->Accept();
    } catch (...) {
        // Releases a worker that may already be waiting for acceptance. The lifetime is marked
        // finished by hand because a task that never ran makes no TFinish.
        launch->Abandon();
        lifetime->Cancel();
        lifetime->MarkFinished();
        fTask = nullptr;
        fLifetime = nullptr;
        fLoading = false;
        fError = ExceptionMessage(std::current_exception());
        fDriveRoot.clear();
        // The state is back to "not loading" by now, with the message kept in fError;
        // StartDiscoveryLogged catches the exception and logs it.
        throw;
    }
}

void TWindowsCleanupFeature::CancelDiscovery() {
    // Outdates results that are already in the UI thread's queue. fLifetime is kept on purpose:
    // StartDiscovery and the destructor ask it whether the worker has ended.
    ++fGeneration;
    if (fLifetime)
        fLifetime->Cancel();
    fTask = nullptr;
    fLoading = false;
}

void TWindowsCleanupFeature::ClearResults() {
    fItems.clear();
    fError.clear();
    fLoading = false;
    fDriveRoot.clear();
}

void TWindowsCleanupFeature::ApplyCheckpoint(int32_t generation, const std::string& driveRoot,
                                             std::vector<TWindowsCleanupInfo> items) {
    // The fLoading test refuses a checkpoint once the final list is in or the results were
    // cleared; neither of these changes fGeneration, so the number alone would let it through.
    if (!fSession.AcceptsResults() || generation != fGeneration || !fLoading ||
        !SameDriveRoot(driveRoot, fDriveRoot))
        return;
    fItems = std::move(items);
    LogDiagnostic(kOverviewCategory, "Publishing the recognized Windows cleanup checkpoint.");
    RefreshOverviewCleanupRows(true);
}

void TWindowsCleanupFeature::ApplyDiscovery(int32_t generation, const std::string& driveRoot,
                                            std::vector<TWindowsCleanupInfo> items,
                                            const std::string& errorMessage) {
    if (!fSession.AcceptsResults() || generation != fGeneration || !SameDriveRoot(driveRoot, fDriveRoot)) {
        // A refused result still reports that the background work ended, as the accepted one does
        // below.
        fOverviewRefreshes.NotifyBackgroundWorkEnded();
        return;
    }
    fTask = nullptr;
    // The worker queues this result before its TFinish runs, so IsFinished may still be false
    // here. Letting go of the lifetime keeps the next StartDiscovery from taking it for a worker
    // that is still stopping.
    fLifetime = nullptr;
    fItems = std::move(items);
    fLoading = false;
    fError = errorMessage;
    LogDiagnostic(kDiscoveryCategory,
                  fmt::format("Discovered {} Windows cleanup categories for {}.", fItems.size(), driveRoot));
    for (const TWindowsCleanupInfo& item : fItems)
        LogDiagnostic(kDiscoveryCategory,
                      fmt::format("Category=\"{}\"; Key=\"{}\"; Amount={}; Recognized={}; HasSettings={}; "
                                  "InitializationFlags=0x{:08X}",
                                  item.Caption, item.RegistryKeyName, item.Amount, TrueFalse(item.Recognized),
                                  TrueFalse(item.HasSettings), item.HandlerFlags));
    if (!fError.empty())
        LogDiagnostic(kDiscoveryCategory, fError);
    // Needs fLoading false, set above: a refresh that is not a checkpoint returns while the
    // discovery is loading.
    RefreshOverviewCleanupRows(false);
    fOverviewRefreshes.NotifyBackgroundWorkEnded();
    fShell.UpdateCommandStates();
}

void TWindowsCleanupFeature::RefreshOverviewCleanupRows(bool checkpoint) {
    TIndexedRootFolder* scan = fSession.GetCurrentScan();
    // A checkpoint passes while loading, since it arrives in the middle of a discovery.
    if (!fSession.CanFollowUpShownScan() || (!checkpoint && fLoading))
        return;
    // The handlers of another drive than the shown scan's change nothing it shows.
    if (!fDriveRoot.empty() && !SameDriveRoot(GetPathDriveRoot(scan->GetFullPath()), fDriveRoot))
        return;
    LogDiagnostic(kOverviewCategory, "Aggregating cached Cleanup rows with updated Windows results.");
    fOverviewRefreshes.NotifyOverviewRefreshWanted(
        {.Scope = TOverviewScope::osDiscoveryOnly, .Presentation = TOverviewPresentation::opPreserve});
}

// For the scan and refresh events: a failed start ends in the log and does not disturb the
// session's other work.
void TWindowsCleanupFeature::StartDiscoveryLogged(const std::string& path) {
    try {
        StartDiscovery(path);
    } catch (...) {
        LogDiagnostic(kDiscoveryCategory,
                      "Could not start discovery: " + DescribeException(std::current_exception()));
    }
}

// ---- Following the scan ----

void TWindowsCleanupFeature::OnScanCancelling(const TScanCancel&) {
    // Stops the worker but leaves the rows' handlers in place; they are cleared only when a scan
    // really starts.
    CancelDiscovery();
}

void TWindowsCleanupFeature::OnScanStarting(TScanStart&) {
    // Clearing the drive root also shuts out a late final result, whose own root no longer matches
    // the empty one.
    ClearResults();
}

void TWindowsCleanupFeature::OnScanCompleted(TScanCompletion& completion) {
    // Started before the overview's calculation, which so shows the drive's handlers as loading.
    TIndexedRootFolder* scan = fSession.GetCurrentScan();
    if (!completion.RunFollowUpWork || !completion.DiscoversDrive || !scan || fSession.IsClosing())
        return;
    StartDiscoveryLogged(scan->GetFullPath());
}

void TWindowsCleanupFeature::OnOverviewRefreshWanted(const TOverviewRefresh& refresh) {
    TIndexedRootFolder* scan = fSession.GetCurrentScan();
    if (refresh.RediscoverDrive && scan && !fSession.IsClosing())
        StartDiscoveryLogged(scan->GetFullPath());
}

void TWindowsCleanupFeature::OnClosing() {
    CancelDiscovery();
}

void TWindowsCleanupFeature::OnShutdown() {
    CancelDiscovery();
}

// ---- What the operation asks of the window ----

bool TWindowsCleanupFeature::IsClosing() const {
    return fSession.IsClosing();
}

bool TWindowsCleanupFeature::IsCloseRequested() const {
    return fSession.IsCloseRequested();
}

std::string TWindowsCleanupFeature::GetScanRootPath() const {
    const TIndexedRootFolder* scan = fSession.GetCurrentScan();
    // Empty when no scan is loaded.
    return scan ? scan->GetFullPath() : std::string();
}

int32_t TWindowsCleanupFeature::GetPresentationGeneration() const {
    return fSession.GetPresentationGeneration();
}

TWindowHandle TWindowsCleanupFeature::GetOwnerWindow() const {
    return fShell.GetOwner();
}

IWindowsCleanupProgress& TWindowsCleanupFeature::GetProgressWindow() {
    return Windows().GetProgressWindow();
}

IWindowsCleanupProgress* TWindowsCleanupFeature::FindProgressWindow() {
    return fWindows ? fWindows->FindProgressWindow() : nullptr;
}

void TWindowsCleanupFeature::RecordApplicationError(const std::string& caption, const std::string& summary,
                                                    const std::string& details) {
    if (fServices.RecordApplicationError)
        fServices.RecordApplicationError(caption, summary, details);
    else
        LogDiagnostic("WindowsCleanup", caption + ": " + summary + " " + details);
}

void TWindowsCleanupFeature::RefreshOverview() {
    // Asks for the full scope, unlike a discovery's result, which has only the discovery's part
    // calculated again.
    fOverviewRefreshes.NotifyOverviewRefreshWanted(
        {.Scope = TOverviewScope::osFull, .Presentation = TOverviewPresentation::opPreserve});
}

void TWindowsCleanupFeature::UpdateActionStates() {
    fShell.UpdateCommandStates();
}

void TWindowsCleanupFeature::QueueFolderRefresh(const std::vector<std::string>& paths,
                                                std::function<void()> onComplete,
                                                const std::string& errorTitle, const std::string& errorLead,
                                                int32_t expectedPresentationGeneration) {
    // Only a row starts an operation: its folders go through the row's kit.
    assert(fRowKit && "a handler's operation started from its row");
    // Where assertions are compiled out, the completion is still called, so that an operation
    // waiting for its folders can go on.
    if (!fRowKit) {
        if (onComplete)
            onComplete();
        return;
    }
    // The operation refreshes the overview itself once the folders are read
    // again: the refresh asks for no second one.
    fRowKit->Refresh({.Paths = paths,
                      .ErrorTitle = errorTitle,
                      .ErrorLead = errorLead,
                      .OnComplete = std::move(onComplete),
                      .ExpectedPresentationGeneration = expectedPresentationGeneration,
                      .RefreshOverview = false});
}

} // namespace bh
