// The stale print jobs against a CUPS scheduler of the test's own (never the
// system's) with an injected clock: a held job, a pending job on a disabled
// queue and a completed job whose files are kept; their cancellation; the
// spool folder in a scan; and no server at all.

#include "cleanup/print_queue_discovery.h"
#include "cleanup/print_queue_rules.h"
#include "cleanup/print_queue_service.h"
#include "platform/cups_print_spooler.h"
#include "platform/mount_table.h"
#include "support/private_cupsd.h"
#include "support/run_tool.h"
#include "support/scoped_env.h"

#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>

namespace bh {
namespace {

// Runs listing, cancellation and discovery of stale jobs against a real CUPS scheduler that SetUp
// fills with three jobs. No test waits for them to age: DaysAhead moves the clock forward,
// StaleJobs lists what is stale at that time, and Documents reduces the list to names in its
// order, so a comparison checks both content and sorting. The last test has no scheduler and tells
// apart what may stay silent then and what must report an error.
std::vector<std::string> Documents(const std::vector<TPrintQueueJobInfo>& jobs) {
    std::vector<std::string> names;
    for (const TPrintQueueJobInfo& job : jobs)
        names.push_back(job.DocumentName);
    return names;
}

struct PrintQueueCupsTest : testing::Test {
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so a machine where the scheduler
        // cannot run gives skipped tests, not failures.
        if (!cupsd.Running())
            GTEST_SKIP() << cupsd.Problem();
        ASSERT_TRUE(cupsd.AddQueue("office"));
        ASSERT_TRUE(cupsd.AddQueue("stopped"));
        ASSERT_TRUE(cupsd.DisableQueue("stopped"));
        held = cupsd.SubmitJob("office", "held letter", std::string(3000, 'h'), test::TJobHold::Indefinite);
        done = cupsd.SubmitJob("office", "printed letter", std::string(5000, 'p'));
        pending = cupsd.SubmitJob("stopped", "waiting letter", std::string(1000, 'w'));
        // The product is 0 as soon as one id is 0, so one check covers the three submissions.
        ASSERT_GT(held * done * pending, 0);
        // Until it is completed, the job would be listed with another status and another age
        // limit.
        ASSERT_TRUE(cupsd.WaitUntilCompleted("office", done));
    }

    // The spooler of the process with "now" that many days ahead.
    TPrintQueueOptions DaysAhead(double days) const {
        return {nullptr, [days] { return CurrentUtcDateTime() + days; }};
    }

    std::vector<TPrintQueueJobInfo> StaleJobs(double daysAhead) {
        std::vector<TPrintQueueJobInfo> jobs;
        std::string error;
        TPrintQueueService::EnumerateStaleJobs(jobs, nullptr, error, DaysAhead(daysAhead));
        EXPECT_EQ(error, "");
        return jobs;
    }

