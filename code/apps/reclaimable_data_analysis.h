#pragma once
// The reclaimable-data catalogue over a finished scan: 38 categories of
// data that the system, browsers, applications, package managers and
// developer tools keep and can recreate, measured at their known places in
// the scan tree (and, for Go, Conda and Docker on a Linux volume, asked of
// the tools). The rows of at least 25 MiB come back in catalogue order;
// sixteen categories write a log line whether or not they do.
//
// Runs on one background task; reads the tree without folder locks, so the
// caller keeps it alive and unchanged meanwhile. Exceptions are not caught.

#include "apps/reclaimable_data_types.h"

#include <vector>

namespace bh {

class TAnalysisTarget;
class TIndexedRootFolder;

// Empty, without a log line, for a null scan; empty when cancelled (the
// lines written by then stay).
std::vector<TReclaimableDataInfo>
AnalyzeReclaimableData(TIndexedRootFolder* scan, const TAnalysisTarget& target,
                       const TReclaimableDataCancellationCheck& isCancelled);

} // namespace bh
