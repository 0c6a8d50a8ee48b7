/*
 * Keeps process-wide atomic counts of running file operations and cache deletions, and carries
 * finished results to the UI thread. A producer raises the operation count before it hands over
 * its result; the queued closure finishes the display and the owner window, runs the callback and
 * only then lowers the count. A check of the counts therefore still sees the operation while its
 * callback runs. Each Begin needs exactly one End, as nothing here stops a count from falling
 * below zero.
 */
#include "foundation/file_operation.h"

#include "foundation/diagnostic_log.h"
#include "foundation/file_in_use_lookup.h"
#include "foundation/ui_thread.h"
#include "platform/exceptions.h"
#include "platform/file_time.h"

#include <atomic>
#include <exception>

namespace bh {

namespace {

std::atomic<int32_t> gFileOperationCount{0};
std::atomic<int32_t> gCacheDeletionCount{0};
std::atomic<int32_t> gCacheEnumerationGeneration{0};

// The owner window ends enabled: callers disable it while the operation runs.
void EnableOwnerWindow(TWindowHandle owner) {
    IUserInteractionPtr interaction = GetUserInteraction();
    if (owner != 0 && interaction && interaction->IsWindow(owner))
        interaction->EnableWindow(owner);
}

void CompleteOnUiThread(const TFileOperationResult& result, const TFileOperationCompletedProc& completion,
                        TWindowHandle owner, const IProgressCallbackPtr& progress) {
    if (progress) {
        // A display that fails to stop must not leave the owner disabled or the completion unrun,
        // so the exception ends here in the log.
        try {
            progress->Stop();
        } catch (...) {
            LogDiagnostic("DeleteFilesAsync.ProgressStop", DescribeException(std::current_exception()));
        }
    }
    // Comes before the completion, which may raise and would then leave the owner disabled.
    EnableOwnerWindow(owner);
    if (completion)
        completion(result);
}

} // namespace

void BeginFileOperation() {
    gFileOperationCount.fetch_add(1);
}

void EndFileOperation() {
    gFileOperationCount.fetch_sub(1);
}

bool IsFileOperationActive() {
    // The lookup is asked as well because its thread can outlast the operation that started it,
    // whose count may already have fallen.
    return gFileOperationCount.load() != 0 || IsFileInUseLookupHoldingClose(GetTickCount64());
}

void BeginCacheDeletion() {
    gCacheDeletionCount.fetch_add(1);
}

void EndCacheDeletion() {
    gCacheDeletionCount.fetch_sub(1);
}

bool IsCacheEnumerationActive() {
    return gCacheDeletionCount.load() != 0;
}

bool AreOnlyCacheDeletionsActive() {
    // Comparing totals works only because a cache deletion raises both counts: 2 and 2 give true,
    // 3 and 2 false. With nothing running, 0 and 0 also give true.
    return gFileOperationCount.load() == gCacheDeletionCount.load() &&
           !IsFileInUseLookupHoldingClose(GetTickCount64());
}

void InvalidateCacheEnumerations() {
    // Work that remembered the earlier number can compare it with the current one to learn that an
    // invalidation came in between.
    gCacheEnumerationGeneration.fetch_add(1);
}

int32_t GetCacheEnumerationGeneration() {
    return gCacheEnumerationGeneration.load();
}

void QueueFileOperationCompletion(TFileOperationResult result, TFileOperationCompletedProc completion,
                                  TWindowHandle ownerHandle, IProgressCallbackPtr progress) {
    QueueCompletionThenRelease(
        [result = std::move(result), completion = std::move(completion), ownerHandle,
         progress = std::move(progress)] { CompleteOnUiThread(result, completion, ownerHandle, progress); },
        EndFileOperation, "DeleteFilesAsync");
}

void QueueCompletionThenRelease(std::function<void()> completion, std::function<void()> release,
                                const std::string& logCategory) {
    try {
        // The release is copied into the closure, not moved, because the catch block still needs
        // it when Queue raises.
        GetUiThread()->Queue([completion = std::move(completion), release] {
            // The destructor runs the release on a normal return and also while an exception from
            // the completion unwinds. The release itself must not raise, since that would end the
            // process.
            struct TRelease {
                const std::function<void()>& Proc;
                ~TRelease() { Proc(); }
            } guard{release};
            completion();
        });
    } catch (...) {
        // Without a UI thread nothing runs the completion; the counts must still fall.
        LogDiagnostic(logCategory, DescribeException(std::current_exception()));
        release();
    }
}

bool EnsureWin32ActionsSafe(bool safe, TWindowHandle ownerHandle) {
    if (!safe) {
        TMessageBoxRequest box;
        box.Owner = ownerHandle;
        box.Caption = "File operation unavailable";
        box.Text = "This FAT entry cannot be safely addressed by its normal path.\r\n\r\n"
                   "It remains included in scan totals, but file operations are disabled.";
        box.Icon = mbiInformation;
        box.Buttons = mbbOk;
        box.DefaultButton = idOk;
        ShowMessageBoxFromAnyThread(box);
    }
    return safe;
}

} // namespace bh
