// Where the spool folder lies in a scan: below the scanned folder of the
// same file system, through whatever mount point it was scanned, and nowhere
// on another file system.

#include "cleanup/print_spool_folder.h"
#include "platform/mount_table.h"
#include "support/scoped_mount.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

TEST(PrintSpoolFolderTest, MapsTheSpoolFolderBelowTheScannedMountOfItsFileSystem) {
    test::TempFolder temp;
    const std::string spool = temp.MakeFolder("volume/var/spool/cups");
    std::string mapped;
    ASSERT_TRUE(MapPathToScannedVolume(spool + "/", temp / "volume", mapped));
    EXPECT_EQ(mapped, spool);
    const std::string root = GetMountPointOfPath(temp.Path());
    ASSERT_TRUE(MapPathToScannedVolume(spool, root, mapped));
    EXPECT_EQ(mapped, spool);
    EXPECT_FALSE(MapPathToScannedVolume(temp / "volume/var", temp / "volume/var/spool/cups", mapped));
    EXPECT_EQ(mapped, "");
    EXPECT_FALSE(MapPathToScannedVolume(temp / "missing", temp.Path(), mapped));

    temp.MakeFolder("view");
    temp.MakeFolder("other");
    temp.MakeFolder("tmpfs");
    test::ScopedMount view = test::ScopedMount::Bind(temp / "volume", temp / "view");
    if (!view.Mounted())
        GTEST_SKIP() << "mounting is not permitted here";
    ASSERT_TRUE(MapPathToScannedVolume(spool, temp / "view", mapped));
    EXPECT_EQ(mapped, temp / "view/var/spool/cups");
    ASSERT_TRUE(MapPathToScannedVolume(temp / "view/var/spool/cups", temp / "volume", mapped));
    EXPECT_EQ(mapped, spool);

    // The same file system, but a folder of it beside the spool folder.
    test::ScopedMount other = test::ScopedMount::Bind(temp / "volume/var/spool", temp / "other");
    EXPECT_FALSE(MapPathToScannedVolume(temp / "volume/var", temp / "other", mapped));
    test::ScopedMount tmpfs = test::ScopedMount::Tmpfs(temp / "tmpfs");
    EXPECT_FALSE(MapPathToScannedVolume(spool, temp / "tmpfs", mapped));
    EXPECT_FALSE(MapPathToScannedVolume(temp / "tmpfs", temp.Path(), mapped));
}

} // namespace
} // namespace bh
