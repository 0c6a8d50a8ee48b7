/*
 * Runs threads that read one folder tree against threads that add, rename, reload, mark and delete
 * its entries. The first four tests share a shape: an atomic flag keeps a reader looping while
 * writers work, and it is cleared only after the last write, so the reader overlaps the whole
 * change. While threads overlap, the checks are upper bounds or sets of allowed values, because a
 * total in mid-build has no fixed value. Exact results are compared after the reader is joined.
 * The last three tests check an order between two threads instead: lock before free, stable read
 * before change, and callback against mark.
 */
#include "scan/indexed_root_folder.h"
#include "scan/indexed_tree_traversal.h"
#include "scan/scan_fixture.h"
#include "support/temp_folder.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace bh {
namespace {

using test::AddFolder;
using test::FileData;

// Builders list different folders on many threads while readers take
// snapshots, paths and totals; every total is exact at the end.
TEST(ConcurrentBuilding_tsan, ParallelInsertionKeepsEveryTotalExact) {
    constexpr int kThreads = 8, kFoldersPerThread = 20, kFilesPerFolder = 40;
    auto root = test::MakeRoot("/c");
    // Filled before the threads start and not changed after, so they read this vector without a
    // lock. Only the folders it points to are changed at the same time.
    std::vector<TIndexedFolder*> tops;
    for (int t = 0; t < kThreads; ++t)
        tops.push_back(AddFolder(root.get(), "t" + std::to_string(t)));
    std::atomic<bool> building{true};
    std::thread reader([&] {
        std::vector<TIndexedFile*> files;
        std::vector<TIndexedFolder*> folders;
        while (building) {
            for (TIndexedFolder* top : tops) {
                top->GetChildrenSnapshot(files, folders);
                // These pointers are used after the snapshot call has returned, with no lock taken
                // here. Nothing in this test deletes a folder, so they stay valid.
                for (TIndexedFolder* f : folders) {
                    int32_t fileCount = 0, folderCount = 0;
                    f->GetChildCounts(fileCount, folderCount);
                    (void)f->GetFullPath();
                    // A folder still being filled may show any count up to 40. More than that
                    // would mean a file was counted twice.
                    EXPECT_LE(f->GetTotalFileNumber(), kFilesPerFolder);
                }
            }
            EXPECT_LE(root->GetTotalFileNumber(), kThreads * kFoldersPerThread * kFilesPerFolder);
        }
    });
    std::vector<std::thread> builders;
    for (int t = 0; t < kThreads; ++t)
        builders.emplace_back([&, t] {
            // Each builder works only below its own top folder, so the builders meet in the totals
            // of the root, which all of them raise at once.
            for (int f = 0; f < kFoldersPerThread; ++f) {
                TIndexedFolder* folder = AddFolder(tops[t], "f" + std::to_string(f));
                // Sizes run from 1 to 40, so one folder holds 40 * 41 / 2 = 820 bytes, and a lost
                // or doubled file changes the sum as well as the count.
                for (int i = 0; i < kFilesPerFolder; ++i)
                    folder->AddChild(FileData("file" + std::to_string(i) + ".dat", i + 1, 4096), -1);
            }
        });
    for (auto& b : builders)
        b.join();
    // Cleared after the builders are joined. Cleared earlier, the reader could stop before the
    // last insertions and leave them untested.
    building = false;
    reader.join();

    const int64_t files = int64_t{kThreads} * kFoldersPerThread * kFilesPerFolder;
    EXPECT_EQ(root->GetTotalFileNumber(), files);
    // 8 top folders and 160 below them make 168; the root does not count itself.
    EXPECT_EQ(root->GetTotalFolderNumber(), kThreads + kThreads * kFoldersPerThread);
    EXPECT_EQ(root->GetTotalAllocatedFolderSize(), files * 4096);
    // 160 folders of 820 bytes each give 131200.
    EXPECT_EQ(root->GetTotalFolderSize(),
              int64_t{kThreads} * kFoldersPerThread * (kFilesPerFolder * (kFilesPerFolder + 1) / 2));
    TIndexedFolder* found = FindIndexedFolder(root.get(), "/c/t3/f7");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->GetTotalFileNumber(), kFilesPerFolder);
}

