// The stale jobs of the queues and their cancellation, on the file-backed
// spooler with an injected clock: sorting, the 100 MiB threshold, queues
// that are skipped or unreadable, and every refusal of a cancellation.

#include "cleanup/print_queue_discovery.h"
#include "cleanup/print_queue_service.h"
#include "platform/file_print_spooler.h"
#include "support/temp_folder.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace bh {
namespace {

// Runs the print queue service and the discovery on a spooler kept in a JSON file. A test fills
// state, Save writes it to path, and the spooler in options reads that file while the clock stands
// still at kNow, so ages come out as given. Tests change state between calls and must save again,
// or the next call still sees the old queues. The outcome is read from the returned jobs and error
// texts and, after a cancellation, from the file itself.
constexpr TDateTime kNow = 45'000.5;
// Decimal megabytes, while the discovery's threshold is binary: 100 MiB are 104,857,600 bytes,
// about 105 of these.
constexpr int64_t kMB = 1'000'000;

// Printed is the default status, so a job is stale from one day on unless a test gives another.
TSpoolerJob Job(const std::string& printer, uint32_t id, const std::string& document, int64_t size,
                double ageDays, uint32_t status = JOB_STATUS_PRINTED) {
    TSpoolerJob job;
    job.PrinterName = printer;
    job.JobId = id;
    job.DocumentName = document;
    job.UserName = "ann";
    job.Status = status;
    job.SubmittedUtc = kNow - ageDays;
    job.Size = size;
    return job;
}

// A queue filled field by field: GCC 12 takes a braced queue's printer name
// for uninitialised at -O2.
TFilePrintQueue Queue(TSpoolerPrinter printer, bool unreadable, std::vector<TSpoolerJob> jobs) {
    TFilePrintQueue queue;
    queue.Printer = std::move(printer);
    queue.Unreadable = unreadable;
    queue.Jobs = std::move(jobs);
    return queue;
}

std::vector<std::string> Documents(const std::vector<TPrintQueueJobInfo>& jobs) {
    std::vector<std::string> names;
    for (const TPrintQueueJobInfo& job : jobs)
        names.push_back(job.DocumentName);
    return names;
}

struct PrintQueueServiceTest : testing::Test {
    void Save() { ASSERT_EQ(SaveFilePrintSpoolerState(path, state), ERROR_SUCCESS); }

