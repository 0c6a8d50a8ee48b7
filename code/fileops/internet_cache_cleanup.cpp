/*
 * Walks the URL cache, deletes ordinary entries and counts what went and what stayed, either on
 * the calling thread or on a detached worker. The search loop reads each entry into one reusable
 * buffer and hands it to HandleEntry before asking for the next. The asynchronous form wraps the
 * same loop between BeginFileOperation and EndFileOperation, which must stay balanced on each
 * path.
 */
#include "fileops/internet_cache_cleanup.h"

#include "foundation/detached_thread.h"
#include "foundation/diagnostic_log.h"
#include "foundation/file_operation.h"
#include "platform/exceptions.h"
#include "platform/url_cache.h"

#include <cstddef>
#include <exception>
#include <vector>

namespace bh {

namespace {

constexpr DWORD kInitialEntryBufferSize = 16384;
constexpr DWORD kCleanedEntryTypes = COOKIE_CACHE_ENTRY | URLHISTORY_CACHE_ENTRY;

// The one growable block an entry is read into.
class TEntryBuffer {
public:
    TEntryBuffer() : fBytes(kInitialEntryBufferSize) {}
    INTERNET_CACHE_ENTRY_INFO* Info() { return reinterpret_cast<INTERNET_CACHE_ENTRY_INFO*>(fBytes.data()); }
    // The store writes the size it needs through this reference, so each call first resets it to
    // the real buffer size. Grow must follow directly, before another Size() overwrites the
    // answer.
    DWORD& Size() {
        fSize = static_cast<DWORD>(fBytes.size());
        return fSize;
    }
    // Grows to the size the store asked for in Size().
    void Grow() { fBytes.resize(fSize); }

private:
    std::vector<std::byte> fBytes;
    DWORD fSize = 0;
};

void HandleEntry(const INTERNET_CACHE_ENTRY_INFO& entry, TInternetCacheCleanupResult& result) {
    // An entry with the normal bit is still passed over, uncounted, when it also carries the
    // cookie or history bit.
    if (!entry.lpszSourceUrlName || *entry.lpszSourceUrlName == '\0' ||
        (entry.CacheEntryType & NORMAL_CACHE_ENTRY) == 0 || (entry.CacheEntryType & kCleanedEntryTypes) != 0)
        return;
    if (DeleteUrlCacheEntry(entry.lpszSourceUrlName) == ERROR_SUCCESS)
        ++result.RemovedCount;
    else
        ++result.SkippedCount;
}

} // namespace

TInternetCacheCleanupResult ClearUrlCacheEntries() {
    TInternetCacheCleanupResult result;
    TEntryBuffer buffer;
    TUrlCacheSearchPtr search;
    DWORD e;
    while ((e = FindFirstUrlCacheEntry(buffer.Info(), buffer.Size(), search)) == ERROR_INSUFFICIENT_BUFFER)
        buffer.Grow();
    // An empty cache ends here with ERROR_NO_MORE_ITEMS, which is reported as success with both
    // counts 0.
    if (e != ERROR_SUCCESS) {
        if (e != ERROR_NO_MORE_ITEMS)
            result.ErrorCode = e;
        return result;
    }
    // Entries go while the search is open; the search never returns a deleted one.
    HandleEntry(*buffer.Info(), result);
    for (;;) {
        e = FindNextUrlCacheEntry(*search, buffer.Info(), buffer.Size());
        // Nothing was read yet: the call is repeated with the larger buffer, and Info() is fetched
        // again because growing may move the block.
        if (e == ERROR_INSUFFICIENT_BUFFER) {
            buffer.Grow();
            continue;
        }
        if (e != ERROR_SUCCESS)
            break;
        HandleEntry(*buffer.Info(), result);
    }
    // Counts gathered before an error are kept beside its code.
    if (e != ERROR_NO_MORE_ITEMS)
        result.ErrorCode = e;
    FindCloseUrlCache(search);
    return result;
}

void ClearInternetCacheAsync(TInternetCacheCleanupCompletedProc completion,
                             std::function<void()> onWorkerStart) {
    // Taken before the thread exists, so the operation is already registered when this function
    // returns.
    BeginFileOperation();
    auto work = [completion = std::move(completion), onWorkerStart = std::move(onWorkerStart)]() mutable {
        TInternetCacheCleanupResult result;
        try {
            if (onWorkerStart)
                onWorkerStart();
            result = ClearUrlCacheEntries();
        } catch (...) {
            // An exception must not leave the thread. The counts start again at 0, whatever was
            // deleted before it.
            result = TInternetCacheCleanupResult{0, 0, ERROR_GEN_FAILURE};
            LogDiagnostic("ClearInternetCacheAsync", DescribeException(std::current_exception()));
        }
        QueueCompletionThenRelease(
            [result, completion = std::move(completion)] {
                if (completion)
                    completion(result);
            },
            EndFileOperation, "ClearInternetCacheAsync");
    };
    try {
        StartDetachedThread(std::move(work));
    } catch (...) {
        // The worker never ran and so cannot release the operation; it is released here before the
        // error goes on to the caller.
        EndFileOperation();
        throw;
    }
}

} // namespace bh