// The volume builders insert batched under each folder's lock on many
// threads, registering hard links; the rebuild makes the totals exact.
TEST(ConcurrentBuilding_tsan, LockedBatchedInsertionWithHardLinks) {
    test::TempFolder disk;
    auto root = std::make_unique<TIndexedRootFolder>(TScanTarget{.RootPath = disk.Path(), .SerialNumber = 1},
                                                     TNameComparison::CaseInsensitive);
    std::vector<TIndexedFolder*> folders;
    for (int f = 0; f < 4; ++f)
        folders.push_back(AddFolder(root.get(), "f" + std::to_string(f)));
    // The builder's record of each folder, used under that folder's lock.
    std::vector<TPendingFolderSums> pending(folders.size());
    std::atomic<bool> building{true};
    std::thread reader([&] {
        std::vector<TIndexedFile*> files;
        std::vector<TIndexedFolder*> subfolders;
        while (building)
            for (TIndexedFolder* folder : folders) {
                folder->GetChildrenSnapshot(files, subfolders);
                // Both plain files and linked names are inserted with size 100, so another value
                // here would be an entry seen before it was complete.
                for (TIndexedFile* file : files)
                    EXPECT_EQ(file->GetSize(), 100);
            }
    });
    std::vector<std::thread> builders;
    for (int t = 0; t < 8; ++t)
        builders.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                // Threads whose numbers differ by 4 aim at the same folder for the same i, such as
                // threads 0 and 4, so the folder locks are contended.
                const size_t at = (t + i) % folders.size();
                TIndexedFolder* folder = folders[at];
                const std::string name = "n" + std::to_string(t) + "_" + std::to_string(i);
                // The lock covers the insertion and also pending[at], which all the builders
                // share. Each path below must release it before the next round.
                folder->Protect();
                // In each thread 270 of the 300 files have one name; the 30 whose i is a multiple
                // of 10 get a second name in the next folder.
                if (i % 10 != 0) {
                    folder->AddChildBatched(FileData(name, 100, 4096), pending[at],
                                            {.AuthoritativeAllocatedSize = 4096});
                    folder->Unprotect();
                    continue;
                }
                // A physical file with two names in two folders.
                const uint64_t reference = 1000 + i / 10 + t * 100;
                // The reference is the same for both names and differs between pairs: i / 10 stays
                // below 30 and threads are 100 apart, so thread 2 at i = 50 uses 1205.
                auto link = [&](int64_t allocated, bool attributed) {
                    return TChildInsertion{.AuthoritativeAllocatedSize = allocated,
                                           .Identity = {1, reference},
                                           .HardLinkCount = 2,
                                           .PhysicalAllocatedSize = 4096,
                                           .AllocationAttributed = attributed,
                                           .ResolveHardLink = true};
                };
                // The first name brings the 4096 allocated bytes and the second brings 0, so the
                // pair adds its allocation once.
                folder->AddChildBatched(FileData(name, 100, 4096), pending[at], link(4096, true));
                // Released before the other folder is locked, so a thread holds one folder lock at
                // a time. Holding both could deadlock, as the pairs form a ring: 0 then 1, 1 then
                // 2, 2 then 3, 3 then 0.
                folder->Unprotect();
                const size_t otherAt = (t + i + 1) % folders.size();
                TIndexedFolder* other = folders[otherAt];
                other->Protect();
                other->AddChildBatched(FileData(name + "_link", 100, 4096), pending[otherAt], link(0, false));
                other->Unprotect();
            }
        });
    for (auto& b : builders)
        b.join();
    building = false;
    reader.join();
    RebuildInitialScanTotals(root.get());
    // 2400 first names and 240 second names make 2640 files, though only 2400 physical files stand
    // behind them.
    EXPECT_EQ(root->GetTotalFileNumber(), 8 * 300 + 8 * 30);
    EXPECT_EQ(root->GetHardLinkStateCount(), 8u * 30u);
    // Every physical file counts once: its first name carries the allocation.
    EXPECT_EQ(root->GetTotalAllocatedFolderSize(), 8 * 300 * 4096);
    // Only files with a single name count as reclaimable, 2160 of them. With the 240 shared files
    // below they make up the 2400 allocations checked above.
    EXPECT_EQ(root->GetPotentialReclaimableSize(), 8 * 270 * 4096);
    EXPECT_EQ(root->GetSharedAllocatedSize(), 8 * 30 * 4096);
}

