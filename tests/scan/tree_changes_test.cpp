/*
 * Changes a real folder on disk after it has been scanned, then tells the tree about the change
 * and checks that names, sizes and counts follow. The fixture writes the files and scans them
 * before a test body runs; the body typically edits the disk, calls a method such as ResetChild,
 * RenameChild or Refresh on the folder concerned, and reads the totals up to the root. The disk
 * edit comes first because those calls look at the disk as it is at that moment. Pointer
 * comparisons show whether an entry was kept or retired.
 */
#include "platform/file_system.h"
#include "scan/disk_tree.h"
#include "scan/indexed_tree_traversal.h"
#include "scan/scan_fixture.h"
#include "support/diagnostic_log_reading.h"
#include "support/file_helpers.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

namespace bh {
namespace {

namespace fs = std::filesystem;

// A real folder tree below a temporary folder and its scan:
//   top/mid/data.bin (1000 bytes), top/a.txt, top/x.log, top/sub/inner/deep.txt
class TreeChangesTest : public ::testing::Test {
protected:
    // Totals asserted in the tests start from here: four files of 1000 + 3 + 3 + 4 = 1010 bytes in
    // the four folders top, mid, sub and inner. The root does not count itself in its folder
    // number.
    void SetUp() override {
        fDisk.WriteFile("top/mid/data.bin", std::string(1000, 'd'));
        fDisk.WriteFile("top/a.txt", "aaa");
        fDisk.WriteFile("top/x.log", "log");
        fDisk.WriteFile("top/sub/inner/deep.txt", "deep");
        Scan();
    }

    // Replaces the whole tree, so entry pointers taken before a second call dangle and must be
    // looked up again, as fTop is here. The filter has to be in place before the listing, which is
    // when entries are admitted.
    void Scan(IFileFilterPtr filter = nullptr) {
        fRoot = std::make_unique<TIndexedRootFolder>(test::MeasuredTarget(fDisk.Path(), 3));
        fRoot->SetFileFilter(std::move(filter));
        test::ListFromDisk(fRoot.get());
        fTop = fRoot->FindChild("top")->AsFolder();
    }

    std::string Log() { return test::DiagnosticLogText(); }

