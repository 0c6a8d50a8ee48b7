/*
 * Resolves the spool folder, places it in the scanned volume, then gathers the stale jobs and adds
 * up their sizes. The volume test comes before the listing, so no queue is read when the folder
 * lies elsewhere. Jobs, amount and oldest date are kept or cleared together.
 */
#include "cleanup/print_queue_discovery.h"

#include "cleanup/print_queue_rules.h"
#include "cleanup/print_queue_service.h"
#include "cleanup/print_spool_folder.h"

namespace bh {

namespace {

constexpr int64_t kMinimumAmount = int64_t{100} << 20;

} // namespace

void DiscoverStalePrintJobs(TPrintQueueDiscoveryResult& result, const std::string& scanPath,
                            const TIsCancelledFunc& isCancelled, std::string& errorText,
                            const TPrintQueueOptions& options) {
    result = {};
    errorText.clear();
    std::string spoolDir;
    if (!GetPrintSpoolDirectory(spoolDir, errorText, options))
        return;
    std::string mapped;
    if (!MapPathToScannedVolume(spoolDir, scanPath, mapped))
        return;
    result.SpoolDirectory = mapped;
    TPrintQueueService::EnumerateStaleJobs(result.Jobs, isCancelled, errorText, options);
    // Asked again because a cancelled listing returns no jobs and no error, which would otherwise
    // pass for a volume with nothing stale.
    if (isCancelled && isCancelled()) {
        result = {};
        return;
    }
    for (const TPrintQueueJobInfo& job : result.Jobs) {
        result.Amount = AddJobSize(result.Amount, job.Size);
        if (result.OldestSubmittedUtc == 0 || job.SubmittedUtc < result.OldestSubmittedUtc)
            result.OldestSubmittedUtc = job.SubmittedUtc;
    }
    if (result.Amount < kMinimumAmount) {
        result.Jobs.clear();
        result.Amount = 0;
        result.OldestSubmittedUtc = 0;
    }
}

} // namespace bh
