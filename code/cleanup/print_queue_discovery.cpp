#include "cleanup/print_queue_discovery.h"

#include "cleanup/print_queue_rules.h"
#include "cleanup/print_queue_service.h"
#include "cleanup/print_spool_folder.h"

namespace bh {

namespace {

constexpr int64_t kMinimumAmount = int64_t{100} << 20;

} // namespace

void DiscoverStalePrintJobs(TPrintQueueDiscoveryResult& Result, const std::string& ScanPath,
                            const TIsCancelledFunc& IsCancelled, std::string& ErrorText,
                            const TPrintQueueOptions& Options) {
    Result = {};
    ErrorText.clear();
    std::string spoolDir;
    if (!GetPrintSpoolDirectory(spoolDir, ErrorText, Options))
        return;
    std::string mapped;
    if (!MapPathToScannedVolume(spoolDir, ScanPath, mapped))
        return;
    Result.SpoolDirectory = mapped;
    TPrintQueueService::EnumerateStaleJobs(Result.Jobs, IsCancelled, ErrorText, Options);
    if (IsCancelled && IsCancelled()) {
        Result = {};
        return;
    }
    for (const TPrintQueueJobInfo& job : Result.Jobs) {
        Result.Amount = AddJobSize(Result.Amount, job.Size);
        if (Result.OldestSubmittedUtc == 0 || job.SubmittedUtc < Result.OldestSubmittedUtc)
            Result.OldestSubmittedUtc = job.SubmittedUtc;
    }
    if (Result.Amount < kMinimumAmount) {
        Result.Jobs.clear();
        Result.Amount = 0;
        Result.OldestSubmittedUtc = 0;
    }
}

} // namespace bh