    test::TempFolder fLogs;
    // Needs the path of fLogs, which is therefore declared first; members are destroyed in reverse
    // order, so fEnv also ends before the folder it points to.
    test::ScopedEnv fEnv{"XDG_DATA_HOME", fLogs.Path()};
    test::TempFolder fDisk;
    std::unique_ptr<TIndexedRootFolder> fRoot;
    // Owned by fRoot and valid until the next Scan.
    TIndexedFolder* fTop = nullptr;
};

// The root is resolved once, when the scan is requested: a folder read again
// later is reached along the resolved path, and only while the root there is
// still the folder that was scanned.
TEST(ScanRootTest, AFolderReadAgainAfterTheRootWasSwappedReadsNothingElse) {
    struct TCase {
        const char* Name;
        // Runs between the first listing and the Refresh, so docs already holds mine.txt when the
        // path leading to it changes.
        std::function<void(const test::TempFolder&)> Swap;
        // False means the refresh must be refused: docs ends up without mine.txt as well, and the
        // root counts one failure.
        bool ReadsAgain;
    } cases[] = {
        {"the link given as the root now leads elsewhere",
         [](const test::TempFolder& t) {
             // The link was followed once, to var/home, and the tree keeps that path. Turning the
             // link elsewhere therefore changes nothing for the refresh, which still finds
             // mine.txt.
             std::filesystem::remove(t / "home");
             test::MakeSymlink(t / "other/home", t / "home");
         },
         true},
        {"the root replaced by another folder",
         [](const test::TempFolder& t) {
             // The path still exists and holds a docs folder, so comparing paths alone would
             // notice nothing; what differs is the folder behind the path.
             std::filesystem::rename(t / "var/home", t / "var/home.old");
             t.WriteFile("var/home/docs/theirs.txt", "t");
         },
         false},
        {"a link put in the root's path",
         [](const test::TempFolder& t) {
             // Here var/home can still be opened, but through the new link it arrives at
             // other/home.
             std::filesystem::rename(t / "var", t / "var.old");
             test::MakeSymlink(t / "other", t / "var");
         },
         false},
    };
    for (const TCase& c : cases) {
        test::TempFolder disk;
        // The two file names tell which folder was read: mine.txt lies in the scanned one,
        // theirs.txt in the one swapped in.
        disk.WriteFile("var/home/docs/mine.txt", "m");
        disk.WriteFile("other/home/docs/theirs.txt", "t");
        test::MakeSymlink(disk / "var/home", disk / "home");
        auto root = std::make_unique<TIndexedRootFolder>(MakeScanTarget(disk / "home"));
        ASSERT_EQ(root->GetFullPath(), disk / "var/home") << c.Name;
        test::ListFromDisk(root.get());
        TIndexedFolder* docs = root->FindChild("docs")->AsFolder();
        c.Swap(disk);
        docs->Refresh();
        EXPECT_EQ(docs->FindChild("theirs.txt"), nullptr) << c.Name;
        EXPECT_EQ(docs->FindChild("mine.txt") != nullptr, c.ReadsAgain) << c.Name;
        EXPECT_EQ(root->GetFailCount(), c.ReadsAgain ? 0 : 1) << c.Name;
    }
}

TEST_F(TreeChangesTest, AModifiedFileMovesItsSizeChangeIntoEveryAncestor) {
    TIndexedFolder* mid = fTop->FindChild("mid")->AsFolder();
    const int64_t rootBefore = fRoot->GetTotalFolderSize();
    const int64_t allocatedBefore = fRoot->GetTotalAllocatedFolderSize();
    // Growing from 1000 to 5000 bytes is a difference of 4000, which the root's total must rise
    // by; top goes from 1010 to 5010.
    fDisk.WriteFile("top/mid/data.bin", std::string(5000, 'd'));
    TIndexedFile* file = mid->ResetChild(fDisk / "top/mid/data.bin", false);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->GetSize(), 5000);
    EXPECT_EQ(mid->GetThisFolderSize(), 5000);
    EXPECT_EQ(mid->GetSize(), 5000);
    EXPECT_EQ(fTop->GetTotalFolderSize(), 5000 + 3 + 3 + 4);
    EXPECT_EQ(fRoot->GetTotalFolderSize(), rootBefore + 4000);
    // Allocation depends on the file system, so the expected figure is asked of the platform
    // rather than worked out from 5000 bytes.
    TFileInformation info;
    ASSERT_TRUE(QueryFileInformation(fDisk / "top/mid/data.bin", info));
    EXPECT_EQ(file->GetAllocatedSize(), info.AllocationSize);
    EXPECT_EQ(mid->GetTotalAllocatedFolderSize(), info.AllocationSize);
    EXPECT_GE(fRoot->GetTotalAllocatedFolderSize(), allocatedBefore);

    // Reset of the entry itself moves the same difference into Size and ThisFolderSize.
    fDisk.WriteFile("top/mid/data.bin", std::string(300, 'd'));
    // Going from 5000 to 300 takes off 4700, and 4000 - 4700 leaves the root 700 below where it
    // began. mid holds just this file, so both its sizes become 300.
    file->Reset();
    EXPECT_EQ(mid->GetSize(), 300);
    EXPECT_EQ(mid->GetThisFolderSize(), 300);
    EXPECT_EQ(fRoot->GetTotalFolderSize(), rootBefore - 700);

