#pragma once
// The stale print jobs of a scanned volume: found when the spool folder lies
// on it and the stale jobs together hold at least 100 MiB.

#include "cleanup/print_queue_types.h"
#include "foundation/safe_directory_tree.h"

#include <string>

namespace bh {

// ScanPath is the scanned volume's root. A spool folder on another volume
// gives nothing and no error; below the threshold the result keeps the
// spool folder and lists no jobs. A cancellation gives an empty result.
void DiscoverStalePrintJobs(TPrintQueueDiscoveryResult& result, const std::string& scanPath,
                            const TIsCancelledFunc& isCancelled, std::string& errorText,
                            const TPrintQueueOptions& options = {});

} // namespace bh
