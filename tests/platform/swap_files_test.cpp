/*
 * Checks that the kernel's table of swap areas is reduced to the paths of swap files, leaving out
 * partitions.
 */
#include "platform/swap_files.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

TEST(SwapFilesTest, FilesOfTheKernelsList) {
    const std::string text = "Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n"
                             "/swapfile                               file\t\t2097148\t\t0\t\t-2\n"
                             "/dev/dm-1                               partition\t1003516\t\t0\t\t-3\n"
                             "/srv/my\\040swap                         file\t\t1024\t\t0\t\t-4\n"
                             "garbage\n"
                             "/last file";
    // The escape \040 is octal for 32, a space. The last line has no newline and still counts: its
    // name is "/last" and its type "file".
    EXPECT_EQ(ParseSwapFiles(text), (std::vector<std::string>{"/swapfile", "/srv/my swap", "/last"}));
    EXPECT_TRUE(ParseSwapFiles("").empty());
    EXPECT_TRUE(ParseSwapFiles("/swapfile file 1 0 -2\n").empty()); // the first line is the header
}

} // namespace
} // namespace bh
