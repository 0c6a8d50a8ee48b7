// The rows of the result windows: a snapshot of scan entries with one text
// per folder, the times a row can show, and the columns' texts and order.

#include "platform/file_attributes.h"
#include "platform/locale_format.h"
#include "scan/disk_tree.h"
#include "scan/scan_fixture.h"
#include "support/temp_folder.h"
#include "ui/file_list_columns.h"
#include "ui/file_list_rows.h"

#include <gtest/gtest.h>
#include <numeric>
#include <sys/stat.h>
#include <unistd.h>

namespace bh {
namespace {

// Checks the row table of the result windows and the functions that turn it into cell texts and
// sort orders. The table is made either from scan entries of real files or from fields filled in
// by hand. Sorting leaves the table alone and rearranges a list of row numbers, which Names turns
// back into file names for comparison. The tests with tens of thousands of rows check that a long
// list still comes out complete and in one order.
TFileRowFields Fields(std::string name, std::string folder, int64_t size, uint64_t modified = 0) {
    TFileRowFields fields;
    fields.FileName = std::move(name);
    fields.ParentFolder = std::move(folder);
    fields.Size = size;
    fields.AllocatedSize = size;
    // 0 ticks stands for no time, and the Modified cell of such a row is empty.
    fields.Modified = FileTimeFromTicks(modified);
    return fields;
}

std::vector<std::string> Names(const TFileListRows& rows, const std::vector<uint32_t>& order) {
    std::vector<std::string> names;
    for (uint32_t row : order)
        names.emplace_back(rows.FileName(row));
    return names;
}

TEST(FileListRows, EntriesBecomeRowsWithOneTextPerFolder) {
    test::TempFolder disk;
    disk.WriteFile("a/one.txt", "1");
    disk.WriteFile("a/two.txt", "22");
    disk.WriteFile("b/three", "333");
    disk.MakeFolder("b/sub");
    // Both links are made before the listing. One file then has three names, and b/again.txt never
    // becomes a row, so the count of 3 has to come from the file and not from the rows.
    ASSERT_EQ(::link((disk / "a/one.txt").c_str(), (disk / "b/linked.txt").c_str()), 0);
    ASSERT_EQ(::link((disk / "a/one.txt").c_str(), (disk / "b/again.txt").c_str()), 0);
    auto root = test::MakeRoot(disk.Path());
    test::ListFromDisk(root.get());
    TIndexedFolder* a = root->FindChild("a")->AsFolder();
    TIndexedFolder* b = root->FindChild("b")->AsFolder();
    // The entries switch between the two folders, and sub is itself a folder whose parent is b, so
    // five rows need only two folder texts.
    const std::vector<TIndexedFile*> entries = {b->FindChild("three"), a->FindChild("one.txt"),
                                                b->FindChild("sub"), a->FindChild("two.txt"),
                                                b->FindChild("linked.txt")};
    TFileListRowsPtr rows = TFileListRows::FromEntries(entries);
    ASSERT_EQ(rows->Count(), 5u);
    EXPECT_EQ(rows->FolderCount(), 2u);
    EXPECT_EQ(Names(*rows, {0, 1, 2, 3, 4}),
              (std::vector<std::string>{"three", "one.txt", "sub", "two.txt", "linked.txt"}));
    EXPECT_EQ(rows->FullPath(0), disk / "b/three");
    EXPECT_EQ(rows->ParentFolder(1), disk / "a");
    EXPECT_EQ(rows->Row(0).FolderIndex, rows->Row(2).FolderIndex);
    EXPECT_EQ(rows->Row(0).Size, 3);
    EXPECT_TRUE(rows->Row(2).IsFolder());
    EXPECT_FALSE(rows->Row(0).IsFolder());
    EXPECT_EQ(rows->Row(4).HardLinkCount, 3);
    EXPECT_EQ(rows->Row(0).HardLinkCount, 1);
    // What a deletion gives back: a file's allocation, nothing for a hard
    // link, a folder's own total.
    EXPECT_EQ(rows->PotentialReclaimableSize(0), entries[0]->GetAllocatedSize());
    // Deleting one of three names frees nothing, because the other two still hold the file's
    // blocks.
    EXPECT_EQ(rows->PotentialReclaimableSize(4), 0);
    EXPECT_EQ(rows->PotentialReclaimableSize(2), entries[2]->GetPotentialReclaimableSize());
    // A folder's row shows its totals, as the tree does, not its own block.
    disk.WriteFile("b/sub/inner.bin", std::string(50000, 'i'));
    TIndexedFolder* sub = b->FindChild("sub")->AsFolder();
    // The file was written after the listing, so it has to be added to the tree before the totals
    // can include it.
    test::AddFromDisk(sub, disk / "b/sub/inner.bin");
    TFileListRowsPtr folders = TFileListRows::FromEntries(std::vector<TIndexedFile*>{b, sub});
    EXPECT_EQ(folders->Row(0).Size, b->GetTotalFolderSize());
    EXPECT_EQ(folders->Row(0).AllocatedSize, b->GetTotalAllocatedFolderSize());
    EXPECT_EQ(folders->Row(1).Size, 50000);
    // The allocation depends on the file system's block size, so only a lower limit is checked.
    EXPECT_GE(folders->Row(1).AllocatedSize, 50000);
    TFileRowFields own = Fields("own", "/x", 10);
    own.PotentialReclaimableSize = 7;
    // A reclaimable size given in the fields is used as it is: 7, not the 10 bytes allocated.
    EXPECT_EQ(TFileListRows::FromFields({own, Fields("rule", "/x", 10)})->PotentialReclaimableSize(0), 7);
    EXPECT_NE(rows->Row(0).Modified, 0u);
    EXPECT_TRUE(rows->Row(0).Win32ActionsSafe());

    // Thousands of rows keep their order across the tasks that convert them.
    std::vector<TIndexedFile*> many(20000, entries[0]);
    for (size_t i = 0; i < many.size(); i += 3)
        many[i] = entries[3];
    TFileListRowsPtr big = TFileListRows::FromEntries(many);
    ASSERT_EQ(big->Count(), many.size());
    EXPECT_EQ(big->FolderCount(), 2u);
    for (size_t i = 0; i < many.size(); ++i)
        ASSERT_EQ(big->FileName(i), many[i]->GetName()) << i;
}

TEST(FileListRows, RowsOfManyTasksShareOneTextPerFolderNumberedByFirstUse) {
    test::TempFolder disk;
    // The files share one name, so only the folder tells the rows apart.
    for (const char* name : {"a/f", "b/f", "c/f", "d/f"})
        disk.WriteFile(name, "1");
    auto root = test::MakeRoot(disk.Path());
    test::ListFromDisk(root.get());
    std::vector<TIndexedFile*> files;
    for (const char* folder : {"a", "b", "c", "d"})
        files.push_back(root->FindChild(folder)->AsFolder()->FindChild("f"));
    // The tasks' slices meet the folders in other orders than the list
    // does, and "d" first far into it.
    std::vector<TIndexedFile*> many;
    // In whole numbers i * 7 / 5 gives 0, 1, 2, 4 for i = 0 to 3, which picks a, b, c, b, and i /
    // 1000 shifts the pattern after each thousand rows. d comes once, at 29000.
    for (size_t i = 0; i < 30000; ++i)
        many.push_back(i == 29000 ? files[3] : files[(i * 7 / 5 + i / 1000) % 3]);
    TFileListRowsPtr rows = TFileListRows::FromEntries(many);
    ASSERT_EQ(rows->Count(), many.size());
    EXPECT_EQ(rows->FolderCount(), 4u);
    uint32_t nextFolder = 0;
    for (size_t i = 0; i < many.size(); ++i) {
        ASSERT_EQ(rows->ParentFolder(i), many[i]->GetParent()->GetFullPath()) << i;
        // nextFolder is the lowest number not seen so far. A row may use an earlier number or
        // exactly this one; a higher one would mean that the numbering did not follow the list's
        // own order.
        ASSERT_LE(rows->Row(i).FolderIndex, nextFolder) << i;
        if (rows->Row(i).FolderIndex == nextFolder)
            ++nextFolder;
    }
    // a, b and c took the numbers 0 to 2, and d took 3 at row 29000.
    EXPECT_EQ(nextFolder, 4u);
}

TEST(FileListRows, OnlyTimesALocalDateCanHoldAreShown) {
    struct TCase {
        uint64_t Ticks;
        // The offset from UTC is in seconds while a tick is 100 ns: -3600 takes 36,000,000,000
        // ticks away from 5, which falls below zero, the start of 1601.
        int64_t Offset;
        bool Shown;
    } cases[] = {
        {0, 0, false},
        {132'000'000'000'000'000ull, 3600, true},
        {0x8000000000000000ull, 0, false},
        {5, -3600, false},                           // before 1601 in local time
        {2'650'467'744'000'000'000ull - 1, 0, true}, // the last tick of 9999
        {2'650'467'744'000'000'000ull, 0, false},
    };
    // A time that can be shown comes back as it was, without the offset applied; one that cannot
    // comes back as 0.
    for (const TCase& c : cases)
        EXPECT_EQ(ShownFileTimeTicks(FileTimeFromTicks(c.Ticks), c.Offset), c.Shown ? c.Ticks : 0u)
            << c.Ticks;
}

TEST(FileListColumns, CellTextsAndTheLinksNote) {
    TFileRowFields linked = Fields("data.bin", "/home/u", 5000);
    // The allocation differs from the size, so each cell shows which value it reads: 8192 gives
    // 8.0 KB and 5000 gives 4.9 KB.
    linked.AllocatedSize = 8192;
    linked.HardLinkCount = 3;
    TFileListRowsPtr rows = TFileListRows::FromFields({linked, Fields("a\nb", "/tmp", 12)});
    EXPECT_EQ(FileListCellText(*rows, 0, flcAllocatedSize), "8.0 KB shared (3 links)");
    EXPECT_EQ(FileListCellText(*rows, 1, flcAllocatedSize), "12 bytes");
    // The links note belongs to the allocation; the size of the same row is shown without it.
    EXPECT_EQ(FileListCellText(*rows, 0, flcSize), "4.9 KB");
    EXPECT_EQ(FileListCellText(*rows, 0, flcFolder), "/home/u");
    // A name is drawn on one line.
    EXPECT_EQ(FileListCellText(*rows, 1, flcFileName), "a\u240Ab");
    EXPECT_EQ(FileListCellText(*rows, 0, flcModified), "");
}

TEST(FileListColumns, EachColumnSortsByItsValueAndStartsInItsDirection) {
    // One day in ticks of 100 ns: 86,400 seconds times 10,000,000.
    const uint64_t day = 864'000'000'000ull;
    const uint64_t base = 132'000'000'000'000'000ull;
    // The rows start in no column's order, ascending or descending, so a sort that did nothing
    // would fail. The folders need a comparison that ignores case: by bytes, Zeta would come
    // before alpha.
    TFileListRowsPtr rows = TFileListRows::FromFields({
        Fields("b.txt", "/x/Zeta", 300, base + 2 * day),
        Fields("A.txt", "/x/alpha", 100, base + 3 * day),
        Fields("c.txt", "/x/beta", 200, base + 1 * day),
    });
    struct TCase {
        int32_t Column;
        bool AscendingFirst;
        std::vector<std::string> Ascending;
    } cases[] = {
        {flcFileName, true, {"A.txt", "b.txt", "c.txt"}},
        {flcSize, false, {"A.txt", "c.txt", "b.txt"}},
        {flcAllocatedSize, false, {"A.txt", "c.txt", "b.txt"}},
        // Every row by its modification time, not all equal.
        {flcModified, false, {"c.txt", "b.txt", "A.txt"}},
        {flcFolder, true, {"A.txt", "c.txt", "b.txt"}},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(GetFileListColumn(c.Column).AscendingFirst, c.AscendingFirst) << c.Column;
        std::vector<uint32_t> order = {0, 1, 2};
        SortFileListRows(*rows, order, c.Column, true);
        EXPECT_EQ(Names(*rows, order), c.Ascending) << c.Column;
        // No column has two equal values here, so descending must be the exact reverse.
        SortFileListRows(*rows, order, c.Column, false);
        EXPECT_EQ(Names(*rows, order), std::vector<std::string>(c.Ascending.rbegin(), c.Ascending.rend()))
            << c.Column;
        // After the descending sort order[2] holds the smallest row and order[0] the largest. The
        // comparison takes no direction, so it must still say less.
        EXPECT_LT(CompareFileListRows(*rows, order[2], order[0], c.Column), 0) << c.Column;
    }
    EXPECT_EQ(GetFileListColumn(flcCreated).AscendingFirst, false);
    EXPECT_EQ(std::string(GetFileListColumn(flcAllocatedSize).Caption), "Allocated Size");
}

TEST(FileListColumns, ALargeListSortsOnThePoolAsOneThreadWould) {
    std::vector<TFileRowFields> fields;
    // 7919 shares no factor with 70000, so the numbers in the names are all different and no two
    // names are equal. The products are 64-bit because 69999 * 104729 is over 7 billion, too much
    // for a 32-bit int.
    for (int i = 0; i < 70000; ++i)
        // Half of the names share more than their first 16 bytes, in either case.
        fields.push_back(Fields((i % 2 ? "f" : (i % 4 ? "A Long Shared Prefix " : "a long shared prefix ")) +
                                    std::to_string((int64_t{i} * 7919) % 70000),
                                "/d" + std::to_string(i % 97), (int64_t{i} * 104729) % 1000003));
    TFileListRowsPtr rows = TFileListRows::FromFields(fields);
    for (int32_t column : {flcFileName, flcSize}) {
        std::vector<uint32_t> order(rows->Count());
        std::iota(order.begin(), order.end(), 0u);
        SortFileListRows(*rows, order, column, false);
        // Checking neighbours is enough to prove a descending order over the whole list; equal
        // values would be accepted.
        for (size_t i = 1; i < order.size(); ++i)
            ASSERT_GE(CompareFileListRows(*rows, order[i - 1], order[i], column), 0) << column << " " << i;
        // The loop above would also pass if one row were doubled and another lost. Sorted by
        // number, the rows must come out as 0 to 69999, each once.
        std::vector<uint32_t> sorted = order;
        std::sort(sorted.begin(), sorted.end());
        for (uint32_t i = 0; i < sorted.size(); ++i)
            ASSERT_EQ(sorted[i], i);
    }
}

} // namespace
} // namespace bh
