// One file system mounted at two places that show different folders of it
// (a bind mount of a subfolder, two btrfs subvolumes) is two volumes wherever
// a saved scan is matched with the current one: the mapping of paths, the
// comparison choices, the automatic reference, the snapshot decision and the
// pruning. Files written before volumes named their mount's folder still
// compare by the whole file system.

#include "foundation/diagnostic_log.h"
#include "foundation/scan_target.h"
#include "platform/file_system.h"
#include "platform/known_folders.h"
#include "platform/volume_info.h"
#include "savedscans/automatic_snapshot.h"
#include "savedscans/comparison_headers.h"
#include "savedscans/saved_scan.h"
#include "savedscans/saved_scan_test_support.h"
#include "savedscans/scan_catalog.h"
#include "scan/indexed_root_folder.h"
#include "support/shared_file_system_mounts.h"

#include <filesystem>

namespace bh {
namespace {

class MountedFolderVolumeTest : public test::SavedScanTest,
                                public ::testing::WithParamInterface<test::SharedMountKind> {
protected:
    void SetUp() override {
        fMounts = std::make_unique<test::SharedFileSystemMounts>(GetParam(), fFolder.Path());
        if (!fMounts->Mounted())
            GTEST_SKIP() << "loop mounting is not permitted here";
        fFirst = MakeScanTarget(fMounts->First());
        fSecond = MakeScanTarget(fMounts->Second());
    }
    void TearDown() override { fMounts.reset(); }

    std::string Save(const TScanTarget& target, const std::string& name, uint32_t flags = 0) {
        auto root = test::ScanFolder(target.RootPath);
        const std::string file = JoinPath(fScans, name);
        std::filesystem::create_directories(std::filesystem::path(file).parent_path());
        TSavedScan::SaveScan(root.get(), file, {.Flags = flags});
        RecordScanInCatalog(fScans, file);
        return file;
    }
    bool Maps(const TScanHeader& header, const TScanTarget& current, const std::string& path,
              std::string& saved) {
        return TSavedScan::TryMapCurrentPathToSaved(header, path, current.SerialNumber, current.MountPoint,
                                                    saved);
    }

    std::unique_ptr<test::SharedFileSystemMounts> fMounts;
    TScanTarget fFirst, fSecond;
    std::string fScans = GetSavedScansFolder();
};

TEST_P(MountedFolderVolumeTest, TheOtherMountsScansNeitherMapNorAreOffered) {
    ASSERT_NE(fFirst.SerialNumber, 0u);
    ASSERT_NE(fSecond.SerialNumber, 0u);
    EXPECT_NE(fFirst.SerialNumber, fSecond.SerialNumber);

    const std::string firstFile = Save(fFirst, "first.scan");
    const std::string secondFile = Save(fSecond, "second.scan");
    const TScanHeader first = TSavedScan::GetHeader(firstFile);
    EXPECT_TRUE(first.Flags & kScanFlagSerialOfMountFolder);
    EXPECT_EQ(first.VolumeSerialNumber, fFirst.SerialNumber);

    // second/x/in.txt is not first/x/in.txt: no mapping, so the window warns of another volume.
    std::string saved = "stale";
    EXPECT_FALSE(Maps(first, fSecond, fSecond.RootPath + "/x/in.txt", saved));
    EXPECT_EQ(saved, "");
    EXPECT_TRUE(Maps(TSavedScan::GetHeader(secondFile), fSecond, fSecond.RootPath + "/x/in.txt", saved));
    EXPECT_EQ(saved, fSecond.RootPath + "/x/in.txt");

    std::vector<std::string> offered;
    for (const TScanHeader& header :
         LoadComparisonHeaders(fScans, fSecond.RootPath, fSecond.SerialNumber, fSecond.MountPoint))
        offered.push_back(header.FileName);
    EXPECT_EQ(offered, std::vector<std::string>{secondFile});

    // A file that cannot say which folder its mount showed compares by the file system, as before.
    TScanHeader older = first;
    older.Flags &= ~kScanFlagSerialOfMountFolder;
    older.VolumeSerialNumber = *GetFileSystemSerialOfVolume(fFirst.MountPoint, fFirst.SerialNumber);
    EXPECT_TRUE(Maps(older, fSecond, fSecond.RootPath + "/x/in.txt", saved));
    EXPECT_EQ(saved, fFirst.RootPath + "/x/in.txt");
}

TEST_P(MountedFolderVolumeTest, TheOtherMountsSnapshotsAreNeitherReferenceNorPruned) {
    const std::vector<std::string> firstSnapshots = {
        Save(fFirst, "Automatic/first/2024-01-01-00-00-00-first.scan", kScanFlagAutomatic),
        Save(fFirst, "Automatic/first/2024-01-02-00-00-00-first.scan", kScanFlagAutomatic)};
    EXPECT_EQ(FindAutomaticReferenceScan(fScans, fSecond.RootPath, fSecond.SerialNumber, fSecond.MountPoint),
              "");

    // A snapshot of the second mount is due although the first one's is new.
    auto second = test::ScanFolder(fSecond.RootPath);
    const TAutomaticSnapshotPlan plan =
        PlanAutomaticSnapshot({.Scan = second.get(),
                               .VolumeSerialNumber = fSecond.SerialNumber,
                               .VolumeRoot = fSecond.MountPoint,
                               .ScanFolder = fScans,
                               .Now = NowLocalSystemTime(),
                               .GetDiskSpace = [](const std::string&, uint64_t& total, uint64_t& free) {
                                   total = 100'000'000'000ull;
                                   free = 50'000'000'000ull;
                                   return true;
                               }});
    EXPECT_EQ(plan.SkipReason, "");
    ASSERT_TRUE(SaveAutomaticSnapshot(second.get(), plan.FinalFileName, {.ScanFolder = fScans}));
    for (const std::string& file : firstSnapshots)
        EXPECT_TRUE(FileExists(file)) << file;
    EXPECT_EQ(FindAutomaticReferenceScan(fScans, fSecond.RootPath, fSecond.SerialNumber, fSecond.MountPoint),
              plan.FinalFileName);
}

INSTANTIATE_TEST_SUITE_P(Mounts, MountedFolderVolumeTest,
                         ::testing::Values(test::SharedMountKind::BindOfSubfolder,
                                           test::SharedMountKind::BtrfsSubvolumes),
                         [](const auto& info) {
                             return info.param == test::SharedMountKind::BindOfSubfolder ? "BindMount"
                                                                                         : "BtrfsSubvolumes";
                         });

} // namespace
} // namespace bh
