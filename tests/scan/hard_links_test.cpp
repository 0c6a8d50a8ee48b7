/*
 * Checks how the tree accounts for a file that has several hard-linked names: one name carries the
 * blocks, the others show zero, and totals count the file once. The fixture makes real links in a
 * temporary folder and scans them; the tests then delete, rename, refresh or add names and read
 * back entries, folder totals and the state the root keeps per physical file. Where a test changes
 * both disk and tree, the disk comes first, as a refresh or reset reads it again. The last tests
 * add entries with made-up identities and check that link paths outlive the entries they name.
 */
#include "platform/file_system.h"
#include "scan/disk_tree.h"
#include "scan/scan_fixture.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

namespace bh {
namespace {

namespace fs = std::filesystem;

// One physical file of three clusters with names in folders d1/ and d2/
// (and d3/ when asked), scanned from the disk in that order.
class HardLinksTest : public ::testing::Test {
protected:
    // Has to run before Folder, Entry or fPhysical are used. A failing ASSERT in here leaves Build
    // but not the calling test, which then goes on with what was set so far.
    void Build(bool third = false) {
        fDisk.WriteFile("d1/A", std::string(3 * 4096, 'a'));
        fDisk.MakeFolder("d2");
        // The links must exist before the listing below, so that the scan meets all names of the
        // file in one pass.
        fs::create_hard_link(fDisk / "d1/A", fDisk / "d2/B");
        if (third) {
            fDisk.MakeFolder("d3");
            fs::create_hard_link(fDisk / "d1/A", fDisk / "d3/C");
        }
        fRoot = std::make_unique<TIndexedRootFolder>(test::MeasuredTarget(fDisk.Path(), 5));
        test::ListFromDisk(fRoot.get());
        // The expected allocation is asked from the file system instead of being taken as 3 * 4096
        // = 12288, because the blocks a file really gets depend on the file system.
        TFileInformation info;
        ASSERT_TRUE(QueryFileInformation(fDisk / "d1/A", info));
        fPhysical = info.AllocationSize;
        ASSERT_GT(fPhysical, 0);
    }

    // The name must be that of an existing folder directly below the root, since the result is
    // used at once.
    TIndexedFolder* Folder(const char* name) { return fRoot->FindChild(name)->AsFolder(); }
    // Gives null when the folder has no entry of that name; the test that adds names one by one
    // relies on it.
    TIndexedFile* Entry(const char* folder, const char* name) { return Folder(folder)->FindChild(name); }

