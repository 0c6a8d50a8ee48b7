// The rows measured in the scan itself: each user's Trash of the scanned
// drive and the user's own items of the temporary folder, from 25 MiB on;
// on trees in memory for the boundaries, on real folders for the owners.

#include "fileops/recycle_bin.h"
#include "overview/overview_calculation.h"
#include "overview/overview_scan_local_rows.h"
#include "overview/overview_test_support.h"
#include "platform/user_account.h"
#include "storage/analysis_test_support.h"
#include "support/as_nobody.h"
#include "support/file_helpers.h"
#include "support/scoped_mount.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bh {
namespace {

using test::kMiB;
using test::MemoryTree;

// The smallest amount that gets a row. The boundary tests run once with it and once with one byte
// less.
constexpr int64_t k25MiB = 25 * kMiB;

// GoogleTest builds a new fixture object for each test, so every test starts with a temporary
// folder of its own.
class OverviewScanLocalRowsTest : public test::OverviewTest {
protected:
    test::TempFolder fTemp;
};

// A file that takes `bytes` of disk without writing them.
void Allocate(const std::string& path, int64_t bytes) {
    // Reserving the blocks matters: the rows count allocated space, and a file merely stretched to
    // this length would be sparse and take almost none.
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_GE(fd, 0) << path;
    // posix_fallocate returns the error number itself. EXPECT rather than ASSERT lets the close
    // below still run.
    EXPECT_EQ(::posix_fallocate(fd, 0, bytes), 0) << path;
    ::close(fd);
}

// Both forms of Trash folder are measured one by one against the limit, and a folder whose name
// holds no user id gives no row at any size.
TEST_F(OverviewScanLocalRowsTest, TrashFoldersFrom25MiB) {
    // "/" is a mount root, so its .Trash-UID and .Trash/UID folders are users' Trash folders.
    for (int64_t size : {k25MiB, k25MiB - 1}) {
        MemoryTree tree("/", TNameComparison::Exact, "/");
        tree.File(".Trash-3999999998/files/a", size);
        tree.File(".Trash/3999999997/files/a", size);
        // At 50 MiB each, these two are well over the limit in both passes, so only their names
        // can keep them out.
        tree.File(".Trash/not-a-user/files/a", 2 * k25MiB);
        tree.File(".Trash-x/files/a", 2 * k25MiB);
        auto state = test::MakeState(tree);
        AddTrashRows(*state, FindVolumeTrash(*state), "");
        // Together the two Trash folders still hold almost 50 MiB here. That no row appears shows
        // that the limit applies to each folder, not to their sum.
        if (size < k25MiB) {
            EXPECT_TRUE(state->NonWindowsCleanup.empty());
            continue;
        }
        // Both amounts are equal, so size does not decide this order; the folder added to the tree
        // first comes second.
        ASSERT_EQ(state->NonWindowsCleanup.size(), 2u);
        const TOverviewEntry& user = state->NonWindowsCleanup[0];
        EXPECT_EQ(user.Path, "/.Trash/3999999997");
        // An unknown user: the name with the user id in brackets.
        EXPECT_EQ(user.Caption, "Trash for Unknown or deleted user (user 3999999997)");
        // The action gets the user's name alone, without the caption's "Trash for ".
        EXPECT_EQ(user.ActionData, "Unknown or deleted user (user 3999999997)");
        EXPECT_EQ(user.Kind, oekCleanup);
        EXPECT_EQ(user.Action, oaDeleteRecycleBinUser);
        EXPECT_EQ(user.Detail, "Other user; occupied space at scan time");
        EXPECT_EQ(user.Amount, size);
        EXPECT_EQ(state->NonWindowsCleanup[1].Path, "/.Trash-3999999998");
        EXPECT_EQ(state->NonWindowsCleanup[1].Caption, "Trash for Unknown or deleted user (user 3999999998)");
    }
}

// Ownership is looked up on the disk for the folder's direct items, while sizes and file counts
// come from the tree below them.
TEST_F(OverviewScanLocalRowsTest, TemporaryFilesFrom25MiBOfTheUsersOwnItems) {
    // Real items of the folder; their sizes come from the tree.
    fTemp.WriteFile("own.bin", "x");
    fTemp.WriteFile("own-folder/a", "x");
    for (int64_t size : {k25MiB, k25MiB - 1}) {
        MemoryTree tree(fTemp.Path());
        // The three files add up to exactly `size`: 23 + 1 + 1 = 25 MiB in the first pass, one
        // byte less in the second.
        tree.File("own.bin", size - 2 * kMiB);
        tree.File("own-folder/a", kMiB);
        tree.File("own-folder/b", kMiB);
        // No owner can be read for an item missing from the disk, so it must not count. If it did,
        // its 100 MiB would bring a row even in the pass below the limit.
        tree.File("not-on-disk", 100 * kMiB);
        auto state = test::MakeState(tree);
        AddTemporaryFilesRow(*state, fTemp.Path(), GetCurrentUserId());
        if (size < k25MiB) {
            EXPECT_TRUE(state->NonWindowsCleanup.empty());
            continue;
        }
        ASSERT_EQ(state->NonWindowsCleanup.size(), 1u);
        const TOverviewEntry& row = state->NonWindowsCleanup[0];
        EXPECT_EQ(row.Caption, "Temporary files");
        EXPECT_EQ(row.Path, fTemp.Path());
        EXPECT_EQ(row.Amount, k25MiB);
        // own.bin and the two files of own-folder. own-folder/b exists only in the tree, yet it
        // counts, because its top item is on the disk and belongs to the user.
        EXPECT_EQ(row.Detail, "3 files at scan time; click to review");
        EXPECT_EQ(row.Action, oaCleanTempFiles);
    }
}

// The same row through the whole calculation, with real owners and with items that are neither
// regular files nor folders.
TEST_F(OverviewScanLocalRowsTest, TheTemporaryFolderCountsOnlyTheUsersRegularItems) {
    if (GetCurrentUserId() != 0)
        GTEST_SKIP() << "handing a file to another user needs root";
    // A subfolder serves as the temporary folder, so that outside.bin can lie within the scan but
    // outside the measured folder.
    const std::string tmp = fTemp.MakeFolder("tmp");
    Allocate(tmp + "/own.bin", 20 * kMiB);
    fTemp.MakeFolder("tmp/own-folder");
    Allocate(tmp + "/own-folder/inside.bin", 10 * kMiB);
    Allocate(tmp + "/theirs.bin", 100 * kMiB);
    test::GiveTree(tmp + "/theirs.bin", test::kNobodyId);
    Allocate(fTemp / "outside.bin", 100 * kMiB);
    // Following this link would add the 100 MiB of its target to the row.
    test::MakeSymlink(fTemp / "outside.bin", tmp + "/link");
    ASSERT_EQ(::mkfifo((tmp + "/fifo").c_str(), 0600), 0);
    // CalculateOverview is given no temporary folder, so the environment has to point it to this
    // one. It must be set before the calculation.
    test::ScopedEnv tmpdir("TMPDIR", tmp);

    const auto scan = test::ScanFolder(fTemp.Path());
    // The producers deliver nothing and the swap file list is empty, which leaves the scan as the
    // source of the rows.
    const TScanOverviewResultPtr result = CalculateOverview(
        {.CurrentScan = scan.get()},
        {.Producers = {.IisStorage = [](auto...) {},
                       .ReclaimableData = [](auto...) { return std::vector<TReclaimableDataInfo>{}; },
                       .ConsumerStorage = [](auto...) { return std::vector<TConsumerStorageInfo>{}; }},
         .SwapFiles = std::vector<std::string>{}});
    ASSERT_TRUE(result);
    ASSERT_EQ(result->Cleanup.size(), 1u);
    const TOverviewEntry& row = result->Cleanup[0];
    EXPECT_EQ(row.Caption, "Temporary files");
    // The expected amount is measured on the disk instead of written as 30 MiB, since a file
    // system may also charge blocks for own-folder itself.
    EXPECT_EQ(row.Amount,
              test::SumBelow(tmp + "/own.bin").Allocated + test::SumBelow(tmp + "/own-folder").Allocated);
    // 20 + 10 MiB plus a little for the folder. Either of the 100 MiB files would break this
    // limit.
    EXPECT_LT(row.Amount, 31 * kMiB);
    // own.bin and inside.bin; the folder, the link and the fifo are not counted as files.
    EXPECT_EQ(row.Detail, "2 files at scan time; click to review");
}

// One scan is evaluated for two current users, to show that kind, action and detail depend on who
// asks, while paths and amounts stay the same.
TEST_F(OverviewScanLocalRowsTest, TheTrashOfEachUserOfAMountedDrive) {
    if (GetCurrentUserId() != 0)
        GTEST_SKIP() << "handing a Trash to another user needs root";
    // A folder bound on another is a drive of its own, with room for the Trash.
    const std::string top = fTemp.MakeFolder("volume");
    // The bind has to come before the Trash folders are made, so that they are created on the
    // mounted drive. Being a local, the mount is destroyed before fTemp, which holds both of its
    // folders.
    test::ScopedMount mount = test::ScopedMount::Bind(fTemp.MakeFolder("disk"), top);
    if (!mount.Mounted())
        GTEST_SKIP() << "mounting is not permitted here";
    fTemp.MakeFolder("volume/.Trash-1000/files");
    Allocate(top + "/.Trash-1000/files/old.iso", 30 * kMiB);
    test::GiveTree(top + "/.Trash-1000", 1000);
    fTemp.MakeFolder("volume/.Trash/0/files");
    // A .Trash shared by all users is writable for everyone and carries the sticky bit, so users
    // cannot remove each other's folders.
    test::SetMode(top + "/.Trash", 01777);
    // 40 MiB against 30 MiB fixes the order of the two rows for the checks below.
    Allocate(top + "/.Trash/0/files/old.iso", 40 * kMiB);
    const auto scan = test::ScanFolder(top);

    struct TCase {
        std::string CurrentUserSid;
        // The rows of .Trash/0 and .Trash-1000, in that order (the larger first).
        std::vector<TOverviewEntryKind> Kinds;
        std::vector<TOverviewAction> Actions;
        std::vector<std::string> Details;
    };
    const std::string otherDetail = "Other user; occupied space at scan time";
    // In the first case root, who runs the test, is the current user. In the second, the SID ends
    // in the Unix user id 1000: .Trash-1000 becomes the user's own, and root's Trash turns into a
    // system account's row without an action.
    const TCase cases[] = {
        {"",
         {oekCleanup, oekCleanup},
         {oaEmptyRecycleBin, oaDeleteRecycleBinUser},
         {"Current user; occupied space at scan time", otherDetail}},
        {"S-1-22-1-1000",
         {oekSystem, oekCleanup},
         {oaNone, oaEmptyRecycleBin},
         {"System account; occupied space at scan time", "Current user; occupied space at scan time"}},
    };
    for (const TCase& c : cases) {
        const TScanOverviewResultPtr result = CalculateOverview(
            {.CurrentScan = scan.get()},
            {.Producers = {.IisStorage = [](auto...) {},
                           .ReclaimableData = [](auto...) { return std::vector<TReclaimableDataInfo>{}; },
                           .ConsumerStorage = [](auto...) { return std::vector<TConsumerStorageInfo>{}; }},
             .SwapFiles = std::vector<std::string>{},
             .CurrentUserSid = c.CurrentUserSid});
        ASSERT_TRUE(result);
        ASSERT_EQ(result->NonWindowsCleanup.size(), 2u) << c.CurrentUserSid;
        EXPECT_EQ(result->NonWindowsCleanup[0].Path, top + "/.Trash/0");
        EXPECT_EQ(result->NonWindowsCleanup[1].Path, top + "/.Trash-1000");
        for (size_t i = 0; i < 2; ++i) {
            const TOverviewEntry& row = result->NonWindowsCleanup[i];
            EXPECT_EQ(row.Kind, c.Kinds[i]) << c.CurrentUserSid << i;
            EXPECT_EQ(row.Action, c.Actions[i]) << c.CurrentUserSid << i;
            EXPECT_EQ(row.Detail, c.Details[i]) << c.CurrentUserSid << i;
            EXPECT_EQ(row.Caption, row.HelpTitle);
            // rfind with position 0 can match only at the start, so this is a prefix test.
            EXPECT_EQ(row.Caption.rfind("Trash for ", 0), 0u);
        }
        // Root's Trash, as the current user's or as a system account's.
        EXPECT_EQ(result->NonWindowsCleanup[0].Caption, "Trash for root");
        // The Trash folders are known clean-up folders.
        for (const std::string& folder : {top + "/.Trash", top + "/.Trash-1000"})
            EXPECT_NE(std::find(result->ComparisonExcludedPaths.begin(),
                                result->ComparisonExcludedPaths.end(), folder),
                      result->ComparisonExcludedPaths.end())
                << folder;
    }
}

} // namespace
} // namespace bh