    test::PrivateCupsd cupsd;
    int held = 0, done = 0, pending = 0;
};

TEST_F(PrintQueueCupsTest, EachKindOfJobTurnsStaleAtItsOwnAge) {
    // Half a day passes none of the limits (1 day printed, 3 held, 7 waiting); 2, 4 and 8 days
    // pass one more each.
    EXPECT_TRUE(StaleJobs(0.5).empty());
    EXPECT_EQ(Documents(StaleJobs(2)), (std::vector<std::string>{"printed letter"}));
    EXPECT_EQ(Documents(StaleJobs(4)), (std::vector<std::string>{"printed letter", "held letter"}));
    const std::vector<TPrintQueueJobInfo> all = StaleJobs(8);
    ASSERT_EQ(Documents(all), (std::vector<std::string>{"printed letter", "held letter", "waiting letter"}));
    EXPECT_EQ(GetPrintJobStatusText(all[0]), "Retained");
    EXPECT_EQ(GetPrintJobStatusText(all[1]), "Paused");
    EXPECT_EQ(GetPrintJobStatusText(all[2]), "Waiting");
    EXPECT_EQ(all[2].PrinterName, "stopped");
    // 5000 bytes count as 5 units of 1024, since CUPS rounds the size up to whole kilobytes.
    EXPECT_EQ(all[0].Size, 5 * 1024);
}

TEST_F(PrintQueueCupsTest, CancelsTheSameStaleJobsThroughCupsAndNothingElse) {
    const std::vector<TPrintQueueJobInfo> listed = StaleJobs(8);
    ASSERT_EQ(listed.size(), 3u);
    // The pending job is renamed after the listing.
    ASSERT_EQ(
        test::RunTool({"lp", "-i", "stopped-" + std::to_string(pending), "-o", "job-name=renamed-letter"})
            .ExitCode,
        0);

    std::vector<TPrintQueueDeleteResult> results;
    // The held job was listed at 8 days, but at half a day it is not stale: age is judged again at
    // cancellation, not taken from the listing.
    CancelStalePrintJobs(results, {listed[1]}, nullptr, DaysAhead(0.5));
    EXPECT_EQ(results[0].ErrorMessage, "The job is no longer a stale cleanup candidate.");
    CancelStalePrintJobs(results, listed, nullptr, DaysAhead(8));
    ASSERT_EQ(results.size(), 3u);
    EXPECT_TRUE(results[0].Deleted) << results[0].ErrorMessage;
    EXPECT_TRUE(results[1].Deleted) << results[1].ErrorMessage;
    EXPECT_FALSE(results[2].Deleted);
    EXPECT_EQ(results[2].ErrorMessage, "The queue entry changed and was not cancelled.");
    EXPECT_EQ(Documents(StaleJobs(8)), (std::vector<std::string>{"renamed-letter"}));
    // The spool file's name carries the job id in five digits, so job 12 gives /d00012-001. The
    // file must vanish with the cancelled job and stay for the refused one.
    char document[32];
    std::snprintf(document, sizeof document, "/d%05d-001", done);
    EXPECT_FALSE(std::filesystem::exists(cupsd.SpoolFolder() + document));
    std::snprintf(document, sizeof document, "/d%05d-001", pending);
    EXPECT_TRUE(std::filesystem::exists(cupsd.SpoolFolder() + document));

    CancelStalePrintJobs(results, {listed[0]}, nullptr, DaysAhead(8));
    EXPECT_EQ(results[0].ErrorMessage, "Job #" + std::to_string(done) + " does not exist");
}

TEST_F(PrintQueueCupsTest, TheDiscoveryFindsThePrivateSpoolFolderInAScanOfItsVolume) {
    TPrintQueueDiscoveryResult result;
    std::string error;
    DiscoverStalePrintJobs(result, GetMountPointOfPath(cupsd.Folder()), nullptr, error, DaysAhead(8));
    EXPECT_EQ(error, "");
    // The folder is reported even when the jobs are too small to be listed.
    EXPECT_EQ(result.SpoolDirectory, cupsd.SpoolFolder());
    // Three letters are far below 100 MiB.
    EXPECT_TRUE(result.Jobs.empty());
    EXPECT_EQ(result.Amount, 0);
}

TEST(PrintQueueNoServerTest, WithoutAnyCupsServerTheDiscoveryGivesNoRowsAndNoError) {
    test::TempFolder temp;
    // Points the CUPS client at a socket path in a fresh folder, so no server answers.
    test::ScopedEnv server("CUPS_SERVER", temp / "cups.sock");
    TPrintQueueDiscoveryResult result;
    std::string error = "old";
    DiscoverStalePrintJobs(result, "/", nullptr, error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(result.SpoolDirectory, "");
    EXPECT_TRUE(result.Jobs.empty());
    std::vector<TPrintQueueJobInfo> jobs;
    TPrintQueueService::EnumerateStaleJobs(jobs, nullptr, error);
    EXPECT_EQ(error, "");
    EXPECT_TRUE(jobs.empty());
    TPrintQueueJobInfo job;
    job.JobId = 3;
    std::vector<TPrintQueueDeleteResult> results;
    CancelStalePrintJobs(results, {job}, nullptr);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_FALSE(results[0].Deleted);
    // Here the missing server does count as an error, as the requested cancellation was not
    // carried out.
    EXPECT_NE(results[0].ErrorMessage, "");
}

} // namespace
} // namespace bh
