/*
 * Checks what is read about entries on a real disk: find data, link counts and allocation, and the
 * free space and volume root of a path. The tests build small trees in a temporary folder and
 * compare the answers with what was just made, or with each other where the value depends on the
 * file system. Failures are checked by their Win32 code as well as by the false result.
 */
#include "platform/disk_space.h"
#include "platform/find_data.h"
#include "support/temp_folder.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace bh {
namespace {

namespace fs = std::filesystem;

TEST(FindDataTest, AttributesAreSynthesisedFromTheEntry) {
    test::TempFolder disk;
    disk.WriteFile("plain.txt", "12345");
    disk.WriteFile(".hidden", "");
    disk.WriteFile("locked.txt", "x");
    fs::permissions(disk / "locked.txt", fs::perms::owner_write, fs::perm_options::remove);
    disk.MakeFolder("folder");
    fs::create_symlink(disk / "folder", disk / "link");
    struct TCase {
        const char* Name;
        DWORD Attributes;
        int64_t Size;
    };
    // A folder's size is reported as 0, whatever size the file system gives the folder itself.
    for (const TCase& c :
         {TCase{"plain.txt", FILE_ATTRIBUTE_NORMAL, 5}, TCase{".hidden", FILE_ATTRIBUTE_HIDDEN, 0},
          TCase{"locked.txt", FILE_ATTRIBUTE_READONLY, 1}, TCase{"folder", FILE_ATTRIBUTE_DIRECTORY, 0}}) {
        TFindData data;
        ASSERT_TRUE(ReadFindData(disk / c.Name, data)) << c.Name;
        EXPECT_EQ(data.cFileName, c.Name);
        EXPECT_EQ(data.dwFileAttributes, c.Attributes) << c.Name;
        EXPECT_EQ(data.FileSize(), c.Size) << c.Name;
        EXPECT_FALSE(IsEmptyFileTime(data.ftLastWriteTime));
        // Only the sign is checked, since the space a small file takes differs between file
        // systems.
        EXPECT_GE(data.AllocationSize, 0);
    }
    TFindData link;
    ASSERT_TRUE(ReadFindData(disk / "link", link));
    EXPECT_TRUE(link.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
    EXPECT_FALSE(link.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY); // never followed

    DWORD error = 0;
    TFindData missing;
    // A missing last part is ERROR_FILE_NOT_FOUND; a missing folder on the way to it is
    // ERROR_PATH_NOT_FOUND.
    EXPECT_FALSE(ReadFindData(disk / "none", missing, &error));
    EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(ReadFindData(disk / "none/deeper", missing, &error));
    EXPECT_EQ(error, ERROR_PATH_NOT_FOUND);
}

TEST(FindDataTest, FileInformationTellsLinksAndAllocation) {
    test::TempFolder disk;
    disk.WriteFile("a", std::string(10000, 'a'));
    fs::create_hard_link(disk / "a", disk / "b");
    TFileInformation a, b;
    ASSERT_TRUE(QueryFileInformation(disk / "a", a));
    ASSERT_TRUE(QueryFileInformation(disk / "b", b));
    // Hard links are two names of one inode, so both show the same index and a count of 2.
    EXPECT_EQ(a.FileIndex, b.FileIndex);
    EXPECT_EQ(a.Device, GetPathDevice(disk.Path()));
    EXPECT_EQ(a.nNumberOfLinks, 2u);
    uint16_t links = 0;
    EXPECT_TRUE(GetLinkCountByPath(disk / "b", links));
    EXPECT_EQ(links, 2);
    int64_t allocation = 0;
    DWORD error = 0;
    EXPECT_TRUE(QueryStandardAllocation(disk / "a", allocation, error));
    EXPECT_EQ(allocation, a.AllocationSize);
    // A folder has no answer here: it is refused with ERROR_ACCESS_DENIED, not given an allocation
    // of 0.
    EXPECT_FALSE(QueryStandardAllocation(disk.Path(), allocation, error));
    EXPECT_EQ(error, ERROR_ACCESS_DENIED);
    EXPECT_FALSE(QueryCompressedFileSize(disk / "gone", allocation, error));
    EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
}

TEST(DiskSpaceTest, GeometryAndVolumeRootOfAPath) {
    test::TempFolder disk;
    TDiskFreeSpace space;
    ASSERT_TRUE(GetDiskFreeSpace(disk.Path(), space));
    // One factor is widened first so that the product is taken in 64 bits.
    EXPECT_GT(uint64_t{space.SectorsPerCluster} * space.BytesPerSector, 0u);
    EXPECT_LE(space.NumberOfFreeClusters, space.TotalNumberOfClusters);
    const std::string volume = GetVolumePathName(disk.Path());
    ASSERT_FALSE(volume.empty());
    // rfind from position 0 matches only at the start, so this asks whether the volume root is a
    // prefix of the path.
    EXPECT_EQ(disk.Path().rfind(volume, 0), 0u);
    EXPECT_EQ(GetPathDevice(volume), GetPathDevice(disk.Path()));
    EXPECT_EQ(GetVolumePathName("/"), "/");
    DWORD error = 0;
    // A missing path fails; it is not answered from the nearest folder that exists.
    EXPECT_FALSE(GetDiskFreeSpace(disk / "missing", space, &error));
    EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
}

} // namespace
} // namespace bh
