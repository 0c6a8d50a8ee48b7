#pragma once
// Removes the ordinary entries of the user's URL cache, leaving cookies and
// history alone, on a worker thread of its own; the counts return to the UI
// thread.

#include "platform/win32_error.h"

#include <cstdint>
#include <functional>

namespace bh {

struct TInternetCacheCleanupResult {
    int64_t RemovedCount = 0;
    // Eligible entries whose deletion failed (in use, locked).
    int64_t SkippedCount = 0;
    // 0, the error that ended the search early, or ERROR_GEN_FAILURE when the clean-up raised.
    DWORD ErrorCode = ERROR_SUCCESS;
};

using TInternetCacheCleanupCompletedProc = std::function<void(const TInternetCacheCleanupResult&)>;

// The whole search and deletion on the calling thread.
TInternetCacheCleanupResult ClearUrlCacheEntries();

// Returns at once; `onWorkerStart` (may be empty) runs on the worker before
// the clean-up, the completion (may be empty) on the UI thread. Raises only
// when the worker thread cannot be started.
void ClearInternetCacheAsync(TInternetCacheCleanupCompletedProc completion,
                             std::function<void()> onWorkerStart = {});

} // namespace bh