    // Declared before fEnv, which takes its path, and kept apart from fDisk, so that what is
    // written to the data folder doesn't turn up in the scanned tree and its totals.
    test::TempFolder fLogs;
    test::ScopedEnv fEnv{"XDG_DATA_HOME", fLogs.Path()};
    test::TempFolder fDisk;
    // Declared after fDisk, so the tree is destroyed before the folder it describes is removed.
    std::unique_ptr<TIndexedRootFolder> fRoot;
    int64_t fPhysical = 0;
};

TEST_F(HardLinksTest, TheFirstNameCarriesTheAllocationAndTotalsCountItOnce) {
    Build();
    TIndexedFile* a = Entry("d1", "A");
    TIndexedFile* b = Entry("d2", "B");
    ASSERT_TRUE(a->GetIsHardLinked());
    EXPECT_TRUE(a->SamePhysicalFile(b));
    EXPECT_EQ(a->GetAllocatedSize(), fPhysical);
    EXPECT_EQ(b->GetAllocatedSize(), 0);
    // The display size shows the file's blocks at any of its names, while the allocated size of B
    // stays 0 so that sums don't count them twice.
    EXPECT_EQ(b->GetDisplayAllocatedSize(), fPhysical);
    // Deleting one of two names frees nothing, so neither name promises any space. The blocks
    // appear as shared at the root instead.
    EXPECT_EQ(a->GetPotentialReclaimableSize(), 0);
    EXPECT_EQ(b->GetPotentialReclaimableSize(), 0);
    EXPECT_EQ(a->GetHardLinkCount(), 2);
    EXPECT_EQ(fRoot->GetTotalAllocatedFolderSize(), fPhysical);
    EXPECT_EQ(fRoot->GetPotentialReclaimableSize(), 0);
    EXPECT_EQ(fRoot->GetSharedAllocatedSize(), fPhysical);
    EXPECT_EQ(fRoot->GetHardLinkInfo(*b)->AttributedPath, fDisk / "d1/A");
}

TEST_F(HardLinksTest, DeletingTheAttributedNameHandsTheAllocationOn) {
    Build();
    TIndexedFile* b = Entry("d2", "B");
    fs::remove(fDisk / "d1/A");
    // Takes the name out of the tree after it has gone from the disk. The state then has a single
    // name left and must pass the blocks to it.
    Folder("d1")->DeleteChild(fDisk / "d1/A");
    // With one name left B is an ordinary file again: deleting it would free the blocks, so they
    // move from shared to reclaimable and the tracked state goes away.
    EXPECT_FALSE(b->GetIsHardLinked());
    EXPECT_EQ(b->GetAllocatedSize(), fPhysical);
    EXPECT_EQ(b->GetPotentialReclaimableSize(), fPhysical);
    EXPECT_EQ(Folder("d2")->GetThisAllocatedSize(), fPhysical);
    EXPECT_EQ(Folder("d2")->GetPotentialReclaimableSize(), fPhysical);
    // The total is the same as before the deletion; the blocks just moved from d1 to d2.
    EXPECT_EQ(fRoot->GetTotalAllocatedFolderSize(), fPhysical);
    EXPECT_EQ(fRoot->GetPotentialReclaimableSize(), fPhysical);
    EXPECT_EQ(fRoot->GetSharedAllocatedSize(), 0);
    EXPECT_EQ(fRoot->GetHardLinkStateCount(), 0u);
}

TEST_F(HardLinksTest, WithThreeNamesTheNextNameTakesTheAttribution) {
    Build(true);
    fs::remove(fDisk / "d1/A");
    Folder("d1")->DeleteChild(fDisk / "d1/A");
    TIndexedFile* b = Entry("d2", "B");
    TIndexedFile* c = Entry("d3", "C");
    // Two names remain, so the file stays tracked. B in d2 comes before C in d3 and takes the
    // blocks, and nothing is reclaimable yet.
    ASSERT_TRUE(b->GetIsHardLinked());
    EXPECT_TRUE(b->GetAllocationAttributed());
    EXPECT_EQ(b->GetAllocatedSize(), fPhysical);
    EXPECT_EQ(c->GetAllocatedSize(), 0);
    EXPECT_EQ(b->GetHardLinkCount(), 2);
    EXPECT_EQ(fRoot->GetTotalAllocatedFolderSize(), fPhysical);
    EXPECT_EQ(fRoot->GetPotentialReclaimableSize(), 0);
}

TEST_F(HardLinksTest, ARefreshedFolderReattachesItsNameByPath) {
    Build();
    TIndexedFolder* one = Folder("d1");
    one->Refresh();
    // Looked up after the refresh, which lists the folder anew, so that the checks look at the
    // entry now in the tree.
    TIndexedFile* a = one->FindChild("A");
    TIndexedFile* b = Entry("d2", "B");
    ASSERT_TRUE(a->GetIsHardLinked());
    EXPECT_TRUE(a->SamePhysicalFile(b));
    EXPECT_EQ(a->GetAllocatedSize(), fPhysical);
    EXPECT_EQ(b->GetAllocatedSize(), 0);
    // The folder listed again counts its own blocks too.
    EXPECT_EQ(fRoot->GetTotalAllocatedFolderSize(), fPhysical + one->GetAllocatedSize());
    // The refreshed name takes its old place in the state. Counting it as a new one would give 3
    // here and keep the file shared after a later deletion.
    EXPECT_EQ(fRoot->GetHardLinkInfo(*a)->EntryCount, 2u);
}

TEST_F(HardLinksTest, RenamingAFolderMovesItsTrackedPaths) {
    Build();
    fs::rename(fDisk / "d1", fDisk / "uno");
    TIndexedFile* renamed = nullptr;
    // The rename is told to the tree at the folder, not at the file: the tracked path of A has to
    // follow although A itself isn't touched.
    ASSERT_TRUE(fRoot->RenameChild(fDisk / "d1", fDisk / "uno", renamed, nullptr));
    const auto info = fRoot->GetHardLinkInfo(*Entry("d2", "B"));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->AttributedPath, fDisk / "uno/A");
    // Compared unsorted, so the rename must also leave the order of the paths as it was.
    EXPECT_EQ(info->Paths, (std::vector<std::string>{fDisk / "uno/A", fDisk / "d2/B"}));
}

TEST_F(HardLinksTest, ANameAddedBelowARenamedFolderIsTrackedAtItsNewPath) {
    Build();
    fs::rename(fDisk / "d1", fDisk / "uno");
    TIndexedFile* renamed = nullptr;
    ASSERT_TRUE(fRoot->RenameChild(fDisk / "d1", fDisk / "uno", renamed, nullptr));
    // Made after both renames, so the tree learns of A2 from the refresh below and has to build
    // its path from the folder's new name.
    fs::create_hard_link(fDisk / "uno/A", fDisk / "uno/A2");
    renamed->AsFolder()->Refresh();
    const auto info = fRoot->GetHardLinkInfo(*Entry("d2", "B"));
    ASSERT_TRUE(info);
    std::vector<std::string> paths = info->Paths;
    // The order in which a refresh tracks the names isn't part of the check.
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::string>{fDisk / "d2/B", fDisk / "uno/A", fDisk / "uno/A2"}));
    EXPECT_EQ(info->EntryCount, 3u);
}

