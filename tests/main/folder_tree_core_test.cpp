// The folder tree's Qt-free parts: the loose-files node, the child snapshot,
// the cell texts and sort keys, the store of held-back folder changes, the
// tree-reader leases and the recent-folder list.

#include "foundation/size_format.h"
#include "main/fake_folder.h"
#include "main/folder_tree_columns.h"
#include "main/node_data.h"
#include "main/scan_targets.h"
#include "platform/file_system.h"
#include "platform/file_time.h"
#include "scan/disk_tree.h"
#include "scan/indexed_root_folder.h"
#include "session/deferred_file_system_changes.h"
#include "session/tree_reader_lease.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

#include <atomic>
#include <gtest/gtest.h>
#include <unistd.h>

namespace bh {
namespace {

// Ticks of 2020-01-01 plus a few seconds.
uint64_t Ticks2020(int seconds) {
    // The ull literals keep the sum and the product in 64 bits, where int would overflow. A tick
    // is 100 nanoseconds, so Ticks2020(9) lies 80'000'000 ticks after Ticks2020(1).
    return (1'577'836'800ull + 11'644'473'600ull + seconds) * 10'000'000ull;
}

// Makes a directory record in memory, so a test can build a scan tree with AddChild and without
// touching the disk. The size, the allocation and the times asserted later all derive from these
// arguments.
TFindData Entry(const std::string& name, int64_t size, uint64_t writeTicks = 0, bool folder = false) {
    TFindData data;
    data.cFileName = name;
    data.dwFileAttributes = folder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    data.SetFileSize(size);
    // Rounds up to whole blocks of 4096 bytes: 100 gives 4096, 5'000 gives 8192 and 0 stays 0. The
    // allocation sums expected in the tests rest on this.
    data.AllocationSize = (size + 4095) / 4096 * 4096;
    data.ftLastWriteTime = data.ftCreationTime = data.ftLastAccessTime = FileTimeFromTicks(writeTicks);
    return data;
}

// Gives each test the tree /data/docs with old.txt (100 bytes), new.txt (5'000 bytes) and
// sub/deep.bin (7 bytes), built from made-up entries rather than a listing.
class LooseFilesTest : public ::testing::Test {
protected:
    TIndexedRootFolder fRoot{TScanTarget{.RootPath = "/data", .SerialNumber = 1}};
    // Points into the tree that fRoot holds, so it must not be used after fRoot is gone.
    TIndexedFolder* fDocs = nullptr;

