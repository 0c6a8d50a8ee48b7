/*
 * Checks two kinds of storage rows whose data lies at known places: old diagnostic log runs and
 * the disk files of WSL distributions. Both cases wrap a scanned tree in a TConsumerAnalysis, let
 * one function add paths to a TConsumerStorageBuilder, and compare the finished row. The first
 * builds its tree in memory with exact times, while the second scans real files and a registry
 * hive written for the purpose. Both also check that a source which yields nothing leaves the
 * builder without paths.
 */
#include "platform/file_system.h"
#include "scan/scan_fixture.h"
#include "storage/analysis_test_support.h"
#include "storage/fixed_location_rows.h"
#include "support/diagnostic_log_reading.h"
#include "support/file_helpers.h"
#include "support/hive_builder.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

constexpr int64_t kTicksPerDay = 864'000'000'000;

TEST(FixedLocationRowsTest, OldLogRuns) {
    test::TempFolder data;
    test::ScopedEnv logEnv("XDG_DATA_HOME", data.Path());
    // A fixed time is passed in as now, so the ages do not depend on when the test runs.
    const int64_t now = 133'600'000'000'000'000;
    auto root = test::MakeRoot("/scan");
    // The cast relies on the attributes containing FILE_ATTRIBUTE_DIRECTORY, so a caller that
    // passes its own must include that flag.
    auto folder = [&](TIndexedFolder* parent, const std::string& name, int64_t modified,
                      DWORD attributes = FILE_ATTRIBUTE_DIRECTORY) {
        TFindData find = test::FolderData(name, attributes);
        find.ftLastWriteTime = FileTimeFromTicks(static_cast<uint64_t>(modified));
        return static_cast<TIndexedFolder*>(parent->AddChild(find, -1));
    };
    auto file = [&](TIndexedFolder* parent, const std::string& name, int64_t modified) {
        TFindData find = test::FileData(name, 4096);
        find.ftLastWriteTime = FileTimeFromTicks(static_cast<uint64_t>(modified));
        parent->AddChild(find, -1);
    };
    TIndexedFolder* logs = folder(folder(root.get(), ".kiro", now), "logs", now);
    // A run is as old as the newest time in it. Here the folders are 40 and 35 days old and the
    // file 31, so the run is listed with 31 days.
    TIndexedFolder* old = folder(logs, "old", now - 40 * kTicksPerDay);
    file(folder(old, "inner", now - 35 * kTicksPerDay), "a.log", now - 31 * kTicksPerDay);
    // The folder is just as old as the one above, but its file is from yesterday, so the run is
    // left out.
    file(folder(logs, "yesterday", now - 40 * kTicksPerDay), "b.log", now - kTicksPerDay);
    // With nothing inside, the folder's own time decides. A time of 0 is unknown rather than very
    // old, so "undated" is not listed.
    folder(logs, "empty", now - 40 * kTicksPerDay);
    folder(logs, "undated", 0);
    // The children of a symbolic link are not looked at; its own time counts.
    TIndexedFolder* linked = folder(logs, "linked", now - 50 * kTicksPerDay);
    file(folder(linked, "link", now - 45 * kTicksPerDay,
                FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT),
         "c.log", now - kTicksPerDay);

    TConsumerAnalysis analysis(root.get(),
                               TAnalysisTarget::Create("/scan", TNameComparison::Exact, {"/", "ext4"}), {});
    TConsumerStorageBuilder builder(cskKiroOldLogs, "Old Kiro diagnostic logs", "", "", "");
    AddOldLogRuns(analysis, "/scan/.kiro/logs", builder, now);
    const TConsumerStorageInfo row = builder.ToInfo();
    // Paths come in name order, not in the order of creation, and PathActivities runs parallel to
    // them.
    EXPECT_EQ(row.Paths, (std::vector<std::string>{"/scan/.kiro/logs/empty", "/scan/.kiro/logs/linked",
                                                   "/scan/.kiro/logs/old"}));
    EXPECT_EQ(row.PathActivities, (std::vector<int64_t>{now - 40 * kTicksPerDay, now - 45 * kTicksPerDay,
                                                        now - 31 * kTicksPerDay}));
    // The two files are a.log and c.log: the one behind the link counts for the size although its
    // time is ignored.
    EXPECT_EQ(row.Amount, 2 * 4096);
    EXPECT_EQ(row.ItemCount, 2);

    TConsumerStorageBuilder none(cskKiroOldLogs, "Old Kiro diagnostic logs", "", "", "");
    // A folder not in the tree and a path outside the scanned root both add nothing and raise no
    // error.
    AddOldLogRuns(analysis, "/scan/missing", none, now);
    AddOldLogRuns(analysis, "/elsewhere/logs", none, now);
    EXPECT_EQ(none.GetPathCount(), 0);
}

