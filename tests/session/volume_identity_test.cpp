// Whether a remembered volume is still mounted where it was.

#include "platform/mount_table.h"
#include "scan/scan_target.h"
#include "session/volume_identity.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

// Takes the mount point and serial number found for a temporary folder as the remembered volume,
// then spoils one of them at a time: a match needs the same serial and a path that is itself a
// mount point.
TEST(VolumeIdentity, ARememberedVolumeIsStillMountedThere) {
    test::TempFolder folder;
    TScanTarget target = MakeScanTarget(folder.Path());
    const std::string& root = target.MountPoint;
    uint32_t serial = target.SerialNumber;
    EXPECT_EQ(root, GetMountPointOfPath(folder.Path()));
    EXPECT_TRUE(IsSameVolume(root, serial));
    EXPECT_FALSE(IsSameVolume(root, serial ^ 1));
    EXPECT_FALSE(IsSameVolume("", serial));
    EXPECT_FALSE(IsSameVolume(folder.Path(), serial)) << "a folder that is no mount point";
}

} // namespace
} // namespace bh
