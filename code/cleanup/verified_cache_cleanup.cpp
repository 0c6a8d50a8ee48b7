/*
 * Runs the cleaning of verified cache folders from the question to the summary.
 * CleanReclaimableData asks, opens the wait window, disables the owner window and hands a shared
 * run record to StartDeletion. That builds an item source, which lists the items on the worker,
 * and a completion, which closes the wait window, enables the owner again, reports the outcome and
 * refreshes the view. The free space must be read before the first item goes, so the item source
 * does it ahead of its listing.
 */
#include "cleanup/verified_cache_cleanup.h"

#include "apps/action_data_text.h"
#include "cleanup/debugging_tools.h"
#include "cleanup/overview_action_dispatcher.h"
#include "fileops/symbol_cache_enumeration.h"
#include "fileops/verified_cache_deletion.h"
#include "foundation/diagnostic_log.h"
#include "foundation/ui_thread.h"
#include "overview/overview_entry.h"
#include "platform/exceptions.h"
#include "platform/file_status.h"
#include "scan/indexed_root_folder.h"
#include "session/scan_session.h"
#include "session/shell.h"

#include <algorithm>
#include <cassert>
#include <exception>
#include <fmt/format.h>
#include <optional>
#include <unordered_set>

namespace bh {

namespace {

// One deletion from its start to its completion.
struct TVerifiedDeletionRun {
    // A copy, not a reference: the deletion goes on after the command that received the kit has
    // returned.
    TCleanupKit Kit;
    TCacheCleanupKind Kind = TCacheCleanupKind::ccCache;
    std::string Caption;
    std::vector<std::string> RefreshPaths;
    // Empty until the item source fills it on the worker; the completion reads it afterwards for
    // the refresh.
    std::vector<TSpaceSavingsVolumeState> FreeSpaceBefore;
    // May be null when no window was opened; resetting it closes the window.
    ICleanupWaitWindowPtr WaitWindow;
};
using TVerifiedDeletionRunPtr = std::shared_ptr<TVerifiedDeletionRun>;

// None: the row's refresh.
void RefreshCleanedFolders(const TVerifiedDeletionRun& run, std::optional<TCleanupRefresh> policy = {}) {
    run.Kit.Refresh({.Policy = policy,
                     .Paths = run.RefreshPaths,
                     .ErrorTitle = run.Caption,
                     .ErrorLead = kCacheRefreshErrorLead,
                     .FreeSpaceBefore = run.FreeSpaceBefore});
}

// Counted as every listed removal is (TListedRemovalTally): an item that
// went once, the files that went from inside one that stays, and each item
// that stays by its first reason in words; what came free is what the
// deletion freed itself, a file only with its last link.
TCleanupTally TallyDeletion(const TVerifiedDeletionRun& run, const TCacheItemEnumerationResult& enumeration,
                            const TFileOperationResult& operation) {
    // A set, so that each listed item is looked up by its exact path without going through the
    // deleted files again.
    const std::unordered_set<std::string> deleted(operation.DeletedFiles.begin(),
                                                  operation.DeletedFiles.end());
    TListedRemovalTally removal;
    removal.BytesFreed = operation.BytesFreed;
    removal.LinkedElsewhere = operation.FilesLinkedElsewhere;
    // Identities and outcomes belong to the items by index, and either list may be shorter. With
    // three items and two outcomes, the third gets an empty outcome; an item without an identity
    // counts as a file.
    for (size_t i = 0; i < enumeration.Items.size(); ++i) {
        const bool isFolder =
            i < enumeration.ItemIdentities.size() && enumeration.ItemIdentities[i].Kind == fkDirectory;
        removal.AddItem(isFolder, deleted.contains(enumeration.Items[i]),
                        i < operation.RequestedPaths.size() ? operation.RequestedPaths[i]
                                                            : TRequestedPathOutcome{},
                        TItemKept{}, std::nullopt);
    }
    // The loop above has already counted the items, so the programs are added with a count of 0,
    // for their names.
    for (const std::string& application : operation.FileInUseApplications)
        removal.Stayed.AddHeld(0, application);
    // A cache folder that could not be verified stays whole.
    removal.FoldersLeft += enumeration.UnreadableRoots;
    TCleanupTally tally = TallyOfListedRemoval(run.Caption, removal);
    // The sentence of the items in use names their programs: they are not listed again below it.
    if (removal.Stayed.Held == 0)
        tally.FileInUseApplications = operation.FileInUseApplications;
    return tally;
}

void CompleteDeletion(TVerifiedDeletionRun& run, const TCacheItemEnumerationResult& enumeration,
                      const TFileOperationResult& operation) {
    const TCleanupKit& kit = run.Kit;
    // The window closes and the owner is enabled before any of the returns below; otherwise a
    // cancelled run would leave the main window disabled.
    run.WaitWindow.reset();
    kit.EnableOwner();
    // A close that waited for the deletion is tried again once the deletion's
    // count has fallen, after this completion.
    if (kit.GetSession().CloseIfWaitingFor(TCloseWait::cwCacheEnumeration, kit.GetShell().GetOwner(),
                                           TCloseTiming::ctAfterThisCall))
        return;
    // After a cancelled listing or during a close there is no message and no refresh.
    if (enumeration.Cancelled || kit.GetSession().IsClosing())
        return;
    // No items can mean three things, told apart in this order: the deletion failed to start, some
    // folders could not be verified, or there was nothing left to delete.
    if (enumeration.Items.empty()) {
        if (operation.HResult < 0) {
            LogDiagnostic("ReclaimableData", fmt::format("Cache cleanup could not start; HRESULT=0x{:08X}",
                                                         static_cast<uint32_t>(operation.HResult)));
            kit.Tell(run.Caption, DescribeCacheCleanupStartFailure(operation.HResult), mbiError);
            return;
        }
        if (enumeration.UnreadableRoots > 0)
            kit.Tell(run.Caption,
                     run.Kind == TCacheCleanupKind::ccSymbolCache ? kUnverifiedSymbolFoldersText
                                                                  : kUnverifiedCacheFoldersText,
                     mbiWarning);
        else
            kit.Tell(run.Caption, kNoRemainingDataText, mbiInformation);
        // Nothing was deleted: the folders alone, uncredited, without the overview when there are none.
        if (!run.RefreshPaths.empty())
            RefreshCleanedFolders(run, TCleanupRefresh::crFolders);
        return;
    }
    // The user stopped the deletion before anything went, so there is nothing to sum up. If even
    // one file was deleted, or another error ended the run, the summary is still shown.
    if (operation.DeletedFiles.empty() && operation.AnyOperationsAborted &&
        (operation.HResult >= 0 || operation.HResult == HResultFromWin32(ERROR_CANCELLED)))
        return;
    kit.ShowSummary(TallyDeletion(run, enumeration, operation));
    RefreshCleanedFolders(run);
}

// The paths are taken by value because they move into the item source, which runs after this
// function has returned. The run keeps its own refresh paths.
void StartDeletion(const TVerifiedDeletionRunPtr& run, std::vector<std::string> paths) {
    const TCleanupKit& kit = run->Kit;
    TIndexedRootFolder* scan = kit.GetSession().GetCurrentScan();
    assert(scan && "the start test asks for a scan");
    // 0 stands for no window when none was opened.
    const TWindowHandle waitHandle = run->WaitWindow ? run->WaitWindow->GetHandle() : 0;
    // The volumes' free space is read before anything goes, on the deletion's
    // worker, off the UI thread (a mount may hang).
    auto capture = [run, read = kit.GetSession().GetSpaceSavings().GetCapture()] {
        run->FreeSpaceBefore = read(run->RefreshPaths);
    };
    // The completion holds the run, which keeps the record and its wait window alive until the
    // deletion is over.
    auto completion = [run](const TCacheItemEnumerationResult& enumeration,
                            const TFileOperationResult& operation) {
        CompleteDeletion(*run, enumeration, operation);
    };
    TVerifiedCacheDeletion deletion{.LogCategory = {},
                                    .ItemSource = {},
                                    .OwnerHandle = kit.GetShell().GetOwner(),
                                    .PreparationWindow = waitHandle,
                                    .Completion = std::move(completion),
                                    .Listed = {}};
    // Symbol caches have their own enumeration, which takes no volume serial, so this branch
    // starts the deletion and returns before the serial is read.
    if (run->Kind == TCacheCleanupKind::ccSymbolCache) {
        deletion.LogCategory = "DeleteVerifiedSymbolCacheFilesAsync";
        deletion.ItemSource = [paths = std::move(paths), capture](int32_t generation,
                                                                  TValidatedCacheRootList& roots) {
            // Must stay ahead of the enumeration: the free space is meant to be the state before
            // the deletion.
            capture();
            return EnumerateSymbolCacheItems(paths, generation, roots);
        };
        StartVerifiedCacheDeletion(std::move(deletion));
        return;
    }
    // Only folders still on the scanned volume: another file system mounted
    // at the same place since the scan is not emptied.
    const uint32_t serial = scan->GetTarget().SerialNumber;
    if (serial == 0)
        LogDiagnostic("ReclaimableData",
                      "Volume serial unknown; cache folders are checked without it. Caption=\"" +
                          run->Caption + "\"");
    deletion.LogCategory = "DeleteVerifiedCacheFilesAsync";
    deletion.ItemSource = [paths = std::move(paths), serial, capture](int32_t generation,
                                                                      TValidatedCacheRootList& roots) {
        capture();
        return EnumerateCacheItems(paths, generation, roots, serial);
    };
    StartVerifiedCacheDeletion(std::move(deletion));
}

} // namespace

void CleanReclaimableData(const TCleanupKit& kit, const TOverviewEntry& entry,
                          const TReclaimableCleanupOptions& options) {
    // Tested before anything is built or asked; StartDeletion relies on it for the current scan.
    if (!kit.CanStart())
        return;
    std::vector<std::string> paths = TextToStringArray(entry.ActionData);
    auto run = std::make_shared<TVerifiedDeletionRun>(TVerifiedDeletionRun{.Kit = kit,
                                                                           .Kind = options.Kind,
                                                                           .Caption = entry.Caption,
                                                                           .RefreshPaths = {},
                                                                           .FreeSpaceBefore = {},
                                                                           .WaitWindow = {}});
    // Worked out while the paths are still here; they are moved away when the deletion starts.
    run->RefreshPaths = kit.RefreshPathsOf(paths);
    const std::string prompt =
        BuildCacheCleanupPrompt(options.Kind, entry.Caption, entry.ItemCount, entry.Amount, options.Note);
    // Up to this point nothing has changed on the screen or the disk, so a "no" needs no undoing.
    if (!kit.Ask(run->Caption + "?", prompt, mbiWarning))
        return;
    // Opened before the start, because StartDeletion passes the window's handle on to the
    // deletion.
    run->WaitWindow = kit.OpenWaitWindow(
        {.Caption = run->Caption, .Text = kCachePreparingText, .Cancel = TWaitCancel::wcCancellable});
    kit.DisableOwner();
    // If the start throws, the completion can't be relied on to restore the windows, so the
    // handler does it: it closes the wait window and enables the owner before it shows the error.
    try {
        StartDeletion(run, std::move(paths));
    } catch (const std::exception& e) {
        LogDiagnostic("ReclaimableData",
                      "Cache cleanup could not start: " + DescribeException(std::current_exception()));
        run->WaitWindow.reset();
        kit.EnableOwner();
        kit.Tell(run->Caption, kCachePrepareFailedLead + std::string(e.what()), mbiError);
    }
}

void CleanCache(const TCleanupKit& kit, const TOverviewEntry& entry) {
    // Empty options leave the kind and the note at their defaults.
    CleanReclaimableData(kit, entry, {});
}

void RemoveCrashReports(const TCleanupKit& kit, const TOverviewEntry& entry) {
    CleanReclaimableData(kit, entry, {.Kind = TCacheCleanupKind::ccCrashReports});
}

void CleanDebuggerSymbols(const TCleanupKit& kit, const TOverviewEntry& entry) {
    // Whether a debugging tool runs is looked up once, before the question, so that the prompt can
    // mention it; it does not stop the cleaning.
    CleanReclaimableData(kit, entry,
                         {.Kind = TCacheCleanupKind::ccSymbolCache,
                          .Note = IsDebuggingToolRunning() ? kDebuggerRunningNote : ""});
}

void CleanApplicationCache(const TCleanupKit& kit, const TOverviewEntry& entry) {
    // The note is chosen by the row's action, so this handler must be registered only for the
    // actions of the application caches.
    assert(IsApplicationCacheAction(entry.Action));
    CleanReclaimableData(kit, entry,
                         {.Kind = TCacheCleanupKind::ccCache, .Note = ApplicationCacheNote(entry.Action)});
}

void RegisterVerifiedCacheCleanups(TOverviewActionDispatcher& actions) {
    const TCleanupPolicy& verified = kVerifiedCacheCleanupPolicy;
    actions.Register({oaCleanCache, verified, &CleanCache});
    actions.Register({oaRemoveCrashReports, verified, &RemoveCrashReports});
    actions.Register({oaCleanDebuggerSymbols, verified, &CleanDebuggerSymbols});
    // These actions share one handler, which tells them apart by the entry's action. An action
    // added to that list is registered here without further change.
    for (TOverviewAction action : ApplicationCacheActions())
        actions.Register({action, verified, &CleanApplicationCache});
}

} // namespace bh
