/*
 * Checks which entries of a temporary folder are offered as a given user's own: regular files and
 * folders that belong to that user, without links, FIFOs or other people's items. The overload
 * with a count also reports how many entries the folder holds, whoever owns them. A folder that
 * cannot be listed gives an error, no items and a count of zero.
 */
#include "fileops/temp_folder_items.h"
#include "platform/user_account.h"
#include "support/as_nobody.h"
#include "support/temp_folder.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bh {
namespace {

// Marks folders with a trailing slash, so one comparison checks name and kind, and sorts, so the
// listing's order does not matter.
std::vector<std::string> NamesOf(std::vector<TListedItem> items) {
    std::vector<std::string> names;
    for (const TListedItem& item : items)
        names.push_back(item.Name + (item.IsFolder ? "/" : ""));
    std::sort(names.begin(), names.end());
    return names;
}

TEST(TempFolderItemsTest, OnlyTheUsersOwnFilesAndFolders) {
    test::TempFolder temp;
    temp.WriteFile("own.txt", "x");
    temp.WriteFile("own-folder/inner", "x");
    // The link and the FIFO belong to the current user, so only their kind can keep them out.
    ASSERT_EQ(::symlink("/etc", (temp / "link").c_str()), 0);
    ASSERT_EQ(::mkfifo((temp / "fifo").c_str(), 0600), 0);
    const std::string theirs = temp.WriteFile("theirs.txt", "x");
    const std::string theirFolder = temp.MakeFolder("their-folder");
    const uint32_t me = GetCurrentUserId();
    // Giving files away takes root. Without it everything stays the current user's, and only the
    // weaker checks below apply.
    const bool chowned = me == 0 && ::chown(theirs.c_str(), test::kNobodyId, test::kNobodyId) == 0 &&
                         ::chown(theirFolder.c_str(), test::kNobodyId, test::kNobodyId) == 0;

    std::vector<TListedItem> items;
    ASSERT_EQ(SelectOwnTempFolderItems(temp.Path(), me, items), ERROR_SUCCESS);
    if (chowned) {
        EXPECT_EQ(NamesOf(items), (std::vector<std::string>{"own-folder/", "own.txt"}));
    }
    // The vector still holds the first result; the call has to replace it, not add to it.
    ASSERT_EQ(SelectOwnTempFolderItems(temp.Path(), test::kNobodyId, items), ERROR_SUCCESS);
    if (chowned)
        EXPECT_EQ(NamesOf(items), (std::vector<std::string>{"their-folder/", "theirs.txt"}));
    else
        EXPECT_TRUE(items.empty());
    for (const TListedItem& item : items)
        EXPECT_NE(item.Identity.Inode, 0u);

    EXPECT_EQ(SelectOwnTempFolderItems(temp / "missing", me, items), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(items.empty());
    EXPECT_NE(SelectOwnTempFolderItems(temp / "link", me, items), ERROR_SUCCESS); // never followed
}

// The count of all entries comes from the same listing: everybody's items,
// links and FIFOs too; none for a folder that cannot be listed.
TEST(TempFolderItemsTest, TheListingCountsEveryEntry) {
    test::TempFolder temp;
    temp.WriteFile("own.txt", "x");
    temp.MakeFolder("own-folder");
    ASSERT_EQ(::symlink("/etc", (temp / "link").c_str()), 0);
    ASSERT_EQ(::mkfifo((temp / "fifo").c_str(), 0600), 0);
    std::vector<TListedItem> items;
    int64_t entries = -1;
    ASSERT_EQ(SelectOwnTempFolderItems(temp.Path(), test::kNobodyId, items, entries), ERROR_SUCCESS);
    // The file, the folder, the link and the FIFO make four, though the user asked about owns none
    // of them.
    EXPECT_EQ(entries, 4);
    EXPECT_NE(SelectOwnTempFolderItems(temp / "missing", GetCurrentUserId(), items, entries), ERROR_SUCCESS);
    EXPECT_EQ(entries, 0);
}

} // namespace
} // namespace bh