    void SetUp() override {
        fDocs = fRoot.AddChild(Entry("docs", 0, 0, true), -1)->AsFolder();
        fDocs->AddChild(Entry("old.txt", 100, Ticks2020(1)), -1);
        fDocs->AddChild(Entry("new.txt", 5'000, Ticks2020(9)), -1);
        // deep.bin takes one block of 4096 bytes, which raises the allocation below docs to
        // 16'384. That makes the share of the loose files differ from 100 %.
        fDocs->AddChild(Entry("sub", 0, 0, true), -1)->AsFolder()->AddChild(Entry("deep.bin", 7, 5), -1);
    }
};

TEST_F(LooseFilesTest, HoldsClonesAndReadsFolderTotalsLive) {
    // A copy of the pointers, so the AddChild further down cannot disturb the list the node is
    // made from.
    std::vector<TIndexedFile*> files(fDocs->GetFiles().begin(), fDocs->GetFiles().end());
    TIndexedFilePtr owner(new TFakeFolder(fDocs, files));
    auto* fake = TFakeFolder::From(owner.get());
    ASSERT_NE(fake, nullptr);
    // The cast doubles as the test for the kind of node: a real folder gives null.
    EXPECT_EQ(TFakeFolder::From(fDocs), nullptr);
    EXPECT_EQ(fake->GetName(), "(2 files)");
    EXPECT_EQ(fake->GetFullPath(), "/data/docs");
    EXPECT_TRUE(fake->GetIsInitialized());
    // Its own sums and the latest times of its files.
    EXPECT_EQ(fake->GetSize(), 5'100);
    // One block for the 100 bytes of old.txt and two for the 5'000 bytes of new.txt.
    EXPECT_EQ(fake->GetAllocatedSize(), 4096 + 8192);
    EXPECT_EQ(FileTimeTicks(fake->GetLastWriteTime()), Ticks2020(9));
    EXPECT_EQ(fake->GetTotalFileNumber(), 2);
    EXPECT_EQ(fake->GetThisFolderFileNumber(), 2);
    EXPECT_EQ(fake->GetTotalFolderNumber(), 0);
    // Folder totals are the real folder's own files, read live; its share is
    // of the real folder's whole subtree.
    EXPECT_EQ(fake->GetTotalFolderSize(), 5'100);
    // The two loose files take 12'288 of the 16'384 bytes allocated below docs. The remaining 4096
    // belong to deep.bin in sub, so the share is 0.75.
    EXPECT_DOUBLE_EQ(fake->GetPercentOfParent(), 12'288.0 / 16'384.0);
    // Added after the node took its clones, this file tells the two kinds of totals apart: the
    // folder totals take it in, while the node's own sums stay as they were.
    fDocs->AddChild(Entry("more.txt", 900, Ticks2020(2)), -1);
    EXPECT_EQ(fake->GetTotalFolderSize(), 6'000);
    EXPECT_EQ(fake->GetTotalAllocatedFolderSize(), 3 * 4096 + 4096);
    // The upper number is still the 12'288 bytes of the two clones. The lower one is read from
    // docs and has grown by the block of more.txt, so the share falls from 0.75 to 0.6.
    EXPECT_DOUBLE_EQ(fake->GetPercentOfParent(), 12'288.0 / 20'480.0);
    // The clones are its own: the scan's entries are untouched by it.
    EXPECT_NE(fake->GetHeldFiles()[0].get(), files[0]);
    // A clone still gives the path inside the real folder, without the node's "(2 files)" in it.
    EXPECT_EQ(fake->GetHeldFiles()[0]->GetFullPath(), "/data/docs/old.txt");
    // It lists nothing and takes no folder.
    fake->CheckInitialize();
    // Still the two clones, although docs itself has three files by now.
    EXPECT_EQ(fake->GetFileCount(), 2u);
    EXPECT_EQ(fake->AddChild(Entry("dir", 0, 0, true), -1), nullptr);
    // old.txt, new.txt, more.txt and deep.bin. Clones counted into the scan would make it six.
    EXPECT_EQ(fRoot.GetTotalFileNumber(), 4);
}

TEST(LooseFilesName, CountsWithoutDigitGrouping) {
    EXPECT_EQ(TFakeFolder::NameOf(1), "(1 file)");
    EXPECT_EQ(TFakeFolder::NameOf(2), "(2 files)");
    EXPECT_EQ(TFakeFolder::NameOf(1234), "(1234 files)");
}

TEST_F(LooseFilesTest, ChildSnapshotGroupsFilesOnlyBesideSubfolders) {
    struct Case {
        // Declared as a file, not a folder, so that a plain file can be a case too; it has no
        // children to give.
        TIndexedFile* Folder;
        std::vector<std::string> Names;
    };
    TIndexedFolder* onlyFolders = fRoot.AddChild(Entry("only folders", 0, 0, true), -1)->AsFolder();
    onlyFolders->AddChild(Entry("a", 0, 0, true), -1);
    onlyFolders->AddChild(Entry("b", 0, 0, true), -1);
    TIndexedFolder* sub = fDocs->GetFolders()[0];
    // Only docs has both files and subfolders, so only there do the files collapse into one node.
    // A folder with files alone shows them directly, and one with folders alone gets no empty
    // node.
    for (const Case& c : {Case{fDocs, {"sub", "(2 files)"}}, Case{sub, {"deep.bin"}},
                          Case{onlyFolders, {"a", "b"}}, Case{fDocs->GetFiles()[0], {}}}) {
        std::vector<TIndexedFile*> children;
        TakeChildSnapshot(c.Folder, children);
        std::vector<std::string> names;
        for (TIndexedFile* child : children)
            names.emplace_back(child->GetName());
        EXPECT_EQ(names, c.Names) << c.Folder->GetName();
        // The snapshot mixes pointers into the scan with a loose-files node made for the caller.
        // That node is freed here by hand; deleting the other entries would destroy parts of the
        // tree. The names were compared before this, while the node still existed.
        for (TIndexedFile* child : children)
            if (TFakeFolder* fake = TFakeFolder::From(child))
                TEntryDeleter()(fake);
    }
    // A record frees the loose-files node it made, and only that.
    {
        // The inner block ends the record's life before the check below it, which then sees what
        // its destructor left of the tree.
        TNodeData record(nullptr, fDocs, nullptr, nullptr);
        record.TakeSortedChildren();
        ASSERT_EQ(record.SortedChildren.size(), 2u);
        EXPECT_TRUE(record.IsChanged());
        record.MarkUnchanged();
        EXPECT_EQ(record.ChangeHash, 4u); // 3 files and 1 folder below
        EXPECT_FALSE(record.IsChanged());
        // One more file takes the count below docs from 4 to 5, which no longer matches the value
        // that MarkUnchanged stored.
        fDocs->AddChild(Entry("x", 1), -1);
        EXPECT_TRUE(record.IsChanged());
    }
    // The subfolder stood among the record's children as well, yet docs must still list it.
    EXPECT_EQ(fDocs->GetFolders().size(), 1u);
}

TEST(FolderTreeColumns, SortDirectionOfANewColumn) {
    for (int32_t column = 0; column < kFolderTreeColumnCount; ++column) {
        // Text columns start from A; the others start with the largest or latest value on top.
        bool ascending = column == ftcName || column == ftcType || column == ftcPath;
        EXPECT_EQ(DefaultSortDirection(column), ascending ? sdAscending : sdDescending) << column;
    }
    EXPECT_STREQ(GetFolderTreeColumn(ftcPercentOfParent).Caption, "% of Parent");
    EXPECT_FALSE(GetFolderTreeColumn(ftcSizeChange).InitiallyVisible);
}

TEST(FolderTreeColumns, AHardLinkShowsItsSharedAllocation) {
    test::TempFolder disk;
    std::string file = disk.WriteFile("tree/data.bin", std::string(10'000, 'x'));
    // Two more names for the same data make three links in total, the number the cell text shows.
    ASSERT_EQ(::link(file.c_str(), (disk / "tree/second.bin").c_str()), 0);
    ASSERT_EQ(::link(file.c_str(), (disk / "tree/third.bin").c_str()), 0);
    TIndexedRootFolder root(TScanTarget{.RootPath = disk / "tree", .SerialNumber = 1});
    test::ListFromDisk(&root);
    TIndexedFile* entry = root.FindChild("data.bin");
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(entry->GetIsHardLinked());
    EXPECT_EQ(FolderTreeCellText(ftcAllocatedSize, entry, "data.bin", "", {}),
              FormatByteSize(entry->GetDisplayAllocatedSize()) + " shared (3 links)");
    // The sort key is the bare number of bytes; the note about sharing belongs to the text alone.
    EXPECT_EQ(NumberSortKey(ftcAllocatedSize, entry, {}), entry->GetDisplayAllocatedSize());
    // A name with a line break and a tab is drawn on one line, with symbols.
    EXPECT_EQ(FolderTreeCellText(ftcName, entry, "two\nlines\there", "", {}), "two\u240Alines\u2409here");
}

TEST(FolderTreeColumns, CountsShowTheirDifferenceInTheComparisonView) {
    TIndexedRootFolder now(TScanTarget{.RootPath = "/now", .SerialNumber = 1}),
        then(TScanTarget{.RootPath = "/then", .SerialNumber = 1});
    // Each file has 10 bytes, so a difference in the number of files shows up tenfold in the size
    // change.
    auto folderWith = [](TIndexedRootFolder& root, const std::string& name, int files) {
        TIndexedFolder* folder = root.AddChild(Entry(name, 0, 0, true), -1)->AsFolder();
        for (int i = 0; i < files; ++i)
            folder->AddChild(Entry("f" + std::to_string(i), 10), -1);
        return folder;
    };
    struct Case {
        int Before;
        std::string Files;
        int64_t Key;
    } cases[] = {{10, "12 (+2)", 2}, {15, "12 (-3)", -3}, {12, "12", 0}};
    for (const Case& c : cases) {
        // Both trees live through the whole loop, so the number in the name keeps the folders of
        // one case apart from those of the next. The current folder has 12 files in each case.
        TIndexedFolder* current = folderWith(now, "c" + std::to_string(c.Before), 12);
        TIndexedFolder* saved = folderWith(then, "c" + std::to_string(c.Before), c.Before);
        // Stands in for the lookup of an entry's saved counterpart. It captures by reference, so
        // the comparison must not outlive this pass of the loop.
        TFolderTreeComparison comparison{
            [&](const TIndexedFile* e) -> const TIndexedFile* { return e == current ? saved : nullptr; },
            true};
        EXPECT_EQ(FolderTreeCellText(ftcFiles, current, "", "", comparison), c.Files);
        EXPECT_EQ(NumberSortKey(ftcFiles, current, comparison), c.Key);
        // Outside the comparison view the count stands alone.
        comparison.DifferenceView = false;
        EXPECT_EQ(FolderTreeCellText(ftcFiles, current, "", "", comparison), "12");
        EXPECT_EQ(NumberSortKey(ftcFiles, current, comparison), 12);
        // The size change does not depend on the difference view, which is off by now. With 15
        // files before and 12 now it is -30.
        EXPECT_EQ(NodeSizeChange(current, comparison), 10 * (12 - c.Before));
    }
    EXPECT_EQ(FormatPercent(0.1234), "12.3 %");
}

TEST(DeferredFileSystemChanges, EqualKeysKeepTheNewestAndReplayByTime) {
    TDeferredFileSystemChanges store;
    TIndexedRootFolder scan(TScanTarget{.RootPath = "/s", .SerialNumber = 1}),
        other(TScanTarget{.RootPath = "/o", .SerialNumber = 1});
    auto change = [](TFileSystemChangeKind kind, const std::string& name, TDateTime at) {
        TFileSystemChangeRecord record;
        record.ChangeKind = kind;
        record.FileName = name;
        record.TimeStamp = at;
        return record;
    };
    store.Defer(&scan, "/s", change(fcCreate, "/s/a", 3.0));
    store.Defer(&scan, "/s", change(fcDelete, "/s/b", 2.0));
    store.Defer(&scan, "/s", change(fcCreate, "/s/a", 5.0)); // replaces the first
    store.Defer(&scan, "/s", change(fcCreate, "/s/A", 2.0)); // another case, another record
    store.Defer(&scan, "/s", change(fcModify, "/s/c", 2.0)); // same time: deferred later, replayed later
    // The same path and kind under another scan is a record of its own. Six calls with one
    // replacement therefore leave five records.
    store.Defer(&other, "/s", change(fcCreate, "/s/a", 1.0));
    EXPECT_EQ(store.GetCount(), 5u);
    store.DropScan(&other);
    std::vector<TDeferredFileSystemChange> records = store.TakeInOrder();
    EXPECT_TRUE(store.IsEmpty());
    std::vector<std::string> order;
    for (const auto& r : records)
        order.push_back(r.Change.FileName);
    EXPECT_EQ(order, (std::vector<std::string>{"/s/b", "/s/A", "/s/c", "/s/a"}));
    // The record for /s/a that survived carries the number of the third call, which replaced it,
    // not that of the first.
    EXPECT_EQ(records.back().Sequence, 3);
}

TEST(TreeReaderLeases, CountsCancelsAndReleasesOnce) {
    // Counts how often the registry reports a finished lease.
    std::atomic<int> released{0};
    auto leases = TTreeReaderLeases::Create([&released] { ++released; });
    ITreeReaderLeasePtr blocking = leases->Acquire(true);
    ITreeReaderLeasePtr background = leases->Acquire(false);
    EXPECT_EQ(leases->GetActiveCount(), 2);
    EXPECT_TRUE(leases->HasBlocking());

    int cancelled = 0;
    blocking->SetCancellation([&cancelled] { ++cancelled; });
    leases->CancelAll();
    blocking->Cancel();
    // CancelAll has already run the callback, so the second cancellation of the same lease must
    // not run it again.
    EXPECT_EQ(cancelled, 1);
    EXPECT_TRUE(background->IsCancelled());
    // A reader that registers after the cancellation is stopped at once.
    background->SetCancellation([&cancelled] { ++cancelled; });
    EXPECT_EQ(cancelled, 2);

    blocking->Complete();
    // Completing twice must count once, otherwise the registry would take one reader too many as
    // gone.
    blocking->Complete();
    EXPECT_EQ(released.load(), 1);
    EXPECT_FALSE(leases->HasBlocking());
    // Cancelling does not end a lease: the background one was cancelled above and stays active
    // until it completes.
    EXPECT_TRUE(leases->HasActive());
    background->Complete();
    EXPECT_EQ(released.load(), 2);
    EXPECT_FALSE(leases->HasActive());
    // A lease that outlives its registry completes without anyone to tell.
    ITreeReaderLeasePtr orphan = leases->Acquire(true);
    leases.reset();
    orphan->Complete();
    EXPECT_EQ(released.load(), 2);
}

TEST(RecentFolders, NewestFirstAndAtMostThirtyOne) {
    std::vector<std::string> recent;
    for (int i = 0; i < 40; ++i)
        AddRecentFolderTo(recent, "/f" + std::to_string(i));
    // The list runs from oldest to newest. Of /f0 to /f39 the nine oldest fall out, which leaves
    // /f9 in front.
    EXPECT_EQ(recent.size(), 31u);
    EXPECT_EQ(recent.front(), "/f9");
    AddRecentFolderTo(recent, "/f20");
    EXPECT_EQ(recent.back(), "/f20");
    // A folder already in the list moves to the end instead of being entered twice.
    EXPECT_EQ(std::count(recent.begin(), recent.end(), "/f20"), 1);
    // Linux folders differ by case.
    AddRecentFolderTo(recent, "/F20");
    EXPECT_EQ(NewestRecentFolders(recent, 3), (std::vector<std::string>{"/F20", "/f20", "/f39"}));
}

// A place shows its own icon, found from the environment and the user
// directories read off the UI thread; the home wins over a user directory
// that is the home itself.
TEST(ScanTargets, APlaceShowsItsOwnIconAndAnyOtherFolderTheFolderIcon) {
    const test::ScopedEnv home("HOME", "/home/u");
    const test::ScopedEnv temp("TMPDIR", "/var/tmp/u");
    // The first row competes with the home's own icon and must lose. The last has an empty path,
    // which must not lend its icon to the empty path among the cases.
    const std::vector<TPlaceIcon> places = {
        {"/home/u", "user-desktop"}, {"/home/u/Documents", "folder-documents"}, {"", "folder-music"}};
    const struct {
        std::string Path;
        std::string Icon;
    } cases[] = {
        {"/home/u", "user-home"},
        {"/home/u/Documents", "folder-documents"},
        {"/var/tmp/u", "folder-temp"},
        {"/", "drive-harddisk-root"},
        {"/home/u/Documents/deeper", "folder"},
        {"", "folder"},
    };
    // A place matches by its whole path: a folder below Documents gets the plain folder icon.
    for (const auto& c : cases)
        EXPECT_EQ(ScanTargetIconName(c.Path, places), c.Icon) << c.Path;
}

TEST(ScanTargets, ProgramFoldersNameTheLinuxPlacesTheyStandFor) {
    test::TempFolder home;
    // The variables must be set before GetScanTargetFolders is called, so that the expected paths
    // lie below the temporary home and not in that of the user who runs the test.
    test::ScopedEnv homeEnv("HOME", home.Path());
    test::ScopedEnv config("XDG_CONFIG_HOME", home.MakeFolder("conf"));
    test::ScopedEnv data("XDG_DATA_HOME", home.MakeFolder("share"));
    test::ScopedEnv cache("XDG_CACHE_HOME", home.MakeFolder("cache"));
    test::ScopedEnv temp("TMPDIR", home.MakeFolder("tmp"));
    home.MakeFolder(".local");
    using Row = std::pair<std::string, std::string>;
    // The rows are compared as a sequence, so their order here is part of what is tested.
    std::vector<Row> expected = {{"Temporary Files", home / "tmp"},
                                 {"Settings", home / "conf"},
                                 {"Application Data", home / "share"},
                                 {"Cache", home / "cache"},
                                 {"User Programs", home / ".local"}};
    // The system's places where this system has them.
    for (const Row& row : std::vector<Row>{{"System Application Data", "/var/lib"},
                                           {"System Cache", "/var/cache"},
                                           {"Programs", "/usr"},
                                           {"Program Libraries", "/usr/lib"},
                                           {"Add-on Programs", "/opt"}})
        if (DirectoryExists(row.second))
            expected.push_back(row);
    std::vector<Row> shown;
    for (const TScanTargetFolder& folder : GetScanTargetFolders()) {
        // No entry names a Windows place.
        for (const char* word : {"AppData", "Program Files", "ProgramFiles", "ProgramData", "Internet", "X64",
                                 "X86", "Roaming", "Windows"})
            EXPECT_EQ(folder.Caption.find(word), std::string::npos) << folder.Caption;
        // The words above are looked for in the captions of all groups; the comparison takes just
        // the program folders that have a path.
        if (folder.Group == TScanTargetGroup::stgProgramFolders && !folder.Path.empty())
            shown.emplace_back(folder.Caption, folder.Path);
    }
    EXPECT_EQ(shown, expected);
}

} // namespace
} // namespace bh
