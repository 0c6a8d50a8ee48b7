/*
 * Sorts folders of the scan tree into two rows by the names of the files and folders directly
 * inside them. The candidates on the scanned drive are looked up and tested first; on a Windows
 * volume a shallow walk then searches for further stores. Both steps share one set of taken paths,
 * and their order matters: a cache the debuggers are set up to use is entered first, so the walk
 * cannot add it to the second row.
 */
#include "apps/symbol_cache_folders.h"

#include "apps/symbol_cache_candidates.h"
#include "platform/text.h"
#include "scan/indexed_root_folder.h"
#include "scan/indexed_tree_traversal.h"
#include "storage/analysis_paths.h"
#include "storage/analysis_target.h"
#include "storage/scan_lookup.h"

#include <set>

namespace bh {

namespace {

constexpr int32_t kPossibleStoreDepth = 2;

using TFoundSet = std::set<std::string, std::less<>>;

// Adds the folder unless its path was taken into either row.
void AddOnce(TReclaimableDataBuilder& builder, TIndexedFolder* folder, TFoundSet& found) {
    // The key is the tree's own path without trailing separators, so two candidates that lead to
    // the same folder add it once.
    std::string key(TrimTrailingSeparators(folder->GetFullPath()));
    if (found.insert(std::move(key)).second)
        builder.AddFolder(folder);
}

void FindPossibleSymbolStores(TReclaimableDataBuilder& possible, TIndexedRootFolder* scan,
                              std::string_view marker, TFoundSet& found,
                              const TReclaimableDataCancellationCheck& isCancelled) {
    TIndexedTreeTraversal walk(scan, {itekEnterFolder}, itcaDirect);
    TIndexedTreeEvent event;
    while (walk.MoveNext(event)) {
        if (isCancelled && isCancelled())
            return;
        if (IsSymbolCacheFolder(event.Folder, marker)) {
            AddOnce(possible, event.Folder, found);
            // A store is taken whole, so the walk does not enter it. This also holds when AddOnce
            // refused it as known, which keeps folders inside a known cache out of the possible
            // row.
            walk.SkipChildren();
        } else if (event.Depth >= kPossibleStoreDepth) {
            // A folder at depth 2 is still tested itself, but its children at depth 3 are not
            // visited.
            walk.SkipChildren();
        }
    }
}

} // namespace

std::string_view SymbolCacheMarker(const TAnalysisTarget& target) {
    if (const TLinuxLocations* locations = target.GetLinuxLocations())
        return locations->DebuggerSymbolCacheMarker;
    return "pingme.txt";
}

bool IsSymbolCacheFolder(const TIndexedFolder* folder, std::string_view marker) {
    // Accepting null lets the caller pass on a failed lookup without a test of its own.
    if (!folder || marker.empty())
        return false;
    bool marked = false;
    for (const TIndexedFile* file : folder->GetFiles())
        if (SameTextAscii(file->GetName(), marker)) {
            marked = true;
            break;
        }
    if (!marked)
        return false;
    // One such folder overrules the marker, so this runs only after the marker was found.
    for (const TIndexedFolder* child : folder->GetFolders())
        if (SameTextAscii(child->GetName(), "000Admin"))
            return false;
    return true;
}

void AddDebuggerSymbolFolders(TReclaimableDataBuilder& known, TReclaimableDataBuilder& possible,
                              TIndexedRootFolder* scan, const TAnalysisTarget& target,
                              const TReclaimableDataCancellationCheck& isCancelled) {
    if (!scan)
        return;
    const std::string_view marker = SymbolCacheMarker(target);
    TFoundSet found;
    for (const std::string& candidate : CollectSymbolCacheCandidates(target)) {
        // Folders added before a cancellation stay in the builders.
        if (isCancelled && isCancelled())
            return;
        if (!target.IsOnScannedDrive(candidate))
            continue;
        TIndexedFolder* folder = FindFolder(scan, candidate);
        if (IsSymbolCacheFolder(folder, marker))
            AddOnce(known, folder, found);
    }
    if (target.IsWindowsVolume())
        FindPossibleSymbolStores(possible, scan, marker, found, isCancelled);
}

} // namespace bh
