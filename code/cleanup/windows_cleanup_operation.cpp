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

std::string BuildWindowsCleanupConfirmation(const TWindowsCleanupInfo& Info, int64_t Amount) {
    std::string text = fmt::format("Ask Windows to remove approximately {} of {}?\r\n\r\nWindows' registered "
                                   "cleanup handler decides which data is safe to remove. Brenhavel does not "
                                   "delete these files directly.",
                                   FormatByteSize(Amount), LowerCase(Info.Caption));
    if (const char* warning = CategoryWarning(Info.Kind))
        text += std::string("\r\n\r\n") + warning;
    return text;
}

TWindowsCleanupOperation::TWindowsCleanupOperation(IWindowsCleanupHost& Host,
                                                   std::vector<TWindowsCleanupInfo>& Items)
    : fHost(Host), fItems(Items), fSelf(std::make_shared<TWindowsCleanupOperation*>(this)) {}

TWindowsCleanupOperation::~TWindowsCleanupOperation() {
    // Nothing queued reaches this object any more; the task stops at its next check.
    fSelf.reset();
    ++fSignals->Generation;
    if (ITaskPtr task = std::move(fTask)) {
        try {
            WaitWithQueuedCalls([&](uint32_t ms) { return task->Wait(ms); });
        } catch (...) {
            LogDiagnostic(kLogCategory,
                          "Operation task failed; " + DescribeException(std::current_exception()));
        }
    }
}

void TWindowsCleanupOperation::CleanHandler(const std::string& Key) {
    for (const TWindowsCleanupInfo& item : fItems)
        if (SameTextAscii(item.RegistryKeyName, Key)) {
            const TWindowsCleanupInfo info = item; // the list may change meanwhile
            Start(info, TWindowsCleanupConfirmation::wcfRequired);
            return;
        }
    ShowBox(fHost.GetOwnerWindow(), "Windows cleanup",
            "This Windows cleanup estimate is no longer current. Refresh the overview and try again.",
            mbiInformation);
}

void TWindowsCleanupOperation::ReviewAdditional(const TWindowsCleanupPickFunc& Pick) {
    if (fHost.IsCloseRequested())
        return;
    if (IsRunning()) {
        if (IWindowsCleanupProgress* progress = fHost.FindProgressWindow())
            progress->ShowOperation();
        return;
    }
    TWindowsCleanupInfo picked;
    const std::vector<TWindowsCleanupInfo> items = fItems;
    if (Pick && Pick(items, picked))
        Start(picked, TWindowsCleanupConfirmation::wcfNone);
}

void TWindowsCleanupOperation::Start(const TWindowsCleanupInfo& Info,
                                     TWindowsCleanupConfirmation Confirmation) {
    if (fHost.IsCloseRequested())
        return;
    if (IsRunning()) {
        if (IWindowsCleanupProgress* progress = fHost.FindProgressWindow())
            progress->ShowOperation();
        return;
    }
    if (!IsScanOnDrive(Info.DriveRoot))
        return;
    const bool confirm = Confirmation == TWindowsCleanupConfirmation::wcfRequired;
    LogDiagnostic(
        kLogCategory,
        fmt::format("Operation requested. Category=\"{}\"; Key=\"{}\"; Drive=\"{}\"; DiscoveredAmount={}; "
                    "ConfirmationRequired={}; Recognized={}; HasSettings={}; "
                    "DiscoveryInitializationFlags=0x{:08X}",
                    Info.Caption, Info.RegistryKeyName, Info.DriveRoot, Info.Amount, TrueFalse(confirm),
                    TrueFalse(Info.Recognized), TrueFalse(Info.HasSettings), Info.HandlerFlags));
    IWindowsCleanupProgress& progress = fHost.GetProgressWindow();
    if (!fCancelHandlerSet) {
        fCancelHandlerSet = true;
        progress.SetOnCancelRequested([self = std::weak_ptr(fSelf)] {
            if (auto operation = self.lock())
                (*operation)->RequestCancel();
        });
    }
    const int32_t generation = ++fSignals->Generation;
    fPresentationGeneration = fHost.GetPresentationGeneration();
    fConfirmation = Confirmation;
    fSignals->CancelRequested.exchange(0);
    progress.BeginOperation(Info.Caption, LowerCase(Info.Caption), Info.Amount,
                            TWindowsCleanupStage::wcsMeasuring);
    fFileOperation.Begin();
    fPending = true;
    fHost.UpdateActionStates();

    StartTask(Info,
              [self = std::weak_ptr(fSelf), generation, Info,
               isCancelled = MakeCancellationCheck(generation)](const IComparisonLoadLifetimePtr& launch) {
                  if (!launch->WaitForAcceptance())
                      return;
                  bool succeeded = false;
                  int64_t amount = 0;
                  bool retire = false;
                  std::string error;
                  try {
                      succeeded = PreflightWindowsCleanupHandler(Info, isCancelled, amount, retire, error);
                  } catch (...) {
                      error = DescribeException(std::current_exception());
                  }
                  QueueTo(self, [=](TWindowsCleanupOperation& operation) {
                      operation.ConfirmPreflight(generation, Info, succeeded, amount, retire, error);
                  });
              });
}

