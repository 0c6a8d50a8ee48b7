#pragma once
// The clean-ups that empty cache folders the scan found, without an outside
// tool: confirmed with the scanned amount, handed to the verified deletion
// (every folder re-validated on the disk, on the scanned volume only, its
// items deleted and the folder kept), then one message, a targeted re-read
// of the touched folders and the freed space credited to the savings.

#include "cleanup/cache_cleanup_texts.h"
#include "cleanup/cleanup_kit.h"

#include <string>

namespace bh {

class TOverviewActionDispatcher;
struct TOverviewEntry;

// Asked with the scanned amount, deleted behind a cancellable wait window,
// the folders read again and the freed space credited to the savings.
inline constexpr TCleanupPolicy kVerifiedCacheCleanupPolicy{
    TCleanupQuestion::cqConfirm, TCleanupOutput::otSummary, TCleanupRefresh::crFoldersWithSavings};

// The rows of these clean-ups, each with kVerifiedCacheCleanupPolicy.
void RegisterVerifiedCacheCleanups(TOverviewActionDispatcher& actions);

struct TReclaimableCleanupOptions {
    TCacheCleanupKind Kind = TCacheCleanupKind::ccCache;
    // Appended to the question after an empty line.
    std::string Note{};
};

// Reads the entry's Caption, Amount, ItemCount and ActionData (a path list).
// Returns at once; the deletion ends on the UI thread with the refresh of the
// kit's policy.
void CleanReclaimableData(const TCleanupKit& kit, const TOverviewEntry& entry,
                          const TReclaimableCleanupOptions& options);

// The row's known cache contents, or its crash reports and dumps.
void CleanCache(const TCleanupKit& kit, const TOverviewEntry& entry);
void RemoveCrashReports(const TCleanupKit& kit, const TOverviewEntry& entry);

// A symbol-cache clean-up, with the debugger note while a debugger runs.
void CleanDebuggerSymbols(const TCleanupKit& kit, const TOverviewEntry& entry);

// One of the thirteen application caches: the note follows from the entry's Action.
void CleanApplicationCache(const TCleanupKit& kit, const TOverviewEntry& entry);

} // namespace bh
