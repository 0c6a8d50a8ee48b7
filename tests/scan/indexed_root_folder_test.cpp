/*
 * Checks the state that a tree's root holds for the whole scan: the volume's geometry as the scan
 * target gives it, the thread limit, the list of failed folders, the count of folders still being
 * built and the file filter. Several tests share one root between threads and check what its locks
 * and its event promise: failure records stay whole, freeing waits for a save, and a waiter wakes
 * when the count of pending folders reaches zero.
 */
#include "platform/disk_space.h"
#include "platform/exceptions.h"
#include "platform/thread_pool.h"
#include "scan/indexed_root_folder.h"
#include "scan/scan_fixture.h"
#include "support/temp_folder.h"

#include <atomic>
#include <gtest/gtest.h>
#include <limits>
#include <thread>

namespace bh {
namespace {

TEST(IndexedRootFolderTest, ByteSizesRoundUpToWholeClusters) {
    test::TempFolder disk;
    TIndexedRootFolder root(test::MeasuredTarget(disk.Path(), 9));
    // The first factor is widened before the multiplication, so the product is formed in 64 bits.
    const int64_t cluster = int64_t{root.GetSectorsPerCluster()} * root.GetBytesPerSector();
    ASSERT_GT(cluster, 0);
    struct TCase {
        int64_t Size, Expected;
    };
    // With a cluster of 4096 bytes, 1 and 4096 both give 4096 and 4097 gives 8192. Zero and
    // negative sizes take no cluster at all.
    for (const TCase& c : {TCase{1, cluster}, TCase{cluster, cluster}, TCase{cluster + 1, 2 * cluster},
                           TCase{0, 0}, TCase{-5, 0}})
        EXPECT_EQ(root.ByteSizeToAllocateSize(c.Size), c.Expected) << c.Size;
    try {
        // The largest Int64 is 2^63 - 1, and with 4096-byte clusters the next whole multiple is
        // 2^63, one too many. It must throw and not wrap to a negative size. The catch is written
        // out so that the message can be compared too.
        root.ByteSizeToAllocateSize(std::numeric_limits<int64_t>::max());
        ADD_FAILURE() << "no overflow";
    } catch (const EIntOverflow& e) {
        EXPECT_STREQ(e.what(), "The allocated file size exceeds Int64");
    }
}

TEST(IndexedRootFolderTest, TheVolumeStateIsTheTargetsAndNeverAskedAgain) {
    test::TempFolder disk;
    TScanTarget target = MakeScanTarget(disk.Path());
    ASSERT_TRUE(target.HasSpace());
    TIndexedRootFolder measured(target);
    EXPECT_EQ(measured.GetFullPath(), target.RootPath);
    EXPECT_EQ(measured.GetVolumeRoot(), target.MountPoint == "/" ? "/" : target.MountPoint + "/");
    EXPECT_EQ(measured.GetVolumeSerialNumber(), target.SerialNumber);
    EXPECT_EQ(measured.GetTotalNumberOfClusters(), target.Space.TotalNumberOfClusters);
    EXPECT_GT(measured.GetTotalAllocatedDriveSize(), 0);
    EXPECT_EQ(measured.GetNumAllowedThreads(), target.GetTaskLimit());
    // Free space on a live disk can change between two queries. The values agree because the root
    // repeats the figure stored in the target.
    EXPECT_EQ(measured.GetFreeSpace(), static_cast<int64_t>(target.GetFreeBytes()));
    EXPECT_TRUE(measured.GetRootIdentity().SameDirectory(target.GetRootIdentity()));

    // Whatever the target says stands: the root measures nothing itself.
    TScanTarget told = target;
    told.FastDisk = true;
    // Three free clusters is a figure the real disk would hardly report, so finding it in the root
    // shows that it came from the target.
    told.Space.NumberOfFreeClusters = 3;
    TIndexedRootFolder fast(told);
    EXPECT_EQ(fast.GetNumAllowedThreads(), 2 * GetLogicalProcessorCount());
    EXPECT_EQ(fast.GetNumFreeClusters(), 3u);
    EXPECT_EQ(fast.GetFreeSpace(), static_cast<int64_t>(3 * target.GetClusterSize()));
    told.FastDisk = false;
    EXPECT_EQ(TIndexedRootFolder(told).GetNumAllowedThreads(), 2);

    // This target has a path and a mount point but no space figures. The root can still be made,
    // gets the limit of 2 threads, and fails only when a size has to be rounded to clusters.
    TIndexedRootFolder plain(
        TScanTarget{.RootPath = disk.Path(), .MountPoint = "/mnt/data", .SerialNumber = 9});
    EXPECT_EQ(plain.GetVolumeRoot(), "/mnt/data/");
    EXPECT_EQ(plain.GetNumAllowedThreads(), 2);
    EXPECT_EQ(plain.GetVolumeSerialNumber(), 9u);
    try {
        plain.ByteSizeToAllocateSize(1);
        ADD_FAILURE() << "no cluster error";
    } catch (const EInvalidOp& e) {
        EXPECT_STREQ(e.what(), "The volume cluster size is invalid");
    }
    plain.SetNumAllowedThreads(5);
    EXPECT_EQ(plain.GetNumAllowedThreads(), 5);

    // A folder that is gone has no space: its root has no geometry.
    TScanTarget gone = MakeScanTarget(disk / "missing");
    // A missing folder does not make MakeScanTarget throw: the target carries the error code, and
    // a root made from it reports 0 clusters.
    EXPECT_FALSE(gone.HasSpace());
    EXPECT_EQ(gone.SpaceError, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(TIndexedRootFolder(gone).GetTotalNumberOfClusters(), 0u);
}

TEST(IndexedRootFolderTest, FailedFoldersFromTwoThreadsStayAligned) {
    auto root = test::MakeRoot();
    // Both threads add to the same root with no lock of their own, so AddFailedFolder has to keep
    // path, code, message and flag of one call together.
    std::thread first([&] {
        for (int i = 0; i < 200; ++i)
            root->AddFailedFolder("/a" + std::to_string(i), 5, "denied " + std::to_string(i), true);
    });
    std::thread second([&] {
        for (int i = 0; i < 200; ++i)
            root->AddFailedFolder("/b" + std::to_string(i), 3, "", false);
    });
    first.join();
    second.join();
    EXPECT_EQ(root->GetFailCount(), 400);
    const auto failures = root->GetFailedFolders();
    ASSERT_EQ(failures.size(), 400u);
    // The path tells which thread wrote the record: "/a17" has 'a' at index 1 and "17" from index
    // 2, so its message must be "denied 17". The order of the two threads' records is left open.
    for (const auto& f : failures) {
        if (f.FileName[1] == 'a') {
            EXPECT_EQ(f.ErrorCode, 5u);
            EXPECT_EQ(f.MessageText, "denied " + f.FileName.substr(2));
            EXPECT_TRUE(f.Win32ActionsSafe);
        } else {
            EXPECT_EQ(f.ErrorCode, 3u);
            EXPECT_FALSE(f.Win32ActionsSafe);
        }
    }
}

TEST(IndexedRootFolderTest, FreeingWaitsForARunningSave) {
    auto root = test::MakeRoot();
    test::AddFile(test::AddFolder(root.get(), "d"), "f", 10);
    std::atomic<bool> saving{false}, saveEnded{false};
    std::mutex& saveLock = root->GetSaveCriticalSection();
    std::thread saver([&] {
        std::lock_guard save(saveLock);
        saving = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        saveEnded = true;
    });
    // Waits until the saver holds the lock. Freed earlier, the root could be gone before the saver
    // locks its mutex, and the test would show nothing about waiting.
    while (!saving)
        std::this_thread::yield();
    // Has to block until the saver lets go of the lock. saveEnded is set before that, so it reads
    // true afterwards; the 50 ms give a reset that does not wait the time to be caught.
    root.reset();
    EXPECT_TRUE(saveEnded);
    saver.join();
}

TEST(IndexedRootFolderTest, PendingFolderCountSetsTheEventAtZero) {
    auto root = test::MakeRoot();
    EXPECT_TRUE(root->IsInitDone());
    // A new root starts with its event set, so without this reset WaitToComplete would return at
    // once.
    root->ResetInitDone();
    // Both folders are announced before the builder starts. The first EndFolderInit then leaves a
    // count of 1, and the second brings it to 0 and sets the event.
    root->BeginFolderInit();
    root->BeginFolderInit();
    std::thread builder([&] {
        root->EndFolderInit();
        root->EndFolderInit();
    });
    root->WaitToComplete();
    builder.join();
    EXPECT_TRUE(root->IsInitDone());
    EXPECT_EQ(root->GetInitCounter(), 0);
    root->SetCancelled(true);
    EXPECT_TRUE(root->GetCancelled());
}

TEST(IndexedRootFolderTest, TheFilterDecidesWhatEntersAndFoldersAlwaysDo) {
    auto root = test::MakeRoot();
    root->SetFileFilter(std::make_shared<TFileNameFilter>("*.log"));
    EXPECT_NE(root->GetFileFilter(), nullptr);
    // The pattern is in lower case and the name ends in upper case, so the filter ignores case. A
    // refused file gives null and adds nothing to the totals, which stay at 1 file and 5 bytes.
    EXPECT_NE(test::AddFile(root.get(), "a.LOG", 5), nullptr);
    EXPECT_EQ(test::AddFile(root.get(), "a.txt", 5), nullptr);
    EXPECT_NE(test::AddFolder(root.get(), "sub.txt"), nullptr);
    EXPECT_EQ(root->GetTotalFileNumber(), 1);
    EXPECT_EQ(root->GetTotalFolderSize(), 5);
    // Without a filter all files enter again, including the name refused a moment ago.
    root->SetFileFilter(nullptr);
    EXPECT_EQ(root->GetFileFilter(), nullptr);
    EXPECT_NE(test::AddFile(root.get(), "a.txt", 5), nullptr);
}

} // namespace
} // namespace bh
