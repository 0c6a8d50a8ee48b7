// Many reviewed files read with their folders pinned once: a kept folder is
// used again only while its name still leads to it.

#include "fileops/review_folder_pins.h"
#include "support/file_helpers.h"
#include "support/temp_folder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace bh {
namespace {

using test::InodeOf;

TEST(ReviewFolderPinsTest, AKeptFolderRenamedOrReplacedIsPinnedAfresh) {
    test::TempFolder folder;
    const std::string listed = folder.WriteFile("d/a.bin", "listed");
    folder.WriteFile("other/a.bin", "planted");
    TReviewFolderPins pins;
    TReviewFileFound found;
    ASSERT_TRUE(pins.Read(listed, found));
    EXPECT_EQ(found.Inode, InodeOf(listed));

    // Another folder in its place: the file there, as a fresh pin finds it.
    std::filesystem::rename(folder / "d", folder / "d.old");
    std::filesystem::rename(folder / "other", folder / "d");
    ASSERT_TRUE(pins.Read(listed, found));
    EXPECT_EQ(found.Inode, InodeOf(folder / "d/a.bin"));
    EXPECT_EQ(found.Size, 7);

    // A symbolic link in its place: refused, not read through the kept folder.
    std::filesystem::rename(folder / "d", folder / "d.2");
    ASSERT_EQ(::symlink((folder / "d.old").c_str(), (folder / "d").c_str()), 0);
    EXPECT_FALSE(pins.Read(listed, found));
    EXPECT_EQ(found.Inode, 0u);

    // Gone: nothing found.
    ASSERT_EQ(::unlink((folder / "d").c_str()), 0);
    EXPECT_FALSE(pins.Read(listed, found));
}

TEST(ReviewFolderPinsTest, FilesOfMoreFoldersThanAreKeptAreEachFoundInTheirOwn) {
    test::TempFolder folder;
    std::vector<std::string> paths;
    for (int round = 0; round < 3; ++round)
        for (int f = 0; f < 20; ++f)
            paths.push_back(folder.WriteFile("f" + std::to_string(f) + "/same" + std::to_string(round), "x"));
    paths.push_back(folder.WriteFile("top", "xy"));
    TReviewFolderPins pins;
    for (const std::string& path : paths) {
        TReviewFileFound found;
        ASSERT_TRUE(pins.Read(path, found)) << path;
        EXPECT_EQ(found.Inode, InodeOf(path)) << path;
    }
    TReviewFileFound found;
    EXPECT_FALSE(pins.Read(folder / "f1", found)) << "a folder";
    EXPECT_FALSE(pins.Read("relative/name", found));
    EXPECT_FALSE(pins.Read(folder / "f1/", found));
}

} // namespace
} // namespace bh
