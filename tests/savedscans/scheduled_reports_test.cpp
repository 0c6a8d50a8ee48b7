// The report files of scheduled runs: the run key of a name, the pruning that
// keeps the newest runs, and the deletion of one result's reports, also
// through the deletion of Manage Saved Scans.

#include "foundation/diagnostic_log.h"
#include "platform/file_system.h"
#include "savedscans/saved_scan.h"
#include "savedscans/saved_scan_list.h"
#include "savedscans/saved_scan_test_support.h"
#include "savedscans/scheduled_reports.h"
#include "scan/indexed_root_folder.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace bh {
namespace {

class ScheduledReportsTest : public test::SavedScanTest {
protected:
    std::vector<std::string> Names(const std::string& folder) const {
        std::vector<std::string> names = ListRegularFileNames(folder);
        // A directory lists its files in no fixed order, so they are sorted to compare with the
        // expected lists.
        std::sort(names.begin(), names.end());
        return names;
    }
};

// 32 lower-case hex digits, the shape of an artifact id inside a report name.
const std::string kHex = "0a1b2c3d4e5f60718293a4b5c6d7e8f9";

TEST(ReportRunKey, GroupsTheFilesOfOneRun) {
    // Files with equal keys belong to one run, and an empty key means the name is no report. The
    // extension is matched without regard to case. A stamp without milliseconds is not unique
    // enough alone, so the key is the stamp followed by the name without its report part, as in
    // the row ending in "-C".
    const std::pair<std::string, std::string> cases[] = {
        {"2025-03-01-10-00-00-123-overview.html", "2025-03-01-10-00-00-123"},
        {"/x/Reports/2025-03-01-10-00-00-123-duplicate-files.CSV", "2025-03-01-10-00-00-123"},
        {"2025-03-01-10-00-00-123-file-tree.xlsx", "2025-03-01-10-00-00-123"},
        {"2025-03-01-10-00-00-123.html", "2025-03-01-10-00-00-123"},
        {"Brenhavel-2025-03-01-10-00-00-123-" + kHex + "-overview.html", "2025-03-01-10-00-00-123-" + kHex},
        {"brenhavel-2025-03-01-10-00-00-123-report.html", "2025-03-01-10-00-00-123"},
        {"Brenhavel-short.html", ""},
        {"2025-03-01-10-00-00-C-overview.html", "2025-03-01-10-00-00-2025-03-01-10-00-00-C"},
        {"2025-03-01-10-00-00-123-overview.pdf", ""},
        {"notes.html", ""},
        {"2025-03-01.html", ""},
        {"2025-03-01-10-00-00-123-overview", ""},
    };
    for (const auto& [name, key] : cases)
        EXPECT_EQ(GetReportRunKey(name), key) << name;
    // Day 45717 is 2025-03-01 counted from 1899-12-30. The fraction adds 10:05:07.25, so the last
    // group is 250 milliseconds.
    EXPECT_EQ(FormatReportStamp(45717.0 + (10 * 3600 + 5 * 60 + 7.25) / 86400.0), "2025-03-01-10-05-07-250");
}

TEST_F(ScheduledReportsTest, PruningKeepsTheNewestRunsAndNothingElseIsTouched) {
    const std::string reports = fFolder / "Reports";
    const std::vector<std::string> runs = {"2025-01-01-00-00-00-000", "2025-02-01-00-00-00-000",
                                           "2025-03-01-00-00-00-000", "2025-04-01-00-00-00-000"};
    for (const std::string& run : runs)
        Write("Reports/" + run + "-overview.html", "<html>");
    // A second file of the oldest run, which has to go together with the first.
    Write("Reports/" + runs[0] + "-largest-files.csv", "a");
    Write("Reports/notes.txt", "keep");
    Write("Reports/summary.html", "keep");
    // As plain text "Brenhavel" sorts after the digits and would look newest; by its stamp this
    // run is the oldest.
    Write("Reports/Brenhavel-2024-12-01-00-00-00-000-" + kHex + "-overview.html", "old form");

    // Five runs are below the limit of 10, so all eight files stay.
    PruneReportsDirectory(reports, 10);
    EXPECT_EQ(Names(reports).size(), 8u);
    // The limit counts runs, not files: of five runs the two oldest go, which removes three files.
    // The other two names have no run key and are neither counted nor deleted.
    PruneReportsDirectory(reports, 3);
    EXPECT_EQ(Names(reports),
              (std::vector<std::string>{runs[1] + "-overview.html", runs[2] + "-overview.html",
                                        runs[3] + "-overview.html", "notes.txt", "summary.html"}));
    // A missing folder must pass without an exception.
    PruneReportsDirectory(fFolder / "missing", 1);
}

// A scheduled result saved for real in a results folder, with its reports.
TEST_F(ScheduledReportsTest, DeletingAScheduledResultDeletesItsReportsOnly) {
    const std::string results = GetSavedScansFolder() + "/Scheduled/Weekly";
    ASSERT_TRUE(ForceDirectories(results + "/Reports"));
    Write("tree/a.txt", "abc");
    auto root = test::ScanFolder(fFolder / "tree");
    TScanArtifactMetadata artifact = CreateScanArtifactMetadata();
    TSaveScanOptions options;
    options.Flags = kScanFlagScheduled;
    options.ForceFullHash = true;
    const std::string result = results + "/2025-03-01-10-00-00-root.scan";
    TSavedScan::SaveScan(root.get(), result, artifact, options);
    // Read back from the saved file, because the report names below are built from its creation
    // time and artifact id.
    const TScanHeader header = TSavedScan::GetHeader(result);
    const std::string stamp = FormatReportStamp(header.FileCreateDateUtc);
    const std::string id = GuidToCompactHex(header.ArtifactId);

    // The first three belong to the result, by its creation stamp, by its file name and by its
    // artifact id. The fourth has the stamp but no report extension, and the fifth is a report of
    // another run.
    for (const std::string& name :
         std::vector<std::string>{stamp + "-overview.html", "2025-03-01-10-00-00-root-largest-files.xlsx",
                                  "Brenhavel-2024-12-01-00-00-00-000-" + id + "-overview.html",
                                  stamp + "-notes.txt", "2020-01-01-00-00-00-000-overview.html"})
        ASSERT_TRUE(WriteFileBytesAtomic(results + "/Reports/" + name, "r") == ERROR_SUCCESS);

    // A manual scan of the same name deletes nothing.
    TScanHeader manual = header;
    manual.FileName = fFolder / "2025-03-01-10-00-00-root.scan";
    manual.Flags = 0;
    // Having nothing to delete counts as success.
    EXPECT_TRUE(DeleteScheduledScanReports(manual));
    EXPECT_EQ(Names(results + "/Reports").size(), 5u);

    // Manage Saved Scans deletes the result and, with it, its reports.
    const TScanListEntries listed = LoadScanListEntries(GetSavedScansFolder());
    TScanListPlan plan;
    for (const TScanListEntry& entry : listed)
        if (entry.Header.FileName == result)
            plan.push_back(&entry);
    // Stops here unless exactly the one result was found, so nothing else can be deleted below.
    ASSERT_EQ(plan.size(), 1u);
    const TScanDeletionOutcome outcome = DeletePlannedScans(plan, listed, {.ScanFolder = GetSavedScansFolder()});
    EXPECT_EQ(outcome.Deleted, 1);
    EXPECT_FALSE(outcome.ReportFailure);
    EXPECT_FALSE(FileExists(result));
    EXPECT_EQ(Names(results + "/Reports"),
              (std::vector<std::string>{"2020-01-01-00-00-00-000-overview.html", stamp + "-notes.txt"}));
}

} // namespace
} // namespace bh
