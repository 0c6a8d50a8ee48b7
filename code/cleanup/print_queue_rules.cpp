/*
 * Judges and words a single job record. Staleness looks at the status bits first and at the age in
 * days second, and takes the current time as an argument so that a caller can hold a whole run to
 * one moment. The other functions compare two records, add sizes and format the status and time
 * for display.
 */
#include "cleanup/print_queue_rules.h"

#include "platform/text.h"

#include <cstdio>
#include <limits>

namespace bh {

namespace {

constexpr uint32_t kNeverStaleMask = JOB_STATUS_DELETING | JOB_STATUS_SPOOLING | JOB_STATUS_PRINTING |
                                     JOB_STATUS_DELETED | JOB_STATUS_RESTART | JOB_STATUS_RENDERING_LOCALLY;
constexpr uint32_t kFinishedMask = JOB_STATUS_PRINTED | JOB_STATUS_COMPLETE | JOB_STATUS_RETAINED;
constexpr uint32_t kStuckMask = JOB_STATUS_PAUSED | JOB_STATUS_ERROR | JOB_STATUS_OFFLINE |
                                JOB_STATUS_PAPEROUT | JOB_STATUS_BLOCKED_DEVQ | JOB_STATUS_USER_INTERVENTION;
constexpr int64_t kLargeJobSize = int64_t{1} << 30;
constexpr double kSecondsPerDay = 86'400.0;

struct TStatusWords {
    uint32_t Bit;
    const char* Text;
};

// In the order the first that applies is chosen.
constexpr TStatusWords kStatusWords[] = {
    {JOB_STATUS_DELETING, "Deleting"},
    {JOB_STATUS_RENDERING_LOCALLY, "Rendering"},
    {JOB_STATUS_RESTART, "Restarting"},
    {JOB_STATUS_PRINTING, "Printing"},
    {JOB_STATUS_SPOOLING, "Spooling"},
    {JOB_STATUS_RETAINED, "Retained"},
    {JOB_STATUS_PRINTED, "Printed"},
    {JOB_STATUS_COMPLETE, "Sent to printer"},
    {JOB_STATUS_ERROR, "Error"},
    {JOB_STATUS_OFFLINE, "Printer offline"},
    {JOB_STATUS_PAPEROUT, "Out of paper"},
    {JOB_STATUS_PAUSED, "Paused"},
    {JOB_STATUS_BLOCKED_DEVQ, "Blocked by printer"},
    {JOB_STATUS_USER_INTERVENTION, "Needs attention"},
};

} // namespace

TDateTime CurrentUtcDateTime() {
    // File time counts from 1601 and a TDateTime from 1899, so the ticks become days first and the
    // gap between the two epochs is then taken off.
    const double days =
        static_cast<double>(FileTimeTicks(CurrentFileTime())) / static_cast<double>(kFileTimeTicksPerDay);
    return days - static_cast<double>(kDaysFrom1601To1899);
}

bool IsStalePrintJob(const TPrintQueueJobInfo& job, TDateTime nowUtc) {
    if (job.SubmittedUtc <= 0 || job.SubmittedUtc > nowUtc || job.HasStatusText || !job.StatusText.empty())
        return false;
    // One bit of this mask outweighs every later test: a job both paused and spooling is not stale
    // even after a month.
    if (job.Status & kNeverStaleMask)
        return false;
    const double age = nowUtc - job.SubmittedUtc;
    if ((job.Status & kFinishedMask) && age >= 1)
        return true;
    // A paused job 30 hours old has age 1.25 and fails here, yet the next test accepts it if it
    // holds 1 GiB.
    if ((job.Status & kStuckMask) && age >= 3)
        return true;
    if (job.Size >= kLargeJobSize && age >= 1)
        return true;
    return age >= 7;
}

bool IsSamePrintJob(const TPrintQueueJobInfo& a, const TPrintQueueJobInfo& b) {
    return a.JobId == b.JobId && a.SubmittedUtc == b.SubmittedUtc && a.Size == b.Size &&
           SameText(a.PrinterName, b.PrinterName) && SameText(a.DocumentName, b.DocumentName) &&
           SameText(a.UserName, b.UserName);
}

std::string GetPrintJobStatusText(const TPrintQueueJobInfo& job) {
    if (!job.StatusText.empty())
        return job.StatusText;
    for (const TStatusWords& words : kStatusWords)
        if (job.Status & words.Bit)
            return words.Text;
    return "Waiting";
}

int64_t AddJobSize(int64_t total, int64_t size) {
    // Tested by subtraction because total + size could itself overflow, which is undefined for
    // signed integers.
    if (size > 0 && total > std::numeric_limits<int64_t>::max() - size)
        return std::numeric_limits<int64_t>::max();
    return total + size;
}

std::string FormatPrintJobSubmitted(TDateTime submittedUtc, int64_t utcOffsetSeconds) {
    if (submittedUtc <= 0)
        return "Unknown";
    // A TDateTime counts days, so an offset of 7200 seconds adds 7200 / 86400, a twelfth of a day.
    const TSystemTime local =
        DecodeDateTime(submittedUtc + static_cast<double>(utcOffsetSeconds) / kSecondsPerDay);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", local.Year, local.Month, local.Day,
                  local.Hour, local.Minute);
    return text;
}

} // namespace bh
