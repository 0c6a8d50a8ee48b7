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
    const double days =
        static_cast<double>(FileTimeTicks(CurrentFileTime())) / static_cast<double>(kFileTimeTicksPerDay);
    return days - static_cast<double>(kDaysFrom1601To1899);
}

bool IsStalePrintJob(const TPrintQueueJobInfo& Job, TDateTime NowUtc) {
    if (Job.SubmittedUtc <= 0 || Job.SubmittedUtc > NowUtc || Job.HasStatusText || !Job.StatusText.empty())
        return false;
    if (Job.Status & kNeverStaleMask)
        return false;
    const double age = NowUtc - Job.SubmittedUtc;
    if ((Job.Status & kFinishedMask) && age >= 1)
        return true;
    if ((Job.Status & kStuckMask) && age >= 3)
        return true;
    if (Job.Size >= kLargeJobSize && age >= 1)
        return true;
    return age >= 7;
}

bool IsSamePrintJob(const TPrintQueueJobInfo& A, const TPrintQueueJobInfo& B) {
    return A.JobId == B.JobId && A.SubmittedUtc == B.SubmittedUtc && A.Size == B.Size &&
           SameText(A.PrinterName, B.PrinterName) && SameText(A.DocumentName, B.DocumentName) &&
           SameText(A.UserName, B.UserName);
}

std::string GetPrintJobStatusText(const TPrintQueueJobInfo& Job) {
    if (!Job.StatusText.empty())
        return Job.StatusText;
    for (const TStatusWords& words : kStatusWords)
        if (Job.Status & words.Bit)
            return words.Text;
    return "Waiting";
}

int64_t AddJobSize(int64_t total, int64_t size) {
    if (size > 0 && total > std::numeric_limits<int64_t>::max() - size)
        return std::numeric_limits<int64_t>::max();
    return total + size;
}

std::string FormatPrintJobSubmitted(TDateTime SubmittedUtc, int64_t utcOffsetSeconds) {
    if (SubmittedUtc <= 0)
        return "Unknown";
    const TSystemTime local =
        DecodeDateTime(SubmittedUtc + static_cast<double>(utcOffsetSeconds) / kSecondsPerDay);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", local.Year, local.Month, local.Day,
                  local.Hour, local.Minute);
    return text;
}

} // namespace bh
