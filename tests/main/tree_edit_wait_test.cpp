// Commands that change the tree and wait for it to be free run in the order
// they were asked, none dropped for a later one; those of a scan that is no
// longer shown go with it.

#include "main/tree_edit_wait.h"
#include "scan/indexed_root_folder.h"
#include "scan/scan_target.h"
#include "session/scan_session.h"
#include "support/plain_ui_loop_test.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace bh {
namespace {

class TreeEditWaitTest : public test::PlainUiLoopTest {
protected:
    test::TempFolder fDisk;
    TScanSession fSession;
    TTreeEditWait fWait{fSession};
    bool fFree = false;
    std::vector<int> fRan;

    TreeEditWaitTest() { Show(); }
    void Show() {
        fSession.GetState().PublishCurrentScan(
            std::make_unique<TIndexedRootFolder>(MakeScanTarget(fDisk.Path())));
    }
    void Ask(int edit) {
        fWait.RunWhenFree([this] { return fFree; }, [this, edit] { fRan.push_back(edit); });
    }
};

TEST_F(TreeEditWaitTest, EditsRunInTheOrderAskedOnceTheTreeIsFree) {
    Ask(1);
    Ask(2);
    EXPECT_TRUE(fRan.empty());
    EXPECT_TRUE(fWait.IsWaiting());
    // Free again: an edit asked now still comes after those that waited.
    fFree = true;
    Ask(3);
    EXPECT_EQ(fRan, (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(fWait.IsWaiting());
    Ask(4);
    EXPECT_EQ(fRan, (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(TreeEditWaitTest, EditsOfAReplacedScanGoWithIt) {
    Ask(1);
    fSession.RetireCurrentScan();
    Show();
    fSession.AdvanceGeneration();
    fFree = true;
    Ask(2);
    EXPECT_EQ(fRan, (std::vector<int>{2}));
    EXPECT_FALSE(fWait.IsWaiting());
}

} // namespace
} // namespace bh