    EXPECT_EQ(mid->ResetChild(fDisk / "top/mid/none.bin", false), nullptr);
    EXPECT_EQ(mid->ResetChild(fDisk / "top/a.txt", false), nullptr); // exists, but not a child of mid
}

// A folder stays marked compressed while compressed entries lie below it,
// whatever its own attributes say when it is re-read.
TEST_F(TreeChangesTest, AReReadFolderKeepsTheMarkOfCompressedEntriesBelow) {
    TIndexedFolder* mid = fTop->FindChild("mid")->AsFolder();
    // This entry is in the tree alone, not on disk, so the mark on its ancestors has to be derived
    // from the child when the folders are read again.
    mid->AddChild(test::FileData("packed", 10, 4096, FILE_ATTRIBUTE_COMPRESSED), -1);
    ASSERT_TRUE(fTop->GetIsCompressed());
    fTop->Reset();
    mid->Reset();
    EXPECT_TRUE(fTop->GetIsCompressed());
    EXPECT_TRUE(mid->GetIsCompressed());
    // Still one after both resets: reading a folder again must neither drop its compressed child
    // from the count nor add it twice.
    EXPECT_EQ(fTop->GetTotalCompressedNumber(), 1);
    EXPECT_EQ(fTop->ResetChild(fDisk / "top/mid", false), mid);
    EXPECT_TRUE(mid->GetIsCompressed());
}

TEST_F(TreeChangesTest, RenamingAFileKeepsItsEntryUnderTheNewName) {
    TIndexedFile* a = fTop->FindChild("a.txt");
    fs::rename(fDisk / "top/a.txt", fDisk / "top/b.txt");
    TIndexedFile* renamed = nullptr;
    EXPECT_TRUE(fTop->RenameChild(fDisk / "top/a.txt", fDisk / "top/b.txt", renamed, nullptr));
    // The entry is renamed in place, so pointers to it held elsewhere stay valid.
    EXPECT_EQ(renamed, a);
    EXPECT_EQ(a->GetName(), "b.txt");
    EXPECT_EQ(a->GetFullPath(), fDisk / "top/b.txt");
    EXPECT_EQ(fTop->FindChild("b.txt"), a);
    EXPECT_EQ(fTop->FindChild("a.txt"), nullptr);
    // With no entry under the old name the call reports false and clears the out parameter, which
    // still held the entry from the call before.
    EXPECT_FALSE(fTop->RenameChild(fDisk / "top/nothing", fDisk / "top/b.txt", renamed, nullptr));
    EXPECT_EQ(renamed, nullptr);
}

TEST_F(TreeChangesTest, RenamingOverAFileRetiresTheReplacedEntry) {
    TIndexedFile* x = fTop->FindChild("x.log");
    TIndexedFile* a = fTop->FindChild("a.txt");
    const int64_t files = fRoot->GetTotalFileNumber();
    fs::rename(fDisk / "top/x.log", fDisk / "top/a.txt");
    std::vector<TIndexedFilePtr> retired;
    TIndexedFile* renamed = nullptr;
    // The replaced entry is handed over to retired instead of being destroyed, so its old pointer
    // can still be compared below.
    EXPECT_TRUE(fTop->RenameChild(fDisk / "top/x.log", fDisk / "top/a.txt", renamed, &retired));
    EXPECT_EQ(renamed, x);
    ASSERT_EQ(retired.size(), 1u);
    EXPECT_EQ(retired[0].get(), a);
    EXPECT_EQ(fRoot->GetTotalFileNumber(), files - 1);
    // Both files had 3 bytes and one of them is gone, so 6 becomes 3.
    EXPECT_EQ(fTop->GetThisFolderSize(), 3);
    EXPECT_EQ(fTop->FindChild("a.txt"), x);
    // The / operator binds tighter than +, so each path is joined first and already carries the
    // closing quote and the label that follow it in the message.
    EXPECT_NE(Log().find("[TIndexedFolder.RenameChild] Removing the replaced destination model entry before "
                         "rename. OldPath=\"" +
                         fDisk / "top/x.log\"; NewPath=\"" + fDisk / "top/a.txt\""),
              std::string::npos);
}

TEST_F(TreeChangesTest, RenamingAFolderMovesEveryPathBelowIt) {
    TIndexedFolder* sub = fTop->FindChild("sub")->AsFolder();
    TIndexedFolder* inner = sub->FindChild("inner")->AsFolder();
    TIndexedFile* deep = inner->FindChild("deep.txt");
    EXPECT_EQ(deep->GetFullPath(), fDisk / "top/sub/inner/deep.txt"); // cached before the rename
    fs::rename(fDisk / "top/sub", fDisk / "top/moved");
    TIndexedFile* renamed = nullptr;
    ASSERT_TRUE(fTop->RenameChild(fDisk / "top/sub", fDisk / "top/moved", renamed, nullptr));
    EXPECT_EQ(sub->GetFullPath(), fDisk / "top/moved");
    // The call was given neither inner nor deep; their paths have to follow from the renamed
    // ancestor.
    EXPECT_EQ(inner->GetFullPath(), fDisk / "top/moved/inner");
    EXPECT_EQ(deep->GetFullPath(), fDisk / "top/moved/inner/deep.txt");
    EXPECT_EQ(FindIndexedFolder(fRoot.get(), fDisk / "top/moved/inner"), inner);
}

TEST_F(TreeChangesTest, ARenameTheFilterRefusesTakesTheFileOut) {
    Scan(std::make_shared<TExcludeFileNameFilter>("*.tmp"));
    // Looked up after the second Scan, because that destroyed the entries of the first.
    TIndexedFile* x = fTop->FindChild("x.log");
    const int64_t files = fTop->GetTotalFileNumber();
    fs::rename(fDisk / "top/x.log", fDisk / "top/x.tmp");
    std::vector<TIndexedFilePtr> retired;
    // Starts out non-null so that the null below shows that the call cleared it.
    TIndexedFile* renamed = x;
    // True although the entry leaves the tree: the rename was dealt with, by moving the entry into
    // retired.
    EXPECT_TRUE(fTop->RenameChild(fDisk / "top/x.log", fDisk / "top/x.tmp", renamed, &retired));
    EXPECT_EQ(renamed, nullptr);
    ASSERT_EQ(retired.size(), 1u);
    EXPECT_EQ(retired[0].get(), x);
    EXPECT_EQ(fTop->GetTotalFileNumber(), files - 1);
    EXPECT_EQ(fRoot->GetTotalFolderSize(), 1000 + 3 + 4);
    EXPECT_EQ(fTop->FindChild("x.tmp"), nullptr);
}

TEST_F(TreeChangesTest, ARenameToAVanishedPathChangesOnlyThePath) {
    TIndexedFile* a = fTop->FindChild("a.txt");
    TIndexedFile* renamed = nullptr;
    // Nothing was renamed on disk, so gone.txt does not exist when the call is made; the size
    // cannot be read anew and stays at 3.
    EXPECT_TRUE(fTop->RenameChild(fDisk / "top/a.txt", fDisk / "top/gone.txt", renamed, nullptr));
    EXPECT_EQ(renamed, a);
    EXPECT_EQ(a->GetName(), "gone.txt");
    EXPECT_EQ(a->GetSize(), 3);
    EXPECT_NE(Log().find("Applied path-only rename for a vanished intermediate destination. OldPath=\""),
              std::string::npos);
}

TEST_F(TreeChangesTest, ResetChildrenReReadsOnlyFilesOfThisTree) {
    fDisk.WriteFile("top/sub/inner/deep.txt", std::string(40, 'x'));
    fDisk.WriteFile("top/a.txt", std::string(30, 'x'));
    const int64_t before = fRoot->GetTotalFolderSize();
    // A folder's path and a path outside the root are both passed over. The files have already
    // grown on disk, so reading them again would show in the total.
    fRoot->ResetChildren({fDisk / "top/sub", "/elsewhere/top/a.txt"});
    EXPECT_EQ(fRoot->GetTotalFolderSize(), before);
    fRoot->ResetChildren({fDisk / "top/sub/inner/deep.txt"});
    // deep.txt goes from 4 to 40 bytes, hence 36; the 27 bytes a.txt gained stay out because it
    // was not named.
    EXPECT_EQ(fRoot->GetTotalFolderSize(), before + 36);
}

TEST_F(TreeChangesTest, RefreshReplacesTheOldSubtreeInEveryTotal) {
    const int64_t files = fRoot->GetTotalFileNumber();
    const int64_t folders = fRoot->GetTotalFolderNumber();
    fs::remove(fDisk / "top/x.log");
    fs::remove_all(fDisk / "top/sub");
    fDisk.WriteFile("top/mid/more.bin", std::string(20, 'm'));
    fTop->Refresh();
    EXPECT_TRUE(fTop->GetIsInitialized());
    // mid is looked up afresh, since a pointer taken before the Refresh could belong to the old
    // subtree.
    EXPECT_TRUE(fTop->FindChild("mid")->AsFolder()->GetIsInitialized());
    EXPECT_EQ(fTop->GetTotalFileNumber(), 3);
    EXPECT_EQ(fTop->GetTotalFolderSize(), 1000 + 20 + 3);
    // x.log and deep.txt are gone and more.bin has come: 4 - 2 + 1 = 3 files. The two folders
    // fewer are sub and inner.
    EXPECT_EQ(fRoot->GetTotalFileNumber(), files - 1);
    EXPECT_EQ(fRoot->GetTotalFolderNumber(), folders - 2);
    EXPECT_EQ(fRoot->GetTotalFolderSize(), 1000 + 20 + 3);
    EXPECT_TRUE(fRoot->IsInitDone());
}

// A folder's own entries read again: it follows the disk as a fresh scan
// would, except inside the subfolders it keeps, which are not read.
TEST_F(TreeChangesTest, ReadingAFoldersOwnEntriesAgainLeavesItsSubfoldersAsTheyWere) {
    TIndexedRootFolder root(test::MeasuredTarget(fDisk.Path(), 3));
    root.CheckInitialize();
    TIndexedFolder* top = root.FindChild("top")->AsFolder();
    fs::remove(fDisk / "top/x.log");
    fDisk.WriteFile("top/a.txt", std::string(30, 'a'));
    fDisk.WriteFile("top/new/n1/n.txt", std::string(5, 'n'));
    // Put inside a subfolder that is kept, where the second reading must not look.
    fDisk.WriteFile("top/mid/unread.bin", std::string(20, 'u'));
    fs::remove_all(fDisk / "top/sub");
    fDisk.WriteFile("top/sub", std::string(7, 's')); // a folder that is a file now
    fDisk.WriteFile("root.txt", "r");

    // Two separate passes, since neither descends into a kept subfolder: the first updates what
    // lies directly in top, the second finds root.txt and leaves top as it is.
    top->RefreshOwnEntries();
    root.RefreshOwnEntries();
    std::vector<std::string> names;
    for (TIndexedFile* file : top->GetFiles())
        names.push_back(std::string(file->GetName()) + "=" + std::to_string(file->GetSize()));
    for (TIndexedFolder* folder : top->GetFolders())
        names.push_back(std::string(folder->GetName()) + "/");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt=30", "mid/", "new/", "sub=7"}));
    // Still data.bin alone; had mid been read, unread.bin would make it 2.
    EXPECT_EQ(top->FindChild("mid")->AsFolder()->GetTotalFileNumber(), 1);
    TIndexedFolder* added = top->FindChild("new")->AsFolder();
    // A new folder, unlike a kept one, is read to the bottom: the one file counted here lies a
    // level further down, in n1.
    EXPECT_TRUE(added->GetIsInitialized());
    EXPECT_EQ(added->GetTotalFileNumber(), 1);
    EXPECT_NE(root.FindChild("root.txt"), nullptr);
    // The folder's time is the one it had when it was listed.
    TFindData onDisk;
    ASSERT_TRUE(ReadFindData(fDisk / "top", onDisk));
    EXPECT_EQ(FileTimeTicks(top->GetLastWriteTime()), FileTimeTicks(onDisk.ftLastWriteTime));

    // Every total as a fresh scan of the same disk has it.
    fs::remove(fDisk / "top/mid/unread.bin");
    // unread.bin had to go first: a fresh scan would count its 20 bytes, which root has left out,
    // and the totals would differ.
    TIndexedRootFolder fresh(test::MeasuredTarget(fDisk.Path(), 3));
    fresh.CheckInitialize();
    EXPECT_EQ(root.GetTotalFileNumber(), fresh.GetTotalFileNumber());
    EXPECT_EQ(root.GetTotalFolderNumber(), fresh.GetTotalFolderNumber());
    EXPECT_EQ(root.GetTotalFolderSize(), fresh.GetTotalFolderSize());
    EXPECT_EQ(root.GetTotalAllocatedFolderSize(), fresh.GetTotalAllocatedFolderSize());
    EXPECT_TRUE(root.IsInitDone());
}

TEST_F(TreeChangesTest, NewAndDeletedEntriesFollowTheDisk) {
    fDisk.WriteFile("top/new.txt", std::string(50, 'n'));
    TIndexedFile* added = fTop->AddNewChild(fDisk / "top/new.txt");
    ASSERT_NE(added, nullptr);
    // a.txt, x.log and the new file: 3 + 3 + 50 bytes.
    EXPECT_EQ(fTop->GetThisFolderSize(), 56);
    EXPECT_EQ(fTop->AddNewChild(fDisk / "top/missing.txt"), nullptr);
    // sub and new.txt are still on disk here, so taking out the entries does not depend on the
    // files being gone. The third path has no entry and must leave the totals alone.
    fTop->DeleteChild(fDisk / "top/sub");
    fTop->DeleteChild(fDisk / "top/new.txt");
    fTop->DeleteChild(fDisk / "top/nothing");
    // data.bin, a.txt and x.log remain, 1006 bytes, with the folders top and mid.
    EXPECT_EQ(fRoot->GetTotalFileNumber(), 3);
    EXPECT_EQ(fRoot->GetTotalFolderNumber(), 2);
    EXPECT_EQ(fRoot->GetTotalFolderSize(), 1006);
}

} // namespace
} // namespace bh