void TWindowsCleanupOperation::RequestCancel() {
    fSignals->CancelRequested.exchange(1);
    LogDiagnostic(kLogCategory, fmt::format("Cancellation requested. Generation={}.", GetGeneration()));
}

void TWindowsCleanupOperation::StartTask(const TWindowsCleanupInfo& Info,
                                         std::function<void(const IComparisonLoadLifetimePtr& Launch)> Body) {
    auto launch = std::make_shared<TComparisonLoadLifetime>();
    try {
        fTask = TThreadPool::Default().CreateTask([launch, body = std::move(Body)] { body(launch); });
        fTask->Start();
        launch->Accept();
    } catch (...) {
        launch->Abandon();
        fTask = nullptr;
        const std::exception_ptr failure = std::current_exception();
        const std::string message = ExceptionMessage(failure);
        if (IWindowsCleanupProgress* progress = fHost.FindProgressWindow())
            progress->CompleteOperation(TWindowsCleanupOutcome::wcoFailed, message);
        fHost.RecordApplicationError(Info.Caption, "Windows cleanup could not start.",
                                     DescribeException(failure));
        EndOperation();
        throw;
    }
}

TWindowsCleanupCancellationCheck TWindowsCleanupOperation::MakeCancellationCheck(int32_t Generation) const {
    return [host = &fHost, signals = fSignals, Generation] {
        if (host->IsClosing())
            return true;
        return signals->Generation.load() != Generation || signals->CancelRequested.load() != 0;
    };
}

TWindowsCleanupProgressEvent TWindowsCleanupOperation::MakeProgressProcedure(int32_t Generation) const {
    return [host = &fHost, self = std::weak_ptr(fSelf), Generation](int64_t done, int64_t total,
                                                                    const std::string& status) {
        if (host->IsClosing())
            return;
        // The one place where a worker waits for the UI thread: the progress window follows the purge.
        GetUiThread()->Synchronize([&] {
            auto operation = self.lock();
            if (!operation || (*operation)->GetGeneration() != Generation)
                return;
            if (IWindowsCleanupProgress* progress = host->FindProgressWindow())
                progress->UpdateProgress(static_cast<uint64_t>(done), static_cast<uint64_t>(total), status);
        });
    };
}

void TWindowsCleanupOperation::QueueTo(const std::weak_ptr<TWindowsCleanupOperation*>& Self,
                                       std::function<void(TWindowsCleanupOperation&)> Call) {
    GetUiThread()->Queue([self = Self, call = std::move(Call)] {
        if (auto operation = self.lock())
            call(**operation);
    });
}

