// The listing of a Trash folder when its question is asked: whatever the
// Trash holds, what the listing keeps stays within the plan's limits (whole
// items planned, the rest kept by identity without their names), and a
// cancelled listing offers nothing.

#include "fileops/trash_item_removal.h"
#include "platform/directory_enumerator.h"
#include "support/temp_folder.h"

#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace bh {
namespace {

class TrashListingTest : public ::testing::Test {
protected:
    TrashListingTest() {
        for (int i = 0; i < kItems; ++i) {
            const std::string name = "item-" + std::to_string(i) + std::string(40, 'n');
            fTrash.WriteFile("files/" + name, "x");
            fTrash.WriteFile("info/" + name + ".trashinfo", "[Trash Info]\nPath=/x\n");
        }
        EXPECT_EQ(OpenDirectory(fTrash.Path(), fFolder), ERROR_SUCCESS);
    }

    TTrashFolderPlan List(TTrashListingOptions options) {
        options.Uid = ::getuid();
        return PlanTrashFolderRemoval(fFolder.Get(), fTrash.Path(), options);
    }

    static constexpr int kItems = 30;
    test::TempFolder fTrash;
    TUniqueFd fFolder;
};

TEST_F(TrashListingTest, WhatTheListingKeepsStaysWithinThePlansLimits) {
    const TTrashFolderPlan plan = List({.Limits = {.MaxEntries = 8}});
    // What is kept for later passes is bounded by the same limits; the rest stays.
    EXPECT_EQ(plan.Offered, 12);
    EXPECT_EQ(plan.Stayed.BeyondListing, kItems - 12);
    EXPECT_EQ(plan.StayingFiles, kItems - 12);
    EXPECT_FALSE(plan.Cancelled);
    // Whole items with their .trashinfo files, no more than the limits allow.
    EXPECT_EQ(plan.First.Items.size(), 4u);
    EXPECT_EQ(plan.First.Infos.size(), 4u);
    EXPECT_LE(plan.First.Plan.Entries.size() + plan.First.InfoPlan.Entries.size(), 8u);
    // The rest waits for later passes, by identity alone.
    ASSERT_EQ(plan.Later.size(), 8u);
    for (const TTrashKeptItem& kept : plan.Later) {
        EXPECT_FALSE(kept.Item.Identity.IsEmpty());
        EXPECT_FALSE(kept.Info.Identity.IsEmpty());
    }
}

TEST_F(TrashListingTest, ACancelledListingStopsAndOffersNothing) {
    int asked = 0;
    const TTrashFolderPlan plan = List({.IsCancelled = [&asked] { return ++asked > 5; }});
    EXPECT_TRUE(plan.Cancelled);
    EXPECT_EQ(plan.Offered, 0);
    EXPECT_TRUE(plan.First.Items.empty());
    EXPECT_TRUE(plan.First.Plan.Entries.empty());
    EXPECT_TRUE(plan.Later.empty());
    // It stopped where it was told to, not at the end of the Trash.
    EXPECT_LT(asked, 10);
}

} // namespace
} // namespace bh
