// Edits of the scan tree for content known to be gone from disk.

#include "main/scanned_tree_edits.h"
#include "scan/indexed_root_folder.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

// Builds a small scan tree in memory and checks that taking content out of it lowers the totals of
// the folder concerned and of its ancestors. The entries are made from find data with no disk
// behind them, and their allocation size equals their file size. Each test edits the branch under
// gone, which holds 1150 of the root's 1160 bytes, and compares what is left.
TFindData Data(const std::string& name, bool folder, int64_t size = 0, bool compressed = false) {
    TFindData data;
    data.cFileName = name;
    data.dwFileAttributes = (folder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE) |
                            (compressed ? static_cast<DWORD>(FILE_ATTRIBUTE_COMPRESSED) : 0);
    data.SetFileSize(size);
    data.AllocationSize = size;
    return data;
}

// /t: keep/ (k.txt 10), gone/ (sub/ (s.txt 100, packed.bin 50 compressed), g.txt 1000)
class ScannedTreeEditsTest : public ::testing::Test {
protected:
    TIndexedRootFolder fRoot{TScanTarget{.RootPath = "/t", .SerialNumber = 1}};
    // Pointers into the tree under fRoot, filled by SetUp; the fixture does not delete them.
    TIndexedFolder* fKeep = nullptr;
    TIndexedFolder* fGone = nullptr;
    TIndexedFolder* fSub = nullptr;

    void SetUp() override {
        fKeep = fRoot.AddChild(Data("keep", true), -1)->AsFolder();
        fKeep->AddChild(Data("k.txt", false, 10), -1);
        fGone = fRoot.AddChild(Data("gone", true), -1)->AsFolder();
        fSub = fGone->AddChild(Data("sub", true), -1)->AsFolder();
        fSub->AddChild(Data("s.txt", false, 100), -1);
        // The one compressed entry. It alone makes its ancestors count as compressed, so removing
        // it must clear that state up to the root.
        fSub->AddChild(Data("packed.bin", false, 50, true), -1);
        fGone->AddChild(Data("g.txt", false, 1000), -1);
    }
};

TEST_F(ScannedTreeEditsTest, RemovingAChildFolderLowersEveryAncestor) {
    ASSERT_EQ(fRoot.GetTotalFolderNumber(), 3);
    ASSERT_EQ(fRoot.GetTotalFileNumber(), 4);
    ASSERT_TRUE(fRoot.GetIsCompressed());
    // Fixes the folder's own count at 1, so the 0 expected after the removal is a drop of one.
    fGone->SetThisFolderSubfolderNumber(1);
    RemoveScannedChild(fGone, fSub);
    // The child's folders plus the child itself.
    EXPECT_EQ(fRoot.GetTotalFolderNumber(), 2);
    EXPECT_EQ(fGone->GetTotalFolderNumber(), 0);
    EXPECT_EQ(fRoot.GetTotalFileNumber(), 2);
    // 1160 less the 150 bytes of s.txt and packed.bin.
    EXPECT_EQ(fRoot.GetTotalFolderSize(), 1010);
    EXPECT_EQ(fGone->GetThisFolderSubfolderNumber(), 0);
    EXPECT_FALSE(fRoot.GetIsCompressed());
    EXPECT_EQ(fGone->FindChild("sub"), nullptr);
    // A file: its folder's own sums and count fall too.
    RemoveScannedChild(fGone, fGone->FindChild("g.txt"));
    EXPECT_EQ(fGone->GetThisFolderSize(), 0);
    EXPECT_EQ(fGone->GetThisFolderFileNumber(), 0);
    // Just k.txt is left.
    EXPECT_EQ(fRoot.GetTotalFolderSize(), 10);
    // A null child is accepted; the call has to return without touching the tree.
    RemoveScannedChild(fGone, nullptr);
}

TEST_F(ScannedTreeEditsTest, ClearingAFolderKeepsItsOwnCounts) {
    fSub->SetThisFolderFileNumber(2);
    ClearScannedFolderContents(fGone);
    EXPECT_EQ(fGone->GetTotalFileNumber(), 0);
    EXPECT_EQ(fGone->GetTotalFolderNumber(), 0);
    EXPECT_EQ(fGone->GetTotalFolderSize(), 0);
    EXPECT_EQ(fGone->GetThisFolderSize(), 0);
    EXPECT_EQ(fRoot.GetTotalFileNumber(), 1);
    // keep and gone remain: clearing takes away what is inside gone, not gone itself.
    EXPECT_EQ(fRoot.GetTotalFolderNumber(), 2);
    EXPECT_EQ(fRoot.GetTotalFolderSize(), 10);
    // Its compressed count reached 0: neither it nor the root is compressed now.
    EXPECT_FALSE(fGone->GetIsCompressed());
    EXPECT_FALSE(fRoot.GetIsCompressed());
    EXPECT_EQ(fGone->FindChild("g.txt"), nullptr);
    // The folder's own counts stay at one file and one subfolder although its totals are 0.
    // Removing a child, by contrast, lowers these counts too.
    EXPECT_EQ(fGone->GetThisFolderFileNumber(), 1);
    EXPECT_EQ(fGone->GetThisFolderSubfolderNumber(), 1);
    EXPECT_TRUE(fGone->GetIsInitialized());

    // Subtracting nothing from a folder without compressed content must leave 0.
    SubtractCompressedFolderCount(fKeep, 0);
    EXPECT_EQ(fKeep->GetTotalCompressedNumber(), 0);
}

} // namespace
} // namespace bh
