#include "fileops/verified_cache_deletion.h"

#include "fileops/permanent_delete.h"
#include "fileops/shell_file_operation.h"
#include "fileops/symbol_cache_enumeration.h"
#include "foundation/detached_thread.h"
#include "foundation/diagnostic_log.h"
#include "foundation/remaining_files.h"
#include "platform/exceptions.h"

#include <exception>
#include <unordered_map>

namespace bh {

namespace {

using TItemIdentities = std::unordered_map<std::string, TEntryIdentity>;

void MarkCancelled(TCacheItemEnumerationResult& enumeration) {
    enumeration.Cancelled = true;
    enumeration.Items.clear();
    enumeration.ItemIdentities.clear();
}

// The listed removal: the folders are validated and pinned as for an
// ordinary cache, then only the listed entries go.
void RemoveListedItems(const TVerifiedCacheDeletion& deletion, int32_t generation,
                       TCacheItemEnumerationResult& enumeration, TValidatedCacheRootList& roots,
                       TFileOperationResult& operation) {
    enumeration = deletion.ItemSource(generation, roots);
    if (enumeration.Cancelled || IsCacheEnumerationStale(generation)) {
        MarkCancelled(enumeration);
        operation.HResult = HResultFromWin32(ERROR_CANCELLED);
        operation.AnyOperationsAborted = true;
        return;
    }
    operation.HResult = S_OK;
    enumeration.Items.clear();
    enumeration.ItemIdentities.clear();
    // A folder that is no longer what was validated: nothing listed in it goes.
    if (enumeration.UnreadableRoots > 0)
        return;
    if (deletion.PreparationWindow != 0)
        CloseWindowFromAnyThread(deletion.PreparationWindow);
    deletion.Listed(operation);
}

// The ordinary removal: the folders' items as they are now, each while still the entry listed.
void RemoveEnumeratedItems(const TVerifiedCacheDeletion& deletion, int32_t generation,
                           TCacheItemEnumerationResult& enumeration, TValidatedCacheRootList& roots,
                           TFileOperationResult& operation) {
    TItemIdentities identities;
    TShellFileOperationRequest request;
    request.OwnerHandle = deletion.OwnerHandle;
    request.AllowUndo = false;
    request.ShowConfirmation = false;
    request.NoErrorUi = true;
    request.PreparationWindow = deletion.PreparationWindow;
    request.PathBuilder = [&] {
        enumeration = deletion.ItemSource(generation, roots);
        if (IsCacheEnumerationStale(generation))
            MarkCancelled(enumeration);
        for (size_t i = 0; i < enumeration.Items.size() && i < enumeration.ItemIdentities.size(); ++i)
            identities.emplace(enumeration.Items[i], enumeration.ItemIdentities[i]);
        return enumeration.Items;
    };
    request.IsCancelled = [&] {
        if (!IsCacheEnumerationStale(generation))
            return false;
        MarkCancelled(enumeration);
        return true;
    };
    // Linux cannot keep a pinned folder from being renamed: an item is
    // deleted only while it is still the entry that was listed.
    request.VerifyItem = [&](const TFileOperationItem& item) {
        auto found = identities.find(item.Path);
        return found != identities.end() && found->second.SameEntry(item.Identity);
    };
    // An open file does not protect itself here (unlink succeeds): what a
    // program holds stays, as the question promises. The deletion's own
    // pins are no program's use of an item.
    const THeldEntries held = ReadProcessHeldEntries({}, "/proc", TOwnProcess::opSkip);
    request.Held = &held;
    RunShellFileOperation(operation, request);
}

// Steps on the worker: enumerate and delete, reconcile, release the pins, hand over.
void RunVerifiedCacheDeletion(TVerifiedCacheDeletion& deletion, int32_t generation) {
    TFileOperationResult operation;
    operation.HResult = E_FAIL;
    TCacheItemEnumerationResult enumeration;
    TValidatedCacheRootList roots;
    try {
        if (deletion.Listed)
            RemoveListedItems(deletion, generation, enumeration, roots, operation);
        else
            RemoveEnumeratedItems(deletion, generation, enumeration, roots, operation);
    } catch (...) {
        operation.HResult = E_UNEXPECTED;
        operation.AnyOperationsAborted = true;
        LogDiagnostic(deletion.LogCategory, DescribeException(std::current_exception()));
    }
    try {
        // The listed removal knows which of its items it removed itself.
        if (!deletion.Listed)
            operation.DeletedFiles = FilterDeletedPaths(enumeration.Items);
        // The reading that kept the held items has named their holders: a
        // second one may not end within its budget on a busy machine.
        if (operation.FileInUseApplications.empty())
            IdentifyApplicationsForRemainingFiles(
                operation, enumeration.Items, [generation] { return IsCacheEnumerationStale(generation); });
    } catch (...) {
        LogDiagnostic(deletion.LogCategory + ".Reconcile", DescribeException(std::current_exception()));
    }
    roots.clear();
    QueueCompletionThenRelease(
        [enumeration = std::move(enumeration), operation = std::move(operation),
         completion = std::move(deletion.Completion)] {
            if (completion)
                completion(enumeration, operation);
        },
        [] {
            EndCacheDeletion();
            EndFileOperation();
        },
        deletion.LogCategory);
}

} // namespace

void StartVerifiedCacheDeletion(TVerifiedCacheDeletion deletion) {
    int32_t generation = GetCacheEnumerationGeneration();
    BeginFileOperation();
    BeginCacheDeletion();
    try {
        StartDetachedThread([deletion = std::move(deletion), generation]() mutable {
            RunVerifiedCacheDeletion(deletion, generation);
        });
    } catch (...) {
        EndCacheDeletion();
        EndFileOperation();
        throw;
    }
}

namespace {

// A deletion of cache folders validated on the expected volume.
TVerifiedCacheDeletion CacheFolderDeletion(const char* logCategory, std::vector<std::string> paths,
                                           TWindowHandle ownerHandle, TWindowHandle preparationWindow,
                                           TCacheDeleteCompletedProc completion,
                                           uint32_t expectedVolumeSerialNumber) {
    TVerifiedCacheDeletion deletion;
    deletion.LogCategory = logCategory;
    deletion.ItemSource = [paths = std::move(paths),
                           expectedVolumeSerialNumber](int32_t generation, TValidatedCacheRootList& roots) {
        return EnumerateCacheItems(paths, generation, roots, expectedVolumeSerialNumber);
    };
    deletion.OwnerHandle = ownerHandle;
    deletion.PreparationWindow = preparationWindow;
    deletion.Completion = std::move(completion);
    return deletion;
}

} // namespace

void DeleteVerifiedCacheFilesAsync(std::vector<std::string> paths, TWindowHandle ownerHandle,
                                   TWindowHandle preparationWindow, TCacheDeleteCompletedProc completion,
                                   uint32_t expectedVolumeSerialNumber) {
    StartVerifiedCacheDeletion(CacheFolderDeletion("DeleteVerifiedCacheFilesAsync", std::move(paths),
                                                   ownerHandle, preparationWindow, std::move(completion),
                                                   expectedVolumeSerialNumber));
}

void DeleteListedCacheItemsAsync(std::vector<std::string> paths, TListedRemovalProc removal,
                                 TWindowHandle ownerHandle, TWindowHandle preparationWindow,
                                 TCacheDeleteCompletedProc completion, uint32_t expectedVolumeSerialNumber) {
    TVerifiedCacheDeletion deletion =
        CacheFolderDeletion("DeleteListedCacheItemsAsync", std::move(paths), ownerHandle, preparationWindow,
                            std::move(completion), expectedVolumeSerialNumber);
    deletion.Listed = std::move(removal);
    StartVerifiedCacheDeletion(std::move(deletion));
}

void DeleteVerifiedSymbolCacheFilesAsync(std::vector<std::string> paths, TWindowHandle ownerHandle,
                                         TWindowHandle preparationWindow,
                                         TSymbolCacheDeleteCompletedProc completion) {
    TVerifiedCacheDeletion deletion;
    deletion.LogCategory = "DeleteVerifiedSymbolCacheFilesAsync";
    deletion.ItemSource = [paths = std::move(paths)](int32_t generation, TValidatedCacheRootList& roots) {
        return EnumerateSymbolCacheItems(paths, generation, roots);
    };
    deletion.OwnerHandle = ownerHandle;
    deletion.PreparationWindow = preparationWindow;
    deletion.Completion = std::move(completion);
    StartVerifiedCacheDeletion(std::move(deletion));
}

} // namespace bh
