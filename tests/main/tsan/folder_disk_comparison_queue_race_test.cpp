// Folders compared with the disk off the UI thread while the UI thread asks
// for more and copies the same folders anew: run under ThreadSanitizer.

#include "main/folder_disk_comparison_queue.h"
#include "main/folder_read_moments.h"
#include "platform/folder_stamp.h"
#include "scan/indexed_root_folder.h"
#include "scan/scan_target.h"
#include "session/scan_path_lookup.h"
#include "support/plain_ui_loop_test.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace bh {
namespace {

class FolderDiskComparisonQueueRaceTest : public test::PlainUiLoopTest {
protected:
    test::TempFolder fDisk;
    TFolderReadMoments fMoments;
    std::unique_ptr<TIndexedRootFolder> fRoot;

    void SetUp() override {
        for (int i = 0; i < 20; ++i)
            fDisk.WriteFile("top/f" + std::to_string(i) + "/file.txt", "x");
        // The scan starts after the last change, even within the same tick of the clock.
        fMoments.StartScan(FileTimeTicks(TFolderStamps(fDisk / "top/f19").Child("file.txt").ChangeTime) + 1);
        fRoot = std::make_unique<TIndexedRootFolder>(MakeScanTarget(fDisk.Path()));
        fRoot->CheckInitialize();
    }
    TFolderCheckSnapshot Snapshot(const std::string& relative) {
        return SnapshotForDiskCheck(FindScanFolderByPath(fRoot.get(), fDisk / relative), fMoments);
    }
};

TEST_F(FolderDiskComparisonQueueRaceTest, EveryFolderAsked100TimesAnswersAndWhatChangedIsNamed) {
    fDisk.WriteFile("top/f7/new.txt", "n");
    // However loaded the machine, every comparison answers.
    TFolderDiskComparisonQueue checks(0);
    std::map<std::string, int> answered;
    std::vector<std::string> readAgain;
    for (int round = 0; round < 100; ++round)
        for (int i = 0; i < 20; ++i) {
            const std::string folder = "top/f" + std::to_string(i);
            checks.Start(Snapshot(folder), [&, folder](const TFolderComparisonAnswer& answer) {
                EXPECT_FALSE(answer.NotCompared);
                ++answered[folder];
                readAgain.insert(readAgain.end(), answer.FoldersToReadAgain.begin(),
                                 answer.FoldersToReadAgain.end());
            });
        }
    ASSERT_TRUE(fLoop->RunUntil([&] { return !checks.IsPending(); }));
    EXPECT_EQ(answered.size(), 20u);
    ASSERT_FALSE(readAgain.empty());
    for (const std::string& path : readAgain)
        EXPECT_EQ(path, fDisk / "top/f7");
}

} // namespace
} // namespace bh
