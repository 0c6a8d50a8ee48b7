// Which jobs are stale at an injected "now", when two records are one job,
// how a job's state reads, and how CUPS' job states become those statuses.

#include "cleanup/print_queue_rules.h"
#include "platform/cups_job_fields.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

// Checks the rules for print jobs with tables of cases, without a spooler or a real clock.
// JobOfAge builds a job submitted a given number of days before kNow, and the tests then change
// the fields they are about. The CUPS test feeds job fields through SpoolerJobFromCups and hands
// the result to the same staleness rule, so the mapping and the rule are checked together. Times
// are in days with the time of day as the fraction: 45'000.5 is noon UTC on 15 March 2023.
constexpr TDateTime kNow = 45'000.5;
constexpr double kHour = 1.0 / 24;
constexpr int64_t kGiB = int64_t{1} << 30;

TPrintQueueJobInfo JobOfAge(double days, uint32_t status, int64_t size = 1024) {
    TPrintQueueJobInfo job;
    job.PrinterName = "Office";
    job.JobId = 7;
    job.DocumentName = "Quarterly report";
    job.UserName = "ann";
    job.Status = status;
    // A negative age puts the submission after kNow, as the case from the future needs.
    job.SubmittedUtc = kNow - days;
    job.Size = size;
    return job;
}

