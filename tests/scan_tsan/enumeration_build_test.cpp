#include "platform/file_system.h"
#include "scan/indexed_root_folder.h"
#include "scan/scan_fixture.h"
#include "support/temp_folder.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace bh {
namespace {

// Pool tasks list a disk tree while a reader watches the folders grow; at
// the end every total is exact and no mutation is left active.
TEST(EnumerationBuild_tsan, TasksBuildWhileAReaderWatches) {
    constexpr int kFolders = 24, kSubfolders = 3, kFiles = 10;
    test::TempFolder disk;
    for (int f = 0; f < kFolders; ++f)
        for (int g = 0; g < kSubfolders; ++g)
            for (int i = 0; i < kFiles; ++i)
                disk.WriteFile(std::string("f")
                                   .append(std::to_string(f))
                                   .append("/g")
                                   .append(std::to_string(g))
                                   .append("/")
                                   .append(std::to_string(i)),
                               "12");
    auto root = std::make_unique<TIndexedRootFolder>(test::MeasuredTarget(disk.Path(), 1));
    root->SetNumAllowedThreads(8);
    std::atomic<bool> building{true};
    std::thread reader([&] {
        std::vector<TIndexedFile*> files;
        std::vector<TIndexedFolder*> folders;
        while (building) {
            root->GetChildrenSnapshot(files, folders);
            for (TIndexedFolder* folder : folders) {
                int32_t fileCount = 0, folderCount = 0;
                folder->GetChildCounts(fileCount, folderCount);
                EXPECT_LE(folder->GetTotalFileNumber(), kSubfolders * kFiles);
                (void)folder->GetIsInitialized();
                (void)folder->GetFullPath();
            }
        }
    });
    root->CheckInitialize();
    building = false;
    reader.join();
    EXPECT_EQ(root->GetTotalFileNumber(), kFolders * kSubfolders * kFiles);
    EXPECT_EQ(root->GetTotalFolderSize(), 2 * kFolders * kSubfolders * kFiles);
    EXPECT_EQ(root->GetTotalFolderNumber(), kFolders * (1 + kSubfolders));
    EXPECT_EQ(root->GetFailCount(), 0);
    // The tasks end their mutations after their folders: a stable read waits for them.
    TTreeStableRead read(root->GetTreeEpoch());
    EXPECT_EQ(root->GetActiveTaskCount(), 0);
}

// Deep chains below one folder: the thread that lists it holds every chain
// at first, and the others, idle, are given the folders it queued; every
// level of every chain is listed, whichever thread lists it.
TEST(EnumerationBuild_tsan, FoldersGivenToIdleThreadsAreAllListed) {
    constexpr int kChains = 6, kDepth = 12, kFiles = 3;
    test::TempFolder disk;
    for (int c = 0; c < kChains; ++c) {
        std::string level = "top/c" + std::to_string(c);
        for (int d = 0; d < kDepth; ++d, level += "/n") {
            for (int i = 0; i < kFiles; ++i)
                disk.WriteFile(level + "/f" + std::to_string(i), "123");
            disk.WriteFile(level + "/side/s", "4");
        }
    }
    auto root = std::make_unique<TIndexedRootFolder>(test::MeasuredTarget(disk.Path(), 1));
    root->SetNumAllowedThreads(8);
    root->CheckInitialize();
    constexpr int kLevels = kChains * kDepth;
    EXPECT_EQ(root->GetTotalFolderNumber(), 1 + 2 * kLevels);
    EXPECT_EQ(root->GetTotalFileNumber(), kLevels * (kFiles + 1));
    EXPECT_EQ(root->GetTotalFolderSize(), kLevels * (3 * kFiles + 1));
    EXPECT_EQ(root->GetFailCount(), 0);
    EXPECT_EQ(root->GetInitCounter(), 0);
    std::vector<TIndexedFolder*> folders{root.get()};
    for (size_t i = 0; i < folders.size(); ++i) {
        EXPECT_TRUE(folders[i]->GetIsInitialized()) << folders[i]->GetFullPath();
        for (TIndexedFolder* child : folders[i]->GetFolders())
            folders.push_back(child);
    }
    EXPECT_EQ(folders.size(), static_cast<size_t>(2 + 2 * kLevels));
}

// A tree wide and linked enough that its hard links settle, and the tree is
// freed, on the pool: each physical file has a name in a folder of the first
// half and one in the second, and the name of the smaller path carries it.
TEST(EnumerationBuild_tsan, ManyHardLinksSettleAndAWideTreeIsFreed) {
    constexpr int kFolders = 1200, kLinked = 1100;
    test::TempFolder disk;
    auto name = [](const char* pattern, int n) {
        char text[32];
        std::snprintf(text, sizeof text, pattern, n);
        return std::string(text);
    };
    auto early = [&](int i) { return name("d%04d/", i % (kFolders / 2)) + name("early%d", i); };
    auto late = [&](int i) { return name("d%04d/", kFolders / 2 + i % (kFolders / 2)) + name("late%d", i); };
    for (int f = 0; f < kFolders; ++f)
        disk.MakeFolder(name("d%04d", f));
    for (int i = 0; i < kLinked; ++i) {
        disk.WriteFile(late(i), "x");
        std::filesystem::create_hard_link(disk / late(i), disk / early(i));
    }
    TFileInformation info;
    ASSERT_TRUE(QueryFileInformation(disk / late(0), info));
    const int64_t physical = info.AllocationSize;
    ASSERT_GT(physical, 0);

    auto root = std::make_unique<TIndexedRootFolder>(test::MeasuredTarget(disk.Path(), 1));
    root->SetNumAllowedThreads(8);
    root->CheckInitialize();
    EXPECT_EQ(root->GetTotalFolderNumber(), kFolders);
    EXPECT_EQ(root->GetTotalFileNumber(), 2 * kLinked);
    EXPECT_EQ(root->GetSharedAllocatedSize(), kLinked * physical);
    EXPECT_EQ(root->GetHardLinkStateCount(), static_cast<size_t>(kLinked));
    for (int i = 0; i < kLinked; ++i) {
        TIndexedFile* kept =
            root->FindChild(name("d%04d", i % (kFolders / 2)))->AsFolder()->FindChild(name("early%d", i));
        TIndexedFile* other = root->FindChild(name("d%04d", kFolders / 2 + i % (kFolders / 2)))
                                  ->AsFolder()
                                  ->FindChild(name("late%d", i));
        ASSERT_TRUE(kept && other);
        EXPECT_EQ(kept->GetAllocatedSize(), physical) << i;
        EXPECT_EQ(other->GetAllocatedSize(), 0) << i;
    }
    root.reset();
}

} // namespace
} // namespace bh
