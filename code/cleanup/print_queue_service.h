#pragma once
// The stale jobs of the local print queues, and their cancellation through
// the spooler after a last look at each job.

#include "cleanup/print_queue_types.h"
#include "foundation/safe_directory_tree.h"

#include <string>
#include <vector>

namespace bh {

class TPrintQueueService {
public:
    // The stale jobs of every local queue that does not print directly,
    // largest first, then older first, then by document name. Queues that
    // cannot be read are counted in ErrorText while the others still give
    // their jobs; no spooler gives no jobs and no error. A cancellation ends
    // with no jobs.
    static void EnumerateStaleJobs(std::vector<TPrintQueueJobInfo>& jobs, const TIsCancelledFunc& isCancelled,
                                   std::string& errorText, const TPrintQueueOptions& options = {});
};

// One result per job, in order. Each job is read again and cancelled only
// while it is the same job and still stale; a cancellation request leaves
// it and every later job untouched.
void CancelStalePrintJobs(std::vector<TPrintQueueDeleteResult>& results,
                          const std::vector<TPrintQueueJobInfo>& jobs, const TIsCancelledFunc& isCancelled,
                          const TPrintQueueOptions& options = {});

// The options' spooler and clock, or the process-wide ones.
IPrintSpoolerPtr SpoolerOf(const TPrintQueueOptions& options);
TDateTime NowUtcOf(const TPrintQueueOptions& options);

} // namespace bh
