// Unusually large files, the system's own files at the scan root, and files
// of known clean-up folders, which are never listed as large but still
// compared with the saved scan.

#include "overview/overview_changes.h"
#include "overview/overview_file_traversal.h"
#include "overview/overview_test_support.h"

namespace bh {
namespace {

class OverviewFileTraversalTest : public test::OverviewTest {};

using test::kGiB;
using test::kMiB;
using test::MemoryTree;

// The lists run in pairs: Large[i] and LargeDetails[i] come from the same entry, and so do System
// and SystemDetails. Comparing them whole therefore also fixes the order of the rows.
struct TFileRows {
    std::vector<std::string> Large, LargeDetails, System, SystemDetails;
};

// Runs the walk without a saved scan, so no comparison takes part, and copies the captions and
// details in the order the walk appended them. Nothing is sorted here; a test that compares these
// lists depends on the walk's own order.
TFileRows Collect(MemoryTree& tree, const std::vector<std::string>& swapFiles = {}) {
    auto state = test::MakeState(tree, nullptr, swapFiles);
    CollectFiles(*state, tree.Root(), {});
    TFileRows rows;
    for (const TOverviewEntry& row : state->LargeFiles) {
        rows.Large.push_back(row.Caption);
        rows.LargeDetails.push_back(row.Detail);
    }
    for (const TOverviewEntry& row : state->SystemFiles) {
        rows.System.push_back(row.Caption);
        rows.SystemDetails.push_back(row.Detail);
    }
    return rows;
}

TEST_F(OverviewFileTraversalTest, LargeFilesFromOneGibibyteOn) {
    MemoryTree tree;
    tree.File("disks/disk.VHDX", kGiB);
    // One byte short of the limit, while disk.VHDX has exactly 1 GiB and is listed: the limit
    // itself counts as large.
    tree.File("disks/almost.iso", kGiB - 1);
    tree.File("disks/core", 3 * kGiB);
    // Fifteen folders deep. The folder walk lists nothing below depth 12, but that limit must not
    // hide a large file.
    tree.File("huge/a/b/c/d/e/f/g/h/i/j/k/l/m/n/deep.bin", 2 * kGiB);
    tree.File("small/many/x", kGiB - 1);
    const TFileRows rows = Collect(tree);
    // Rows are not ordered by size: the 1 GiB disk comes before the 3 GiB core. Captions are paths
    // relative to the scan root.
    EXPECT_EQ(rows.Large, (std::vector<std::string>{"disks/disk.VHDX", "disks/core",
                                                    "huge/a/b/c/d/e/f/g/h/i/j/k/l/m/n/deep.bin"}));
    // The detail takes the extension as the file spells it, so VHDX stays in capitals. "core" has
    // no extension and gets the general wording.
    EXPECT_EQ(rows.LargeDetails, (std::vector<std::string>{"VHDX file", "Large file", "bin file"}));
    EXPECT_TRUE(rows.System.empty());
}

TEST_F(OverviewFileTraversalTest, FilesTheSystemManages) {
    constexpr const char* kWindows = "Managed by Windows; not included in cleanup suggestions";
    constexpr const char* kLinux = "Managed by the system; not included in cleanup suggestions";
    // Swap holds full paths, as the system would name them, whereas Files, System and Large hold
    // paths relative to Root.
    struct TCase {
        const char* Name;
        const char* Root;
        TNameComparison Rule;
        std::vector<std::string> Swap;
        std::vector<std::pair<std::string, int64_t>> Files;
        std::vector<std::string> System, SystemDetails, Large;
    };
    // Page and hibernation files count by name, but only directly in the root: sub/pagefile.sys
    // stays an ordinary large file, and PAGEFILE.SYS matches under the case-insensitive rule. Swap
    // files count by their full path, so swapfile2 and var/swapfile are not taken for the active
    // one. The one-byte hiberfil.sys shows that system files need no minimum size, and its Windows
    // wording in a Linux tree shows that the text follows the file, not the tree. In the third
    // case var/swapfile precedes var/swap/other because a folder's own files come before its
    // subfolders.
    const TCase cases[] = {
        {"a page file at the root of a Windows volume",
         "/mnt/c",
         TNameComparison::CaseInsensitive,
         {},
         {{"PAGEFILE.SYS", 16 * kGiB}, {"sub/pagefile.sys", 2 * kGiB}},
         {"PAGEFILE.SYS"},
         {kWindows},
         {"sub/pagefile.sys"}},
        {"a swap file at the root of a Linux tree",
         "/",
         TNameComparison::Exact,
         {"/swapfile"},
         {{"swapfile", 16 * kGiB},
          {"swapfile2", 2 * kGiB},
          {"hiberfil.sys", 1},
          {"sub/pagefile.sys", 2 * kGiB}},
         {"swapfile", "hiberfil.sys"},
         {kLinux, kWindows},
         {"swapfile2", "sub/pagefile.sys"}},
        {"an active swap file anywhere in a Linux tree",
         "/",
         TNameComparison::Exact,
         {"/var/swap/swapfile"},
         {{"var/swap/swapfile", 2 * kGiB}, {"var/swap/other", 2 * kGiB}, {"var/swapfile", 2 * kGiB}},
         {"var/swap/swapfile"},
         {kLinux},
         {"var/swapfile", "var/swap/other"}},
        {"a Windows volume's file of a swap path is an ordinary file",
         "/mnt/c",
         TNameComparison::CaseInsensitive,
         {"/mnt/c/swapfile"},
         {{"swapfile", 2 * kGiB}},
         {},
         {},
         {"swapfile"}},
    };
    for (const TCase& c : cases) {
        // The root is passed as the mount point too, so each tree is scanned from the top of its
        // volume.
        MemoryTree tree(c.Root, c.Rule, c.Root);
        for (const auto& [path, size] : c.Files)
            tree.File(path, size);
        const TFileRows rows = Collect(tree, c.Swap);
        EXPECT_EQ(rows.System, c.System) << c.Name;
        EXPECT_EQ(rows.SystemDetails, c.SystemDetails) << c.Name;
        EXPECT_EQ(rows.Large, c.Large) << c.Name;
    }

    MemoryTree tree("/mnt/c", TNameComparison::CaseInsensitive);
    tree.File("pagefile.sys", 16 * kGiB);
    // No swap paths are given: the name at the root of the volume is enough to make this a system
    // file.
    auto state = test::MakeState(tree);
    CollectFiles(*state, tree.Root(), {});
    ASSERT_EQ(state->SystemFiles.size(), 1u);
    EXPECT_EQ(state->SystemFiles[0].Kind, oekSystem);
    EXPECT_EQ(state->SystemFiles[0].Path, "/mnt/c/pagefile.sys");
    EXPECT_EQ(state->SystemFiles[0].Amount, 16 * kGiB);
    // The bar is drawn from the same bytes as the amount, not from a share of the total.
    EXPECT_EQ(state->SystemFiles[0].BarValue, 16 * kGiB);
}

TEST_F(OverviewFileTraversalTest, KnownCleanupFilesAreComparedButNeverLarge) {
    // Below "/": the clean-up folder lies on the way down to the compared folder.
    MemoryTree before("/", TNameComparison::Exact, "/");
    before.File("var/cache/pkg/old.deb", 1 * kGiB);
    before.File("var/cache/pkg/keep/a", 1);
    before.File("tmp/junk.bin", kMiB);
    // The saved scan is owned outside the loop because the states of both rounds borrow it through
    // get().
    const auto saved = test::SaveAndLoad(before);

    // The empty scope compares the whole tree; the other compares only one folder inside the known
    // clean-up folder.
    for (const char* scope : {"", "var/cache/pkg/keep"}) {
        MemoryTree now("/", TNameComparison::Exact, "/");
        now.File("var/cache/pkg/old.deb", 3 * kGiB);
        now.File("var/cache/pkg/keep/a", 600 * kMiB);
        now.File("tmp/junk.bin", 2 * kGiB);
        auto state = test::MakeState(now, saved.get());
        // Only /var/cache is added, yet the files further down in pkg and pkg/keep are covered as
        // well.
        state->KnownCleanupFolders.Add("/var/cache");
        state->KnownCleanupFolders.Add("/tmp");
        state->AnalysisFolder = now.Folder(scope);
        // The walk has to be told whether its starting folder is already compared. With the
        // narrower scope it starts outside and has to find AnalysisFolder on its way down.
        CollectFiles(*state, now.Root(), {.InsideAnalysisScope = *scope == '\0'});
        // old.deb with 3 GiB and junk.bin with 2 GiB are both over the large-file limit, so only
        // the clean-up folders keep them out.
        EXPECT_TRUE(state->LargeFiles.empty()) << scope;
        if (*scope == '\0') {
            EXPECT_EQ(test::PathsOf(state->ChangedFileCandidates),
                      (std::vector<std::string>{"/var/cache/pkg/old.deb", "/var/cache/pkg/keep/a",
                                                "/tmp/junk.bin"}));
            // The amount is the growth and not the present size: 3 GiB now less 1 GiB saved gives
            // 2 GiB.
            EXPECT_EQ(state->ChangedFileCandidates[0].Amount, 2 * kGiB);
            EXPECT_EQ(state->ChangedFileCandidates[0].ChangeKind, ockFileGrew);
        } else {
            // Only the compared folder's files; /tmp is not on the way down.
            EXPECT_EQ(test::PathsOf(state->ChangedFileCandidates),
                      (std::vector<std::string>{"/var/cache/pkg/keep/a"}));
        }
    }

    // Without a saved scan a clean-up folder is not entered at all.
    MemoryTree alone("/", TNameComparison::Exact, "/");
    alone.File("var/cache/pkg/old.deb", 3 * kGiB);
    auto state = test::MakeState(alone);
    state->KnownCleanupFolders.Add("/var/cache");
    CollectFiles(*state, alone.Root(), {.InsideAnalysisScope = true});
    EXPECT_TRUE(state->LargeFiles.empty());
    // Entering var/cache would already make this three, and pkg four.
    EXPECT_EQ(state->Counters.Folders, 2); // the root and var
}

TEST_F(OverviewFileTraversalTest, ChangedFilesOfManyFoldersKeepTheWalksOrder) {
    // 1,200 compared files in six folders: their saved entries are looked
    // up in batches that end inside folders, and the rows still come in the
    // walk's order, each against its own saved entry.
    MemoryTree before, now;
    std::vector<std::string> changed, large;
    std::vector<TOverviewChangeKind> kinds;
    for (int folder = 0; folder < 6; ++folder) {
        for (int file = 0; file < 200; ++file) {
            // Starting at 1000 gives every name four digits, so text order and number order agree,
            // from n1000 to n1199.
            const std::string path = "f" + std::to_string(folder) + "/n" + std::to_string(1000 + file);
            // The first file of each folder is the large one. Neither pattern below hits file 0 in
            // any of the six folders, so it stays unchanged and appears only among the large
            // files.
            const int64_t size = file == 0 ? 2 * kGiB : 4096;
            // Each folder's changes lie elsewhere.
            const bool isNew = (file + 7 * folder) % 41 == 40, grows = (file + 3 * folder) % 37 == 36;
            if (!isNew)
                before.File(path, size);
            // A new file has 30 MiB and a grown one gains 20 MiB, both above the 10 MiB threshold
            // set below. The patterns can meet: for folder 1, file 33, 33 + 7 is 40 and 33 + 3 is
            // 36, so both hold. New wins then, here and in the expected kind, since the file has
            // no saved entry to grow from.
            now.File(path, isNew ? 30 * kMiB : grows ? size + 20 * kMiB : size);
            if (isNew || grows) {
                // Changed files are compared by full path, below the tree's default root /data;
                // large files are compared by their relative caption.
                changed.push_back("/data/" + path);
                kinds.push_back(isNew ? ockNewFile : ockFileGrew);
            }
            if (file == 0)
                large.push_back(path);
        }
    }
    const auto saved = test::SaveAndLoad(before);
    auto state = test::MakeState(now, saved.get());
    state->ComparisonThreshold = 10 * kMiB;
    CollectFiles(*state, now.Root(), {.InsideAnalysisScope = true});
    EXPECT_EQ(test::PathsOf(state->ChangedFileCandidates), changed);
    std::vector<TOverviewChangeKind> foundKinds;
    for (const TOverviewEntry& row : state->ChangedFileCandidates)
        foundKinds.push_back(row.ChangeKind);
    EXPECT_EQ(foundKinds, kinds);
    EXPECT_EQ(test::CaptionsOf(state->LargeFiles), large);
    // Six folders of 200 files: unchanged and new files are counted too, not just those that
    // became rows.
    EXPECT_EQ(state->Counters.FileCandidates, 1200);
}

} // namespace
} // namespace bh
