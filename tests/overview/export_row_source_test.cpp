// The rows of the exports: the file tree's order, group blocks, filters and
// comparison values; the flat lists; the duplicate sets; cancellation and
// progress.

#include "foundation/file_time_helpers.h"
#include "foundation/memory_stream.h"
#include "foundation/silent_progress_callback.h"
#include "overview/duplicate_row_source.h"
#include "overview/export_row_source.h"
#include "overview/file_tree_row_source.h"
#include "platform/exceptions.h"
#include "savedscans/saved_scan.h"
#include "scan/disk_tree_fixture.h"
#include "scan/scan_fixture.h"
#include "support/scoped_env.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace bh {
namespace {

// /scan: alpha/x.TXT (5000), beta/{sub/, a.txt (100), big.bin}, root1.log (200), root2 (30000).
// The newer variant adds alpha/new.dat (700) and grows big.bin from 10000 to 12000.
std::unique_ptr<TIndexedRootFolder> MakeTree(bool newer) {
    // The older tree holds 45300 bytes: alpha 5000, beta 10100 and 30200 in the root's own files.
    // The newer one holds 48000: 700 more in alpha and 2000 more in beta. Many expected rows below
    // rest on these sums. Files go in out of name order, big.bin before a.txt for instance, so a
    // sorted result has to come from the row source.
    auto root = test::MakeRoot("/scan");
    TIndexedFolder* alpha = test::AddFolder(root.get(), "alpha");
    TIndexedFolder* beta = test::AddFolder(root.get(), "beta");
    test::AddFile(alpha, "x.TXT", 5000);
    if (newer)
        test::AddFile(alpha, "new.dat", 700);
    // This folder stays empty. It gives the zero-size row and the third counted folder, and it is
    // what hiding folders without files removes.
    test::AddFolder(beta, "sub");
    test::AddFile(beta, "big.bin", newer ? 12000 : 10000);
    test::AddFile(beta, "a.txt", 100);
    test::AddFile(root.get(), "root1.log", 200);
    test::AddFile(root.get(), "root2", 30000);
    return root;
}

// A cell as text: integers and texts as they are, "''" for an empty text,
// floats with their kind.
std::string CellText(const TExportCell& cell) {
    // There is no default branch, so a kind outside the five falls through to "?" and shows up as
    // a mismatch in the expected row.
    switch (cell.Kind) {
    case eckText:
        // The two quotes keep an empty cell visible between separators, and they guarantee that no
        // cell turns into an empty string, which AllRows relies on.
        return cell.TextValue.empty() ? "''" : cell.TextValue;
    case eckInteger:
        return std::to_string(cell.IntegerValue);
    case eckPercent:
        // std::to_string prints six decimals, so 0.75 appears as "%0.750000" in the expected rows.
        return "%" + std::to_string(cell.FloatValue);
    case eckDateTime:
        return "@" + std::to_string(cell.FloatValue);
    case eckFloat:
        return std::to_string(cell.FloatValue);
    }
    return "?";
}

// Every row of the source, cells joined by "|".
std::vector<std::string> AllRows(IExportRowSource& source) {
    std::vector<std::string> rows;
    std::vector<TExportCell> row;
    // One vector is reused for all rows, so a source has to replace the earlier cells rather than
    // append to them; the size check below would catch leftovers.
    while (source.MoveNext(row)) {
        EXPECT_EQ(row.size(), source.GetColumns().size());
        std::string text;
        // The text is empty only before the first cell, because CellText never returns an empty
        // string. That makes it a sufficient test for whether a separator is due.
        for (const TExportCell& cell : row)
            text += (text.empty() ? "" : "|") + CellText(cell);
        rows.push_back(text);
    }
    // The call that returns false must also clear the row, so that a caller cannot mistake the
    // last row's cells for a further row.
    EXPECT_TRUE(row.empty());
    return rows;
}

// Joins caption and width, as in "Size:16", so one comparison checks the order, wording and width
// of the columns together.
std::vector<std::string> Captions(const IExportRowSource& source) {
    std::vector<std::string> captions;
    for (const TExportColumn& column : source.GetColumns())
        captions.push_back(column.Caption + ":" + std::to_string(column.Width));
    return captions;
}

// Two columns are requested but rows have three cells, as the source puts the level in front:
// "1|alpha|5000". The root is passed as a plain pointer, so the caller's tree has to stay alive
// while rows are read.
TScanDataExportOptions TreeOptions(TIndexedFolder* root, TFileTreeExportColumn sortColumn, bool descending) {
    TScanDataExportOptions options;
    options.Kind = dekFileTree;
    options.Root = root;
    options.TreeColumns = {fteName, fteSize};
    options.TreeSortColumn = sortColumn;
    options.TreeSortDescending = descending;
    return options;
}

// A folder that has subfolders places its own files among them as one unit, using the unit's
// total. Sorted singly, root1.log with 200 bytes would come before alpha with 5000; as part of a
// 30200 byte block it follows beta with 10100. Descending order moves the block to the front and
// also reverses the files inside it, so root2 precedes root1.log.
TEST(FileTreeRowSourceTest, FilesOfAFolderWithSubfoldersSortAsOneBlock) {
    auto root = MakeTree(false);
    struct TCase {
        const char* Name;
        TFileTreeExportColumn Column;
        bool Descending;
        std::vector<std::string> Rows;
    } cases[] = {
        // The root's files sort as "(2 files)" of 30200 bytes, after both folders.
        {"size ascending",
         fteSize,
         false,
         {"0|/scan|45300", "1|alpha|5000", "2|x.TXT|5000", "1|beta|10100", "2|sub|0", "2|a.txt|100",
          "2|big.bin|10000", "1|root1.log|200", "1|root2|30000"}},
        {"size descending",
         fteSize,
         true,
         {"0|/scan|45300", "1|root2|30000", "1|root1.log|200", "1|beta|10100", "2|big.bin|10000",
          "2|a.txt|100", "2|sub|0", "1|alpha|5000", "2|x.TXT|5000"}},
        // "(2 files)" sorts before letters; within a block the files keep the column's order.
        {"name ascending",
         fteName,
         false,
         {"0|/scan|45300", "1|root1.log|200", "1|root2|30000", "1|alpha|5000", "2|x.TXT|5000", "1|beta|10100",
          "2|a.txt|100", "2|big.bin|10000", "2|sub|0"}},
        {"name descending",
         fteName,
         true,
         {"0|/scan|45300", "1|beta|10100", "2|sub|0", "2|big.bin|10000", "2|a.txt|100", "1|alpha|5000",
          "2|x.TXT|5000", "1|root2|30000", "1|root1.log|200"}},
    };
    // The four cases share one tree, and a fresh source is made for each, since a source can be
    // walked only once here.
    for (const TCase& c : cases) {
        TFileTreeRowSource source(TreeOptions(root.get(), c.Column, c.Descending), nullptr);
        EXPECT_EQ(AllRows(source), c.Rows) << c.Name;
    }
}

// Three files of 10 bytes leave the name as the sole tie-breaker. The descending flag turns the
// size comparison but not the tie-break, so both lists are the same. Names compare without regard
// to case: by character code "C" would come before "a".
TEST(FileTreeRowSourceTest, EqualKeysKeepAscendingNamesInBothDirections) {
    auto root = test::MakeRoot("/scan");
    test::AddFile(root.get(), "b", 10);
    test::AddFile(root.get(), "a", 10);
    test::AddFile(root.get(), "C", 10);
    TFileTreeRowSource ascending(TreeOptions(root.get(), fteSize, false), nullptr);
    TFileTreeRowSource descending(TreeOptions(root.get(), fteSize, true), nullptr);
    const std::vector<std::string> expected{"0|/scan|30", "1|a|10", "1|b|10", "1|C|10"};
    EXPECT_EQ(AllRows(ascending), expected);
    EXPECT_EQ(AllRows(descending), expected);
}

TEST(FileTreeRowSourceTest, EveryColumnOfAFolderAndAFile) {
    auto root = MakeTree(false);
    TScanDataExportOptions options = TreeOptions(root.get(), fteName, false);
    // Twelve columns are asked for and thirteen captions come back, because Level is added in
    // front.
    options.TreeColumns = {
        fteName,    fteSizeChange, fteSize,     fteAllocatedSize, fteFiles, fteFolders, ftePercentOfParent,
        fteCreated, fteModified,   fteAccessed, fteType,          ftePath};
    TFileTreeRowSource source(options, nullptr);
    EXPECT_EQ(Captions(source), (std::vector<std::string>{"Level:8", "Name:36", "Size Change:16", "Size:16",
                                                          "Allocated Size:16", "Files:12", "Folders:12",
                                                          "% of Parent:14", "Created:20", "Modified:20",
                                                          "Accessed:20", "Type:18", "Full Path:64"}));
    const std::vector<std::string> rows = AllRows(source);
    // One root, three folders and five files. The test stops here on a wrong count, as the fixed
    // indexes below would otherwise read past the end.
    ASSERT_EQ(rows.size(), 9u);
    // Without a reference the size change is the size; files have no counts and no times here.
    EXPECT_EQ(rows[0], "0|/scan|45300|45300|61440|5|3|%1.000000|@0.000000|@0.000000|@0.000000|File "
                       "folder|/scan");
    // Allocated sizes are multiples of 4096, so 5000 bytes take 8192. The root's 61440 above is
    // the sum of 8192, 12288, 4096, 4096 and 32768.
    EXPECT_EQ(rows[4], "2|x.TXT|5000|5000|8192|''|''|%1.000000|@0.000000|@0.000000|@0.000000|TXT "
                       "file|/scan/alpha/x.TXT");
    // The percentage is taken from allocated sizes: 12288 of beta's 16384 is 0.75, whereas 10000
    // of 10100 bytes would give about 0.99.
    EXPECT_EQ(rows[7], "2|big.bin|10000|10000|12288|''|''|%0.750000|@0.000000|@0.000000|@0.000000|BIN "
                       "file|/scan/beta/big.bin");
}

TEST(FileTreeRowSourceTest, TypeTextsWithoutATypeDatabase) {
    auto root = test::MakeRoot("/scan");
    TFileTreeRowSource source(TreeOptions(root.get(), fteName, false), nullptr);
    // The text after the last dot counts, upper-cased, so archive.tar.gz is a GZ file.
    // Upper-casing has to handle UTF-8 letters beyond ASCII as well. A folder keeps its own text
    // even when its name contains a dot.
    struct TCase {
        TIndexedFile* Entry;
        const char* Type;
    } cases[] = {
        {test::AddFile(root.get(), "notes.txt", 1), "TXT file"},
        {test::AddFile(root.get(), "NOTES2.Txt", 1), "TXT file"},
        {test::AddFile(root.get(), "archive.tar.gz", 1), "GZ file"},
        {test::AddFile(root.get(), "Makefile", 1), "File"},
        {test::AddFile(root.get(), "photo.\xC3\xA9t\xC3\xA9", 1), "\xC3\x89T\xC3\x89 file"},
        {test::AddFolder(root.get(), "folder.d"), "File folder"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(source.GetTypeName(c.Entry), c.Type) << c.Entry->GetName();
}

TEST(FileTreeRowSourceTest, HiddenEntriesWithAndWithoutTheDifferenceView) {
    auto saved = MakeTree(false);
    TMemoryStream stream;
    TSavedScan::SaveScan(saved.get(), stream, {});
    // Saving leaves the position behind the written data; without going back to the start, loading
    // would find nothing to read.
    stream.SetPosition(0);
    TSavedScan reference;
    reference.LoadScan(stream);
    auto root = MakeTree(true);

    // Folders without files go, with their subtrees; every file stays.
    TScanDataExportOptions options = TreeOptions(root.get(), fteSize, false);
    // Only beta/sub has no files, so its row alone disappears; beta stays because it has files of
    // its own.
    options.HideFilteredTreeEntries = true;
    TFileTreeRowSource plain(options, nullptr);
    EXPECT_EQ(AllRows(plain),
              (std::vector<std::string>{"0|/scan|48000", "1|alpha|5700", "2|new.dat|700", "2|x.TXT|5000",
                                        "1|beta|12100", "2|a.txt|100", "2|big.bin|12000", "1|root1.log|200",
                                        "1|root2|30000"}));

    // Only what differs from the saved scan, or is new; the root always.
    options.ReferenceScan = &reference;
    // A size change is the current size less the saved one: 12000 - 10000 = 2000 for big.bin. A
    // file the saved scan lacks counts in full, 700 for new.dat, and the root sums both to 2700.
    // Folders appear when something below them changed, while x.TXT, a.txt and the root's files
    // drop out.
    options.DifferenceView = true;
    options.TreeColumns = {fteName, fteSizeChange};
    options.TreeSortColumn = fteSizeChange;
    options.TreeSortDescending = true;
    TFileTreeRowSource changes(options, nullptr);
    EXPECT_EQ(AllRows(changes), (std::vector<std::string>{"0|/scan|2700", "1|beta|2000", "2|big.bin|2000",
                                                          "1|alpha|700", "2|new.dat|700"}));
}

TEST(FlatFileRowSourceTest, ListsEveryFileByItsKey) {
    auto root = MakeTree(false);
    // A second file of 5000 bytes ties with x.TXT at 8192 allocated. The list is ordered by
    // allocated size, which also explains why a.txt with 100 bytes precedes root1.log with 200:
    // both take 4096, so the path decides.
    test::AddFile(test::AddFolder(root.get(), "gamma"), "same", 5000);
    TScanDataExportOptions options;
    options.Kind = dekLargestFiles;
    options.Root = root.get();
    auto source = CreateExportRowSource(options, nullptr);
    EXPECT_EQ(Captions(*source),
              (std::vector<std::string>{"File Name:36", "Full Path:64", "Size:16", "Allocated Size:16",
                                        "Created:20", "Modified:20", "Accessed:20"}));
    // Equal allocated sizes in full-path order.
    EXPECT_EQ(AllRows(*source), (std::vector<std::string>{
                                    "root2|/scan/root2|30000|32768|@0.000000|@0.000000|@0.000000",
                                    "big.bin|/scan/beta/big.bin|10000|12288|@0.000000|@0.000000|@0.000000",
                                    "x.TXT|/scan/alpha/x.TXT|5000|8192|@0.000000|@0.000000|@0.000000",
                                    "same|/scan/gamma/same|5000|8192|@0.000000|@0.000000|@0.000000",
                                    "a.txt|/scan/beta/a.txt|100|4096|@0.000000|@0.000000|@0.000000",
                                    "root1.log|/scan/root1.log|200|4096|@0.000000|@0.000000|@0.000000",
                                }));
}

TEST(FlatFileRowSourceTest, NewestAndModifiedFollowTheirTimes) {
    auto root = test::MakeRoot("/scan");
    auto add = [&](const char* name, uint64_t created, uint64_t written) {
        TFindData data = test::FileData(name, 1);
        data.ftCreationTime = FileTimeFromTicks(created);
        data.ftLastWriteTime = FileTimeFromTicks(written);
        root->AddChild(data, -1);
    };
    // The two times are crossed: the file created first was written last. Newest and modified
    // therefore start with different files, and a kind that used the wrong time would fail.
    add("old-created", 1'000'000'000'000'000, 3'000'000'000'000'000);
    add("new-created", 2'000'000'000'000'000, 1'000'000'000'000'000);
    TScanDataExportOptions options;
    options.Root = root.get();
    for (auto [kind, first] :
         {std::pair{dekNewestFiles, "new-created"}, std::pair{dekModifiedFiles, "old-created"}}) {
        options.Kind = kind;
        auto source = CreateExportRowSource(options, nullptr);
        std::vector<TExportCell> row;
        ASSERT_TRUE(source->MoveNext(row));
        EXPECT_EQ(row[0].TextValue, first);
        // Cell 4 is the created time. Zero is what files without times show, so a nonzero value
        // proves that the time reached the cell.
        EXPECT_NE(row[4].FloatValue, 0);
    }
}

TEST(FlatFileRowSourceTest, DatesAcrossSummerTimeChangesConvertAsEachCellAlone) {
    // The zone has to be set before any conversion, because both the source's cells and the
    // expected values depend on local time.
    test::ScopedTimeZone zone("Europe/Berlin");
    constexpr uint64_t kHour = 3600ull * kFileTimeTicksPerSecond;
    constexpr uint64_t kSpringChange = 134'192'196'000'000'000ull; // 2026-03-29 01:00 UTC
    constexpr uint64_t kAutumnChange = 134'373'636'000'000'000ull; // 2026-10-25 01:00 UTC
    auto root = test::MakeRoot("/scan");
    std::vector<FILETIME> written;
    // Five moments from two hours before to two hours after each change give ten files, covering
    // both the skipped and the repeated local hour.
    for (const uint64_t change : {kSpringChange, kAutumnChange})
        for (const int64_t step : {-2, -1, 0, 1, 2}) {
            // The product is computed signed and then converted, so a negative step wraps around
            // and the unsigned addition ends up subtracting. The extra tick puts the moment just
            // past the full hour.
            const uint64_t at = change + static_cast<uint64_t>(step * static_cast<int64_t>(kHour)) + 1;
            TFindData data = test::FileData("f" + std::to_string(written.size()), 1);
            // Half an hour earlier lets one row straddle a change: at step 0 the file is written
            // just after it but created before it, so two cells of the same row need different
            // offsets.
            data.ftCreationTime = FileTimeFromTicks(at - kHour / 2);
            data.ftLastWriteTime = FileTimeFromTicks(at);
            data.ftLastAccessTime = FileTimeFromTicks(at + 1'234'567);
            root->AddChild(data, -1);
            // Times are stored in rising order, spring before autumn, which the reversed index
            // below depends on. The vector's size also numbers the file names.
            written.push_back(data.ftLastWriteTime);
        }
    TScanDataExportOptions options;
    options.Kind = dekModifiedFiles;
    options.Root = root.get();
    auto source = CreateExportRowSource(options, nullptr);
    std::vector<TExportCell> row;
    size_t rows = 0;
    while (source->MoveNext(row)) {
        // Newest first.
        const uint64_t ticks = FileTimeTicks(written[written.size() - 1 - rows++]);
        // The comparison is exact, without a tolerance: whatever way the source converts a column,
        // it must give the same value as converting that one time by itself.
        EXPECT_EQ(row[4].FloatValue, FileTimeToDateTime(FileTimeFromTicks(ticks - kHour / 2))) << ticks;
        EXPECT_EQ(row[5].FloatValue, FileTimeToDateTime(FileTimeFromTicks(ticks))) << ticks;
        EXPECT_EQ(row[6].FloatValue, FileTimeToDateTime(FileTimeFromTicks(ticks + 1'234'567))) << ticks;
    }
    // Without this count, a source that returned no rows would pass, as the checks above would
    // never run.
    EXPECT_EQ(rows, written.size());
}

TEST(DuplicateRowSourceTest, OneRowPerFileOfEachSet) {
    auto root = test::MakeRoot("/scan");
    // Three equal files make one set and two make another. The file named single matches nothing
    // and must not appear, which leaves 3 + 2 = 5 rows.
    for (const char* folder : {"a", "b", "c"})
        test::AddFile(test::AddFolder(root.get(), folder), "copy.bin", 777);
    test::AddFile(test::AddFolder(root.get(), "d"), "pair", 5);
    test::AddFile(test::AddFolder(root.get(), "e"), "pair", 5);
    test::AddFile(root.get(), "single", 9);
    TScanDataExportOptions options;
    options.Kind = dekDuplicates;
    options.Root = root.get();
    options.DuplicateMatches = {dmName, dmSize};
    auto source = CreateExportRowSource(options, nullptr);
    EXPECT_EQ(Captions(*source),
              (std::vector<std::string>{"Duplicate Group:16", "Files in Group:16", "Matched By:24",
                                        "File Name:36", "Full Path:64", "Size:16", "Allocated Size:16",
                                        "Created:20", "Modified:20", "Hard Link Of:64"}));
    std::vector<std::string> rows = AllRows(*source);
    ASSERT_EQ(rows.size(), 5u);
    // The largest set first; its three files share its number and size.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(rows[i].substr(0, rows[i].find("|/")), "1|3|name, size|copy.bin") << rows[i];
    EXPECT_EQ(rows[3].substr(0, rows[3].find("|/")), "2|2|name, size|pair");
    EXPECT_EQ(source->GetSkippedOnlineOnlyFileCount(), 0);

    // No criteria give an empty text. The criteria are a set, so the order in which they are
    // listed does not matter and the text follows a fixed order.
    EXPECT_EQ(DescribeDuplicateMatches({}), "");
    EXPECT_EQ(DescribeDuplicateMatches({dmDate, dmExtension, dmContent, dmSize, dmName}),
              "name, size, content, extension, date");
}

// Compared by name, a file with another link elsewhere stays in its name's
// set; two links of one file in a set are listed, the later one naming the
// earlier.
class DuplicateLinksExportTest : public test::DiskTreeTest {};

TEST_F(DuplicateLinksExportTest, EveryNameIsListedAndLinksNameTheirFile) {
    const std::string movie(1000, 'm');
    Write("Backup/holiday.mp4", movie);
    Write("Documents/holiday.mp4", movie);
    Write("Pictures/holiday.mp4", movie);
    fDisk.MakeFolder("Videos");
    // This link has another name than its file, so it does not join the set called holiday.mp4,
    // and Documents/holiday.mp4 has no link to report.
    std::filesystem::create_hard_link(fDisk / "Documents/holiday.mp4", fDisk / "Videos/clip.mp4");
    fDisk.MakeFolder("Shared");
    // This link has the same name as its file, so both land in one set and the later one has to
    // refer to the earlier.
    std::filesystem::create_hard_link(fDisk / "Pictures/holiday.mp4", fDisk / "Shared/holiday.mp4");
    // The tree in fRoot is used from here on, so the files and links must be on disk before this
    // call.
    List();
    TScanDataExportOptions options;
    options.Kind = dekDuplicates;
    options.Root = fRoot.get();
    // All copies have 1000 bytes, so adding the size to the name must not change the result.
    for (const TDuplicateMatches match : {TDuplicateMatches{dmName}, TDuplicateMatches{dmName, dmSize}}) {
        options.DuplicateMatches = match;
        auto source = CreateExportRowSource(options, nullptr);
        std::vector<std::string> rows;
        std::vector<TExportCell> row;
        // Cells 1, 4 and 9 are the number of files in the group, the full path and the path this
        // name is a hard link of.
        while (source->MoveNext(row))
            rows.push_back(std::to_string(row[1].IntegerValue) + "|" + row[4].TextValue + "|" +
                           row[9].TextValue);
        // Sorting leaves the order within the set out of the comparison.
        std::sort(rows.begin(), rows.end());
        // The group counts four names although they belong to three files. The slash binds tighter
        // than the plus, so the path is joined before the text is put in front.
        EXPECT_EQ(rows, (std::vector<std::string>{
                            "4|" + fDisk / "Backup/holiday.mp4" + "|",
                            "4|" + fDisk / "Documents/holiday.mp4" + "|",
                            "4|" + fDisk / "Pictures/holiday.mp4" + "|",
                            "4|" + fDisk / "Shared/holiday.mp4" + "|" + fDisk / "Pictures/holiday.mp4",
                        }))
            << match.GetBits();
    }
}

TEST(ExportRowSourceTest, AnEmptyRootAndAnUnknownKind) {
    auto root = test::MakeRoot("/empty");
    TScanDataExportOptions options;
    options.Root = root.get();
    options.TreeColumns = {fteName};
    struct TCase {
        TScanDataExportKind Kind;
        std::vector<std::string> Rows;
    } cases[] = {{dekFileTree, {"0|/empty"}},
                 {dekLargestFiles, {}},
                 {dekNewestFiles, {}},
                 {dekModifiedFiles, {}},
                 {dekDuplicates, {}}};
    for (const TCase& c : cases) {
        options.Kind = c.Kind;
        auto source = CreateExportRowSource(options, nullptr);
        EXPECT_EQ(AllRows(*source), c.Rows) << int(c.Kind);
    }
    // A value outside the enumeration must be refused when the source is made. The exception is
    // caught by hand so that its message can be checked too.
    options.Kind = static_cast<TScanDataExportKind>(9);
    try {
        CreateExportRowSource(options, nullptr);
        ADD_FAILURE() << "nothing raised";
    } catch (const EArgumentException& e) {
        EXPECT_EQ(e.Message(), "Unsupported export kind");
    }
}

TEST(ExportRowSourceTest, ACancelStopsEverySourceWithTheAbort) {
    auto root = MakeTree(false);
    for (TScanDataExportKind kind : {dekFileTree, dekLargestFiles, dekDuplicates}) {
        auto progress = std::make_shared<TSilentProgressCallback>();
        TScanDataExportOptions options;
        options.Kind = kind;
        options.Root = root.get();
        options.DuplicateMatches = {dmSize};
        auto source = CreateExportRowSource(options, progress);
        std::vector<TExportCell> row;
        // The tree is cancelled after one row, in the middle of its walk, and the duplicates
        // before their first row.
        if (kind == dekFileTree) {
            ASSERT_TRUE(source->MoveNext(row));
        }
        progress->Cancel();
        try {
            // A cancel has to raise. Returning false would look like the normal end of the rows
            // and let a partial export pass for a complete one.
            source->MoveNext(row);
            ADD_FAILURE() << "nothing raised";
        } catch (const EAbort& e) {
            EXPECT_EQ(e.Message(), "Export cancelled");
        }
        // The flat list collects when it is made: a cancel then ends the making.
        if (kind == dekLargestFiles) {
            EXPECT_THROW(CreateExportRowSource(options, progress), EAbort);
        }
    }
}

// The base's progress, driven directly.
class TProbeSource : public TExportRowSource {
public:
    // The base class scales its reports by fTotalRows, so setting it directly allows totals of
    // billions without building such a tree.
    TProbeSource(int64_t total, IProgressCallbackPtr progress) : TExportRowSource({}, std::move(progress)) {
        fTotalRows = total;
    }
    // The row is left untouched and there is no end; the test's loop decides how many rows are
    // counted.
    bool MoveNext(std::vector<TExportCell>&) override {
        RowEmitted();
        return true;
    }
    // Makes the base's closing report callable from the test.
    void Done() { ReportCompleted(); }
};

TEST(ExportRowSourceTest, ProgressOnTheRowCountOrOnTenThousandths) {
    // With 255 rows the last report is still the one for row 1. With 300 rows the final row is
    // reported although 300 is not a multiple of 256. For the huge total, one row is 10'000 /
    // 3'000'000'000 of the scale, which rounds down to 0.
    struct TCase {
        int64_t Total;
        int Rows;
        uint32_t Completed, Reported;
    } cases[] = {
        {1000, 1, 1, 1000},
        {1000, 255, 1, 1000}, // reported for the first and then every 256th row only
        {1000, 256, 256, 1000},
        {300, 300, 300, 300},                   // and for the last
        {int64_t{3'000'000'000}, 1, 0, 10'000}, // past 32 bits: ten-thousandths
    };
    for (const TCase& c : cases) {
        auto progress = std::make_shared<TSilentProgressCallback>();
        TProbeSource source(c.Total, progress);
        std::vector<TExportCell> row;
        for (int i = 0; i < c.Rows; ++i)
            source.MoveNext(row);
        EXPECT_EQ(progress->GetCompleted(), c.Completed) << c.Total << " " << c.Rows;
        EXPECT_EQ(progress->GetTotal(), c.Reported) << c.Total << " " << c.Rows;
        source.Done();
        // The closing report sets 10'000 whatever scale was used before, even where the total was
        // 1000 rows.
        EXPECT_EQ(progress->GetCompleted(), 10'000u);
    }
}

} // namespace
} // namespace bh