// A Windows volume in a folder with one profile whose hive registers WSL distributions.
TEST(FixedLocationRowsTest, WslDistributionsOfAProfile) {
    test::TempFolder data;
    test::ScopedEnv logEnv("XDG_DATA_HOME", data.Path());
    test::TempFolder v;
    v.MakeFolder("Windows/System32/config");
    const std::string ubuntu =
        v.WriteFile("Users/ann/AppData/Local/Packages/Ubuntu/LocalState/ext4.vhdx", std::string(10000, 'u'));
    const std::string debian = v.WriteFile("wsl/Debian/disk.vhdx", std::string(20000, 'd'));
    // Files that exist but must not be listed show that entries are refused by rule and not merely
    // because the disk is absent.
    v.WriteFile("wsl/Docker/ext4.vhdx", "docker");
    v.WriteFile("wsl/Target/ext4.vhdx", "target");
    v.MakeFolder("wsl/Linked");
    test::MakeSymlink(v / "wsl/Target/ext4.vhdx", v / "wsl/Linked/ext4.vhdx");
    v.WriteFile("wsl/Bad/ext4.vhdx", "bad");
    {
        // The inner block ends the writer's life before the folder is scanned and the hive is
        // read.
        test::HiveWriter ann(v / "Users/ann/NTUSER.DAT");
        const std::string lxss = "Software\\Microsoft\\Windows\\CurrentVersion\\Lxss\\";
        // Without a VhdFileName, the disk is looked for as ext4.vhdx in BasePath.
        ann.SetString(lxss + "{1}", "DistributionName", "Ubuntu");
        ann.SetString(lxss + "{1}", "BasePath",
                      "C:\\Users\\ann\\AppData\\Local\\Packages\\Ubuntu\\LocalState");
        // Left out by its name, although its disk file exists.
        ann.SetString(lxss + "{2}", "DistributionName", "Docker-Desktop-Data");
        ann.SetString(lxss + "{2}", "BasePath", "C:\\wsl\\Docker");
        ann.SetString(lxss + "{3}", "DistributionName", "Debian");
        ann.SetString(lxss + "{3}", "BasePath", "\\\\?\\C:\\WSL\\debian");
        ann.SetString(lxss + "{3}", "VhdFileName", "DISK.vhdx");
        // A BasePath of the wrong type fails this entry alone; the error is logged and the other
        // distributions are still read.
        ann.SetDword(lxss + "{4}", "BasePath", 7);
        ann.SetString(lxss + "{4}", "DistributionName", "Malformed");
        ann.SetString(lxss + "{5}", "DistributionName", "NoBase");
        // This path is on another drive than the scanned volume, so it adds nothing.
        ann.SetString(lxss + "{6}", "BasePath", "D:\\wsl\\Other");
        ann.SetString(lxss + "{7}", "DistributionName", "Linked");
        // The disk here is a symbolic link to a real file and is not followed.
        ann.SetString(lxss + "{7}", "BasePath", "C:\\wsl\\Linked");
        ann.Commit();
    }
    auto root = test::ScanFolder(v.Path());
    TConsumerAnalysis analysis(
        root.get(), TAnalysisTarget::Create(v.Path(), TNameComparison::Exact, {v.Path(), "NTFS"}), {});
    TConsumerStorageBuilder builder(cskWslDistributions, "WSL distribution storage", "", "", "");
    ReadWslDistributions(analysis, builder);
    const TConsumerStorageInfo row = builder.ToInfo();
    ASSERT_EQ(row.Paths, (std::vector<std::string>{ubuntu, debian}));
    ASSERT_EQ(row.Breakdowns.size(), 2u);
    EXPECT_EQ(row.Breakdowns[0].Caption, "Ubuntu - " + ubuntu);
    EXPECT_EQ(row.Breakdowns[1].Caption, "Debian - " + debian);
    // Allocated size depends on the file system, so it is measured instead of being derived from
    // 10,000 and 20,000 bytes.
    EXPECT_EQ(row.Amount, test::SumBelow(ubuntu).Allocated + test::SumBelow(debian).Allocated);
    const std::string log = test::DiagnosticLogText();
    EXPECT_NE(
        log.find("[ConsumerStorage] Source skipped after an error: Source=\"WSL distribution ann\\{4}\"; "
                 "Error=\"ERegistryException: Invalid data type for 'BasePath'\""),
        std::string::npos)
        << log;

    // The same distribution cut short by cancellation adds nothing more.
    TConsumerAnalysis cancelled(root.get(), analysis.GetTargetPtr(), [] { return true; });
    TConsumerStorageBuilder none(cskWslDistributions, "WSL distribution storage", "", "", "");
    // Cancellation must leave the function as an exception and not be logged as a skipped source,
    // as the bad entry {4} is.
    EXPECT_THROW(ReadWslDistributions(cancelled, none), TConsumerAnalysisCancelled);
    EXPECT_EQ(none.GetPathCount(), 0);
}

} // namespace
} // namespace bh
