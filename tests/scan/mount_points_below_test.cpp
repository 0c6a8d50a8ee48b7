// The mount points a scan reads off its listing's thread: those below the
// scanned folder that are seen there, by the folder that holds them.

#include "scan/mount_points_below.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

TMountEntry Mount(int id, int parentId, std::string mountPoint) {
    TMountEntry entry;
    entry.MountId = id;
    entry.ParentId = parentId;
    entry.MountPoint = std::move(mountPoint);
    return entry;
}

TEST(MountPointsBelowTest, NamesTheMountsSeenBelowTheRootByTheirFolder) {
    const std::vector<TMountEntry> mounts = {
        Mount(1, 0, "/"),
        Mount(2, 1, "/home/u"),
        Mount(3, 2, "/home/u/remote"),
        Mount(4, 2, "/home/u/a/b"),
        Mount(5, 2, "/home/u/c"),
        Mount(6, 5, "/home/u/c/d"),
        // Mounted over /home/u/c: /home/u/c/d is no longer seen.
        Mount(7, 2, "/home/u/c"),
        Mount(8, 1, "/mnt/x"),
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
