// The Qt-free part of the file-groups window: captions, what a deletion
// leaves of the groups, and the checks before possible duplicates go.

#include "platform/locale_format.h"
#include "scan/disk_tree.h"
#include "scan/scan_fixture.h"
#include "support/temp_folder.h"
#include "ui/file_groups.h"

#include <gtest/gtest.h>
#include <map>
#include <unistd.h>

namespace bh {
namespace {

// Checks the functions behind the file-groups window without opening it. Rows are built in memory
// by Fields and TFileListRows::FromFields, and a group is a list of row numbers into that one
// table, so captions, cell texts, deletion results and refusals can be compared with fixed values.
// The deletion tests pair each row with its group and full path, since the deleted set and the
// size lookup are keyed by path. The hard-link test alone works on real files.
TFileRowFields Fields(std::string name, std::string folder, int64_t size) {
    TFileRowFields fields;
    fields.FileName = std::move(name);
    fields.ParentFolder = std::move(folder);
    fields.Size = size;
    return fields;
}

// Rows 0..n-1 of one group.
std::vector<uint32_t> All(const TFileListRows& rows) {
    std::vector<uint32_t> files(rows.Count());
    for (uint32_t i = 0; i < files.size(); ++i)
        files[i] = i;
    return files;
}

TEST(FileGroups, CaptionsFollowTheMatchSet) {
    // The stub answers by the ending of the name, so the expected captions do not depend on the
    // file types the system knows. It would say Text for README, but a name without an extension
    // is captioned without that description.
    const TTypeDescriptionFunc type = [](std::string_view name) {
        return name.ends_with(".gz") ? std::string("Gzip archive") : std::string("Text");
    };
    // The names share IMG_000 and .jpg and differ in one digit, which gives the pattern
    // IMG_000*.jpg when the size matches and the name does not. 2048 bytes read as 2.0 KB.
    TFileListRowsPtr logs =
        TFileListRows::FromFields({Fields("IMG_0001.jpg", "/a", 2048), Fields("IMG_0002.jpg", "/b", 2048)});
    // Two dots in the name: only the last part, .gz, counts as the extension.
    TFileListRowsPtr archive = TFileListRows::FromFields({Fields("archive.tar.gz", "/a", 10)});
    TFileListRowsPtr readme = TFileListRows::FromFields({Fields("README", "/a", 10)});
    // A matched name comes first, with a matched size in brackets after it; dmContent, and dmDate
    // next to a name, add nothing. With dmDate alone only the position is left to show, printed as
    // given: 4 becomes Group 4.
    struct TCase {
        TDuplicateMatches Match;
        TFileListRowsPtr Rows;
        int32_t Position;
        std::string Caption;
    } cases[] = {
        {{dmExtension}, archive, 0, ".gz (Gzip archive)"},
        {{dmExtension}, readme, 0, " (no extension)"},
        {{dmName, dmSize}, logs, 0, "IMG_0001.jpg (2.0 KB)"},
        {{dmName, dmSize, dmContent}, logs, 0, "IMG_0001.jpg (2.0 KB)"},
        {{dmName}, logs, 0, "IMG_0001.jpg"},
        {{dmName, dmDate}, logs, 0, "IMG_0001.jpg"},
        {{dmSize}, logs, 0, "2.0 KB (IMG_000*.jpg)"},
        {{dmSize, dmContent}, logs, 0, "2.0 KB (IMG_000*.jpg)"},
        {{dmDate}, logs, 0, "Group 0"},
        {{dmDate}, logs, 4, "Group 4"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(FileGroupCaption(c.Match, *c.Rows, All(*c.Rows), c.Position, type), c.Caption) << c.Caption;
    // An empty group has no file to name, so its caption is empty even though the table has rows.
    EXPECT_EQ(FileGroupCaption({dmName}, *logs, {}, 0, type), "");
}

TEST(FileGroups, FileCellsShowTheSharedAllocation) {
    TFileRowFields linked = Fields("x.bin", "/a", 4096);
    // The links note takes its count from the row itself; the other two names need not be in the
    // table.
    linked.HardLinkCount = 3;
    TFileListRowsPtr rows = TFileListRows::FromFields({linked, Fields("y.bin", "/b", 10)});
    EXPECT_EQ(FileGroupFileCellText(*rows, 0, fgcSize), "4.0 KB (shared allocation, 3 links)");
    EXPECT_EQ(FileGroupFileCellText(*rows, 1, fgcSize), "10 bytes");
    EXPECT_EQ(FileGroupFileCellText(*rows, 1, fgcFolder), "/b");
    // The number of files belongs to a group's row, so a file's cell in this column stays blank.
    EXPECT_EQ(FileGroupFileCellText(*rows, 1, fgcFiles), "");
    // "Folder" orders by the folder's text.
    EXPECT_LT(CompareFileGroupFiles(*rows, 0, 1, fgcFolder), 0);
    EXPECT_EQ(GetFileGroupColumn(fgcSize).AscendingFirst, false);
    EXPECT_EQ(GetFileGroupColumn(fgcFolder).AscendingFirst, true);
}

// Two names of one file in a set of duplicates by name: both are listed, and
// the file counts once in the set's totals.
TEST(FileGroups, LinksOfOneFileCountOnceInASet) {
    test::TempFolder disk;
    disk.WriteFile("a/x.bin", std::string(40000, 'x'));
    disk.WriteFile("c/x.bin", std::string(40000, 'x'));
    disk.MakeFolder("b");
    // a/x.bin and b/x.bin become one file on disk, while c/x.bin has the same bytes but is a file
    // of its own. The link has to exist before the listing reads the folder.
    ASSERT_EQ(::link((disk / "a/x.bin").c_str(), (disk / "b/x.bin").c_str()), 0);
    auto root = test::MakeRoot(disk.Path());
    test::ListFromDisk(root.get());
    std::vector<TIndexedFile*> set;
    for (const char* folder : {"a", "b", "c"})
        set.push_back(root->FindChild(folder)->AsFolder()->FindChild("x.bin"));
    const TFileGroupsData data = TFileGroupsData::FromEntries({set});
    ASSERT_EQ(data.Groups.size(), 1u);
    EXPECT_EQ(data.Groups[0].size(), 3u);
    // Three rows but two files: 40000 for the linked pair and 40000 for the copy in c, not 120000.
    EXPECT_EQ(data.Sizes[0], 80000);
    // set[1] is not added, because its blocks are those already counted through set[0].
    EXPECT_EQ(data.AllocatedSizes[0], set[0]->GetDisplayAllocatedSize() + set[2]->GetAllocatedSize());
    EXPECT_EQ(FileGroupFileCellText(*data.Rows, data.Groups[0][1], fgcSize), FormatGroupFileSize(40000, 2));
}

TEST(FileGroups, ADeletionLeavesWhatWasNotDeleted) {
    // Group 0: a pair; group 1: three files.
    TFileListRowsPtr rows =
        TFileListRows::FromFields({Fields("a", "/1", 5), Fields("a", "/2", 5), Fields("b", "/1", 7),
                                   Fields("b", "/2", 7), Fields("b", "/3", 7)});
    const std::vector<std::vector<uint32_t>> groups = {{0, 1}, {2, 3, 4}};
    auto file = [&](uint32_t group, uint32_t row) {
        return TGroupDeletionFile{group, row, rows->FullPath(row)};
    };
    // Files is what was asked for, Deleted the paths that really went. In the failed part rows 2
    // and 3 are asked for and only /2/b goes, so rows 2 and 4 stay, and two copies are still a
    // set. A single remaining copy ends a possible set but not a duplicate set.
    struct TCase {
        const char* What;
        std::vector<TGroupDeletionFile> Files;
        std::vector<std::string> Deleted;
        bool Possible;
        // Group -> (remaining rows, removed).
        std::map<uint32_t, std::pair<std::vector<uint32_t>, bool>> Changed;
    } cases[] = {
        {"one of a pair of duplicates", {file(0, 0)}, {"/1/a"}, false, {{0, {{1}, false}}}},
        {"one of a pair of possible duplicates", {file(0, 0)}, {"/1/a"}, true, {{0, {{1}, true}}}},
        {"every file of a group", {file(0, 0), file(0, 1)}, {"/1/a", "/2/a"}, false, {{0, {{}, true}}}},
        {"a failed part", {file(1, 2), file(1, 3)}, {"/2/b"}, true, {{1, {{2, 4}, false}}}},
        {"nothing deleted", {file(1, 2)}, {}, false, {}},
    };
    for (const TCase& c : cases) {
        const std::unordered_set<std::string> deleted(c.Deleted.begin(), c.Deleted.end());
        const std::vector<TChangedFileGroup> changed =
            ReconcileGroupDeletion(*rows, groups, c.Files, deleted, c.Possible);
        // A group that lost nothing must not be reported, so the number of entries is compared
        // before their contents.
        ASSERT_EQ(changed.size(), c.Changed.size()) << c.What;
        for (const TChangedFileGroup& change : changed) {
            ASSERT_TRUE(c.Changed.count(change.Group)) << c.What;
            EXPECT_EQ(change.Remaining, c.Changed.at(change.Group).first) << c.What;
            EXPECT_EQ(change.Removed, c.Changed.at(change.Group).second) << c.What;
            // For the failed part this is 7 + 7 = 14.
            EXPECT_EQ(change.RemainingSize, SumOfSizes(*rows, change.Remaining)) << c.What;
        }
    }
}

TEST(FileGroups, PossibleDuplicatesAreCheckedOnDiskBeforeTheyGo) {
    TFileListRowsPtr rows =
        TFileListRows::FromFields({Fields("big.iso", "/a", 100), Fields("big.iso", "/b", 100),
                                   Fields("c.bin", "/a", 50), Fields("c.bin", "/B", 50)});
    const std::vector<std::vector<uint32_t>> groups = {{0, 1}, {2, 3}};
    std::map<std::string, int64_t> disk = {
        {"/a/big.iso", 100}, {"/b/big.iso", 100}, {"/a/c.bin", 50}, {"/B/c.bin", 50}};
    // A missing file gives -1, which no recorded size equals. The count comes first because
    // disk[path] would add a missing path with size 0. The map is captured by reference, so later
    // changes to it reach the check.
    auto size = [&](const std::string& path) { return disk.count(path) ? disk[path] : int64_t{-1}; };
    auto file = [&](uint32_t group, uint32_t row) {
        return TGroupDeletionFile{group, row, rows->FullPath(row)};
    };

    EXPECT_TRUE(CheckPossibleDuplicateDeletion(*rows, groups, {file(0, 0)}, size).Allowed);
    // Every copy of a set selected.
    TPossibleDuplicateVerdict verdict =
        CheckPossibleDuplicateDeletion(*rows, groups, {file(0, 0), file(0, 1)}, size);
    // Both copies are on disk with the right size; the refusal comes from the selection, which
    // leaves nothing of group 0.
    EXPECT_FALSE(verdict.Allowed);
    EXPECT_EQ(verdict.Caption, "Keep one file");
    EXPECT_EQ(verdict.Text, "Keep at least one current file from each possible duplicate set. The files were "
                            "matched only by filename and size, not by content.");
    // Paths compare exactly: /B/c.bin is not /b/c.bin.
    EXPECT_TRUE(CheckPossibleDuplicateDeletion(*rows, groups, {file(1, 2)}, size).Allowed);
    // The unselected copy was deleted outside the program.
    disk.erase("/b/big.iso");
    // Row 1 is not selected, but a row whose file is gone does not count as a copy that stays.
    EXPECT_EQ(CheckPossibleDuplicateDeletion(*rows, groups, {file(0, 0)}, size).Caption, "Keep one file");
    // A changed size is refused first.
    disk["/a/big.iso"] = 101;
    // /b/big.iso is still missing, so both refusals apply and their order shows: 101 against the
    // recorded 100 is reported.
    verdict = CheckPossibleDuplicateDeletion(*rows, groups, {file(0, 0)}, size);
    EXPECT_EQ(verdict.Caption, "Possible duplicates changed");
    EXPECT_EQ(verdict.Text,
              "The selected file is missing or no longer has the size recorded by the scan:\r\n\r\n"
              "/a/big.iso\r\n\r\nRefresh the scan before deleting possible duplicates.");
}

} // namespace
} // namespace bh
