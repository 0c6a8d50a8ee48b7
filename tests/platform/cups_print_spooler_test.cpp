// The CUPS spooler against a scheduler of the test's own (never the
// system's): where it spools, what it says of held, pending and completed
// jobs, and that cancelling removes a job with its files.

#include "platform/cups_print_spooler.h"
#include "platform/file_system.h"
#include "support/private_cupsd.h"
#include "support/scoped_env.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

namespace bh {
namespace {

// Names the document files of a spool folder. cupsd starts those with "d" and its control files
// with "c", so the count is one of documents and not of everything kept for a job. The directory
// iterator gives no fixed order, hence the sort.
std::vector<std::string> SpoolFiles(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().starts_with("d"))
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

struct CupsPrintSpoolerTest : testing::Test {
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, so the tests below may take a running
        // scheduler for granted.
        if (!cupsd.Running())
            GTEST_SKIP() << cupsd.Problem();
    }
    // Declared before the spooler, so the private server is set up first and outlives it.
    test::PrivateCupsd cupsd;
    IPrintSpoolerPtr spooler = MakeCupsPrintSpooler();
};

TEST_F(CupsPrintSpoolerTest, TheSpoolFolderIsRequestRootOfCupsFilesConf) {
    const TSpoolDirectory own = spooler->GetSpoolDirectory();
    EXPECT_EQ(own.Status, TSpoolDirectoryStatus::Found);
    EXPECT_EQ(own.Path, cupsd.SpoolFolder());

    test::TempFolder other;
    // From here on the configuration comes from `other`, no longer from the private server's
    // folder.
    test::ScopedEnv root("CUPS_SERVERROOT", other.Path());
    struct Case {
        const char* Name;
        std::function<void()> Prepare;
        TSpoolDirectoryStatus Status;
        std::string Path;
    };
    // The cases share one folder and depend on their order: the first needs the file absent, and
    // each later one overwrites what the case before it left. With no RequestRoot to be read the
    // answer is /var/spool/cups, still as Found; an empty or a relative value instead gets a
    // status of its own and no path.
    const Case cases[] = {
        {"no file", [] {}, TSpoolDirectoryStatus::Found, "/var/spool/cups"},
        {"no RequestRoot", [&] { other.WriteFile("cups-files.conf", "User lp\n"); },
         TSpoolDirectoryStatus::Found, "/var/spool/cups"},
        {"trailing separator", [&] { other.WriteFile("cups-files.conf", "RequestRoot /srv//spool/\n"); },
         TSpoolDirectoryStatus::Found, "/srv/spool"},
        {"empty", [&] { other.WriteFile("cups-files.conf", "RequestRoot\n"); }, TSpoolDirectoryStatus::Empty,
         ""},
        {"relative", [&] { other.WriteFile("cups-files.conf", "RequestRoot spool\n"); },
         TSpoolDirectoryStatus::UnsupportedValue, ""},
        {"a folder that cannot be read in its place",
         [&] {
             // The file of the previous case must go first, as a folder cannot be made under a
             // name that is taken.
             std::filesystem::remove(other / "cups-files.conf");
             other.MakeFolder("cups-files.conf");
         },
         TSpoolDirectoryStatus::Found, "/var/spool/cups"},
    };
    for (const Case& c : cases) {
        c.Prepare();
        // The same spooler object is asked each time, so a folder remembered from an earlier call
        // would fail the next case.
        const TSpoolDirectory found = spooler->GetSpoolDirectory();
        EXPECT_EQ(found.Status, c.Status) << c.Name;
        EXPECT_EQ(found.Path, c.Path) << c.Name;
    }
}

TEST_F(CupsPrintSpoolerTest, ReportsHeldPendingAndKeptJobsAndPurgesACancelledOne) {
    ASSERT_TRUE(cupsd.AddQueue("office"));
    ASSERT_TRUE(cupsd.AddQueue("stopped"));
    ASSERT_TRUE(cupsd.DisableQueue("stopped"));
    // The three jobs are brought into different states: one held, one printed, and one waiting
    // because its queue is stopped.
    const int held =
        cupsd.SubmitJob("office", "held letter", std::string(3000, 'h'), test::TJobHold::Indefinite);
    const int done = cupsd.SubmitJob("office", "printed letter", "done");
    const int pending = cupsd.SubmitJob("stopped", "waiting letter", std::string(1024, 'w'));
    // One id of zero is enough to make the product zero.
    ASSERT_GT(held * done * pending, 0);
    // Printing goes on in the scheduler after the submission returns; without this wait the job
    // could still be read as unfinished.
    ASSERT_TRUE(cupsd.WaitUntilCompleted("office", done));

    TSpoolerResult reached;
    auto connection = spooler->Connect(reached);
    ASSERT_NE(connection, nullptr) << reached.SystemText;
    std::vector<TSpoolerPrinter> printers;
    ASSERT_TRUE(connection->EnumeratePrinters(printers).Succeeded());
    ASSERT_EQ(printers.size(), 2u);
    EXPECT_TRUE(printers[0].IsLocal);
    EXPECT_FALSE(printers[0].IsClass);

    std::vector<TSpoolerJob> jobs;
    ASSERT_TRUE(connection->ReadJobs({.Name = "office"}, jobs).Succeeded());
    ASSERT_EQ(jobs.size(), 2u);
    // The order of the answer is not relied on: the held job is picked by its id, and the other
    // entry is then the printed one.
    const TSpoolerJob& heldJob = jobs[0].JobId == static_cast<uint32_t>(held) ? jobs[0] : jobs[1];
    const TSpoolerJob& doneJob = jobs[0].JobId == static_cast<uint32_t>(held) ? jobs[1] : jobs[0];
    EXPECT_EQ(heldJob.PrinterName, "office");
    EXPECT_EQ(heldJob.DocumentName, "held letter");
    EXPECT_EQ(heldJob.UserName, "root");
    EXPECT_EQ(heldJob.Status, JOB_STATUS_PAUSED);
    // The size comes in whole units of 1024 bytes, rounded up: 3000 bytes take 3 units and read as
    // 3072.
    EXPECT_EQ(heldJob.Size, 3 * 1024);
    EXPECT_FALSE(heldJob.HasStatusText);
    EXPECT_GT(heldJob.SubmittedUtc, 40'000.0);
    // A finished job that the scheduler still keeps carries both bits at once.
    EXPECT_EQ(doneJob.Status, JOB_STATUS_PRINTED | JOB_STATUS_RETAINED);
    ASSERT_TRUE(connection->ReadJobs({.Name = "stopped"}, jobs).Succeeded());
    ASSERT_EQ(jobs.size(), 1u);
    // Waiting in a stopped queue sets no bit on the job; the stop belongs to the queue.
    EXPECT_EQ(jobs[0].Status, 0u);
    EXPECT_EQ(jobs[0].Size, 1024);

    TSpoolerJob again;
    // With an empty printer name the job is found by its id alone, and the answer fills in the
    // queue.
    ASSERT_TRUE(connection->ReadJob("", static_cast<uint32_t>(done), again).Succeeded());
    EXPECT_EQ(again.PrinterName, "office");
    EXPECT_EQ(again.DocumentName, "printed letter");
    // One document for each of the three jobs, the printed one included. Cancelling two must
    // remove their files too, which leaves only the held job's document.
    EXPECT_EQ(SpoolFiles(cupsd.SpoolFolder()).size(), 3u);
    for (int id : {done, pending})
        EXPECT_TRUE(connection->CancelJob("", static_cast<uint32_t>(id)).Succeeded()) << id;
    EXPECT_EQ(SpoolFiles(cupsd.SpoolFolder()).size(), 1u);
    const TSpoolerResult gone = connection->ReadJob("", static_cast<uint32_t>(done), again);
    EXPECT_EQ(gone.Status, TSpoolerStatus::Failed);
    EXPECT_EQ(gone.SystemText, "Job #" + std::to_string(done) + " does not exist");
    // An unknown queue is a failure, not an empty list.
    EXPECT_FALSE(connection->ReadJobs({.Name = "nowhere"}, jobs).Succeeded());
}

// cupsd answers at most 500 jobs at a time when it must read their files.
TEST_F(CupsPrintSpoolerTest, AQueueOfMoreThan500JobsIsReadWhole) {
    ASSERT_TRUE(cupsd.AddQueue("busy"));
    // A stopped queue keeps all the jobs pending, so none is printed while they are being
    // submitted and read.
    ASSERT_TRUE(cupsd.DisableQueue("busy"));
    // One job more than a single answer holds, so the reading has to ask again to get the last
    // one.
    ASSERT_TRUE(cupsd.SubmitJobs("busy", 501, "page"));
    TSpoolerResult reached;
    auto connection = spooler->Connect(reached);
    ASSERT_NE(connection, nullptr);
    std::vector<TSpoolerJob> jobs;
    ASSERT_TRUE(connection->ReadJobs({.Name = "busy"}, jobs).Succeeded());
    ASSERT_EQ(jobs.size(), 501u);
    // Compared by position, so a job lost, repeated or moved where two answers join shows up at
    // its index.
    for (size_t i = 0; i < jobs.size(); ++i)
        ASSERT_EQ(jobs[i].DocumentName, "document " + std::to_string(i));
}

TEST(CupsPrintSpoolerNoServerTest, ASocketNobodyListensOnIsNoSpooler) {
    test::TempFolder temp;
    // Nothing creates this socket, so a connection to it cannot succeed. The spool folder is then
    // reported as missing its spooler, although a configuration file might still be readable.
    test::ScopedEnv server("CUPS_SERVER", temp / "cups.sock");
    IPrintSpoolerPtr spooler = MakeCupsPrintSpooler();
    EXPECT_EQ(spooler->GetSpoolDirectory().Status, TSpoolDirectoryStatus::SpoolerMissing);
    TSpoolerResult reached;
    EXPECT_EQ(spooler->Connect(reached), nullptr);
    EXPECT_EQ(reached.Status, TSpoolerStatus::NotRunning);
}

} // namespace
} // namespace bh
