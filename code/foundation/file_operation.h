#pragma once
// What the asynchronous file operations share: their result record, the
// process-wide counters the main window consults before it closes, and the
// hand-off of a finished result to the UI thread.

#include "foundation/progress_callback.h"
#include "foundation/user_interaction.h"
#include "platform/win32_error.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace bh {

// What a permanent deletion did below one requested path.
struct TRequestedPathOutcome {
    // The files (links among them) and the folders it removed inside a requested folder.
    int64_t FilesRemovedBelow = 0;
    int64_t FoldersRemovedBelow = 0;
    // The first failure that kept something of it; ERROR_RETRY for a refusal.
    DWORD FirstError = ERROR_SUCCESS;
    TFailureDetail FirstErrorDetail = TFailureDetail::fdNone;
    // It was gone before its turn: nothing of it was this removal's doing.
    bool AlreadyGone = false;
};

struct TFileOperationResult {
    HRESULT HResult = S_OK;
    // What the code of HResult leaves out of its failure.
    TFailureDetail FailureDetail = TFailureDetail::fdNone;
    // At least one requested item was not handled.
    bool AnyOperationsAborted = false;
    // Requested top-level paths that no longer exist, in request order.
    std::vector<std::string> DeletedFiles;
    // Requested folders that lost content but still exist.
    std::vector<std::string> ChangedFolders;
    // At most three names of applications holding remaining files.
    std::vector<std::string> FileInUseApplications;
    // Of a permanent deletion: the allocated bytes (blocks x 512) of the
    // entries it removed, a file only when its last link went.
    int64_t BytesFreed = 0;
    // Of a permanent deletion: by requested path, in request order.
    std::vector<TRequestedPathOutcome> RequestedPaths;
    // Of a permanent deletion: the files it took a link of whose other
    // links stay, so that their blocks did not come free.
    int64_t FilesLinkedElsewhere = 0;

    bool Successful() const { return HResult >= 0 && !AnyOperationsAborted; }
};

using TFileOperationCompletedProc = std::function<void(const TFileOperationResult&)>;

// The file-operation count: operations between their start and the end of
// their completion on the UI thread.
void BeginFileOperation();
void EndFileOperation();
// True while the count is not zero or the file-in-use lookup holds the close
// (IsFileInUseLookupHoldingClose: a lookup stuck past its grace does not).
bool IsFileOperationActive();

// One running file operation of a piece of work, counted at most once:
// Begin counts it unless it is counted, End lets it go unless it is not;
// both may be called from any thread, and the hold lets go when it goes.
class TFileOperationHold {
public:
    TFileOperationHold() = default;
    TFileOperationHold(const TFileOperationHold&) = delete;
    TFileOperationHold& operator=(const TFileOperationHold&) = delete;
    ~TFileOperationHold() { End(); }

    void Begin() {
        if (fHeld.exchange(1) == 0)
            BeginFileOperation();
    }
    void End() {
        int32_t held = 1;
        if (fHeld.compare_exchange_strong(held, 0))
            EndFileOperation();
    }

private:
    std::atomic<int32_t> fHeld{0};
};

// The cache-deletion count and the cache-enumeration generation.
void BeginCacheDeletion();
void EndCacheDeletion();
bool IsCacheEnumerationActive();
// Every file operation that runs is a cache deletion (each counts as both).
bool AreOnlyCacheDeletionsActive();
void InvalidateCacheEnumerations();
int32_t GetCacheEnumerationGeneration();

// Queues the completion to the UI thread without waiting. There: stops the
// progress display, enables the owner window again (when it still exists),
// runs the completion, and lowers the file-operation count whatever
// happened. Every producer must have raised the count once.
void QueueFileOperationCompletion(TFileOperationResult result, TFileOperationCompletedProc completion,
                                  TWindowHandle ownerHandle, IProgressCallbackPtr progress);

// Queues `completion` to the UI thread without waiting; `release` runs
// after it there, also when it raises. When nothing can be queued (no UI
// thread) the failure is logged under `logCategory` and `release` runs at once.
void QueueCompletionThenRelease(std::function<void()> completion, std::function<void()> release,
                                const std::string& logCategory);

// Returns `safe`; when false it first tells the user that the entry cannot
// be addressed by its path. UI thread only.
bool EnsureWin32ActionsSafe(bool safe, TWindowHandle ownerHandle);

} // namespace bh
