/*
 * Checks the plan drawn up before a removal and that the removal keeps to it. The tests share a
 * small tree in a temporary folder, from which the user's own items are selected and turned into a
 * flat list of entries linked by parent index. They look at the shape of that list, at its limits
 * and cancellation, and finally hand a plan to the permanent delete after the tree has changed.
 */
#include "fileops/permanent_delete.h"
#include "fileops/removal_plan.h"
#include "fileops/temp_folder_items.h"
#include "platform/directory_enumerator.h"
#include "support/as_nobody.h"
#include "support/file_helpers.h"
#include "support/temp_folder.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bh {
namespace {

class RemovalPlanTest : public ::testing::Test {
protected:
    RemovalPlanTest() {
        fTemp.WriteFile("a.txt", "a");
        fTemp.WriteFile("dir/sub/x.txt", "x");
        fTemp.WriteFile("dir/y.txt", "y");
        EXPECT_EQ(::mkfifo((fTemp / "dir/fifo").c_str(), 0600), 0);
    }

    TRemovalPlan Plan(TRemovalPlanOptions options = {}) {
        std::vector<TListedItem> items;
        int64_t entries = 0;
        TUniqueFd folder;
        EXPECT_EQ(OpenDirectory(fTemp.Path(), folder), ERROR_SUCCESS);
        EXPECT_EQ(SelectOwnTempFolderItemsIn(folder.Get(), ::getuid(), items, entries), ERROR_SUCCESS);
        // Set over whatever the caller passed, so the cases need to choose only limits and
        // cancellation.
        options.EntriesOwnedBy = ::getuid();
        return PlanItemsRemoval(folder.Get(), fTemp.Path(), items, options);
    }

    test::TempFolder fTemp;
};

TEST_F(RemovalPlanTest, AnEntryBelowAnItemKeepsItsNameAndItsFolder) {
    const TRemovalPlan plan = Plan();
    ASSERT_EQ(plan.State, TPlanState::psComplete);
    ASSERT_EQ(plan.Entries.size(), 5u); // a.txt, dir, dir/sub, dir/sub/x.txt, dir/y.txt; no FIFO
    ASSERT_EQ(plan.Details.size(), plan.Entries.size());
    std::vector<std::string> paths;
    for (size_t i = 0; i < plan.Entries.size(); ++i) {
        const TDirectDeleteEntry& entry = plan.Entries[i];
        paths.push_back(plan.PathOf(i));
        if (entry.Parent == kNoPlannedParent) {
            EXPECT_EQ(entry.Path, paths.back()); // an item: its full path
            continue;
        }
        // A name in a folder planned before it, of the same item.
        ASSERT_LT(static_cast<size_t>(entry.Parent), i);
        // A bare name is enough because PathOf joins it to the folder's path: "x.txt" hangs on
        // "sub", which hangs on the item "dir". Parents come first, so following the indexes
        // always ends at an item.
        EXPECT_EQ(entry.Path.find('/'), std::string::npos) << entry.Path;
        EXPECT_EQ(paths.back(), plan.PathOf(static_cast<size_t>(entry.Parent)) + "/" + entry.Path);
        EXPECT_EQ(entry.RootIndex, plan.Entries[static_cast<size_t>(entry.Parent)].RootIndex);
    }
    // Sorted because only parents before children is required, not an order among siblings.
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::string>{fTemp / "a.txt", fTemp / "dir", fTemp / "dir/sub",
                                               fTemp / "dir/sub/x.txt", fTemp / "dir/y.txt"}));
}

TEST_F(RemovalPlanTest, APlanBeyondItsLimitsOrCancelledIsEmpty) {
    struct Case {
        const char* Name;
        TRemovalPlanOptions Options;
        TPlanState State;
    };
    // The tree yields 5 entries, so a limit of 4 is exceeded and 5 still fits. For the names,
    // either item's full path fits alone (the folder's length plus 6 for "/a.txt" or 4 for
    // "/dir"), but both together do not.
    const Case cases[] = {
        {"entries", {.Limits = {.MaxEntries = 4}}, TPlanState::psOverBound},
        {"names", {.Limits = {.MaxNameBytes = fTemp.Path().size() + 8}}, TPlanState::psOverBound},
        {"cancelled", {.IsCancelled = [] { return true; }}, TPlanState::psCancelled},
        {"exactly-the-limit", {.Limits = {.MaxEntries = 5}}, TPlanState::psComplete},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const TRemovalPlan plan = Plan(c.Options);
        EXPECT_EQ(plan.State, c.State);
        // A plan that was stopped hands out nothing, not the part gathered so far.
        EXPECT_EQ(plan.Entries.empty(), c.State != TPlanState::psComplete);
        EXPECT_EQ(plan.Details.size(), plan.Entries.size());
    }
}

TEST_F(RemovalPlanTest, NothingGoesBelowAPlannedFolderSwappedForAnother) {
    const TRemovalPlan plan = Plan();
    // The planned "sub" moves away; another takes its name, with a link to the planned file.
    ASSERT_EQ(::rename((fTemp / "dir/sub").c_str(), (fTemp / "dir/sub-old").c_str()), 0);
    fTemp.MakeFolder("dir/sub");
    // The hard link makes the file in the new "sub" the very one that was planned, so checking the
    // file alone would let it go. Only the folder's own identity shows the swap.
    ASSERT_EQ(::link((fTemp / "dir/sub-old/x.txt").c_str(), (fTemp / "dir/sub/x.txt").c_str()), 0);
    TFileOperationResult result;
    ExecutePermanentDeleteFiles(result, {.FileNames = {fTemp / "a.txt", fTemp / "dir"},
                                         .PreparedEntries = plan.Entries,
                                         .LateContent = TLateContent::lcKeep});
    EXPECT_FALSE(test::EntryExists(fTemp / "a.txt"));
    // The swapped folder does not hold up the rest: its sibling in "dir" still goes.
    EXPECT_FALSE(test::EntryExists(fTemp / "dir/y.txt"));
    EXPECT_TRUE(test::EntryExists(fTemp / "dir/sub/x.txt"));
    // The planned folder is not followed to its new name either.
    EXPECT_TRUE(test::EntryExists(fTemp / "dir/sub-old/x.txt"));
}

} // namespace
} // namespace bh
