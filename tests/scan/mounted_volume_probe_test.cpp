// Measurements on a mounted volume: relative to pinned folders, never through
// a symbolic link, never on another file system, and none without a mount.

#include "platform/file_system.h"
#include "scan/mounted_volume_probe.h"
#include "support/scoped_mount.h"
#include "support/temp_folder.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace bh {
namespace {

TEST(MountedVolumeProbe, MeasuresBelowTheMountPointOnly) {
    test::TempFolder volume;
    const std::string file = volume.WriteFile("a/b/data.bin", std::string(10000, 'x'));
    volume.MakeFolder("a/empty");
    std::filesystem::create_directory_symlink(volume / "a/b", volume / "a/link");
    test::TempFolder outside;
    outside.WriteFile("data.bin", "x");
    volume.MakeFolder("a/other");
    const test::ScopedMount mounted = test::ScopedMount::Tmpfs(volume / "a/other");
    if (mounted.Mounted())
        std::filesystem::create_directory(volume / "a/other/inner");

    TMountedVolumeProbe probe(volume.Path());
    TFileStatus status;
    ASSERT_EQ(probe.Stat(file, status), ERROR_SUCCESS);
    EXPECT_EQ(status.Size, 10000u);
    int64_t size = 0;
    DWORD error = 0;
    EXPECT_TRUE(probe.QueryAllocation(file, size, error));
    EXPECT_EQ(size, static_cast<int64_t>(status.AllocatedSize));
    EXPECT_EQ(probe.GetFileSize(file), 10000);
    uint16_t links = 0;
    EXPECT_TRUE(probe.GetLinkCount(file, links));
    EXPECT_EQ(links, 1);
    // A second query re-uses the pins of the first.
    EXPECT_EQ(probe.Stat(volume / "a/b/data.bin", status), ERROR_SUCCESS);

    const struct {
        std::string Path;
        DWORD Error;
    } refused[] = {
        {volume / "a/link/data.bin", ERROR_CANT_RESOLVE_FILENAME}, // through a symbolic link
        {outside / "data.bin", ERROR_INVALID_PARAMETER},           // not on the volume
        {volume.Path(), ERROR_INVALID_PARAMETER},                  // the volume's root itself
        {volume / "a/gone.bin", ERROR_FILE_NOT_FOUND},
        {volume / "a/gone/data.bin", ERROR_PATH_NOT_FOUND},
        {volume / "a/b/data.bin/x", ERROR_PATH_NOT_FOUND},  // a file on the way
        {volume / "a/b/../b/data.bin", ERROR_INVALID_NAME}, // names that lead elsewhere
        {volume / "a/./b/data.bin", ERROR_INVALID_NAME},
    };
    for (const auto& r : refused)
        EXPECT_EQ(probe.Stat(r.Path, status), r.Error) << r.Path;
    if (mounted.Mounted()) {
        EXPECT_EQ(probe.Stat(volume / "a/other/inner", status), ERROR_NOT_SAME_DEVICE);
        EXPECT_EQ(probe.Stat(volume / "a/other", status), ERROR_NOT_SAME_DEVICE);
    }
    // A folder has no allocation of a file and no logical size.
    EXPECT_FALSE(probe.QueryAllocation(volume / "a/empty", size, error));
    EXPECT_EQ(error, ERROR_ACCESS_DENIED);
    EXPECT_EQ(probe.GetFileSize(volume / "a/empty"), -1);

    // Without a mount nothing is measured.
    TMountedVolumeProbe unmounted("");
    EXPECT_FALSE(unmounted.IsMounted());
    EXPECT_EQ(unmounted.Stat(file, status), ERROR_NOT_READY);
    EXPECT_FALSE(unmounted.QueryCompressedFileSize(file, size, error));
    EXPECT_EQ(error, ERROR_NOT_READY);
}

} // namespace
} // namespace bh