    // The folder comes first, as path and the spool folder are made from it and the spooler from
    // path; members are built in this order.
    test::TempFolder temp;
    std::string path = temp / "spooler.json";
    TFilePrintSpoolerState state{temp.MakeFolder("spool"), {}};
    TPrintQueueOptions options{MakeFilePrintSpooler(path), [] { return kNow; }};
};

TEST_F(PrintQueueServiceTest, ListsStaleJobsOfLocalSpoolingQueuesLargestThenOldestThenByName) {
    // The job named fresh is too young at half a day. The others sort as lab (30 MB), the three of
    // 20 MB with older first at 3 days and A-same before b-same by name, then small (10 MB). They
    // are stored in another order, so the sort has to do the work.
    state.Queues.push_back(
        Queue({.Name = "Office"}, false,
              {Job("Office", 1, "small", 10 * kMB, 2), Job("Office", 2, "b-same", 20 * kMB, 2),
               Job("Office", 3, "fresh", 900 * kMB, 0.5), Job("Office", 4, "A-same", 20 * kMB, 2),
               Job("Office", 5, "older", 20 * kMB, 3)}));
    // This queue is unreadable as well, yet the error stays empty: a queue that is not local is
    // left out and its failure does not count.
    state.Queues.push_back(
        Queue({.Name = "Shared", .IsLocal = false}, true, {Job("Shared", 1, "remote", kMB, 9)}));
    state.Queues.push_back(
        Queue({.Name = "Direct", .IsDirect = true}, false, {Job("Direct", 1, "direct", kMB, 9)}));
    state.Queues.push_back(Queue({.Name = "Lab"}, false, {Job("Lab", 9, "lab", 30 * kMB, 9, 0)}));
    Save();
    std::vector<TPrintQueueJobInfo> jobs;
    std::string error = "old";
    TPrintQueueService::EnumerateStaleJobs(jobs, nullptr, error, options);
    EXPECT_EQ(error, "");
    EXPECT_EQ(Documents(jobs), (std::vector<std::string>{"lab", "older", "A-same", "b-same", "small"}));
    EXPECT_EQ(jobs[0].PrinterName, "Lab");

    // Queues that cannot be read do not spoil the rest: the five jobs still come back and the
    // error gives the count.
    state.Queues.push_back(Queue({.Name = "Broken"}, true, {}));
    state.Queues.push_back(Queue({.Name = "Jammed"}, true, {}));
    Save();
    TPrintQueueService::EnumerateStaleJobs(jobs, nullptr, error, options);
    EXPECT_EQ(jobs.size(), 5u);
    EXPECT_EQ(error, "2 local print queues could not be read.");

    // The callback answers false twice and stops at the third question; a list cut short is
    // emptied, not returned in part.
    int asked = 0;
    TPrintQueueService::EnumerateStaleJobs(
        jobs, [&] { return ++asked > 2; }, error, options);
    EXPECT_TRUE(jobs.empty());
}

TEST_F(PrintQueueServiceTest, TheDiscoveryNeedsTheSpoolFolderOnTheVolumeAnd100MiB) {
    // 60 + 30 MB stay below 100 MiB, so no jobs, amount or oldest time are given, though both jobs
    // are stale.
    state.Queues.push_back(
        Queue({.Name = "Office"}, false,
              {Job("Office", 1, "sixty", 60 * kMB, 2), Job("Office", 2, "thirty", 30 * kMB, 5)}));
    Save();
    TPrintQueueDiscoveryResult result;
    std::string error;
    DiscoverStalePrintJobs(result, temp.Path(), nullptr, error, options);
    EXPECT_EQ(error, "");
    EXPECT_EQ(result.SpoolDirectory, temp / "spool");
    EXPECT_TRUE(result.Jobs.empty());
    EXPECT_EQ(result.Amount, 0);
    EXPECT_EQ(result.OldestSubmittedUtc, 0);

    // Brings the sum to 110 MB, above the threshold. The oldest time comes from thirty, which is
    // not the largest job.
    state.Queues[0].Jobs.push_back(Job("Office", 3, "twenty", 20 * kMB, 1.5));
    Save();
    DiscoverStalePrintJobs(result, temp.Path(), nullptr, error, options);
    EXPECT_EQ(Documents(result.Jobs), (std::vector<std::string>{"sixty", "thirty", "twenty"}));
    EXPECT_EQ(result.Amount, 110 * kMB);
    EXPECT_EQ(result.OldestSubmittedUtc, kNow - 5);

    // With the other 110 MB the sum would pass INT64_MAX by 109 MB, so it must stop there and not
    // wrap.
    state.Queues[0].Jobs.push_back(Job("Office", 4, "huge", INT64_MAX - kMB, 2));
    Save();
    DiscoverStalePrintJobs(result, temp.Path(), nullptr, error, options);
    EXPECT_EQ(result.Amount, INT64_MAX);

    // Cancelled at the first question: the folder and jobs left in result by the call before must
    // be gone.
    DiscoverStalePrintJobs(
        result, temp.Path(), [] { return true; }, error, options);
    EXPECT_EQ(result.SpoolDirectory, "");
    EXPECT_TRUE(result.Jobs.empty());

    // /proc is another file system: nothing, and no error.
    DiscoverStalePrintJobs(result, "/proc", nullptr, error, options);
    EXPECT_EQ(result.SpoolDirectory, "");
    EXPECT_TRUE(result.Jobs.empty());
    EXPECT_EQ(error, "");
}

TEST_F(PrintQueueServiceTest, TheDiscoverySaysWhyTheSpoolFolderCannotBeUsed) {
    struct Case {
        const char* Text;
        const char* Error;
    };
    // An empty folder, a relative one and a file that is not JSON have an error text each.
    const Case cases[] = {
        {"{\"SpoolDirectory\": \"\"}", "CUPS returned an empty print spool directory."},
        {"{\"SpoolDirectory\": \"spool\"}", "CUPS returned an unsupported print spool directory value."},
        {"not json",
         "The print spool directory could not be read: The settings are damaged"},
    };
    for (const Case& c : cases) {
        temp.WriteFile("spooler.json", c.Text);
        TPrintQueueDiscoveryResult result;
        std::string error;
        DiscoverStalePrintJobs(result, temp.Path(), nullptr, error, options);
        EXPECT_EQ(error, c.Error) << c.Text;
        EXPECT_EQ(result.SpoolDirectory, "");
    }
    // A missing file, unlike a damaged one, is no error, and the old text is cleared.
    std::filesystem::remove(path);
    TPrintQueueDiscoveryResult result;
    std::string error = "old";
    DiscoverStalePrintJobs(result, temp.Path(), nullptr, error, options);
    EXPECT_EQ(error, "");
}

TEST_F(PrintQueueServiceTest, CancelsOnlyJobsThatAreStillTheSameAndStale) {
    const TSpoolerJob kept = Job("Office", 1, "kept", 5 * kMB, 2);
    const TSpoolerJob resized = Job("Office", 2, "resized", 5 * kMB, 2);
    const TSpoolerJob renamed = Job("Office", 3, "renamed", 5 * kMB, 2);
    const TSpoolerJob gone = Job("Office", 4, "gone", 5 * kMB, 2);
    const TSpoolerJob printing = Job("Office", 5, "printing", 5 * kMB, 2);
    // The job named gone is left out here, so resized is at 1, renamed at 2 and printing at 3 in
    // the lines below. The copies passed to the cancellation keep the old values.
    state.Queues.push_back(Queue({.Name = "Office"}, false, {kept, resized, renamed, printing}));
    state.Queues[0].Jobs[1].Size += 1;
    state.Queues[0].Jobs[2].DocumentName = "renamed (2)";
    // Status is not part of a job's identity, so this is still the same job; it is refused because
    // a job being printed is not stale.
    state.Queues[0].Jobs[3].Status |= JOB_STATUS_PRINTING;
    Save();
    std::vector<TPrintQueueDeleteResult> results;
    CancelStalePrintJobs(results, {kept, resized, renamed, gone, printing}, nullptr, options);
    ASSERT_EQ(results.size(), 5u);
    EXPECT_TRUE(results[0].Deleted);
    EXPECT_EQ(results[0].ErrorMessage, "");
    EXPECT_EQ(results[1].ErrorMessage, "The queue entry changed and was not cancelled.");
    EXPECT_EQ(results[2].ErrorMessage, "The queue entry changed and was not cancelled.");
    EXPECT_EQ(results[3].ErrorMessage, "The job is no longer available.");
    EXPECT_EQ(results[4].ErrorMessage, "The job is no longer a stale cleanup candidate.");
    for (size_t i = 1; i < results.size(); ++i)
        EXPECT_FALSE(results[i].Deleted) << i;
    EXPECT_EQ(results[1].Job.DocumentName, "resized");
    TFilePrintSpoolerState after;
    ASSERT_EQ(LoadFilePrintSpoolerState(path, after), ERROR_SUCCESS);
    EXPECT_EQ(after.Queues[0].Jobs.size(), 3u);

    // The first question is answered with false and the next with true, so resized is still
    // examined, while renamed gets the cancellation text in place of its own refusal.
    int asked = 0;
    CancelStalePrintJobs(
        results, {resized, renamed}, [&] { return ++asked > 1; }, options);
    EXPECT_EQ(results[0].ErrorMessage, "The queue entry changed and was not cancelled.");
    EXPECT_EQ(results[1].ErrorMessage, "Cancellation was requested.");

    std::filesystem::remove(path);
    // For a cancellation the missing file is an error, in contrast to the discovery, and it is
    // reported in the job's result.
    CancelStalePrintJobs(results, {kept}, nullptr, options);
    EXPECT_FALSE(results[0].Deleted);
    EXPECT_EQ(results[0].ErrorMessage, "No such file or directory");
}

} // namespace
} // namespace bh
