#pragma once
// Which print jobs look abandoned, when two records are one job, and how a
// job's state reads.

#include "cleanup/print_queue_types.h"

#include <cstdint>
#include <string>

namespace bh {

// The system clock as a UTC date-time.
TDateTime CurrentUtcDateTime();

// Stale: finished and kept (printed, complete, retained) for a day; stuck
// (paused, error, offline, out of paper, blocked, needing the user) for three
// days; 1 GiB or more for a day; anything else for a week. Never a job
// without a submission time or with one in the future, one that carries a
// status text, or one being spooled, printed, deleted, restarted or rendered.
bool IsStalePrintJob(const TPrintQueueJobInfo& job, TDateTime nowUtc);

// Queue, document and owner equal ignoring case; id, submission time and
// size exactly equal.
bool IsSamePrintJob(const TPrintQueueJobInfo& a, const TPrintQueueJobInfo& b);

// The job's own status text, else the words of its most telling status bit,
// else "Waiting".
std::string GetPrintJobStatusText(const TPrintQueueJobInfo& job);

// total + size, saturating at the largest 64-bit value.
int64_t AddJobSize(int64_t total, int64_t size);

// The submission time in local time (shifted by utcOffsetSeconds) as
// "yyyy-mm-dd hh:nn"; "Unknown" when there is none.
std::string FormatPrintJobSubmitted(TDateTime submittedUtc, int64_t utcOffsetSeconds);

} // namespace bh
