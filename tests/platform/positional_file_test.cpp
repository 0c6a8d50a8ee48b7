/*
 * Reads a file by explicit offset through one handle and checks the edges: a read inside the data,
 * across its end, past its end, and after Close. The byte count comes back separately from the
 * error code, so a short read is told by the count and not by a failure.
 */
#include "platform/positional_file.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

TEST(PositionalFileTest, ReadsAtPositionsUpToTheEnd) {
    test::TempFolder folder;
    std::string path = folder.WriteFile("data.bin", "0123456789");
    TPositionalFile file;
    ASSERT_EQ(file.Open(path), ERROR_SUCCESS);
    EXPECT_EQ(file.GetLength(), 10u);
    char buffer[8] = {};
    uint32_t received = 0;
    EXPECT_EQ(file.ReadAt(3, buffer, 4, received), ERROR_SUCCESS);
    EXPECT_EQ(std::string(buffer, received), "3456");
    // Ten bytes are there and the read starts at 7, so 3 of the 8 asked for arrive.
    EXPECT_EQ(file.ReadAt(7, buffer, 8, received), ERROR_SUCCESS);
    EXPECT_EQ(std::string(buffer, received), "789") << "a read past the end is short, not failed";
    EXPECT_EQ(file.ReadAt(20, buffer, 8, received), ERROR_SUCCESS);
    EXPECT_EQ(received, 0u);
    file.Close();
    EXPECT_EQ(file.ReadAt(0, buffer, 1, received), ERROR_INVALID_HANDLE);
}

TEST(PositionalFileTest, OpenFailuresAndDevicesWithoutLength) {
    test::TempFolder folder;
    TPositionalFile file;
    EXPECT_EQ(file.Open(folder / "missing"), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(file.IsOpen());
    ASSERT_EQ(file.Open("/dev/zero"), ERROR_SUCCESS);
    EXPECT_EQ(file.GetLength(), 0u) << "a character device has no length";
    char buffer[4] = {1, 1, 1, 1};
    uint32_t received = 0;
    // With a length of 0 reported, offset 1048576 still gives all 4 bytes: reads are not cut to
    // GetLength.
    EXPECT_EQ(file.ReadAt(1 << 20, buffer, 4, received), ERROR_SUCCESS);
    EXPECT_EQ(received, 4u);
    EXPECT_EQ(buffer[3], 0);
}

} // namespace
} // namespace bh
