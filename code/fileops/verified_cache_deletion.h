#pragma once
// Empties validated cache folders permanently on a worker thread of its own:
// the folders stay, their top-level items go, while every folder's chain is
// held pinned; then which items are gone and who holds the rest is worked
// out, and one result reaches the UI thread. Raising the cache-enumeration
// generation (InvalidateCacheEnumerations) cancels a deletion that has not
// yet begun.

#include "fileops/cache_item_enumeration.h"
#include "fileops/file_operation_sink.h"
#include "foundation/direct_delete_entry.h"
#include "foundation/file_operation.h"
#include "foundation/user_interaction.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace bh {

using TCacheDeleteCompletedProc = std::function<void(const TCacheItemEnumerationResult& enumeration,
                                                     const TFileOperationResult& operation)>;
using TSymbolCacheDeleteCompletedProc = TCacheDeleteCompletedProc;

// Ordinary caches; with a non-zero serial number only folders on that volume.
// `preparationWindow` (may be 0) is closed when deletion starts. Returns at
// once; raises only when the worker thread cannot be started.
void DeleteVerifiedCacheFilesAsync(std::vector<std::string> paths, TWindowHandle ownerHandle,
                                   TWindowHandle preparationWindow, TCacheDeleteCompletedProc completion,
                                   uint32_t expectedVolumeSerialNumber);

// Debugger symbol stores, by the symbol-store rules.
void DeleteVerifiedSymbolCacheFilesAsync(std::vector<std::string> paths, TWindowHandle ownerHandle,
                                         TWindowHandle preparationWindow,
                                         TSymbolCacheDeleteCompletedProc completion);

// A removal listed when its question was asked: the folders are validated
// again as for an ordinary cache, then the removal takes only what was
// listed, on the deleting worker, filling the operation's result (none of
// it runs when a folder failed its validation). The enumeration handed to
// the completion names no item: the removal counts what it did itself.
using TListedRemovalProc = std::function<void(TFileOperationResult& operation)>;
void DeleteListedCacheItemsAsync(std::vector<std::string> paths, TListedRemovalProc removal,
                                 TWindowHandle ownerHandle, TWindowHandle preparationWindow,
                                 TCacheDeleteCompletedProc completion, uint32_t expectedVolumeSerialNumber);

// What all share: the items come from `ItemSource`, which fills `roots`
// and keeps the accepted folders pinned until the deletion is reconciled.
using TCacheItemSource =
    std::function<TCacheItemEnumerationResult(int32_t generation, TValidatedCacheRootList& roots)>;

struct TVerifiedCacheDeletion {
    std::string LogCategory; // of a failure; ".Reconcile" appended for one while reconciling
    TCacheItemSource ItemSource;
    TWindowHandle OwnerHandle = 0;
    TWindowHandle PreparationWindow = 0;
    TCacheDeleteCompletedProc Completion;
    // When given, the source only validates and pins the folders, and this removes.
    TListedRemovalProc Listed;
};

void StartVerifiedCacheDeletion(TVerifiedCacheDeletion deletion);

} // namespace bh
