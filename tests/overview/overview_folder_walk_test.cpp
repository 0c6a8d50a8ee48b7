// Where space concentrates: the folder walk's size rule, the half rule with
// its rounding, protected folders of both systems, known clean-up folders,
// the depth limit and the walk below a tree rooted at "/".

#include "overview/overview_folder_file_analysis.h"
#include "overview/overview_folder_walk.h"
#include "overview/overview_test_support.h"

#include <functional>

namespace bh {
namespace {

class OverviewFolderWalkTest : public test::OverviewTest {};

using test::kGiB;
using test::MemoryTree;

// Walks a tree as a scan would, with the threshold worked out from the tree's own total, and
// returns the captions in the walk's order. Clean-up folders are given relative to the root and
// turned into full paths here.
std::vector<std::string> Concentrations(MemoryTree& tree, const std::vector<std::string>& knownCleanup = {}) {
    auto state = test::MakeState(tree);
    for (const std::string& folder : knownCleanup)
        state->KnownCleanupFolders.Add(tree.PathOf(folder));
    WalkFolders(*state, tree.Root(), state->Concentrations,
                ConcentrationThreshold(tree.Root()->GetTotalAllocatedFolderSize()),
                TFolderWalkMode::Concentration);
    return test::CaptionsOf(state->Concentrations);
}

// Builds a path of nested folders whose names carry their depth: Chain(3) gives "d1/d2/d3".
std::string Chain(int depth) {
    std::string path;
    for (int d = 1; d <= depth; ++d)
        path += (d > 1 ? "/d" : "d") + std::to_string(d);
    return path;
}

TEST_F(OverviewFolderWalkTest, ConcentrationsOfSmallTrees) {
    // Build fills the tree instead of returning one, because the tree must first be made with the
    // case's root, name rule and mount point. The defaults after Rows let the plain cases leave
    // these out.
    struct TCase {
        const char* Name;
        std::function<void(MemoryTree&)> Build;
        std::vector<std::string> Rows;
        std::string Root = "/data";
        TNameComparison Rule = TNameComparison::Exact;
        std::string MountPoint = "";
        std::vector<std::string> KnownCleanup = {};
    };
    const TCase cases[] = {
        {"a child of exactly half: passed through",
         [](MemoryTree& t) {
             // big totals 100 GiB, so half is 50 GiB and the child reaches it exactly. The row
             // moves down to big/half, which has no subfolder to pass it on to.
             t.File("big/half/a", 50 * kGiB);
             t.File("big/own", 50 * kGiB);
         },
         {"big/half"}},
        {"a child of one byte less than half: listed, not walked",
         [](MemoryTree& t) {
             // The total is still 100 GiB, but the child is one byte short of half. big is listed,
             // and big/half gets no row of its own despite its size.
             t.File("big/half/a", 50 * kGiB - 1);
             t.File("big/own", 50 * kGiB + 1);
         },
         {"big"}},
        {"an odd amount: half rounded up, so the lower half is listed",
         [](MemoryTree& t) {
             // The total is 100 GiB and one byte, whose half rounds up to 50 GiB + 1. The child
             // has 50 GiB and misses it by that byte; rounding down would let it pass.
             t.File("big/half/a", 50 * kGiB);
             t.File("big/own", 50 * kGiB + 1);
         },
         {"big"}},
        {"an odd amount: a child of the rounded-up half passes",
         [](MemoryTree& t) {
             t.File("big/half/a", 50 * kGiB + 1);
             t.File("big/own", 50 * kGiB);
         },
         {"big/half"}},
        {"below the threshold: nothing", [](MemoryTree& t) { t.File("small/a", kGiB - 1); }, {}},
        {"a Windows folder deep in the tree is walked into",
         [](MemoryTree& t) {
             // Each child holds 2 GiB of 6 GiB, below the half of 3 GiB, so the size rule alone
             // would stop at the parent. Only its name makes the walk go on, and the lower-case
             // spelling matches even though this tree compares names exactly.
             for (const char* child : {"a", "b", "c"})
                 t.File(std::string("Archive/windows/") + child + "/f", 2 * kGiB);
         },
         {"Archive/windows/a", "Archive/windows/b", "Archive/windows/c"}},
        {"any other name is listed",
         [](MemoryTree& t) {
             for (const char* child : {"a", "b", "c"})
                 t.File(std::string("Archive/Win/") + child + "/f", 2 * kGiB);
         },
         {"Archive/Win"}},
        {"a user profile is walked into",
         [](MemoryTree& t) {
             for (const char* child : {"a", "b", "c"})
                 t.File(std::string("Users/Ann/") + child + "/f", 2 * kGiB);
         },
         {"Users/Ann/a", "Users/Ann/b", "Users/Ann/c"}},
        {"Linux system folders below the mount root and homes are walked into",
         [](MemoryTree& t) {
             // usr counts as a system folder only directly below the mount root; srv/usr has the
             // same name and sizes but is listed as one row.
             for (const char* top : {"usr", "home/ann", "srv/usr"})
                 for (const char* child : {"a", "b", "c"})
                     t.File(std::string(top) + "/" + child + "/f", 2 * kGiB);
         },
         {"usr/a", "usr/b", "usr/c", "home/ann/a", "home/ann/b", "home/ann/c", "srv/usr"},
         "/",
         TNameComparison::Exact,
         "/"},
        {"on a tree of a Windows volume they are ordinary folders",
         [](MemoryTree& t) {
             for (const char* child : {"a", "b", "c"})
                 t.File(std::string("usr/") + child + "/f", 2 * kGiB);
         },
         {"usr"},
         "/mnt/win",
         TNameComparison::CaseInsensitive,
         "/mnt/win"},
        {"a known clean-up folder is left out, also below \"/\"",
         [](MemoryTree& t) {
             // The clean-up folder holds half of the tree, yet neither it nor its parent var gets
             // a row.
             t.File("var/cache/big/f", 5 * kGiB);
             t.File("srv/data/f", 5 * kGiB);
         },
         {"srv/data"},
         "/",
         TNameComparison::Exact,
         "/",
         {"var/cache"}},
        {"the deepest folder listed is at depth 12",
         [](MemoryTree& t) { t.File(Chain(12) + "/f", 2 * kGiB); },
         {Chain(12)}},
        {"nothing below depth 12", [](MemoryTree& t) { t.File(Chain(13) + "/f", 2 * kGiB); }, {}},
    };
    for (const TCase& c : cases) {
        MemoryTree tree(c.Root, c.Rule, c.MountPoint);
        c.Build(tree);
        EXPECT_EQ(Concentrations(tree, c.KnownCleanup), c.Rows) << c.Name;
    }
}

TEST_F(OverviewFolderWalkTest, AConcentrationRowNamesItsFilesAndSize) {
    MemoryTree tree("/");
    tree.File("srv/media/a", 3 * kGiB);
    tree.File("srv/media/b", 1);
    auto state = test::MakeState(tree);
    // The threshold is given directly here, so the row does not depend on how one is derived from
    // the total.
    WalkFolders(*state, tree.Root(), state->Concentrations, kGiB, TFolderWalkMode::Concentration);
    ASSERT_EQ(state->Concentrations.size(), 1u);
    const TOverviewEntry& row = state->Concentrations[0];
    EXPECT_EQ(row.Kind, oekFolder);
    EXPECT_EQ(row.Path, "/srv/media");
    EXPECT_EQ(row.Caption, "srv/media");
    EXPECT_EQ(row.Detail, "2 files in this branch");
    // The one-byte file is counted in the sum as well as in the number of files.
    EXPECT_EQ(row.Amount, 3 * kGiB + 1);
    EXPECT_EQ(row.BarValue, row.Amount);
}

} // namespace
} // namespace bh