// A folder's path node is reused for the next link below it only while every
// folder up to the top still has the node's name. The scan and the name
// added later leave the folders' paths uncached, as a listing does.
TEST_F(HardLinksTest, ANameAddedDeepBelowARenamedFolderIsTrackedAtItsNewPath) {
    fDisk.WriteFile("d1/inner/A", std::string(4096, 'a'));
    fDisk.MakeFolder("d2");
    fs::create_hard_link(fDisk / "d1/inner/A", fDisk / "d2/B");
    fRoot = std::make_unique<TIndexedRootFolder>(test::MeasuredTarget(fDisk.Path(), 5));
    fRoot->CheckInitialize();
    fs::rename(fDisk / "d1", fDisk / "uno");
    TIndexedFile* renamed = nullptr;
    ASSERT_TRUE(fRoot->RenameChild(fDisk / "d1", fDisk / "uno", renamed, nullptr));
    TIndexedFolder* inner = renamed->AsFolder()->FindChild("inner")->AsFolder();
    // This identity is what ties A2 to the file of A and B, so the test would show nothing if the
    // scan had left it at zero.
    const TPhysicalFileIdentity identity = inner->FindChild("A")->GetPhysicalIdentity();
    ASSERT_NE(identity.FileReference, 0u);
    // A2 is added to the tree alone and has no file on disk. The count of 3 covers A, B and this
    // name.
    ASSERT_TRUE(inner->AddChildEntry(test::FileData("A2", 4096, 4096), {.AuthoritativeAllocatedSize = 4096,
                                                                        .Identity = identity,
                                                                        .HardLinkCount = 3,
                                                                        .PhysicalAllocatedSize = 4096,
                                                                        .ResolveHardLink = true}));
    const auto info = fRoot->GetHardLinkInfo(*Entry("d2", "B"));
    ASSERT_TRUE(info);
    std::vector<std::string> paths = info->Paths;
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths,
              (std::vector<std::string>{fDisk / "d2/B", fDisk / "uno/inner/A", fDisk / "uno/inner/A2"}));
    EXPECT_EQ(info->EntryCount, 3u);
}

