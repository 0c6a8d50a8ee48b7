#include "scan/indexed_root_folder.h"
#include "scan/scan_fixture.h"
#include "support/temp_folder.h"

#include <atomic>
#include <gtest/gtest.h>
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

} // namespace
} // namespace bh
