// The listing of a Trash folder when its question is asked: whatever the
// Trash holds, what the listing keeps stays within the plan's limits (whole
// items planned, the rest kept by identity without their names), and a
// cancelled listing offers nothing. Its removal goes a pass at a time and
// stops at the entry after a cancel.

#include "fileops/trash_item_removal.h"
#include "platform/directory_enumerator.h"
#include "platform/file_status.h"
#include "platform/file_system.h"
#include "platform/file_time.h"
#include "support/temp_folder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>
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
        EXPECT_NE(kept.Item.Inode, 0u);
        EXPECT_TRUE(kept.HasInfo);
        EXPECT_NE(kept.Info.Inode, 0u);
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

// A pass takes items within its budget, an item alone beyond it (a folder
// of twelve files) still goes whole, and a cancel stops the removal at the
// next entry: what went took its .trashinfo, what stays keeps its own, and
// the tally says the cancel kept it.
TEST_F(TrashListingTest, TheRemovalGoesAPassAtATimeAndACancelStopsItAtTheNextEntry) {
    const struct {
        const char* Name;
        int64_t CancelAt; // 0: never
    } cases[] = {{"to the end", 0}, {"cancelled after 10 items", 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        for (int i = 0; i < 12; ++i)
            fTrash.WriteFile("files/big/f" + std::to_string(i), "b");
        fTrash.WriteFile("info/big.trashinfo", "[Trash Info]\nPath=/big\n");
        for (int i = 0; i < kItems; ++i) {
            const std::string name = "item-" + std::to_string(i) + std::string(40, 'n');
            fTrash.WriteFile("files/" + name, "x");
            fTrash.WriteFile("info/" + name + ".trashinfo", "[Trash Info]\nPath=/x\n");
        }
        // Listed once the clock moved on from the writing: a later pass plans
        // only what changed before the listing.
        TFileStatus written;
        ASSERT_EQ(StatPath(fTrash / "files/big/f11", written), ERROR_SUCCESS);
        while (FileTimeTicks(CurrentCoarseFileTime()) <= FileTimeTicks(written.ChangeTime))
            std::this_thread::yield();
        TTrashFolderPlan plan = List({.PassBudget = {.MaxEntries = 8}});
        ASSERT_EQ(plan.Offered, kItems + 1);
        EXPECT_LE(plan.First.Plan.Entries.size() + plan.First.InfoPlan.Entries.size(), 8u + 14u);
        bool cancelled = false;
        int64_t lastDone = 0;
        int64_t doneAtCancel = 0;
        TFileOperationResult result;
        const TListedRemovalTally tally =
            RemoveListedTrash(fFolder.Get(), plan,
                              {.ReadHeldEntries = {},
                               .LogCategory = "Test",
                               .IsCancelled = [&cancelled] { return cancelled; },
                               .OnProgress =
                                   [&](int64_t done, int64_t offered) {
                                       EXPECT_GE(done, lastDone);
                                       EXPECT_EQ(offered, kItems + 1);
                                       lastDone = done;
                                       if (!cancelled && c.CancelAt > 0 && done >= c.CancelAt) {
                                           cancelled = true;
                                           doneAtCancel = done;
                                       }
                                   }},
                              result);
        // The progress counts what went, and the cancel stopped the pass under way.
        const int64_t removed = lastDone;
        if (c.CancelAt > 0) {
            EXPECT_GE(doneAtCancel, c.CancelAt);
            EXPECT_LE(removed, doneAtCancel + 1);
        } else {
            EXPECT_EQ(removed, kItems + 1);
        }
        // What went of the big folder counts beside the items, each file as a file.
        int64_t bigFilesGone = 12;
        if (std::filesystem::exists(fTrash / "files/big"))
            bigFilesGone -= std::distance(std::filesystem::directory_iterator(fTrash / "files/big"),
                                          std::filesystem::directory_iterator());
        EXPECT_EQ(tally.FilesRemoved + tally.FoldersRemoved, removed + bigFilesGone);
        EXPECT_EQ(tally.FilesLeft + tally.FoldersLeft, kItems + 1 - removed);
        EXPECT_EQ(tally.Stayed.Cancelled, kItems + 1 - removed);
        EXPECT_EQ(tally.Stayed.Changed + tally.Stayed.FailedCount(), 0);
        // Every item that stays keeps its .trashinfo, and no item that went left one.
        size_t files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(fTrash / "files")) {
            ++files;
            EXPECT_TRUE(std::filesystem::exists(fTrash /
                                                ("info/" + entry.path().filename().string() + ".trashinfo")));
        }
        EXPECT_EQ(files, static_cast<size_t>(kItems + 1 - removed));
        EXPECT_EQ(static_cast<size_t>(std::distance(std::filesystem::directory_iterator(fTrash / "info"),
                                                    std::filesystem::directory_iterator())),
                  files);
        std::filesystem::remove_all(fTrash / "files");
        std::filesystem::remove_all(fTrash / "info");
    }
}

