// Which folders of a scan changed on disk since they were read, by one statx
// each: a folder about to open, its subfolders and its files, and the
// moments their entries were read.

#include "main/folder_disk_comparison.h"
#include "main/folder_read_moments.h"
#include "platform/folder_stamp.h"
#include "scan/indexed_root_folder.h"
#include "session/scan_path_lookup.h"
#include "support/temp_folder.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>

namespace bh {
namespace {

namespace fs = std::filesystem;

// The folder's modification time twenty years back.
void SetBack(const std::string& path) {
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(24 * 365 * 20));
}

// top/ (a/ (inner/ i.txt, a.txt), b/ (b.txt), t.txt), scanned; every folder
// was last modified years ago, so that its change time is later than its
// modification time before the scan, as after unpacking an archive.
class FolderDiskComparisonTest : public ::testing::Test {
protected:
    test::TempFolder fDisk;
    TFolderReadMoments fMoments;
    std::unique_ptr<TIndexedRootFolder> fRoot;

    void SetUp() override {
        fDisk.WriteFile("top/a/inner/i.txt", "i");
        fDisk.WriteFile("top/a/a.txt", "a");
        fDisk.WriteFile("top/b/b.txt", "b");
        fDisk.WriteFile("top/t.txt", "t");
        for (const char* folder : {"top/a/inner", "top/a", "top/b", "top", ""})
            SetBack(fDisk / folder);
        // The scan starts after the last of those, even within the same tick of the clock.
        fMoments.StartScan(FileTimeTicks(TFolderStamps(fDisk.Path()).Folder().ChangeTime) + 1);
        fRoot = std::make_unique<TIndexedRootFolder>(MakeScanTarget(fDisk.Path()));
        fRoot->CheckInitialize();
    }

    TIndexedFolder* Folder(const std::string& relative) {
        return FindScanFolderByPath(fRoot.get(), fDisk / relative);
    }
    std::vector<std::string> ToReadAgain(const std::string& relative) {
        return FoldersToReadAgain(SnapshotForDiskCheck(Folder(relative), fMoments));
    }
};

TEST_F(FolderDiskComparisonTest, TellsWhichFoldersChangedSinceTheScan) {
    struct TCase {
        const char* Change;
        std::function<void(const test::TempFolder&)> Make;
        std::vector<std::string> ReadAgain; // below the disk folder
    } cases[] = {
        {"nothing", [](const test::TempFolder&) {}, {}},
        {"a file added in a subfolder",
         [](const test::TempFolder& disk) { disk.WriteFile("top/a/new.txt", "n"); },
         {"/top/a"}},
        {"a change whose modification time was set back",
         [](const test::TempFolder& disk) {
             fs::remove(disk / "top/a/a.txt");
             SetBack(disk / "top/a");
         },
         {"/top/a"}},
        {"a subfolder gone",
         [](const test::TempFolder& disk) {
             fs::remove_all(disk / "top/b");
             SetBack(disk / "top");
         },
         {"/top"}},
        {"a subfolder that is a file now",
         [](const test::TempFolder& disk) {
             fs::remove_all(disk / "top/b");
             disk.WriteFile("top/b", "file");
             SetBack(disk / "top");
         },
         {"/top"}},
        {"a file added to the folder",
         [](const test::TempFolder& disk) { disk.WriteFile("top/n.txt", "n"); },
         {"/top"}},
        {"a file of the folder that grew",
         [](const test::TempFolder& disk) { std::ofstream(disk / "top/t.txt", std::ios::app) << "more"; },
         {"/top"}},
        {"a file of the folder rewritten, its modification time set back",
         [](const test::TempFolder& disk) {
             disk.WriteFile("top/t.txt", "T");
             SetBack(disk / "top/t.txt");
         },
         {"/top"}},
        {"a file of the folder that is a folder now",
         [](const test::TempFolder& disk) {
             fs::remove(disk / "top/t.txt");
             fs::create_directory(disk / "top/t.txt");
             SetBack(disk / "top");
         },
         {"/top"}},
        // Its folder compares it when it opens.
        {"a file of a subfolder that grew",
         [](const test::TempFolder& disk) { std::ofstream(disk / "top/a/a.txt", std::ios::app) << "more"; },
         {}},
        {"the folder itself gone", [](const test::TempFolder& disk) { fs::remove_all(disk / "top"); }, {""}},
    };
    for (const TCase& c : cases) {
        SetUp();
        c.Make(fDisk);
        std::vector<std::string> expected;
        for (const std::string& path : c.ReadAgain)
            expected.push_back(fDisk.Path() + path);
        EXPECT_EQ(ToReadAgain("top"), expected) << c.Change;
        fRoot.reset();
        fs::remove_all(fDisk.Path());
        fs::create_directories(fDisk.Path());
    }
}

// A folder read again for its own entries is not read once more for the
// same change; a subfolder it kept still is when that changed, and one it
// gained is not.
TEST_F(FolderDiskComparisonTest, AFolderReadAgainKeepsWhatItsKeptSubfoldersNeed) {
    fDisk.WriteFile("top/a/inner/more.txt", "m");
    fDisk.WriteFile("top/a/gained/g.txt", "g");
    EXPECT_EQ(ToReadAgain("top"), std::vector<std::string>{fDisk / "top/a"});
    // Read right after the last change ("gained" got its file): a change
    // within the same tick of the clock would count as a later one.
    const uint64_t afterChange = FileTimeTicks(TFolderStamps(fDisk / "top/a/gained").Folder().ChangeTime) + 1;
    fMoments.ReadAgain(Folder("top/a"), TFolderRefreshScope::frsOwnEntries, afterChange);
    Folder("top/a")->RefreshOwnEntries();
    EXPECT_EQ(ToReadAgain("top"), std::vector<std::string>{});
    EXPECT_EQ(ToReadAgain("top/a"), std::vector<std::string>{fDisk / "top/a/inner"});
}

// Among thousands of subfolders a change is still found.
TEST_F(FolderDiskComparisonTest, AChangeAmongThousandsOfSubfoldersIsFound) {
    constexpr int kSubfolders = 2'500;
    for (int i = 0; i < kSubfolders; ++i)
        fs::create_directory(fDisk / ("top/b/s" + std::to_string(i)));
    SetBack(fDisk / "top/b");
    SetBack(fDisk.Path());
    fMoments.StartScan(FileTimeTicks(TFolderStamps(fDisk.Path()).Folder().ChangeTime) + 1);
    fRoot = std::make_unique<TIndexedRootFolder>(MakeScanTarget(fDisk.Path()));
    fRoot->CheckInitialize();
    EXPECT_EQ(ToReadAgain("top/b"), std::vector<std::string>{});
    fDisk.WriteFile("top/b/s2222/new.txt", "n");
    fs::remove(fDisk / "top/b/s7");
    EXPECT_EQ(ToReadAgain("top/b"), (std::vector<std::string>{fDisk / "top/b/s2222", fDisk / "top/b"}));
}

} // namespace
} // namespace bh
