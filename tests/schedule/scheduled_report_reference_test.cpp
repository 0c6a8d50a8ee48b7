// The overview report of a scheduled run reads only sizes of the previous
// result: that result loaded with its sizes alone gives the report, byte for
// byte, that it gives loaded whole, as a full result and as a delta.

#include "overview/overview_report.h"
#include "platform/known_folders.h"
#include "savedscans/saved_scan.h"
#include "scan/indexed_root_folder.h"
#include "scan/scan_fixture.h"
#include "schedule/scheduled_scan_reports.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace bh {
namespace {

constexpr int64_t kMiB = 1024 * 1024;

// A tree in memory of files by their path below the root, sized in MiB.
std::unique_ptr<TIndexedRootFolder> Tree(const std::vector<std::pair<std::string, int64_t>>& files) {
    auto root = std::make_unique<TIndexedRootFolder>(
        TScanTarget{.RootPath = "/data", .MountPoint = "/", .SerialNumber = 0x4242}, TNameComparison::Exact);
    for (const auto& [path, mebibytes] : files) {
        TIndexedFolder* folder = root.get();
        size_t start = 0;
        for (size_t slash; (slash = path.find('/', start)) != std::string::npos; start = slash + 1) {
            const std::string name = path.substr(start, slash - start);
            TIndexedFile* child = folder->FindChild(name);
            folder = child ? child->AsFolder() : test::AddFolder(folder, name);
        }
        test::AddFile(folder, path.substr(start), mebibytes * kMiB, mebibytes * kMiB);
    }
    return root;
}

TScanArtifactMetadata Artifact() {
    TScanArtifactMetadata artifact = CreateScanArtifactMetadata();
    artifact.ScheduleId = TGUID{0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    return artifact;
}

std::string Report(TIndexedRootFolder& now, const std::string& previousFile, TSavedScanContent content,
                   TScanOverviewResult& overview) {
    TSavedScan previous;
    previous.LoadScan(previousFile, TLoadScanOptions{.Content = content});
    previous.ConfigureComparison(now.GetFullPath(), now.GetVolumeSerialNumber(), now.GetVolumeRoot());
    overview = CalculateScheduledOverview(&now, &previous);
    return BuildOverviewReportDocument(BuildScheduledOverviewReportData(&now, &previous, overview, 45000.5));
}

TEST(ScheduledReportReferenceTest, TheReportAgainstSizesAloneIsTheReportAgainstTheWholeResult) {
    test::TempFolder folder;
    // Folders that grow, shrink, go and come, files that change in a folder
    // of many, and a folder that stays.
    std::vector<std::pair<std::string, int64_t>> before = {
        {"big/one/a", 1024}, {"big/two/a", 3072}, {"gone/x", 2048}, {"same/a", 100}, {"disk.iso", 500}};
    std::vector<std::pair<std::string, int64_t>> middle = {
        {"big/one/a", 2048}, {"big/two/a", 3072}, {"new/b", 400}, {"same/a", 100}, {"disk.iso", 500}};
    std::vector<std::pair<std::string, int64_t>> now = {{"big/one/a", 3072}, {"big/two/a", 1024},
                                                        {"new/b", 800},      {"more/c", 300},
                                                        {"same/a", 100},     {"disk.iso", 900}};
    for (int i = 0; i < 40; ++i) {
        const std::string name = "many/f" + std::to_string(i);
        before.push_back({name, 20});
        middle.push_back({name, i % 3 == 0 ? 60 : 20});
        now.push_back({name, i % 4 == 0 ? 90 : 20});
    }
    const std::string base = JoinPath(folder.Path(), "base.scan");
    const std::string delta = JoinPath(folder.Path(), "delta.diff");
    TSaveScanOptions full;
    full.ForceFullHash = true;
    full.Flags = kScanFlagScheduled;
    TSavedScan::SaveScan(Tree(before).get(), base, Artifact(), full);
    TSaveDeltaOptions deltaOptions;
    deltaOptions.Flags = kScanFlagScheduled;
    deltaOptions.MaximumBaseSizeRatio = 100;
    std::string reason;
    ASSERT_TRUE(TSavedScan::TrySaveDelta(Tree(middle).get(), base, delta, Artifact(), deltaOptions, reason))
        << reason;

    const std::unique_ptr<TIndexedRootFolder> current = Tree(now);
    for (const std::string& previous : {base, delta}) {
        SCOPED_TRACE(previous);
        TScanOverviewResult whole, sizes;
        const std::string expected = Report(*current, previous, TSavedScanContent::Entries, whole);
        EXPECT_EQ(Report(*current, previous, TSavedScanContent::ComparisonFacts, sizes), expected);
        // The comparison has rows to show, so that the report depends on it.
        EXPECT_GE(whole.Changed.size(), 3u);
        EXPECT_NE(expected.find("big"), std::string::npos);
    }
}

} // namespace
} // namespace bh
