// The folder tree's model on its own, over scan trees built in memory: the
// item model's rules (checked by Qt's model tester), the expand button of a
// folder whose listing ends later, and the node keys a rebuild restores by.

#include "main/fake_folder.h"
#include "main/widgets/folder_tree_model.h"
#include "platform/find_data.h"
#include "scan/indexed_root_folder.h"
#include "support/qt/qt_test_support.h"

#include <QSignalSpy>
#include <gtest/gtest.h>
#include <thread>

namespace bh {
namespace {

TFindData Entry(const std::string& name, int64_t size, bool folder = false) {
    TFindData data;
    data.cFileName = name;
    data.dwFileAttributes = folder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    data.SetFileSize(size);
    data.AllocationSize = size;
    return data;
}

class FolderTreeModelTest : public ::testing::Test {
protected:
    TIndexedRootFolder fRoot{TScanTarget{.RootPath = "/scan", .SerialNumber = 1},
                             TNameComparison::CaseInsensitive};
    TFolderTreeModel fModel;
    test::ModelChecks fChecks{&fModel};

    void TearDown() override { EXPECT_EQ(fChecks.Failures(), std::vector<std::string>{}); }

    TIndexedFolder* AddFolder(TIndexedFolder* parent, const std::string& name, bool listed = true) {
        TIndexedFolder* folder = parent->AddChild(Entry(name, 0, true), -1)->AsFolder();
        folder->SetIsInitialized(listed);
        return folder;
    }
};

TEST_F(FolderTreeModelTest, AFolderStillBeingListedGetsItsButtonWhenTheListingEnds) {
    fRoot.SetIsInitialized(true);
    TIndexedFolder* pending = AddFolder(&fRoot, "pending", false);
    fModel.SetRootEntry(&fRoot);
    ASSERT_TRUE(fModel.PrepareExpansion(fModel.GetRootNode()));
    TTreeNode* node = fModel.GetRootNode()->Children.front().get();
    fModel.InitNode(node, false);
    QModelIndex index = fModel.IndexOf(node);
    EXPECT_FALSE(fModel.hasChildren(index));

    // The listing ends on its worker: the button follows on the UI thread.
    QSignalSpy changed(&fModel, &TFolderTreeModel::NodeHasChildrenChanged);
    pending->AddChild(Entry("late.txt", 5), -1);
    pending->SetIsInitialized(true);
    std::thread([pending] { pending->GetOnInitialized()(pending); }).join();
    EXPECT_FALSE(node->Has(vsHasChildren));
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return node->Has(vsHasChildren); }));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(fModel.hasChildren(index));

    // A listing that ends after its node went touches nothing.
    TIndexedFolder* other = AddFolder(&fRoot, "other", false);
    fModel.SetRootEntry(&fRoot);
    fModel.PrepareExpansion(fModel.GetRootNode());
    for (const auto& child : fModel.GetRootNode()->Children)
        fModel.InitNode(child.get(), false);
    fModel.Clear();
    other->SetIsInitialized(true);
    std::thread([other] { other->GetOnInitialized()(other); }).join();
    test::ProcessEventsUntil([] { return false; }, 20);
}

TEST_F(FolderTreeModelTest, ExpandingAChangedFolderTakesANewSnapshot) {
    fRoot.SetIsInitialized(true);
    TIndexedFolder* docs = AddFolder(&fRoot, "Docs");
    docs->AddChild(Entry("a.txt", 10), -1);
    fModel.SetRootEntry(&fRoot);
    fModel.PrepareExpansion(fModel.GetRootNode());
    TTreeNode* node = fModel.GetRootNode()->Children.front().get();
    fModel.PrepareExpansion(node);
    ASSERT_EQ(node->Children.size(), 1u);
    // Only sizes changed: the children stay.
    docs->ResetChild("/scan/Docs/a.txt", false);
    fModel.PrepareExpansion(node);
    EXPECT_EQ(node->Children.size(), 1u);
    // A count changed: a new snapshot with the subfolder and the loose files.
    AddFolder(docs, "sub")->AddChild(Entry("b.txt", 1), -1);
    ASSERT_TRUE(fModel.PrepareExpansion(node));
    ASSERT_EQ(node->Children.size(), 2u);
    EXPECT_EQ(fModel.CellText(node->Children[1].get(), ftcName), "(1 file)");

    // Keys by path, upper case in a tree whose names match without regard to case.
    TTreeNode* loose = node->Children[1].get();
    fModel.PrepareExpansion(loose);
    EXPECT_EQ(fModel.NodeKey(node), "D:/SCAN/DOCS");
    EXPECT_EQ(fModel.NodeKey(loose), "G:/SCAN/DOCS");
    EXPECT_EQ(fModel.NodeKey(loose->Children.front().get()), "F:/SCAN/DOCS/A.TXT");
    EXPECT_EQ(fModel.FindNodeByPath("/scan/docs/"), node);
    EXPECT_EQ(fModel.FindNodeByPath("/scan/docs/sub"), nullptr); // not made yet
}

} // namespace
} // namespace bh
