#pragma once
// The items of debugger symbol stores that may be emptied: only a plain
// downstream cache, marked by SymSrv's "pingme.txt" or debuginfod's
// "cache_clean_interval_s" and holding no "000Admin" folder anywhere below
// it, never a managed symbol server store. The markers, SymSrv's index
// "index2.txt" and debuginfod's settings ("max_unused_age_s",
// "cache_miss_s") stay with the store folder.

#include "fileops/cache_item_enumeration.h"

#include <cstdint>
#include <string>
#include <vector>

namespace bh {

enum TSymbolStoreAdminSearch { saNoneFound, saFound, saUnreadable, saCancelled };

TCacheItemEnumerationResult EnumerateSymbolCacheItems(const std::vector<std::string>& paths,
                                                      int32_t generation, TValidatedCacheRootList& roots);

// True when the folder holds a marker (any case of its ASCII letters) that
// is not a folder.
bool HasSymbolStoreMarker(const std::string& path);

// Searches the folder's tree, depth first in listing order, for a folder
// named "000Admin"; symbolic links and other file systems are not entered.
TSymbolStoreAdminSearch FindSymbolStoreAdminFolder(const std::string& path, int32_t generation);

} // namespace bh