TEST_F(HardLinksTest, ATrackedPathNamingAnotherFileLosesItsTracking) {
    Build();
    TIndexedFolder* one = Folder("d1");
    // B still holds the old file on disk, so its file number stays in use and the new A is sure to
    // get a different one.
    fs::remove(fDisk / "d1/A");
    fDisk.WriteFile("d1/A", "new file");
    one->Refresh();
    // The new A is a plain file; B, now the only name of the old file, carries it.
    TIndexedFile* a = one->FindChild("A");
    TIndexedFile* b = Entry("d2", "B");
    EXPECT_FALSE(a->GetIsHardLinked());
    EXPECT_FALSE(b->GetIsHardLinked());
    EXPECT_EQ(b->GetAllocatedSize(), fPhysical);
    EXPECT_EQ(fRoot->GetHardLinkStateCount(), 0u);
    EXPECT_EQ(fRoot->GetSharedAllocatedSize(), 0);
    // Nothing is shared any more, so the reclaimable sum equals the total: the new A, the old file
    // now carried by B, and the blocks of the folder that was listed again.
    EXPECT_EQ(fRoot->GetPotentialReclaimableSize(),
              a->GetAllocatedSize() + fPhysical + one->GetAllocatedSize());
    EXPECT_EQ(fRoot->GetTotalAllocatedFolderSize(),
              a->GetAllocatedSize() + fPhysical + one->GetAllocatedSize());
}

TEST_F(HardLinksTest, APendingCountIsVerifiedOnTheNextReload) {
    Build();
    TIndexedFile* a = Entry("d1", "A");
    // The root finds the state of a physical file by this number, not by a path.
    const uint64_t reference = a->GetPhysicalIdentity().FileReference;

    // Two names on disk and in the tree: the state stays, no longer pending.
    fRoot->MarkHardLinkVerificationPending(reference);
    // Resetting an entry reads it from disk again and settles the pending check on the way.
    a->Reset();
    ASSERT_TRUE(a->GetIsHardLinked());
    EXPECT_FALSE(fRoot->GetHardLinkInfo(*a)->VerificationPending);
    EXPECT_EQ(a->GetHardLinkCount(), 2);

    // One name left in the tree and on disk: the state dissolves.
    fs::remove(fDisk / "d2/B");
    // Unlike DeleteChild in the tests above, this leaves A marked as hard-linked. The state goes
    // only when the pending check finds a single name.
    Folder("d2")->RemoveChild(fDisk / "d2/B", false);
    // Marked a second time because the first reset has already cleared the mark.
    fRoot->MarkHardLinkVerificationPending(reference);
    ASSERT_TRUE(a->GetIsHardLinked());
    a->Reset();
    EXPECT_FALSE(a->GetIsHardLinked());
    EXPECT_EQ(fRoot->GetSharedAllocatedSize(), 0);
    EXPECT_EQ(a->GetAllocatedSize(), fPhysical);
    EXPECT_EQ(fRoot->GetTotalAllocatedFolderSize(), fPhysical);
}

// A build settles a file once it has met all its names; a name met later
// settles it again, so the smallest path carries the blocks whenever it comes.
TEST_F(HardLinksTest, ANameMetAfterTheBuildTakesTheBlocksOnlyAtTheSmallestPath) {
    Build();
    TIndexedFile* a = Entry("d1", "A");
    ASSERT_EQ(a->GetAllocatedSize(), fPhysical);
    struct TCase {
        const char* Name;
        const char* Carrier; // in d1
    };
    // Raised before each use, so the entries report 3 and then 4 links, in step with the links
    // made on disk.
    uint16_t links = 2;
    // Names compare by bytes: Z sorts after A, so A keeps the blocks, while 0 sorts before A and
    // takes them over.
    for (const TCase& c : {TCase{"Z", "A"}, TCase{"0", "0"}}) {
        SCOPED_TRACE(c.Name);
        fs::create_hard_link(fDisk / "d1/A", fDisk / ("d1/" + std::string(c.Name)));
        ASSERT_NE(Folder("d1")->AddChildEntry(test::FileData(c.Name, 3 * 4096, fPhysical),
                                              {.AuthoritativeAllocatedSize = fPhysical,
                                               .Identity = a->GetPhysicalIdentity(),
                                               .HardLinkCount = ++links}),
                  nullptr);
        // Adding an entry doesn't yet decide who carries the blocks; the checks below hold once
        // this has run.
        fRoot->SettleHardLinkAttribution();
        for (const char* name : {"A", "Z", "0"}) {
            // In the first round the name 0 doesn't exist yet and is passed over.
            if (TIndexedFile* entry = Entry("d1", name)) {
                EXPECT_EQ(entry->GetAllocatedSize(), std::string(name) == c.Carrier ? fPhysical : 0) << name;
            }
        }
        EXPECT_EQ(Entry("d2", "B")->GetAllocatedSize(), 0);
        // However the blocks move among the names in d1, the folder counts them once.
        EXPECT_EQ(Folder("d1")->GetThisAllocatedSize(), fPhysical);
        EXPECT_EQ(fRoot->GetTotalAllocatedFolderSize(), fPhysical);
        EXPECT_EQ(fRoot->GetHardLinkInfo(*a)->AttributedPath, fDisk / ("d1/" + std::string(c.Carrier)));
    }
}

