// The measure of a tree: files, folders and allocated bytes, a file with
// several links once, a symbolic link as an entry of its own and never followed.

#include "platform/tree_usage.h"
#include "support/file_helpers.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace bh {
namespace {

using test::AllocatedOf;

TEST(TreeUsageTest, AFolderIsCountedWithAllBelowItLinksOnceAndNothingBehindASymbolicLink) {
    test::TempFolder temp;
    const std::string outside = temp.MakeFolder("outside");
    temp.WriteFile("outside/big", std::string(200000, 'o'));
    const std::string tree = temp.MakeFolder("tree");
    temp.WriteFile("tree/a/one", std::string(10000, 'a'));
    temp.WriteFile("tree/a/b/two", std::string(20000, 'b'));
    ASSERT_EQ(::link((tree + "/a/one").c_str(), (tree + "/a/b/one-again").c_str()), 0);
    ASSERT_EQ(::symlink(outside.c_str(), (tree + "/to-outside").c_str()), 0);

    TTreeUsageMeter meter;
    TTreeUsage contents;
    const std::vector<TEntryUsage> entries = meter.MeasureEntries(tree, contents);
    EXPECT_EQ(contents.Files, 4); // one, two, one-again, to-outside
    EXPECT_EQ(contents.Folders, 2);
    EXPECT_EQ(contents.Unreadable, 0);
    EXPECT_EQ(contents.Bytes, AllocatedOf(tree + "/a") + AllocatedOf(tree + "/a/b") +
                                  AllocatedOf(tree + "/a/one") + AllocatedOf(tree + "/a/b/two") +
                                  AllocatedOf(tree + "/to-outside"));
    ASSERT_EQ(entries.size(), 2u);
    for (const TEntryUsage& entry : entries)
        EXPECT_EQ(entry.Usage.Files, entry.Name == "a" ? 3 : 1) << entry.Name;

    // The entry itself counts with Measure; a missing one measures nothing.
    const TTreeUsage whole = TTreeUsageMeter().Measure(tree);
    EXPECT_EQ(whole.Folders, 3);
    EXPECT_EQ(whole.Bytes, contents.Bytes + AllocatedOf(tree));
    const TTreeUsage missing = meter.Measure(tree + "/gone");
    EXPECT_EQ(missing.Files + missing.Folders + missing.Bytes + missing.Unreadable, 0);
    EXPECT_EQ(meter.MeasureContents(tree + "/a/one").Unreadable, 1) << "a file has no contents to list";
}

} // namespace
} // namespace bh