// A reader on another thread sees each allocation and attribute value whole
// while a writer moves them between the entry's narrow fields and its
// tree's table of wide values.
TEST(ConcurrentBuilding_tsan, WideAndNarrowValuesReadWhole) {
    // The wide value has bits set in both its upper and lower 32 bits, so a mix of one half from
    // each value equals neither and fails the check.
    constexpr int64_t kNarrow = 4096, kWide = (int64_t{1} << 45) + 1;
    constexpr DWORD kNarrowAttributes = FILE_ATTRIBUTE_HIDDEN, kWideAttributes = 0x80000001u;
    auto root = test::MakeRoot("/c");
    TIndexedFile* file = test::AddFile(root.get(), "f", 1);
    std::atomic<bool> writing{true};
    std::thread reader([&] {
        while (writing) {
            const int64_t allocated = file->GetAllocatedSize();
            EXPECT_TRUE(allocated == kNarrow || allocated == kWide || allocated == 4096) << allocated;
            // Allocation and attributes are read by separate calls and may come from different
            // reloads, so each is checked alone and never as a pair.
            const DWORD attributes = file->GetAttributes();
            EXPECT_TRUE(attributes == kNarrowAttributes || attributes == kWideAttributes ||
                        attributes == FILE_ATTRIBUTE_NORMAL)
                << attributes;
        }
    });
    // The choices by i % 2 and i % 3 repeat together every 6 rounds, so all four pairs of narrow
    // and wide occur: i = 0 is narrow attributes with wide allocation, i = 3 is wide with wide.
    for (int i = 0; i < 2000; ++i) {
        TFindData data = FileData("f", 1, -1, i % 2 ? kWideAttributes : kNarrowAttributes);
        file->Reload(&data, -1, i % 3 ? kNarrow : kWide);
    }
    writing = false;
    reader.join();
}

// A reader on another thread reads each name whole while a writer renames
// a file and a folder: the first new name moves from the entry's block to its
// tree's table, and a name a reader already holds stays readable.
TEST(ConcurrentBuilding_tsan, NamesReadWholeWhileRenamed) {
    auto root = test::MakeRoot("/c");
    TIndexedFile* file = test::AddFile(root.get(), "file", 1);
    TIndexedFolder* folder = AddFolder(root.get(), "folder");
    std::atomic<bool> writing{true};
    std::thread reader([&] {
        // These views do not own their characters. The writer may already have renamed the entries
        // when they are taken, so only the prefix is checked.
        const std::string_view heldFile = file->GetName();
        const std::string_view heldFolder = folder->GetName();
        while (writing) {
            EXPECT_TRUE(file->GetName().starts_with("file")) << file->GetName();
            EXPECT_TRUE(folder->GetName().starts_with("folder")) << folder->GetName();
            EXPECT_TRUE(heldFile.starts_with("file"));
        }
        // Checked after the loop has seen the flag cleared, so all 2000 renames are over and the
        // held characters must still be readable.
        EXPECT_TRUE(heldFolder.starts_with("folder"));
    });
    for (int i = 0; i < 2000; ++i) {
        file->SetName("file " + std::to_string(i));
        folder->SetName("folder " + std::to_string(i));
    }
    writing = false;
    reader.join();
    EXPECT_EQ(file->GetName(), "file 1999");
    // The parent must find the folder by its latest name, so a rename has to reach the lookup as
    // well as the entry.
    EXPECT_EQ(root->FindChild("folder 1999"), folder);
}

