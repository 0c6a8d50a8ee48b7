// The mount points a scan reads off its listing's thread: those below the
// scanned folder that are seen there, by the folder that holds them.

#include "scan/mount_points_below.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

TEST(MountPointsBelowTest, NamesTheMountsSeenBelowTheRootByTheirFolder) {
    const std::vector<TMountEntry> mounts = {
        {.MountId = 1, .ParentId = 0, .MountPoint = "/"},
        {.MountId = 2, .ParentId = 1, .MountPoint = "/home/u"},
        {.MountId = 3, .ParentId = 2, .MountPoint = "/home/u/remote"},
        {.MountId = 4, .ParentId = 2, .MountPoint = "/home/u/a/b"},
        {.MountId = 5, .ParentId = 2, .MountPoint = "/home/u/c"},
        {.MountId = 6, .ParentId = 5, .MountPoint = "/home/u/c/d"},
        // Mounted over /home/u/c: /home/u/c/d is no longer seen.
        {.MountId = 7, .ParentId = 2, .MountPoint = "/home/u/c"},
        {.MountId = 8, .ParentId = 1, .MountPoint = "/mnt/x"},
    };
    const TMountPointsBelow below(mounts, "/home/u");
    const struct {
        std::string Folder;
        std::vector<std::string> Names;
    } cases[] = {
        {"/home/u", {"remote", "c"}}, {"/home/u/a", {"b"}}, {"/home/u/c", {}}, {"/mnt", {}}, {"/home", {}},
    };
    for (const auto& folder : cases) {
        SCOPED_TRACE(folder.Folder);
        const TListedMountPoints* listed = below.In(folder.Folder);
        EXPECT_EQ(listed ? listed->Names : std::vector<std::string>{}, folder.Names);
        if (listed) {
            EXPECT_EQ(listed->FolderPath, folder.Folder);
            EXPECT_EQ(listed->AnswerWithinMs, kMountPointAnswerWithinMs);
        }
    }
    // A folder's path is asked only when its name is one of a folder that holds some.
    int asked = 0;
    const auto pathOf = [&](const std::string& path) {
        return [&asked, path] {
            ++asked;
            return path;
        };
    };
    EXPECT_NE(below.In("a", pathOf("/home/u/a")), nullptr);
    EXPECT_EQ(below.In("a", pathOf("/srv/a")), nullptr);
    EXPECT_EQ(below.In("docs", pathOf("/home/u/docs")), nullptr);
    EXPECT_EQ(asked, 2);
}

} // namespace
} // namespace bh
