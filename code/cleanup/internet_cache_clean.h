#pragma once
// The internet cache's clean-up: the ordinary entries of the URL cache go
// through the cache's own interface (cookies and history stay); one message
// with the removed and skipped counts, then the touched folders are re-read
// and the freed space credited.

#include "cleanup/cleanup_kit.h"

namespace bh {

class TOverviewActionDispatcher;
struct TOverviewEntry;
struct TInternetCacheCleanupResult;

// The row of this clean-up and its policy.
void RegisterInternetCacheCleanup(TOverviewActionDispatcher& actions);

// Reads the entry's Caption, Amount and ActionData (a path list). Returns at
// once; the clean-up ends on the UI thread.
void CleanInternetCache(const TCleanupKit& kit, const TOverviewEntry& entry);

// The message of a finished clean-up: its text and icon.
struct TInternetCacheMessage {
    std::string Text;
    TMessageBoxIcon Icon = mbiInformation;
};
TInternetCacheMessage DescribeInternetCacheCleanup(const TInternetCacheCleanupResult& result);

} // namespace bh
