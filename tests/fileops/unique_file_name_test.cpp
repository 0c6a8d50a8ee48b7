/*
 * Checks how a free file name is chosen: a path with no file at it comes back unchanged, otherwise
 * a number in parentheses goes before the last extension.
 */
#include "fileops/unique_file_name.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace bh {
namespace {

TEST(UniqueFileName, NumbersBeforeTheLastExtension) {
    test::TempFolder temp;
    const std::string dir = temp.Path() + "/";
    EXPECT_EQ(MakeUniqueFileName(dir + "missing.zip"), dir + "missing.zip");
    temp.WriteFile("Photos.zip", "");
    temp.WriteFile("Photos (1).zip", "");
    // Photos.zip and Photos (1).zip are both taken, so the count moves on to 2.
    EXPECT_EQ(MakeUniqueFileName(dir + "Photos.zip"), dir + "Photos (2).zip");
    temp.WriteFile("Data", "");
    EXPECT_EQ(MakeUniqueFileName(dir + "Data"), dir + "Data (1)");
    temp.WriteFile("a.txt.txt", "");
    EXPECT_EQ(MakeUniqueFileName(dir + "a.txt.txt"), dir + "a.txt (1).txt");
    temp.WriteFile("a.b.a", "");
    EXPECT_EQ(MakeUniqueFileName(dir + "a.b.a"), dir + "a.b (1).a");
    // A folder does not count; a link counts by its target.
    temp.MakeFolder("Folder.zip");
    EXPECT_EQ(MakeUniqueFileName(dir + "Folder.zip"), dir + "Folder.zip");
    // Link leads to the file Data and so counts as taken; Dangling leads nowhere, so its name
    // comes back as free.
    ASSERT_EQ(::symlink((dir + "Data").c_str(), (dir + "Link").c_str()), 0);
    ASSERT_EQ(::symlink((dir + "gone").c_str(), (dir + "Dangling").c_str()), 0);
    EXPECT_EQ(MakeUniqueFileName(dir + "Link"), dir + "Link (1)");
    EXPECT_EQ(MakeUniqueFileName(dir + "Dangling"), dir + "Dangling");
}

} // namespace
} // namespace bh