// The holder thread locks the folder and keeps it locked while this thread deletes it. If
// DeleteChild returns with released set, it has waited for the lock.
TEST(ConcurrentBuilding_tsan, AFolderIsFreedOnlyAfterItsLockIsReleased) {
    auto root = test::MakeRoot("/c");
    TIndexedFolder* folder = AddFolder(root.get(), "held");
    test::AddFile(folder, "f", 1);
    std::atomic<bool> holding{false}, released{false};
    std::thread holder([&] {
        folder->Protect();
        holding = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Set before the unlock. Set after it, DeleteChild could return and the check could run
        // before the store.
        released = true;
        folder->Unprotect();
    });
    // Deleting before the holder has the lock could free the folder that the holder is about to
    // lock.
    while (!holding)
        std::this_thread::yield();
    root->DeleteChild("/c/held");
    // Checked before the join, since after it the flag is set whatever DeleteChild did.
    EXPECT_TRUE(released);
    holder.join();
}

TEST(ConcurrentBuilding_tsan, ChangesWaitForAStableReader) {
    test::TempFolder disk;
    disk.WriteFile("a.txt", "abc");
    auto root = std::make_unique<TIndexedRootFolder>(test::MeasuredTarget(disk.Path(), 1));
    root->GetTreeEpoch().BeginStableRead();
    std::atomic<bool> added{false};
    std::thread change([&] {
        root->AddNewChild(disk / "a.txt");
        added = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(added);
    EXPECT_TRUE(root->HasStableReader());
    // Must come before the join: the change returns only once the stable read has ended, so
    // joining first would wait forever.
    root->GetTreeEpoch().EndStableRead();
    change.join();
    EXPECT_TRUE(added);
    EXPECT_EQ(root->GetTotalFileNumber(), 1);
}

// A callback set while the builder marks its folder is never missed: the
// builder calls it, or the setter then sees the mark (the folder tree's way);
// a folder never given one is marked without it.
TEST(ConcurrentBuilding_tsan, ACallbackSetAsTheFolderIsMarkedIsNeverMissed) {
    auto root = test::MakeRoot("/c");
    int earlyCalls = 0;
    TIndexedFolder* early = AddFolder(root.get(), "early");
    early->SetOnInitialized([&](TIndexedFolder*) { ++earlyCalls; });
    // Marking does not call the callback by itself; whoever marks the folder reads the callback
    // afterwards and calls it. The count of 1 below shows this.
    early->SetIsInitialized(true);
    if (TFolderInitializedProc onInitialized = early->GetOnInitialized())
        onInitialized(early);
    EXPECT_EQ(earlyCalls, 1);
    for (int round = 0; round < 200; ++round) {
        TIndexedFolder* folder = AddFolder(root.get(), "f" + std::to_string(round));
        TIndexedFolder* bare = AddFolder(root.get(), "b" + std::to_string(round));
        std::atomic<int> told{0};
        // The setter stores the callback and then reads the mark, while the loop below marks and
        // then reads the callback. Whichever store comes first, the side that stores second sees
        // the other's, so at least one of them tells.
        std::thread setter([&] {
            folder->SetOnInitialized([&](TIndexedFolder*) { told.fetch_add(1); });
            if (folder->GetIsInitialized())
                told.fetch_add(1);
        });
        for (TIndexedFolder* marked : {folder, bare}) {
            marked->SetIsInitialized(true);
            if (TFolderInitializedProc onInitialized = marked->GetOnInitialized())
                onInitialized(marked);
        }
        setter.join();
        // Both sides may see each other's store and tell twice, so 2 is also right; only 0 is a
        // miss.
        EXPECT_GE(told.load(), 1) << round;
        EXPECT_FALSE(bare->GetOnInitialized());
        // The callback refers to told, which ends with this round, while the folder stays in the
        // tree. It is cleared so that the folder keeps no dangling reference.
        folder->SetOnInitialized(nullptr);
        EXPECT_FALSE(folder->GetOnInitialized());
    }
}

} // namespace
} // namespace bh