// One of three names of one file, added to Folder.
TIndexedFile* AddThirdOfALink(TIndexedFolder* folder, const char* name) {
    // Calls with the same identity become names of one physical file, without any file on disk.
    // The count of 3 fits the three calls a test may make.
    return folder->AddChildEntry(
        test::FileData(name, 10, 4096),
        {.AuthoritativeAllocatedSize = 4096, .Identity = {1, 55}, .HardLinkCount = 3});
}

// A tracked link path names its folders by the names in their blocks: a
// folder taken out of the tree keeps its block, so a folder made after it in
// a block of the same size changes no path that still names the first.
TEST(HardLinkPathsTest, AFolderTakenOutLeavesTheLinkPathsThatNameIt) {
    test::TempFolder disk;
    auto root = std::make_unique<TIndexedRootFolder>(test::MeasuredTarget(disk.Path(), 1));
    TIndexedFile* a = AddThirdOfALink(test::AddFolder(test::AddFolder(root.get(), "d1"), "e1"), "A");
    AddThirdOfALink(test::AddFolder(root.get(), "d2"), "B");
    AddThirdOfALink(test::AddFolder(test::AddFolder(root.get(), "d3"), "e3"), "C");
    // The reset destroys the removed subtree at once, so its memory could be handed out again
    // before the next folders are made.
    root->RemoveChild("d3", false).reset();
    // These names are as long as d3 and e3, so the new folders would fit exactly into blocks freed
    // by the old ones, and a link path still pointing there would read d9/e9.
    test::AddFolder(test::AddFolder(root.get(), "d9"), "e9");
    std::vector<std::string> paths = root->GetHardLinkInfo(*a)->Paths;
    std::sort(paths.begin(), paths.end());
    const std::string top = root->GetFullPath();
    EXPECT_EQ(paths, (std::vector<std::string>{top + "/d1/e1/A", top + "/d2/B", top + "/d3/e3/C"}));
}

// The same for a file's own name: its block stays while a link path names
// it, whether the file goes alone or with its folder.
TEST(HardLinkPathsTest, AFileTakenOutLeavesTheLinkPathsThatNameIt) {
    struct TCase {
        const char* Label;
        bool WithItsFolder;
    };
    for (const TCase& c : {TCase{"alone", false}, TCase{"with its folder", true}}) {
        SCOPED_TRACE(c.Label);
        test::TempFolder disk;
        auto root = std::make_unique<TIndexedRootFolder>(test::MeasuredTarget(disk.Path(), 1));
        TIndexedFolder* d2 = test::AddFolder(root.get(), "d2");
        TIndexedFile* a = AddThirdOfALink(test::AddFolder(root.get(), "d1"), "A");
        AddThirdOfALink(d2, "B");
        // Both ways end with the entry of B destroyed: directly, or as part of its folder.
        if (c.WithItsFolder)
            root->RemoveChild("d2", false).reset();
        else
            d2->RemoveChild("B", false).reset();
        // Names as short as B, so that each new entry could take over its block if that had been
        // given back.
        for (const char* name : {"X", "Y", "Z"})
            root->AddChildEntry(test::FileData(name, 10, 4096), {});
        std::vector<std::string> paths = root->GetHardLinkInfo(*a)->Paths;
        std::sort(paths.begin(), paths.end());
        const std::string top = root->GetFullPath();
        // Two paths although the entries claim three links: the state lists the names it has met,
        // and the third was not added.
        EXPECT_EQ(paths, (std::vector<std::string>{top + "/d1/A", top + "/d2/B"}));
    }
}

} // namespace
} // namespace bh
