// The overview rows' counts take the noun that fits them, at one and at two.

#include "overview/overview_folder_walk.h"
#include "overview/overview_scan_local_rows.h"
#include "overview/overview_test_support.h"
#include "platform/user_account.h"
#include "support/temp_folder.h"

namespace bh {
namespace {

class OverviewRowTextsTest : public test::OverviewTest {};

using test::kGiB;
using test::kMiB;
using test::MemoryTree;

TEST_F(OverviewRowTextsTest, FileCountsAtOneAndAtTwo) {
    for (const int files : {1, 2}) {
        SCOPED_TRACE(files);
        const std::string expected = files == 1 ? "1 file" : "2 files";

        MemoryTree branch("/");
        for (int i = 0; i < files; ++i)
            branch.File("srv/media/f" + std::to_string(i), 3 * kGiB);
        auto walked = test::MakeState(branch);
        WalkFolders(*walked, branch.Root(), walked->Concentrations, kGiB, TFolderWalkMode::Concentration);
        ASSERT_EQ(walked->Concentrations.size(), 1u);
        EXPECT_EQ(walked->Concentrations[0].Detail, expected + " in this branch");

        // The temporary folder's items are read from the disk, their sizes from the tree.
        test::TempFolder temp;
        MemoryTree tree(temp.Path());
        for (int i = 0; i < files; ++i) {
            temp.WriteFile("own" + std::to_string(i), "x");
            tree.File("own" + std::to_string(i), 30 * kMiB);
        }
        auto state = test::MakeState(tree);
        AddTemporaryFilesRow(*state, temp.Path(), GetCurrentUserId());
        ASSERT_EQ(state->NonWindowsCleanup.size(), 1u);
        EXPECT_EQ(state->NonWindowsCleanup[0].Detail, expected + " at scan time; click to review");
    }
}

} // namespace
} // namespace bh
