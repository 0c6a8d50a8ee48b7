#pragma once
// The records of the stale print jobs: one job, the discovery's result, one
// cancellation's outcome, and what the operations ask of the world (the
// spooler and the clock), which tests replace.

#include "platform/file_time.h"
#include "platform/print_spooler.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace bh {

// One job of a local queue as the spooler reported it.
using TPrintQueueJobInfo = TSpoolerJob;

struct TPrintQueueDiscoveryResult {
    // The spool folder as the scan tree knows it; empty when it is not on the
    // scanned volume or could not be read.
    std::string SpoolDirectory{};
    std::vector<TPrintQueueJobInfo> Jobs{}; // stale jobs, largest first
    int64_t Amount = 0;                   // their total size, saturating
    TDateTime OldestSubmittedUtc = 0;     // 0 when none
};

struct TPrintQueueDeleteResult {
    TPrintQueueJobInfo Job;
    bool Deleted = false;
    std::string ErrorMessage;
};

// The current time as a UTC date-time.
using TUtcNowFunc = std::function<TDateTime()>;

struct TPrintQueueOptions {
    IPrintSpoolerPtr Spooler; // null: the process-wide spooler
    TUtcNowFunc NowUtc;       // empty: the system clock
};

} // namespace bh
