// Which rows of a list the departures of entries from the scan tree touch,
// and whether the tree still holds each.

#include "scan/indexed_root_folder.h"
#include "scan/scan_fixture.h"
#include "session/tree_departures.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

TEST(TreeDepartures, AFolderMayHaveLostEntriesAtOrBelowADepartureOrBesideIt) {
    auto tree = test::MakeRoot("/t");
    const TTreeDepartures departures{.Paths = {"/t/data/old.bin", "/t/media"}};
    const TTreeDepartureCheck check(tree.get(), departures);
    const struct {
        const char* Folder;
        bool MayHaveLeft;
    } cases[] = {
        {"/t/data", true},         // held the departed file
        {"/t/data/old.bin", true}, // was it, had it been a folder
        {"/t/media", true},        // read again
        {"/t/media/a/b", true},    // below what was read again
        {"/t/media2", false},      // a name that only begins alike
        {"/t", true},              // held the folder read again
        {"/t/other", false},
        {"/t/data/keep", false}, // beside the departed file, below its folder
    };
    for (const auto& c : cases)
        EXPECT_EQ(check.MayHaveLeft(c.Folder), c.MayHaveLeft) << c.Folder;
}

TEST(TreeDepartures, AnEntryHasLeftWhenTheTreeHoldsNoneOfItsKindThere) {
    auto tree = test::MakeRoot("/t");
    TIndexedFolder* data = test::AddFolder(tree.get(), "data");
    test::AddFile(data, "kept.bin", 1);
    test::AddFolder(data, "sub");
    const TTreeDepartures departures{.Paths = {"/t/data"}};
    const TTreeDepartureCheck check(tree.get(), departures);
    EXPECT_FALSE(check.HasLeft("/t/data/kept.bin", false));
    EXPECT_TRUE(check.HasLeft("/t/data/gone.bin", false));
    EXPECT_TRUE(check.HasLeft("/t/data/kept.bin", true));
    EXPECT_FALSE(check.HasLeft("/t/data/sub", true));
    EXPECT_TRUE(check.HasLeft("/t/data/sub", false));
}

} // namespace
} // namespace bh
