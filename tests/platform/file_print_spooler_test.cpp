// The file-backed spooler of the tests: what it writes it reads back, a
// cancelled job leaves the file, and without the file there is no spooler.

#include "platform/file_print_spooler.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

// The spooler is made before its file exists, and the same object must answer once the state has
// been saved, so a missing file may not be remembered as a lasting failure.
TEST(FilePrintSpoolerTest, AnswersFromItsFileAndCancelsIntoIt) {
    test::TempFolder temp;
    const std::string path = temp / "spooler.json";
    IPrintSpoolerPtr spooler = MakeFilePrintSpooler(path);
    TSpoolerResult reached;
    // Without the file there is no connection object at all; the reason comes back through the out
    // parameter.
    EXPECT_EQ(spooler->Connect(reached), nullptr);
    EXPECT_EQ(reached.Status, TSpoolerStatus::NotRunning);
    EXPECT_EQ(spooler->GetSpoolDirectory().Status, TSpoolDirectoryStatus::SpoolerMissing);

    TFilePrintSpoolerState state;
    state.SpoolDirectory = "/var/spool/cups/";
    TSpoolerJob job;
    job.PrinterName = "Office";
    job.JobId = 4;
    job.DocumentName = "Report";
    job.Status = JOB_STATUS_PAUSED;
    // A quarter is exact in binary, so this value can be compared with EXPECT_EQ after its trip
    // through the file.
    job.SubmittedUtc = 45'000.25;
    // Larger than 32 bits can hold (4'294'967'296), so a size narrowed anywhere on the way would
    // show when read back.
    job.Size = 5'000'000'000;
    // Filled field by field: GCC 12 takes a braced queue's printer name for
    // uninitialised at -O2.
    TFilePrintQueue& office = state.Queues.emplace_back();
    office.Printer.Name = "Office";
    office.Jobs = {job};
    TFilePrintQueue& shared = state.Queues.emplace_back();
    shared.Printer.Name = "Shared";
    shared.Printer.IsLocal = false;
    // The printer is still listed, but reading its jobs has to fail; this keeps a broken queue
    // apart from an empty one.
    shared.Unreadable = true;
    ASSERT_EQ(SaveFilePrintSpoolerState(path, state), ERROR_SUCCESS);

    const TSpoolDirectory folder = spooler->GetSpoolDirectory();
    EXPECT_EQ(folder.Status, TSpoolDirectoryStatus::Found);
    // The trailing slash of the saved value is dropped.
    EXPECT_EQ(folder.Path, "/var/spool/cups");
    auto connection = spooler->Connect(reached);
    ASSERT_NE(connection, nullptr);
    std::vector<TSpoolerPrinter> printers;
    ASSERT_TRUE(connection->EnumeratePrinters(printers).Succeeded());
    ASSERT_EQ(printers.size(), 2u);
    EXPECT_FALSE(printers[1].IsLocal);
    std::vector<TSpoolerJob> jobs;
    EXPECT_EQ(connection->ReadJobs(printers[1], jobs).Status, TSpoolerStatus::Failed);
    ASSERT_TRUE(connection->ReadJobs(printers[0], jobs).Succeeded());
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].Size, 5'000'000'000);
    EXPECT_EQ(jobs[0].SubmittedUtc, 45'000.25);
    EXPECT_EQ(jobs[0].Status, JOB_STATUS_PAUSED);

    // The cancel has to reach the state that later calls read: afterwards job 4 can be neither
    // read nor cancelled a second time.
    ASSERT_TRUE(connection->CancelJob("Office", 4).Succeeded());
    TSpoolerJob gone;
    const TSpoolerResult read = connection->ReadJob("Office", 4, gone);
    EXPECT_EQ(read.Status, TSpoolerStatus::Failed);
    EXPECT_EQ(read.SystemText, "");
    EXPECT_FALSE(connection->CancelJob("Office", 4).Succeeded());
}

TEST(FilePrintSpoolerTest, ASpoolFolderItCannotUseIsSaidSo) {
    test::TempFolder temp;
    const std::string path = temp / "spooler.json";
    struct Case {
        const char* Text;
        TSpoolDirectoryStatus Expected;
    };
    // An empty value, a relative path and a JSON array where an object belongs each get a status
    // of their own, so a caller can tell a missing setting from an unusable one and from an
    // unreadable file.
    const Case cases[] = {
        {"{\"SpoolDirectory\": \"\"}", TSpoolDirectoryStatus::Empty},
        {"{\"SpoolDirectory\": \"spool\"}", TSpoolDirectoryStatus::UnsupportedValue},
        {"[1, 2]", TSpoolDirectoryStatus::ReadFailed},
    };
    for (const Case& c : cases) {
        temp.WriteFile("spooler.json", c.Text);
        EXPECT_EQ(MakeFilePrintSpooler(path)->GetSpoolDirectory().Status, c.Expected) << c.Text;
    }
}

} // namespace
} // namespace bh
