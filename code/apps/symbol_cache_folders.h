#pragma once
// The two symbol rows of the reclaimable catalogue: the downloaded symbols
// in the caches the debuggers are set up to use, and, inside a Windows
// volume, other folders near the top of the scanned tree that look like
// symbol stores (offered for review only). A folder counts only when it
// holds the cache marker file a symbol client writes into its downstream
// store ("pingme.txt"; the debuginfod client's "cache_clean_interval_s" on
// a Linux volume) and no "000Admin" folder, the mark of a managed store.

#include "apps/reclaimable_data_builder.h"
#include "apps/reclaimable_data_types.h"

#include <string_view>

namespace bh {

class TAnalysisTarget;
class TIndexedFolder;
class TIndexedRootFolder;

// The marker file of a symbol cache on the target.
std::string_view SymbolCacheMarker(const TAnalysisTarget& target);

// The folder holds a file named `marker` and no folder named "000Admin",
// both names in any ASCII case; false for null.
bool IsSymbolCacheFolder(const TIndexedFolder* folder, std::string_view marker);

// Fills the known caches into `known`, then (Windows volumes only) the
// possible stores of depths 0 to 2 of the scan into `possible`; a folder is
// never in both. A cancellation during the candidates ends the search before
// the possible stores.
void AddDebuggerSymbolFolders(TReclaimableDataBuilder& known, TReclaimableDataBuilder& possible,
                              TIndexedRootFolder* scan, const TAnalysisTarget& target,
                              const TReclaimableDataCancellationCheck& isCancelled);

} // namespace bh
