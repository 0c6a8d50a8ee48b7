// Folders looked up once per run of opens in them: a folder renamed or
// replaced since the last run is not used for the next one.

#include "platform/file_status.h"
#include "platform/pinned_folders.h"
#include "platform/read_only_file.h"
#include "support/temp_folder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace bh {
namespace {

uint64_t InodeOf(const std::string& path) {
    TFileStatus status;
    EXPECT_EQ(StatPath(path, status), ERROR_SUCCESS) << path;
    return status.Inode;
}

class PinnedFoldersRunTest : public ::testing::Test {
protected:
    // The inode of the file opened at `path` through the kept folders; 0 when refused.
    uint64_t Opened(const std::string& path) {
        TReadOnlyFile file;
        return file.Open(path, fFolders, rpRandom) == ERROR_SUCCESS ? file.GetInode() : 0;
    }

    // Another folder with a file of the same name in place of "d".
    void ReplaceFolder(const std::string& moved) {
        std::filesystem::rename(fTemp / "d", fTemp / moved);
        fTemp.WriteFile("new/a.bin", "planted");
        std::filesystem::rename(fTemp / "new", fTemp / "d");
    }

    test::TempFolder fTemp;
    TPinnedFolders fFolders{8, TPinCheck::OncePerRun};
};

TEST_F(PinnedFoldersRunTest, AFolderReplacedBetweenRunsIsNotUsed) {
    const std::string listed = fTemp.WriteFile("d/a.bin", "listed");
    const std::string other = fTemp.WriteFile("e/b.bin", "other");
    EXPECT_EQ(Opened(listed), InodeOf(listed));
    EXPECT_EQ(Opened(other), InodeOf(other)); // ends the run of "d"

    ReplaceFolder("d.old");
    EXPECT_EQ(Opened(listed), InodeOf(fTemp / "d/a.bin"));
    EXPECT_NE(InodeOf(fTemp / "d/a.bin"), InodeOf(fTemp / "d.old/a.bin"));

    // A symbolic link in its place: refused, not read through the kept folder.
    EXPECT_EQ(Opened(other), InodeOf(other));
    std::filesystem::rename(fTemp / "d", fTemp / "d.2");
    ASSERT_EQ(::symlink((fTemp / "d.old").c_str(), (fTemp / "d").c_str()), 0);
    EXPECT_EQ(Opened(listed), 0u);
}

TEST_F(PinnedFoldersRunTest, ARunEndsAfterItsSpan) {
    const std::string listed = fTemp.WriteFile("d/a.bin", "listed");
    EXPECT_EQ(Opened(listed), InodeOf(listed));
    ReplaceFolder("d.old");
    std::this_thread::sleep_for(kPinRunSpan * 2);
    EXPECT_EQ(Opened(listed), InodeOf(fTemp / "d/a.bin"));
    ASSERT_EQ(::unlink((fTemp / "d/a.bin").c_str()), 0);
    ASSERT_EQ(::rmdir((fTemp / "d").c_str()), 0);
    std::this_thread::sleep_for(kPinRunSpan * 2);
    EXPECT_EQ(Opened(listed), 0u);
}

} // namespace
} // namespace bh
