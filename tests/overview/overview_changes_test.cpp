// WHAT CHANGED: rows that never overlap, the retries with lower thresholds,
// the analysis scope and its summary, folders that are gone (also below
// "/"), names that differ only by case, and the measurement lines.

#include "foundation/display_time.h"
#include "overview/overview_changes.h"
#include "overview/overview_folder_file_analysis.h"
#include "overview/overview_test_support.h"

namespace bh {
namespace {

class OverviewChangesTest : public test::OverviewTest {};

using test::kGiB;
using test::kMiB;
using test::MemoryTree;

// The kind is not derived from the sign: a row with a negative amount needs ockFolderShrank or
// ockMissingFolder passed along. The bar holds the absolute size.
TOverviewEntry Change(const std::string& path, int64_t amount, TOverviewChangeKind kind = ockFolderGrew) {
    TOverviewEntry row{.Kind = oekChange, .ChangeKind = kind};
    row.Path = path;
    row.Amount = amount;
    row.BarValue = amount < 0 ? -amount : amount;
    return row;
}

TEST_F(OverviewChangesTest, RowsNeverOverlapWithinTheirSign) {
    struct TCase {
        const char* Name;
        std::vector<TOverviewEntry> Folders, Files;
        std::vector<std::string> Rows;
        // Exact unless a case says otherwise; the last one alone sets the rule for a Windows
        // volume.
        TNameComparison Rule = TNameComparison::Exact;
    };
    // The expected rows follow from taking candidates by falling size and dropping one that lies
    // above or below a row already taken with the same sign. In the second case /d/a/b with 3 GiB
    // is taken first, so /d/a with 2 GiB drops out although it is the parent.
    const TCase cases[] = {
        {"a subfolder of a smaller growth overlaps its folder",
         {Change("/d/a", 2 * kGiB), Change("/d/a/b", kGiB + kGiB / 2)},
         {},
         {"/d/a"}},
        {"a subfolder of a larger growth comes first and suppresses its folder",
         {Change("/d/a", 2 * kGiB), Change("/d/a/b", 3 * kGiB)},
         {},
         {"/d/a/b"}},
        {"growth and shrinkage never suppress each other",
         {Change("/d/a", 2 * kGiB), Change("/d/a/b", -kGiB, ockFolderShrank)},
         {},
         {"/d/a", "/d/a/b"}},
        {"a missing folder comes before a growth of the same size",
         {Change("/d/grew", kGiB), Change("/d/gone", -kGiB, ockMissingFolder)},
         {},
         {"/d/gone", "/d/grew"}},
        {"a folder comes before a file of the same size, which it covers",
         {Change("/d/a", kGiB)},
         {Change("/d/a/f", kGiB, ockFileGrew)},
         {"/d/a"}},
        {"a sibling with a longer name is not below the folder",
         {Change("/d/a", 2 * kGiB), Change("/d/ab", kGiB)},
         {},
         {"/d/a", "/d/ab"}},
        {"names that differ by case are two rows on a Linux tree",
         {},
         {Change("/d/src/Makefile", kGiB, ockFileGrew), Change("/d/src/makefile", kGiB, ockFileGrew)},
         {"/d/src/Makefile", "/d/src/makefile"}},
        {"and one on a tree of a Windows volume",
         {},
         {Change("/d/src/Makefile", kGiB, ockFileGrew), Change("/d/src/makefile", kGiB, ockFileGrew)},
         {"/d/src/Makefile"},
         TNameComparison::CaseInsensitive},
    };
    for (const TCase& c : cases) {
        std::vector<TOverviewEntry> missing;
        // The limit of 56 is far above the rows of any case, so a row can be lost only through
        // overlap.
        EXPECT_EQ(test::PathsOf(PrepareChangedEntries(c.Folders, c.Files, 56, {}, c.Rule, missing)), c.Rows)
            << c.Name;
    }
}

TEST_F(OverviewChangesTest, MissingFoldersPastTheLimitStayInTheMissingList) {
    std::vector<TOverviewEntry> folders;
    // These growths fill the limit exactly, and each is larger than the two missing folders added
    // next, so neither of those gets a row.
    for (int i = 0; i < 56; ++i)
        folders.push_back(Change("/d/grew" + std::to_string(i), 2 * kGiB));
    folders.push_back(Change("/d/gone", -kGiB, ockMissingFolder));
    folders.push_back(Change("/d/grew0/gone", -kGiB / 2, ockMissingFolder)); // below a growth: not suppressed
    std::vector<TOverviewEntry> missing;
    const auto rows = PrepareChangedEntries(folders, {}, 56, {}, TNameComparison::Exact, missing);
    EXPECT_EQ(rows.size(), 56u);
    // The missing list is not cut by the limit, so folders without a row of their own can still be
    // summed up elsewhere.
    EXPECT_EQ(test::PathsOf(missing), (std::vector<std::string>{"/d/gone", "/d/grew0/gone"}));

    EXPECT_TRUE(PrepareChangedEntries(folders, {}, 0, {}, TNameComparison::Exact, missing).empty());
    // Cancellation during the sort gives nothing at all.
    for (int i = 0; i < 5000; ++i)
        folders.push_back(Change("/d/more" + std::to_string(i), i));
    // The list holds 5058 folders by now, so the first 5059 questions are answered no. That allows
    // one per folder and one more before cancellation starts.
    size_t asked = 0;
    EXPECT_TRUE(
        PrepareChangedEntries(
            folders, {}, 56, [&] { return ++asked > folders.size() + 1; }, TNameComparison::Exact, missing)
            .empty());
    // The first call had filled this list. After a cancelled one it must not offer old or partial
    // folders.
    EXPECT_TRUE(missing.empty());
}

// A saved scan of `before` compared with `now` through the full calculation's steps.
std::unique_ptr<TOverviewCalculationState> Compare(MemoryTree& now, const TSavedScan& saved) {
    // The state refers to the saved scan by pointer, so the caller has to keep it alive, as well
    // as the tree, while using the state.
    auto state = test::MakeState(now, &saved);
    // Comes first because the caption names the scope and the analysis compares only within it.
    DetermineAnalysisScope(*state);
    BuildChangeCaption(*state);
    EXPECT_TRUE(AnalyzeFoldersAndFiles(*state));
    return state;
}

TEST_F(OverviewChangesTest, SixChangesOf200MiBRunTheLowestThreshold) {
    MemoryTree before, now;
    // Each folder grows by 200 MiB: too little for the 256 MiB threshold, enough for 100 MiB. The
    // file inside grows as much but is covered by its folder, so only the folder is listed.
    for (int i = 1; i <= 6; ++i) {
        before.File("f" + std::to_string(i) + "/a", 10 * kMiB);
        now.File("f" + std::to_string(i) + "/a", 210 * kMiB);
    }
    // Grows by 20 MiB, so it appears only at the 10 MiB threshold and shows that the last retry
    // really ran.
    before.File("small/a", 10 * kMiB);
    now.File("small/a", 30 * kMiB);
    before.File("same/a", 10 * kMiB);
    now.File("same/a", 10 * kMiB);
    const auto saved = test::SaveAndLoad(before);
    const auto state = Compare(now, *saved);
    // 256 MiB finds nothing, 100 MiB six rows, 10 MiB the six and the small one.
    EXPECT_EQ(test::CaptionsOf(state->Changed),
              (std::vector<std::string>{"f1", "f2", "f3", "f4", "f5", "f6", "small"}));
    EXPECT_EQ(state->Changed[0].Detail, "Folder growth since the selected scan");
    EXPECT_EQ(state->Changed[0].Amount, 200 * kMiB);
    const std::string& text = state->MeasurementText;
    // Position 0 means the text starts with the first threshold. Its part gives the row count
    // straight away, while the retries put their duration before it.
    EXPECT_EQ(text.find("Threshold 256.0 MB: 0 rows"), 0u) << text;
    EXPECT_NE(text.find(" Threshold 100.0 MB: 0 ms, 6 rows (6 grew/new"), std::string::npos) << text;
    EXPECT_NE(text.find(" Threshold 10.0 MB: 0 ms, 7 rows (7 grew/new"), std::string::npos) << text;
}

TEST_F(OverviewChangesTest, ASavedSubfolderIsTheOnlyPartCompared) {
    MemoryTree before("/data/sub");
    before.File("kept/a", 100 * kMiB);
    before.File("old/a", 300 * kMiB);
    const auto saved = test::SaveAndLoad(before);
    MemoryTree now("/data");
    now.File("sub/kept/a", 700 * kMiB);
    // Lies outside the saved folder. It is the largest item of the tree, so it would lead the rows
    // if the comparison went beyond /data/sub.
    now.File("other/a", 5 * kGiB);
    const auto state = Compare(now, *saved);
    EXPECT_EQ(state->AnalysisRootPath, "/data/sub");
    EXPECT_EQ(state->AnalysisFolder, now.Folder("sub"));
    const std::string date = FormatShortDate(saved->GetHeader().CreateDate);
    // 700 MiB now against 100 + 300 MiB saved leaves 300 MiB more; the 5 GiB beside the folder do
    // not enter.
    EXPECT_EQ(state->ChangeCaption,
              "Changes within /data/sub: 300.0 MB more allocated than the " + date + " scan");
    // Captions are relative to the root of the current tree, not to the saved folder, hence the
    // leading sub. The growth of 600 MiB comes before the loss of 300.
    EXPECT_EQ(test::CaptionsOf(state->Changed), (std::vector<std::string>{"sub/kept", "sub/old"}));
    EXPECT_EQ(test::CaptionsOf(state->ChangedMissing), (std::vector<std::string>{"sub/old"}));
    const TOverviewEntry& gone = state->ChangedMissing[0];
    EXPECT_EQ(gone.Detail, "Folder no longer present; contained 300.0 MB in the selected scan");
    EXPECT_EQ(gone.HelpTitle, "Folder no longer present");
    EXPECT_EQ(gone.Amount, -300 * kMiB);
    EXPECT_EQ(gone.BarValue, 300 * kMiB);

    // The saved folder itself is gone: it is the missing row, and nothing is walked.
    MemoryTree without("/data");
    without.File("other/a", 5 * kGiB);
    const auto missing = Compare(without, *saved);
    EXPECT_EQ(missing->AnalysisFolder, nullptr);
    // Nothing is left of the saved 400 MiB, so the whole amount is reported as less.
    EXPECT_EQ(missing->ChangeCaption,
              "Changes within /data/sub: 400.0 MB less allocated than the " + date + " scan");
    // One row for the folder itself; the saved subfolders kept and old are not listed below it.
    EXPECT_EQ(test::CaptionsOf(missing->Changed), (std::vector<std::string>{"sub"}));
    EXPECT_EQ(missing->Changed[0].Amount, -400 * kMiB);
}

TEST_F(OverviewChangesTest, WithoutASavedScanNothingIsCompared) {
    MemoryTree now;
    now.File("a/b", 5 * kGiB);
    auto state = test::MakeState(now);
    DetermineAnalysisScope(*state);
    BuildChangeCaption(*state);
    EXPECT_TRUE(AnalyzeFoldersAndFiles(*state));
    EXPECT_EQ(state->ChangeCaption, "Select a saved scan to see what changed");
    // With no saved scan to narrow it, the scope is the whole tree.
    EXPECT_EQ(state->AnalysisFolder, now.Root());
    EXPECT_TRUE(state->Changed.empty() && state->ChangedMissing.empty() && state->MeasurementText.empty());
    // Large files need no reference scan, so they are still found.
    EXPECT_EQ(test::CaptionsOf(state->LargeFiles), (std::vector<std::string>{"a/b"}));
}

TEST_F(OverviewChangesTest, ATreeRootedAtTheFileSystemRoot) {
    // This root already ends in the separator, unlike /data. Paths below it must not be joined or
    // cut as if another slash followed, or srv/old would not be recognised as missing.
    MemoryTree before("/", TNameComparison::Exact, "/");
    before.File("srv/old/a", 500 * kMiB);
    before.File("srv/kept/a", kMiB);
    before.File("Makefile", 100 * kMiB);
    before.File("makefile", 100 * kMiB);
    const auto saved = test::SaveAndLoad(before);
    MemoryTree now("/", TNameComparison::Exact, "/");
    now.File("srv/kept/a", kMiB);
    now.File("Makefile", 400 * kMiB);
    now.File("makefile", 400 * kMiB);
    const auto state = Compare(now, *saved);
    EXPECT_EQ(state->AnalysisRootPath, "/");
    EXPECT_EQ(test::CaptionsOf(state->ChangedMissing), (std::vector<std::string>{"srv/old"}));
    // Names that differ by case are two files of a Linux tree.
    EXPECT_EQ(test::CaptionsOf(state->Changed),
              (std::vector<std::string>{"srv/old", "Makefile", "makefile"}));
    EXPECT_EQ(state->Changed[1].Detail, "File grew since the selected scan");
    EXPECT_EQ(state->Changed[1].Amount, 300 * kMiB);
}

TEST_F(OverviewChangesTest, MeasurementLinesOfEveryStep) {
    // One folder grows by 400 MiB, one with 300 MiB vanishes and one stays the same, so each kind
    // of counter in the text has something to count.
    MemoryTree before, now;
    before.File("grow/a.bin", 100 * kMiB);
    before.File("gone/g.bin", 300 * kMiB);
    before.File("same/s.bin", 50 * kMiB);
    now.File("grow/a.bin", 500 * kMiB);
    now.File("same/s.bin", 50 * kMiB);
    const auto saved = test::SaveAndLoad(before);
    const auto state = Compare(now, *saved);
    // The three raw candidates are the folder grow, its file a.bin and the missing folder gone;
    // the file is covered by its folder, which leaves two rows. The folder same holds 50 MiB, so
    // it is pruned by size at 256 and 100 MiB but walked at 10, where both files are visited. The
    // text is compared whole, so a change to its wording or to the walk shows up here.
    EXPECT_EQ(
        state->MeasurementText,
        "Threshold 256.0 MB: 2 rows (1 grew/new, 1 shrank/missing, 1 missing); changed folders 0 ms (3 "
        "visited, 1 size-pruned); combined file traversal 0 ms (3 folders, 1 files visited, 1 skipped, 1 "
        "file candidates); 3 raw candidates (2 positive, 1 negative); 9 reference lookups; missing "
        "targets 3, 3 existence visits; preparation 0 ms. "
        "Threshold 100.0 MB: 0 ms, 2 rows (1 grew/new, 1 shrank/missing, 1 missing); changed folders 0 "
        "ms (3 visited, 1 size-pruned); files 0 ms (3 folders, 1 subtree-pruned, 1 files visited, 1 "
        "skipped, 1 file candidates); 3 raw candidates (2 positive, 1 negative); 10 reference lookups; "
        "missing targets 3, 3 existence visits; preparation 0 ms. "
        "Threshold 10.0 MB: 0 ms, 2 rows (1 grew/new, 1 shrank/missing, 1 missing); changed folders 0 "
        "ms (3 visited, 0 size-pruned); files 0 ms (3 folders, 0 subtree-pruned, 2 files visited, 0 "
        "skipped, 2 file candidates); 3 raw candidates (2 positive, 1 negative); 11 reference lookups; "
        "missing targets 3, 3 existence visits; preparation 0 ms.");
    EXPECT_EQ(test::CaptionsOf(state->Changed), (std::vector<std::string>{"grow", "gone"}));
}

} // namespace
} // namespace bh
