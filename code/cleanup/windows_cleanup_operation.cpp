/*
 * Drives one clean-up as a chain of steps that alternate between the UI thread and a pool task.
 * Start launches the measurement, whose result is queued to ConfirmPreflight; that either ends the
 * operation or calls StartPurge, whose result is queued to CompletePurge. Workers do not touch the
 * operation directly: they hold a weak reference for queued calls and share fSignals for
 * cancellation. The generation number taken in Start travels with each step, so a late result can
 * be told from a current one. EndOperation closes the chain on its various exits and gives back
 * the file operation hold.
 */
#include "cleanup/windows_cleanup_operation.h"

#include "cleanup/windows_cleanup.h"
#include "foundation/diagnostic_log.h"
#include "foundation/log_text.h"
#include "foundation/size_format.h"
#include "foundation/ui_thread.h"
#include "platform/exceptions.h"
#include "platform/text.h"

#include <exception>
#include <fmt/format.h>

namespace bh {

namespace {

constexpr const char* kLogCategory = "WindowsCleanup";

void ShowBox(TWindowHandle owner, const std::string& caption, const std::string& text, TMessageBoxIcon icon) {
    ShowMessageBoxFromAnyThread({.Owner = owner, .Caption = caption, .Text = text, .Icon = icon});
}

// Null means the category has no special warning, and the confirmation text then ends after its
// standard paragraphs.
const char* CategoryWarning(TWindowsCleanupKind kind) {
    switch (kind) {
    case wckUpgradeLogFiles:
        return "The setup logs will no longer be available for diagnosing past upgrades.";
    case wckUpdateCleanup:
        return "This may reduce the ability to uninstall superseded Windows updates.";
    case wckDeviceDriverPackages:
        return "Removing older packages may reduce the drivers available for rollback.";
    default:
        return nullptr;
    }
}

} // namespace

// The caption is lower-cased because it stands in the middle of a sentence. The amount is passed
// separately from info, whose own Amount is the older, discovered one.
std::string BuildWindowsCleanupConfirmation(const TWindowsCleanupInfo& info, int64_t amount) {
    std::string text = fmt::format("Ask Windows to remove approximately {} of {}?\r\n\r\nWindows' registered "
                                   "cleanup handler decides which data is safe to remove. Brenhavel does not "
                                   "delete these files directly.",
                                   FormatByteSize(amount), LowerCase(info.Caption));
    if (const char* warning = CategoryWarning(info.Kind))
        text += std::string("\r\n\r\n") + warning;
    return text;
}

// fSelf owns only a small cell with the address of this object, not the object itself. Weak
// references to the cell expire once the destructor resets it.
TWindowsCleanupOperation::TWindowsCleanupOperation(IWindowsCleanupHost& host,
                                                   std::vector<TWindowsCleanupInfo>& items)
    : fHost(host), fItems(items), fSelf(std::make_shared<TWindowsCleanupOperation*>(this)) {}

TWindowsCleanupOperation::~TWindowsCleanupOperation() {
    // Nothing queued reaches this object any more; the task holds what it
    // reads itself, stops at its next check and is left to end on its own.
    fSelf.reset();
    // A task started under generation 3 now finds 4, so its cancellation check answers true from
    // here on.
    ++fSignals->Generation;
    // Taking the lock waits for a worker that is just asking the host. Once HostGone is set, later
    // checks stop before they use the host pointer, so the host may be destroyed after this.
    std::lock_guard lock(fSignals->HostLock);
    fSignals->HostGone = true;
}

void TWindowsCleanupOperation::CleanHandler(const std::string& key) {
    // The row is looked up by key at the time of the click, because the list may have been rebuilt
    // or shortened since the overview was drawn.
    for (const TWindowsCleanupInfo& item : fItems)
        if (SameTextAscii(item.RegistryKeyName, key)) {
            const TWindowsCleanupInfo info = item; // the list may change meanwhile
            Start(info, TWindowsCleanupConfirmation::wcfRequired);
            return;
        }
    ShowBox(fHost.GetOwnerWindow(), "Windows cleanup",
            "This Windows cleanup estimate is no longer current. Refresh the overview and try again.",
            mbiInformation);
}

void TWindowsCleanupOperation::ReviewAdditional(const TWindowsCleanupPickFunc& pick) {
    // Start makes the same checks, but they are needed here as well so that the user is not
    // offered a choice that could not be started.
    if (fHost.IsCloseRequested())
        return;
    if (IsRunning()) {
        if (IWindowsCleanupProgress* progress = fHost.FindProgressWindow())
            progress->ShowOperation();
        return;
    }
    TWindowsCleanupInfo picked;
    // The pick function gets a copy, so a change to fItems while the user is choosing does not
    // disturb what it shows. Without a pick function, or when it returns false, nothing starts.
    const std::vector<TWindowsCleanupInfo> items = fItems;
    if (pick && pick(items, picked))
        Start(picked, TWindowsCleanupConfirmation::wcfNone);
}

void TWindowsCleanupOperation::Start(const TWindowsCleanupInfo& info,
                                     TWindowsCleanupConfirmation confirmation) {
    if (fHost.IsCloseRequested())
        return;
    // A second request does not queue up. It only brings the running operation's window forward,
    // if that window exists.
    if (IsRunning()) {
        if (IWindowsCleanupProgress* progress = fHost.FindProgressWindow())
            progress->ShowOperation();
        return;
    }
    if (!IsScanOnDrive(info.DriveRoot))
        return;
    const bool confirm = confirmation == TWindowsCleanupConfirmation::wcfRequired;
    LogDiagnostic(
        kLogCategory,
        fmt::format("Operation requested. Category=\"{}\"; Key=\"{}\"; Drive=\"{}\"; DiscoveredAmount={}; "
                    "ConfirmationRequired={}; Recognized={}; HasSettings={}; "
                    "DiscoveryInitializationFlags=0x{:08X}",
                    info.Caption, info.RegistryKeyName, info.DriveRoot, info.Amount, TrueFalse(confirm),
                    TrueFalse(info.Recognized), TrueFalse(info.HasSettings), info.HandlerFlags));
    IWindowsCleanupProgress& progress = fHost.GetProgressWindow();
    // The host keeps its progress window after the first use, so one registration serves all later
    // operations. The weak reference lets the window outlive this object: a click on Cancel then
    // does nothing.
    if (!fCancelHandlerSet) {
        fCancelHandlerSet = true;
        progress.SetOnCancelRequested([self = std::weak_ptr(fSelf)] {
            if (auto operation = self.lock())
                (*operation)->RequestCancel();
        });
    }
    // The new number is captured by the measurement and the purge alike, and both completions
    // compare it with the current one.
    const int32_t generation = ++fSignals->Generation;
    // Remembered now and used only after the purge, so that a folder refresh is tied to the
    // overview the user started from.
    fPresentationGeneration = fHost.GetPresentationGeneration();
    fConfirmation = confirmation;
    // Cleared after the generation has moved on: a task of an older generation already counts as
    // cancelled and cannot be revived by this reset. The flag is not cleared again between
    // measurement and purge.
    fSignals->CancelRequested.exchange(0);
    progress.BeginOperation(info.Caption, LowerCase(info.Caption), info.Amount,
                            TWindowsCleanupStage::wcsMeasuring);
    // The hold and fPending must be set before StartTask, since a failed start calls EndOperation,
    // which releases the hold only when fPending is set.
    fFileOperation.Begin();
    fPending = true;
    fHost.UpdateActionStates();

    // The task captures info by value, because the caller's object may be gone before the worker
    // reads it.
    StartTask(info,
              [self = std::weak_ptr(fSelf), generation, info,
               isCancelled = MakeCancellationCheck(generation)](const IComparisonLoadLifetimePtr& launch) {
                  // The body does no work until StartTask has accepted the launch. When the gate
                  // refuses, it returns without a result, so a failed start is reported once, by
                  // StartTask.
                  if (!launch->WaitForAcceptance())
                      return;
                  bool succeeded = false;
                  int64_t amount = 0;
                  bool retire = false;
                  std::string error;
                  // An exception must not leave the pool task unreported. Its description becomes
                  // the error text, which sends ConfirmPreflight into its failure branch.
                  try {
                      succeeded = PreflightWindowsCleanupHandler(info, isCancelled, amount, retire, error);
                  } catch (...) {
                      error = DescribeException(std::current_exception());
                  }
                  // Everything is captured by value, as the worker's locals are gone when the UI
                  // thread runs the call.
                  QueueTo(self, [=](TWindowsCleanupOperation& operation) {
                      operation.ConfirmPreflight(generation, info, succeeded, amount, retire, error);
                  });
              });
}

void TWindowsCleanupOperation::RequestCancel() {
    // Only a flag is set; the task is not interrupted. The worker sees it at its next check, and
    // ConfirmPreflight reads it too, so a cancel that arrives after the measurement finished but
    // before its result is handled still prevents the purge.
    fSignals->CancelRequested.exchange(1);
    LogDiagnostic(kLogCategory, fmt::format("Cancellation requested. Generation={}.", GetGeneration()));
}

void TWindowsCleanupOperation::StartTask(const TWindowsCleanupInfo& info,
                                         std::function<void(const IComparisonLoadLifetimePtr& launch)> body) {
    // Shared by this thread and the task body, so the gate lives until both have finished with it.
    auto launch = std::make_shared<TComparisonLoadLifetime>();
    try {
        fTask = TThreadPool::Default().CreateTask([launch, body = std::move(body)] { body(launch); });
        fTask->Start();
        // Accepted last, when fTask is stored and started; until then the body waits.
        launch->Accept();
    } catch (...) {
        // Lets go of a body that may already be waiting at the gate, so that it does not work for
        // an operation that is about to end.
        launch->Abandon();
        fTask = nullptr;
        const std::exception_ptr failure = std::current_exception();
        const std::string message = ExceptionMessage(failure);
        // Looks for an existing window only, so that reporting the failure does not create one.
        // The window gets the short message, the error record the full description.
        if (IWindowsCleanupProgress* progress = fHost.FindProgressWindow())
            progress->CompleteOperation(TWindowsCleanupOutcome::wcoFailed, message);
        fHost.RecordApplicationError(info.Caption, "Windows cleanup could not start.",
                                     DescribeException(failure));
        // The hold must be released before the exception leaves, as no queued completion will
        // follow to do it.
        EndOperation();
        throw;
    }
}

TWindowsCleanupCancellationCheck TWindowsCleanupOperation::MakeCancellationCheck(int32_t generation) const {
    // The check owns a share of the signals and can therefore outlive the operation. The host is a
    // plain pointer, which is why it is used only under HostLock.
    return [host = &fHost, signals = fSignals, generation] {
        // The two atomics are read first, so the lock is taken only when neither already gives the
        // answer.
        if (signals->Generation.load() != generation || signals->CancelRequested.load() != 0)
            return true;
        // The host is asked only while it is there.
        std::lock_guard lock(signals->HostLock);
        // HostGone is tested first; when it is true, the host pointer is not used.
        return signals->HostGone || host->IsClosing();
    };
}

TWindowsCleanupProgressEvent TWindowsCleanupOperation::MakeProgressProcedure(int32_t generation) const {
    return [self = std::weak_ptr(fSelf), generation](int64_t done, int64_t total, const std::string& status) {
        // The progress window follows the purge; the purge waits for nobody.
        QueueTo(self, [generation, done, total, status](TWindowsCleanupOperation& operation) {
            // Reports are queued and may arrive late. One from generation 3 is dropped when
            // generation 4 is current, as it would otherwise move the bar of another operation.
            if (operation.GetGeneration() != generation || operation.fHost.IsClosing())
                return;
            if (IWindowsCleanupProgress* progress = operation.fHost.FindProgressWindow())
                progress->UpdateProgress(static_cast<uint64_t>(done), static_cast<uint64_t>(total), status);
        });
    };
}

void TWindowsCleanupOperation::QueueTo(const std::weak_ptr<TWindowsCleanupOperation*>& self,
                                       std::function<void(TWindowsCleanupOperation&)> call) {
    // The weak reference is resolved when the call runs, not when it is queued. The lock keeps
    // just the pointer cell alive, not the operation; this suffices because the operation is also
    // destroyed on the UI thread.
    GetUiThread()->Queue([self = self, call = std::move(call)] {
        if (auto operation = self.lock())
            call(**operation);
    });
}

// The outcomes are tested in a fixed order: outdated, cancelled, failed, nothing left, declined.
// Only a result that passes them all reaches StartPurge.
void TWindowsCleanupOperation::ConfirmPreflight(int32_t generation, const TWindowsCleanupInfo& info,
                                                bool querySucceeded, int64_t amount, bool retireHandler,
                                                const std::string& errorMessage) {
    // The worker has delivered its result, so IsRunning turns false here, while fPending keeps the
    // operation counted until EndOperation.
    fTask = nullptr;
    const bool cancelRequested = fSignals->CancelRequested.load() != 0;
    LogDiagnostic(kLogCategory,
                  fmt::format("Preflight completed. Category=\"{}\"; Key=\"{}\"; Succeeded={}; Amount={}; "
                              "RetireHandler={}; CancelRequested={}; Error=\"{}\"",
                              info.Caption, info.RegistryKeyName, TrueFalse(querySucceeded), amount,
                              TrueFalse(retireHandler), TrueFalse(cancelRequested), errorMessage));
    if (generation != GetGeneration()) {
        EndOperation();
        return;
    }
    IWindowsCleanupProgress& progress = fHost.GetProgressWindow();
    // Tested before the error text, because a handler that was stopped may also return an error,
    // and the user's own cancel should not be shown as a failure.
    if (cancelRequested) {
        progress.CompleteOperation(TWindowsCleanupOutcome::wcoCancelled, {});
        FinishWithoutPurge(info, retireHandler);
        return;
    }
    if (!errorMessage.empty()) {
        progress.CompleteOperation(TWindowsCleanupOutcome::wcoFailed, errorMessage);
        fHost.RecordApplicationError(
            info.Caption, "Windows could not calculate the current reclaimable amount.", errorMessage);
        ShowBox(fHost.GetOwnerWindow(), info.Caption,
                "Windows could not calculate the current reclaimable amount.\r\n\r\n" + errorMessage,
                mbiError);
        FinishWithoutPurge(info, retireHandler);
        return;
    }
    // Nothing is left to purge, which counts as success. With an amount of 0 the row stays in the
    // list at 0, unless the handler is to be retired; then it is removed. Either way the overview
    // is drawn again.
    if (amount <= 0) {
        progress.CompleteOperation(TWindowsCleanupOutcome::wcoSucceeded, {});
        ShowBox(fHost.GetOwnerWindow(), info.Caption,
                "Windows reports that there is no remaining data in this category.", mbiInformation);
        EndOperation();
        if (retireHandler)
            RemoveItem(info.RegistryKeyName);
        else
            SetItemAmount(info.RegistryKeyName, 0);
        fHost.RefreshOverview();
        return;
    }
    if (fConfirmation == TWindowsCleanupConfirmation::wcfRequired) {
        // Hidden while the question is open; BeginOperation in StartPurge shows the window again
        // after a yes.
        progress.HideOperation();
        const TDialogResult answer =
            ShowMessageBoxFromAnyThread({.Owner = fHost.GetOwnerWindow(),
                                         .Caption = info.Caption,
                                         .Text = BuildWindowsCleanupConfirmation(info, amount),
                                         .Icon = mbiQuestion,
                                         .Buttons = mbbYesNo,
                                         .DefaultButton = idNo});
        // Any answer other than yes counts as a refusal, including a box that was closed without a
        // choice.
        if (answer != idYes) {
            LogDiagnostic(kLogCategory,
                          fmt::format("Confirmation declined. Category=\"{}\"; Key=\"{}\"; Amount={}",
                                      info.Caption, info.RegistryKeyName, amount));
            // A refusal cancels only the purge. A handler the measurement marked for retirement
            // still leaves the list.
            FinishWithoutPurge(info, retireHandler);
            return;
        }
    }
    StartPurge(generation, info, amount, retireHandler);
}

// With a required confirmation and 5000 bytes shown, the limit passed on is 5000; with wcfNone it
// is 0, which stands for no limit.
void TWindowsCleanupOperation::StartPurge(int32_t generation, const TWindowsCleanupInfo& info,
                                          int64_t confirmedAmount, bool retireHandler) {
    // A confirmed purge never removes more than the user saw; one picked in the review is not limited.
    const int64_t maximumAmount =
        fConfirmation == TWindowsCleanupConfirmation::wcfRequired ? confirmedAmount : 0;
    LogDiagnostic(kLogCategory,
                  fmt::format("Purge starting. Category=\"{}\"; Key=\"{}\"; ConfirmedAmount={}; "
                              "MaximumAmount={}; ShowProperties=True; PreflightRetireHandler={}",
                              info.Caption, info.RegistryKeyName, confirmedAmount, maximumAmount,
                              TrueFalse(retireHandler)));
    // The second BeginOperation of the same run switches the window from measuring to purging and
    // replaces the discovered amount with the fresh one.
    fHost.GetProgressWindow().BeginOperation(info.Caption, LowerCase(info.Caption), confirmedAmount,
                                             TWindowsCleanupStage::wcsPurging);
    // The generation is kept from Start, so the same Cancel flag and the same checks cover this
    // task. The owner window is fetched here on the UI thread, so the worker need not ask the host
    // for it.
    StartTask(info,
              [self = std::weak_ptr(fSelf), generation, info, retireHandler, maximumAmount,
               owner = fHost.GetOwnerWindow(), isCancelled = MakeCancellationCheck(generation),
               onProgress = MakeProgressProcedure(generation)](const IComparisonLoadLifetimePtr& launch) {
                  if (!launch->WaitForAcceptance())
                      return;
                  TWindowsCleanupOperationResult result;
                  // After an exception the result keeps whatever was filled in before it, for
                  // example that a purge was attempted, and only the code and the message are
                  // replaced.
                  try {
                      PurgeWindowsCleanupHandler(result, info, maximumAmount, owner,
                                                 TWindowsCleanupSettings::wcsShow, isCancelled, onProgress);
                  } catch (...) {
                      result.HResult = E_FAIL;
                      result.ErrorMessage = DescribeException(std::current_exception());
                  }
                  // Either phase can retire the handler: a wish from the measurement is not lost
                  // when the purge does not repeat it.
                  result.RetireHandler = result.RetireHandler || retireHandler;
                  QueueTo(self, [=](TWindowsCleanupOperation& operation) {
                      operation.CompletePurge(generation, info, result);
                  });
              });
}

void TWindowsCleanupOperation::CompletePurge(int32_t generation, const TWindowsCleanupInfo& info,
                                             const TWindowsCleanupOperationResult& result) {
    fTask = nullptr;
    LogDiagnostic(
        kLogCategory,
        fmt::format("Purge completed. Category=\"{}\"; Key=\"{}\"; HRESULT=0x{:08X}; Cancelled={}; "
                    "PurgeAttempted={}; AmountBefore={}; AmountAfterKnown={}; AmountAfter={}; "
                    "RetireHandler={}; InitializationFlags=0x{:08X}; DeactivationFlags=0x{:08X}; "
                    "CompletionCommandAttempted={}; CompletionCommandHRESULT=0x{:08X}; Error=\"{}\"",
                    info.Caption, info.RegistryKeyName, static_cast<uint32_t>(result.HResult),
                    TrueFalse(result.Cancelled), TrueFalse(result.PurgeAttempted), result.AmountBefore,
                    TrueFalse(result.AmountAfterKnown), result.AmountAfter, TrueFalse(result.RetireHandler),
                    result.InitializationFlags, result.DeactivationFlags,
                    TrueFalse(result.CompletionCommandAttempted),
                    static_cast<uint32_t>(result.CompletionCommandHResult), result.ErrorMessage));
    if (generation != GetGeneration()) {
        EndOperation();
        return;
    }
    // Success codes are zero or positive, so S_FALSE passes as well as S_OK. A cancelled run is
    // not a success even with such a code.
    const bool succeeded = result.HResult >= 0 && !result.Cancelled;
    fHost.GetProgressWindow().CompleteOperation(succeeded          ? TWindowsCleanupOutcome::wcoSucceeded
                                                : result.Cancelled ? TWindowsCleanupOutcome::wcoCancelled
                                                                   : TWindowsCleanupOutcome::wcoFailed,
                                                result.ErrorMessage);
    // A cancelled purge is neither recorded nor shown in a box, since the user asked for it.
    if (!succeeded && !result.Cancelled) {
        // The code itself is in the log line above.
        fHost.RecordApplicationError(info.Caption, "Windows cleanup did not complete.", result.ErrorMessage);
        ShowBox(fHost.GetOwnerWindow(), info.Caption,
                "Windows cleanup did not complete.\r\n\r\n" + result.ErrorMessage, mbiError);
    }
    // A known remainder of 200 bytes lowers the row to 200. The row is still removed afterwards
    // when the handler is to be retired.
    if (result.AmountAfterKnown)
        SetItemAmount(info.RegistryKeyName, result.AmountAfter);
    // What a purge left behind is not measured: the handler leaves the list until the next discovery.
    if (result.RetireHandler || (result.PurgeAttempted && !result.AmountAfterKnown))
        RemoveItem(info.RegistryKeyName);
    // The operation ends before the folders are read again, so the hold does not cover the
    // refresh.
    EndOperation();
    // The refresh may finish long after this call. The weak reference covers an operation that is
    // gone by then, and the copied drive lets RefreshAfterPurge compare it with the scan shown at
    // that time.
    auto finish = [self = std::weak_ptr(fSelf), drive = info.DriveRoot] {
        if (auto operation = self.lock())
            (*operation)->RefreshAfterPurge(drive);
    };
    // Folders are read again only for a recognised handler with known paths. In other cases the
    // overview is refreshed at once.
    if (info.Recognized && !info.RefreshPaths.empty())
        fHost.QueueFolderRefresh(info.RefreshPaths, finish, info.Caption,
                                 "Could not completely refresh the folders changed by Windows cleanup.",
                                 fPresentationGeneration);
    else
        finish();
}

// Shared by the cancelled, failed and declined paths. Without retirement the list is unchanged, so
// the overview needs no refresh and the row keeps its discovered amount.
void TWindowsCleanupOperation::FinishWithoutPurge(const TWindowsCleanupInfo& info, bool retireHandler) {
    EndOperation();
    if (retireHandler) {
        RemoveItem(info.RegistryKeyName);
        fHost.RefreshOverview();
    }
}

void TWindowsCleanupOperation::RefreshAfterPurge(const std::string& driveRoot) {
    if (fHost.IsClosing())
        return;
    // Checked again, because the user may have opened a scan of another drive while the folders
    // were being read.
    if (!IsScanOnDrive(driveRoot))
        return;
    fHost.RefreshOverview();
    fHost.UpdateActionStates();
}

void TWindowsCleanupOperation::EndOperation() {
    fTask = nullptr;
    // The flag pairs each Begin with a single End, so calling this again after the operation has
    // ended only updates the action states.
    if (fPending) {
        fPending = false;
        fFileOperation.End();
    }
    fHost.UpdateActionStates();
}

bool TWindowsCleanupOperation::IsScanOnDrive(const std::string& driveRoot) const {
    const std::string scanRoot = fHost.GetScanRootPath();
    // An exact text comparison: DriveRoot must be written the way GetPathDriveRoot returns it.
    // Without a scan, or with an empty drive, the answer is false.
    return !scanRoot.empty() && !driveRoot.empty() && GetPathDriveRoot(scanRoot) == driveRoot;
}

// Changes the first row with the key and does nothing when the row has gone meanwhile.
void TWindowsCleanupOperation::SetItemAmount(const std::string& key, int64_t amount) {
    for (TWindowsCleanupInfo& item : fItems)
        if (SameTextAscii(item.RegistryKeyName, key)) {
            item.Amount = amount;
            return;
        }
}

// Unlike SetItemAmount, this acts on every row with the key. A key that is not listed leaves the
// list as it is.
void TWindowsCleanupOperation::RemoveItem(const std::string& key) {
    std::erase_if(fItems,
                  [&](const TWindowsCleanupInfo& item) { return SameTextAscii(item.RegistryKeyName, key); });
}

} // namespace bh
