#include "fileops/verified_cache_deletion.h"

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

// Steps on the worker: enumerate and delete, reconcile, release the pins, hand over.
void RunVerifiedCacheDeletion(TVerifiedCacheDeletion& deletion, int32_t generation) {
    TFileOperationResult operation;
    operation.HResult = E_FAIL;
    TCacheItemEnumerationResult enumeration;
    TValidatedCacheRootList roots;
    try {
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
        RunShellFileOperation(operation, request);
    } catch (...) {
        operation.HResult = E_UNEXPECTED;
        operation.AnyOperationsAborted = true;
        LogDiagnostic(deletion.LogCategory, DescribeException(std::current_exception()));
    }
    try {
        operation.DeletedFiles = FilterDeletedPaths(enumeration.Items);
        IdentifyApplicationsForRemainingFiles(operation, enumeration.Items,
                                              [generation] { return IsCacheEnumerationStale(generation); });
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

void DeleteVerifiedCacheFilesAsync(std::vector<std::string> paths, TWindowHandle ownerHandle,
                                   TWindowHandle preparationWindow, TCacheDeleteCompletedProc completion,
                                   uint32_t expectedVolumeSerialNumber) {
    TVerifiedCacheDeletion deletion;
    deletion.LogCategory = "DeleteVerifiedCacheFilesAsync";
    deletion.ItemSource = [paths = std::move(paths),
                           expectedVolumeSerialNumber](int32_t generation, TValidatedCacheRootList& roots) {
        return EnumerateCacheItems(paths, generation, roots, expectedVolumeSerialNumber);
    };
    deletion.OwnerHandle = ownerHandle;
    deletion.PreparationWindow = preparationWindow;
    deletion.Completion = std::move(completion);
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
