#pragma once
// The consumer and developer storage analysis of one finished scan: one row
// per category worth showing, in the catalogue's order, found by looking up
// known places and the places other programs' settings name in the scan
// tree (the disk is never enumerated). The rows that need no walk of the
// tree can be published early as quick rows. Runs on the caller's thread,
// reads the tree without changing it (the caller holds it stable), and
// frees everything it made however it ends.

#include "storage/analysis_target.h"
#include "storage/consumer_storage_types.h"

#include <functional>
#include <vector>

namespace bh {

class TIndexedRootFolder;

// Receives the quick rows, at most once per analysis, on the analysis thread.
using TConsumerQuickRowsProc = std::function<void(std::vector<TConsumerStorageInfo> rows)>;

class TConsumerStorageService {
public:
    // The rows of the scan; none for a null scan or when the check asks to
    // stop (quick rows already handed on stay delivered). The check is also
    // asked by the worker threads of the project discoveries, at the same
    // time as by the calling thread: it must be safe to call from any
    // thread. `target` is the analysis target shared with the other analyses
    // of the scan, made from the scan when null. An error in one source of
    // rows skips that source with one line under "ConsumerStorage"; other
    // failures leave the call.
    static std::vector<TConsumerStorageInfo> Analyze(TIndexedRootFolder* scan,
                                                     const TConsumerStorageCancellationCheck& isCancelled,
                                                     const TConsumerQuickRowsProc& onQuickRows,
                                                     TAnalysisTargetPtr target = nullptr);
};

} // namespace bh