TEST(PrintQueueRulesTest, StalenessFollowsTheThresholdsOfEachKindOfJob) {
    struct Case {
        const char* Name;
        TPrintQueueJobInfo Job;
        bool Stale;
    };
    // At 30 days and 2 GiB this job passes the limits for both age and size, so the status text
    // must be what keeps it from being stale.
    TPrintQueueJobInfo withText = JobOfAge(30, 0, 2 * kGiB);
    withText.StatusText = "Paper jam in tray 2";
    withText.HasStatusText = true;
    TPrintQueueJobInfo withEmptyText = JobOfAge(30, 0);
    // The flag counts, not the text: an empty text that was given still blocks staleness.
    withEmptyText.HasStatusText = true;
    TPrintQueueJobInfo unknownTime = JobOfAge(30, 0);
    // Zero stands for an unknown time. Taken as a date it would make the job 45,000 days old, so
    // it has to be ruled out before the age is compared.
    unknownTime.SubmittedUtc = 0;
    // One day is enough for printed, complete and retained jobs, 3 days for paused or failing ones
    // and 7 for waiting ones; an age equal to the limit already counts. From 1 GiB on one day is
    // enough even for a paused job, so 2,000,000,000 bytes pass after 30 hours, while a byte less
    // than 1 GiB does not pass at 1 day. A job being deleted, spooled or printed is refused
    // despite its size, and the deleted bit outweighs the printed one.
    const Case cases[] = {
        {"printed, 25 hours", JobOfAge(25 * kHour, JOB_STATUS_PRINTED), true},
        {"printed, 23 hours", JobOfAge(23 * kHour, JOB_STATUS_PRINTED), false},
        {"complete, 1 day", JobOfAge(1, JOB_STATUS_COMPLETE), true},
        {"retained, 1 day", JobOfAge(1, JOB_STATUS_RETAINED), true},
        {"paused, 25 hours", JobOfAge(25 * kHour, JOB_STATUS_PAUSED), false},
        {"paused, 2.9 days", JobOfAge(2.9, JOB_STATUS_PAUSED), false},
        {"paused, 3 days", JobOfAge(3, JOB_STATUS_PAUSED), true},
        {"error, 3 days", JobOfAge(3, JOB_STATUS_ERROR), true},
        {"offline, 3 days", JobOfAge(3, JOB_STATUS_OFFLINE), true},
        {"paper out, 3 days", JobOfAge(3, JOB_STATUS_PAPEROUT), true},
        {"blocked, 3 days", JobOfAge(3, JOB_STATUS_BLOCKED_DEVQ), true},
        {"user intervention, 3 days", JobOfAge(3, JOB_STATUS_USER_INTERVENTION), true},
        {"waiting, 6.9 days", JobOfAge(6.9, 0), false},
        {"waiting, 7 days", JobOfAge(7, 0), true},
        {"2 GB waiting, 30 hours", JobOfAge(30 * kHour, 0, 2'000'000'000), true},
        {"2 GB paused, 30 hours", JobOfAge(30 * kHour, JOB_STATUS_PAUSED, 2'000'000'000), true},
        {"1 GiB, 1 day", JobOfAge(1, 0, kGiB), true},
        {"1 GiB less a byte, 1 day", JobOfAge(1, 0, kGiB - 1), false},
        {"2 GB deleting", JobOfAge(30 * kHour, JOB_STATUS_DELETING, 2'000'000'000), false},
        {"2 GB spooling", JobOfAge(30 * kHour, JOB_STATUS_SPOOLING, 2'000'000'000), false},
        {"2 GB printing", JobOfAge(30 * kHour, JOB_STATUS_PRINTING, 2'000'000'000), false},
        {"deleted, 30 days", JobOfAge(30, JOB_STATUS_DELETED | JOB_STATUS_PRINTED), false},
        {"restarting, 30 days", JobOfAge(30, JOB_STATUS_RESTART), false},
        {"rendering locally, 30 days", JobOfAge(30, JOB_STATUS_RENDERING_LOCALLY), false},
        {"2 GB with a status text", withText, false},
        {"an empty status text given", withEmptyText, false},
        {"submitted in the future", JobOfAge(-0.001, JOB_STATUS_PRINTED, 2 * kGiB), false},
        {"no submission time", unknownTime, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsStalePrintJob(c.Job, kNow), c.Stale) << c.Name;
}

TEST(PrintQueueRulesTest, TheSameJobIgnoresTheCaseOfItsNamesOnly) {
    const TPrintQueueJobInfo listed = JobOfAge(3, JOB_STATUS_PAUSED);
    struct Case {
        const char* Name;
        void (*Change)(TPrintQueueJobInfo&);
        bool Same;
    };
    // Queue, document and owner are compared without regard to case; id, submission time and size
    // must match, down to a second or a byte. Status and pages may differ, since they change while
    // a job moves through its queue and do not make it another job.
    const Case cases[] = {
        {"unchanged", [](TPrintQueueJobInfo&) {}, true},
        {"names in other case",
         [](TPrintQueueJobInfo& j) {
             j.PrinterName = "OFFICE";
             j.DocumentName = "quarterly REPORT";
             j.UserName = "Ann";
         },
         true},
        {"status and pages changed",
         [](TPrintQueueJobInfo& j) {
             j.Status = JOB_STATUS_ERROR;
             j.PagesPrinted = 3;
         },
         true},
        {"another queue", [](TPrintQueueJobInfo& j) { j.PrinterName = "Lab"; }, false},
        {"another document", [](TPrintQueueJobInfo& j) { j.DocumentName = "Quarterly report (2)"; }, false},
        {"another owner", [](TPrintQueueJobInfo& j) { j.UserName = "bob"; }, false},
        {"another id", [](TPrintQueueJobInfo& j) { j.JobId = 8; }, false},
        {"submitted a second later", [](TPrintQueueJobInfo& j) { j.SubmittedUtc += 1.0 / 86'400; }, false},
        {"grown", [](TPrintQueueJobInfo& j) { j.Size += 1; }, false},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case keeps one change from leaking into the next.
        TPrintQueueJobInfo current = listed;
        c.Change(current);
        EXPECT_EQ(IsSamePrintJob(listed, current), c.Same) << c.Name;
    }
}

TEST(PrintQueueRulesTest, TheStatusReadsItsOwnTextOrItsMostTellingBit) {
    struct Case {
        uint32_t Status;
        const char* Text;
        const char* Expected;
    };
    // A text wins over the bits. Between bits the pairs fix an order: Rendering before Restarting,
    // Restarting and Deleting before Printing, Printing before Spooling; Retained before Printed,
    // Printed before Sent to printer; Error and Out of paper before Paused, Paused before Blocked.
    // The deleted bit alone reads like no bits at all.
    const Case cases[] = {
        {0, "", "Waiting"},
        {JOB_STATUS_PAUSED, "Toner low", "Toner low"},
        {JOB_STATUS_DELETING | JOB_STATUS_PRINTING, "", "Deleting"},
        {JOB_STATUS_RENDERING_LOCALLY | JOB_STATUS_RESTART, "", "Rendering"},
        {JOB_STATUS_RESTART | JOB_STATUS_PRINTING, "", "Restarting"},
        {JOB_STATUS_PRINTING | JOB_STATUS_SPOOLING, "", "Printing"},
        {JOB_STATUS_SPOOLING, "", "Spooling"},
        {JOB_STATUS_RETAINED | JOB_STATUS_PRINTED, "", "Retained"},
        {JOB_STATUS_PRINTED | JOB_STATUS_COMPLETE, "", "Printed"},
        {JOB_STATUS_COMPLETE, "", "Sent to printer"},
        {JOB_STATUS_ERROR | JOB_STATUS_PAUSED, "", "Error"},
        {JOB_STATUS_OFFLINE, "", "Printer offline"},
        {JOB_STATUS_PAPEROUT | JOB_STATUS_PAUSED, "", "Out of paper"},
        {JOB_STATUS_PAUSED | JOB_STATUS_BLOCKED_DEVQ, "", "Paused"},
        {JOB_STATUS_BLOCKED_DEVQ, "", "Blocked by printer"},
        {JOB_STATUS_USER_INTERVENTION, "", "Needs attention"},
        {JOB_STATUS_DELETED, "", "Waiting"},
    };
    for (const Case& c : cases) {
        TPrintQueueJobInfo job = JobOfAge(1, c.Status);
        job.StatusText = c.Text;
        EXPECT_EQ(GetPrintJobStatusText(job), c.Expected) << std::hex << c.Status;
    }
}

TEST(PrintQueueRulesTest, CupsJobStatesMapOntoTheStatusesAtAnInjectedNow) {
    constexpr int64_t kNowUnix = 1'800'000'000;
    // Both clocks come from one number: the creation times below are counted back from it in
    // seconds and the rule gets it as a date, so the ages come out as written.
    const TDateTime now = UtcDateTimeFromUnixSeconds(kNowUnix);
    struct Case {
        const char* Name;
        int32_t State;
        bool Preserved;
        double AgeDays;
        int64_t KOctets;
        const char* Message;
        bool Listed;
        uint32_t Status;
        bool Stale;
    };
    // Finished jobs are listed while their files are kept, as printed and retained, and so fall
    // under the 1-day limit; completed or cancelled without files, they give no job. In the 1 GiB
    // case 1 << 20 kilobytes times 1024 make 1,073,741,824 bytes, just enough for the large-job
    // limit.
    const Case cases[] = {
        {"pending, 6 days", IPP_JOB_STATE_PENDING, false, 6, 1, "", true, 0, false},
        {"pending, 7 days", IPP_JOB_STATE_PENDING, false, 7, 1, "", true, 0, true},
        {"held, 2 days", IPP_JOB_STATE_HELD, false, 2, 1, "", true, JOB_STATUS_PAUSED, false},
        {"held, 3 days", IPP_JOB_STATE_HELD, false, 3, 1, "", true, JOB_STATUS_PAUSED, true},
        {"stopped, 3 days", IPP_JOB_STATE_STOPPED, false, 3, 1, "", true, JOB_STATUS_ERROR, true},
        {"processing, 30 days", IPP_JOB_STATE_PROCESSING, false, 30, 1, "", true, JOB_STATUS_PRINTING, false},
        {"completed with files, 1 day", IPP_JOB_STATE_COMPLETED, true, 1, 1, "", true,
         JOB_STATUS_PRINTED | JOB_STATUS_RETAINED, true},
        {"completed with files, 12 hours", IPP_JOB_STATE_COMPLETED, true, 0.5, 1, "", true,
         JOB_STATUS_PRINTED | JOB_STATUS_RETAINED, false},
        {"cancelled with files, 1 day", IPP_JOB_STATE_CANCELED, true, 1, 1, "", true,
         JOB_STATUS_PRINTED | JOB_STATUS_RETAINED, true},
        {"aborted with files, 1 day", IPP_JOB_STATE_ABORTED, true, 1, 1, "", true,
         JOB_STATUS_PRINTED | JOB_STATUS_RETAINED, true},
        {"completed without files", IPP_JOB_STATE_COMPLETED, false, 30, 1, "", false, 0, false},
        {"cancelled without files", IPP_JOB_STATE_CANCELED, false, 30, 1, "", false, 0, false},
        {"pending with a printer message", IPP_JOB_STATE_PENDING, false, 30, 1, "Waiting for printer", true,
         0, false},
        {"1 GiB pending, 1 day", IPP_JOB_STATE_PENDING, false, 1, 1 << 20, "", true, 0, true},
        {"pending from the future", IPP_JOB_STATE_PENDING, false, -1, 1, "", true, 0, false},
    };
    for (const Case& c : cases) {
        TCupsJobFields fields;
        fields.PrinterName = "office";
        fields.JobId = 12;
        fields.State = c.State;
        fields.FilesPreserved = c.Preserved;
        fields.KOctets = c.KOctets;
        fields.PrinterStateMessage = c.Message;
        // Half a day becomes 43,200 seconds before now; an age of -1 gives a time one day ahead.
        fields.TimeAtCreation = kNowUnix - static_cast<int64_t>(c.AgeDays * 86'400);
        const std::optional<TSpoolerJob> job = SpoolerJobFromCups(fields);
        ASSERT_EQ(job.has_value(), c.Listed) << c.Name;
        if (!job)
            continue;
        EXPECT_EQ(job->Status, c.Status) << c.Name;
        EXPECT_EQ(job->Size, c.KOctets * 1024) << c.Name;
        // A printer message counts as a status text, which is why the 30-day-old pending job with
        // one is not stale.
        EXPECT_EQ(job->HasStatusText, *c.Message != 0) << c.Name;
        EXPECT_EQ(IsStalePrintJob(*job, now), c.Stale) << c.Name;
    }
    TCupsJobFields noTime;
    noTime.JobId = 1;
    noTime.State = IPP_JOB_STATE_PENDING;
    // A missing creation time must stay 0 and not become the start of 1970, since 0 is what the
    // staleness rule takes for unknown.
    EXPECT_EQ(SpoolerJobFromCups(noTime)->SubmittedUtc, 0);
    EXPECT_FALSE(SpoolerJobFromCups({}).has_value());
}

TEST(PrintQueueRulesTest, TheSubmissionTimeShowsInLocalTime) {
    // The offset is in seconds: noon UTC plus 3600 is 13:00, and minus 19,800 (five and a half
    // hours) is 06:30.
    EXPECT_EQ(FormatPrintJobSubmitted(45'000.5, 3600), "2023-03-15 13:00");
    EXPECT_EQ(FormatPrintJobSubmitted(45'000.5, -5 * 3600 - 1800), "2023-03-15 06:30");
    EXPECT_EQ(FormatPrintJobSubmitted(0, 3600), "Unknown");
}

} // namespace
} // namespace bh