// An item's .trashinfo goes right after it: whenever the removal tells how
// far it got, every item that went took its .trashinfo and every one left
// keeps its own, so that a cancel has only a few left to remove. An item
// taken out of the Trash before its turn (restored by hand) is not counted
// as removed, whether its turn was in the pass under way or a later one.
TEST_F(TrashListingTest, EachItemsTrashInfoGoesWithItAndAnItemTakenOutIsNotCounted) {
    const struct {
        const char* Name;
        TRemovalPlanLimits PassBudget;
        bool TakeOneOut;
        bool Cancel;
    } cases[] = {
        {"one pass", kTrashPassBudget, false, false},
        {"one pass, cancelled", kTrashPassBudget, false, true},
        {"taken out within the pass", kTrashPassBudget, true, false},
        {"taken out before a later pass", {.MaxEntries = 8}, true, false},
    };
    constexpr int kMore = 70;
    const auto count = [](const std::filesystem::path& folder) {
        return static_cast<int64_t>(std::distance(std::filesystem::directory_iterator(folder),
                                                  std::filesystem::directory_iterator()));
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        for (int i = 0; i < kItems + kMore; ++i) {
            const std::string name = "item-" + std::to_string(i) + std::string(40, 'n');
            fTrash.WriteFile("files/" + name, "x");
            fTrash.WriteFile("info/" + name + ".trashinfo", "[Trash Info]\nPath=/x\n");
        }
        const test::TempFolder restored;
        TTrashFolderPlan plan = List({.PassBudget = c.PassBudget});
        ASSERT_EQ(plan.Offered, kItems + kMore);
        bool cancelled = false;
        int64_t lastDone = 0;
        std::string takenOut;
        TFileOperationResult result;
        const TListedRemovalTally tally = RemoveListedTrash(
            fFolder.Get(), plan,
            {.ReadHeldEntries = {},
             .LogCategory = "Test",
             .IsCancelled = [&cancelled] { return cancelled; },
             .OnProgress =
                 [&](int64_t done, int64_t) {
                     const int64_t files = count(fTrash / "files");
                     EXPECT_EQ(count(fTrash / "info"), files) << done;
                     EXPECT_EQ(done + files + (takenOut.empty() ? 0 : 1), kItems + kMore);
                     lastDone = done;
                     cancelled = c.Cancel && done > 0;
                     if (c.TakeOneOut && takenOut.empty() && done > 0) {
                         const std::filesystem::path item =
                             std::filesystem::directory_iterator(fTrash / "files")->path();
                         takenOut = item.filename().string();
                         std::filesystem::rename(item, restored / takenOut);
                         std::filesystem::rename(fTrash / ("info/" + takenOut + ".trashinfo"),
                                                 restored / (takenOut + ".trashinfo"));
                     }
                 }},
            result);
        EXPECT_EQ(tally.FilesRemoved, lastDone);
        EXPECT_EQ(tally.FilesRemoved, kItems + kMore - count(fTrash / "files") - (c.TakeOneOut ? 1 : 0));
        if (c.Cancel) {
            EXPECT_LT(lastDone, kItems + kMore);
            EXPECT_EQ(tally.Stayed.Cancelled, count(fTrash / "files"));
        } else {
            EXPECT_EQ(count(fTrash / "files"), 0);
            EXPECT_EQ(count(fTrash / "info"), 0);
            EXPECT_EQ(tally.FilesLeft, 0);
        }
        if (c.TakeOneOut) {
            ASSERT_FALSE(takenOut.empty());
            EXPECT_TRUE(std::filesystem::exists(restored / takenOut));
        }
        std::filesystem::remove_all(fTrash / "files");
        std::filesystem::remove_all(fTrash / "info");
    }
}

// An item kept for a later pass goes there only while it and its
// .trashinfo are the entries listed: one replaced since (a new file of the
// same name) stays with its .trashinfo, counted as changed.
TEST_F(TrashListingTest, AKeptItemGoesInALaterPassOnlyAsListed) {
    const struct {
        const char* Name;
        const char* Replaced; // under the Trash folder, with the kept item's name after it; none: null
    } cases[] = {
        {"unchanged", nullptr}, {"the item replaced", "files/"}, {"its .trashinfo replaced", "info/"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        for (int i = 0; i < kItems; ++i) {
            const std::string name = "item-" + std::to_string(i) + std::string(40, 'n');
            fTrash.WriteFile("files/" + name, "x");
            fTrash.WriteFile("info/" + name + ".trashinfo", "[Trash Info]\nPath=/x\n");
        }
        TTrashFolderPlan plan = List({.PassBudget = {.MaxEntries = 8}});
        ASSERT_FALSE(plan.Later.empty());
        // Listed in the folder's order: its last entry is kept for a later pass.
        std::string last;
        for (const auto& entry : std::filesystem::directory_iterator(fTrash / "files"))
            last = entry.path().filename().string();
        if (c.Replaced) {
            const std::string path =
                fTrash / (c.Replaced + last + (c.Replaced[0] == 'i' ? ".trashinfo" : ""));
            const std::string next = fTrash.WriteFile("next", "replaced");
            std::filesystem::rename(next, path);
        }
        TFileOperationResult result;
        const TListedRemovalTally tally =
            RemoveListedTrash(fFolder.Get(), plan, {.ReadHeldEntries = {}, .LogCategory = "Test"}, result);
        const int64_t stays = c.Replaced ? 1 : 0;
        EXPECT_EQ(tally.FilesRemoved, kItems - stays);
        EXPECT_EQ(tally.FilesLeft, stays);
        EXPECT_EQ(tally.Stayed.Changed, stays);
        EXPECT_EQ(std::filesystem::exists(fTrash / ("files/" + last)), c.Replaced != nullptr);
        EXPECT_EQ(std::filesystem::exists(fTrash / ("info/" + last + ".trashinfo")), c.Replaced != nullptr);
        std::filesystem::remove_all(fTrash / "files");
        std::filesystem::remove_all(fTrash / "info");
    }
}

} // namespace
} // namespace bh