void TWindowsCleanupOperation::ConfirmPreflight(int32_t Generation, const TWindowsCleanupInfo& Info,
                                                bool QuerySucceeded, int64_t Amount, bool RetireHandler,
                                                const std::string& ErrorMessage) {
    fTask = nullptr;
    const bool cancelRequested = fSignals->CancelRequested.load() != 0;
    LogDiagnostic(kLogCategory,
                  fmt::format("Preflight completed. Category=\"{}\"; Key=\"{}\"; Succeeded={}; Amount={}; "
                              "RetireHandler={}; CancelRequested={}; Error=\"{}\"",
                              Info.Caption, Info.RegistryKeyName, TrueFalse(QuerySucceeded), Amount,
                              TrueFalse(RetireHandler), TrueFalse(cancelRequested), ErrorMessage));
    if (Generation != GetGeneration()) {
        EndOperation();
        return;
    }
    IWindowsCleanupProgress& progress = fHost.GetProgressWindow();
    if (cancelRequested) {
        progress.CompleteOperation(TWindowsCleanupOutcome::wcoCancelled, {});
        FinishWithoutPurge(Info, RetireHandler);
        return;
    }
    if (!ErrorMessage.empty()) {
        progress.CompleteOperation(TWindowsCleanupOutcome::wcoFailed, ErrorMessage);
        fHost.RecordApplicationError(
            Info.Caption, "Windows could not calculate the current reclaimable amount.", ErrorMessage);
        ShowBox(fHost.GetOwnerWindow(), Info.Caption,
                "Windows could not calculate the current reclaimable amount.\r\n\r\n" + ErrorMessage,
                mbiError);
        FinishWithoutPurge(Info, RetireHandler);
        return;
    }
    if (Amount <= 0) {
        progress.CompleteOperation(TWindowsCleanupOutcome::wcoSucceeded, {});
        ShowBox(fHost.GetOwnerWindow(), Info.Caption,
                "Windows reports that there is no remaining data in this category.", mbiInformation);
        EndOperation();
        if (RetireHandler)
            RemoveItem(Info.RegistryKeyName);
        else
            SetItemAmount(Info.RegistryKeyName, 0);
        fHost.RefreshOverview();
        return;
    }
    if (fConfirmation == TWindowsCleanupConfirmation::wcfRequired) {
        progress.HideOperation();
        const TDialogResult answer =
            ShowMessageBoxFromAnyThread({.Owner = fHost.GetOwnerWindow(),
                                         .Caption = Info.Caption,
                                         .Text = BuildWindowsCleanupConfirmation(Info, Amount),
                                         .Icon = mbiQuestion,
                                         .Buttons = mbbYesNo,
                                         .DefaultButton = idNo});
        if (answer != idYes) {
            LogDiagnostic(kLogCategory,
                          fmt::format("Confirmation declined. Category=\"{}\"; Key=\"{}\"; Amount={}",
                                      Info.Caption, Info.RegistryKeyName, Amount));
            FinishWithoutPurge(Info, RetireHandler);
            return;
        }
    }
    StartPurge(Generation, Info, Amount, RetireHandler);
}

void TWindowsCleanupOperation::StartPurge(int32_t Generation, const TWindowsCleanupInfo& Info,
                                          int64_t ConfirmedAmount, bool RetireHandler) {
    // A confirmed purge never removes more than the user saw; one picked in the review is not limited.
    const int64_t maximumAmount =
        fConfirmation == TWindowsCleanupConfirmation::wcfRequired ? ConfirmedAmount : 0;
    LogDiagnostic(kLogCategory,
                  fmt::format("Purge starting. Category=\"{}\"; Key=\"{}\"; ConfirmedAmount={}; "
                              "MaximumAmount={}; ShowProperties=True; PreflightRetireHandler={}",
                              Info.Caption, Info.RegistryKeyName, ConfirmedAmount, maximumAmount,
                              TrueFalse(RetireHandler)));
    fHost.GetProgressWindow().BeginOperation(Info.Caption, LowerCase(Info.Caption), ConfirmedAmount,
                                             TWindowsCleanupStage::wcsPurging);
    StartTask(Info,
              [self = std::weak_ptr(fSelf), Generation, Info, RetireHandler, maximumAmount,
               owner = fHost.GetOwnerWindow(), isCancelled = MakeCancellationCheck(Generation),
               onProgress = MakeProgressProcedure(Generation)](const IComparisonLoadLifetimePtr& launch) {
                  if (!launch->WaitForAcceptance())
                      return;
                  TWindowsCleanupOperationResult result;
                  try {
                      PurgeWindowsCleanupHandler(result, Info, maximumAmount, owner,
                                                 TWindowsCleanupSettings::wcsShow, isCancelled, onProgress);
                  } catch (...) {
                      result.HResult = E_FAIL;
                      result.ErrorMessage = DescribeException(std::current_exception());
                  }
                  result.RetireHandler = result.RetireHandler || RetireHandler;
                  QueueTo(self, [=](TWindowsCleanupOperation& operation) {
                      operation.CompletePurge(Generation, Info, result);
                  });
              });
}

void TWindowsCleanupOperation::CompletePurge(int32_t Generation, const TWindowsCleanupInfo& Info,
                                             const TWindowsCleanupOperationResult& Result) {
    fTask = nullptr;
    LogDiagnostic(
        kLogCategory,
        fmt::format("Purge completed. Category=\"{}\"; Key=\"{}\"; HRESULT=0x{:08X}; Cancelled={}; "
                    "PurgeAttempted={}; AmountBefore={}; AmountAfterKnown={}; AmountAfter={}; "
                    "RetireHandler={}; InitializationFlags=0x{:08X}; DeactivationFlags=0x{:08X}; "
                    "CompletionCommandAttempted={}; CompletionCommandHRESULT=0x{:08X}; Error=\"{}\"",
                    Info.Caption, Info.RegistryKeyName, static_cast<uint32_t>(Result.HResult),
                    TrueFalse(Result.Cancelled), TrueFalse(Result.PurgeAttempted), Result.AmountBefore,
                    TrueFalse(Result.AmountAfterKnown), Result.AmountAfter, TrueFalse(Result.RetireHandler),
                    Result.InitializationFlags, Result.DeactivationFlags,
                    TrueFalse(Result.CompletionCommandAttempted),
                    static_cast<uint32_t>(Result.CompletionCommandHResult), Result.ErrorMessage));
    if (Generation != GetGeneration()) {
        EndOperation();
        return;
    }
    const bool succeeded = Result.HResult >= 0 && !Result.Cancelled;
    fHost.GetProgressWindow().CompleteOperation(succeeded          ? TWindowsCleanupOutcome::wcoSucceeded
                                                : Result.Cancelled ? TWindowsCleanupOutcome::wcoCancelled
                                                                   : TWindowsCleanupOutcome::wcoFailed,
                                                Result.ErrorMessage);
    if (!succeeded && !Result.Cancelled) {
        fHost.RecordApplicationError(Info.Caption, "Windows cleanup did not complete.",
                                     fmt::format("HRESULT: 0x{:08X}\r\n{}",
                                                 static_cast<uint32_t>(Result.HResult), Result.ErrorMessage));
        ShowBox(fHost.GetOwnerWindow(), Info.Caption,
                "Windows cleanup did not complete.\r\n\r\n" + Result.ErrorMessage, mbiError);
    }
    if (Result.AmountAfterKnown)
        SetItemAmount(Info.RegistryKeyName, Result.AmountAfter);
    // What a purge left behind is not measured: the handler leaves the list until the next discovery.
    if (Result.RetireHandler || (Result.PurgeAttempted && !Result.AmountAfterKnown))
        RemoveItem(Info.RegistryKeyName);
    EndOperation();
    auto finish = [self = std::weak_ptr(fSelf), drive = Info.DriveRoot] {
        if (auto operation = self.lock())
            (*operation)->RefreshAfterPurge(drive);
    };
    if (Info.Recognized && !Info.RefreshPaths.empty())
        fHost.QueueFolderRefresh(Info.RefreshPaths, finish, Info.Caption,
                                 "Could not completely refresh the folders changed by Windows cleanup.",
                                 fPresentationGeneration);
    else
        finish();
}

void TWindowsCleanupOperation::FinishWithoutPurge(const TWindowsCleanupInfo& Info, bool RetireHandler) {
    EndOperation();
    if (RetireHandler) {
        RemoveItem(Info.RegistryKeyName);
        fHost.RefreshOverview();
    }
}

void TWindowsCleanupOperation::RefreshAfterPurge(const std::string& DriveRoot) {
    if (fHost.IsClosing())
        return;
    if (!IsScanOnDrive(DriveRoot))
        return;
    fHost.RefreshOverview();
    fHost.UpdateActionStates();
}

void TWindowsCleanupOperation::EndOperation() {
    fTask = nullptr;
    if (fPending) {
        fPending = false;
        fFileOperation.End();
    }
    fHost.UpdateActionStates();
}

bool TWindowsCleanupOperation::IsScanOnDrive(const std::string& DriveRoot) const {
    const std::string scanRoot = fHost.GetScanRootPath();
    return !scanRoot.empty() && !DriveRoot.empty() && GetPathDriveRoot(scanRoot) == DriveRoot;
}

void TWindowsCleanupOperation::SetItemAmount(const std::string& Key, int64_t Amount) {
    for (TWindowsCleanupInfo& item : fItems)
        if (SameTextAscii(item.RegistryKeyName, Key)) {
            item.Amount = Amount;
            return;
        }
}

void TWindowsCleanupOperation::RemoveItem(const std::string& Key) {
    std::erase_if(fItems,
                  [&](const TWindowsCleanupInfo& item) { return SameTextAscii(item.RegistryKeyName, Key); });
}

} // namespace bh
