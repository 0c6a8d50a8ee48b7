/*
 * Builds small folder trees in a temporary folder, passes them to EnumerateCacheItems and checks
 * the item paths, the count of refused roots and the list of validated roots. The Enumerate helper
 * reads the current generation right before the call, so its runs are not cancelled; the
 * cancellation test calls EnumerateCacheItems directly with an outdated one. A refused folder adds
 * one to UnreadableRoots and yields no items, while good folders in the same call still deliver
 * theirs. Cases that need a mount skip themselves where mounting is not permitted.
 */
#include "fileops/cache_item_enumeration.h"
#include "foundation/file_operation.h"
#include "platform/file_status.h"
#include "platform/mount_table.h"
#include "platform/volume_info.h"
#include "support/file_helpers.h"
#include "support/plain_ui_loop_test.h"
#include "support/scoped_mount.h"
#include "support/shared_file_system_mounts.h"

#include <gtest/gtest.h>
#include <set>

namespace bh {
namespace {

// EnumerateCacheItems hands the validated roots back through a separate out parameter; they are
// kept beside the result because the tests look at both.
struct TEnumeration {
    TCacheItemEnumerationResult Result;
    TValidatedCacheRootList Roots;

    // The set makes comparisons independent of the order in which items are found. It also folds
    // duplicates, so a test that cares about an item listed twice has to look at Result.Items
    // itself.
    std::set<std::string> Items() const { return {Result.Items.begin(), Result.Items.end()}; }
};

// With the default serial of 0 the volume does not matter; the volume test below gets its item
// with it.
TEnumeration Enumerate(const std::vector<std::string>& paths, uint32_t serial = 0) {
    TEnumeration e;
    e.Result = EnumerateCacheItems(paths, GetCacheEnumerationGeneration(), e.Roots, serial);
    return e;
}

class CacheItemEnumerationTest : public test::PlainUiLoopTest {
protected:
    test::TempFolder fTemp;
};

TEST_F(CacheItemEnumerationTest, TakesTheTopLevelItemsOfEachDistinctFolder) {
    std::string cache = fTemp.MakeFolder("cache");
    fTemp.WriteFile("cache/a.bin", "a");
    fTemp.WriteFile("cache/.hidden", "h");
    fTemp.WriteFile("cache/sub/deep/x", "x");
    std::string upper = fTemp.MakeFolder("CACHE");
    fTemp.WriteFile("CACHE/b.bin", "b");
    fTemp.MakeFolder("empty");

    TEnumeration e = Enumerate(
        {cache, cache + "/", fTemp / "cache/sub/..", upper, fTemp / "empty", "", fTemp / "missing"});
    // Items are top-level entries only: sub stands for its whole subtree, so sub/deep/x is not
    // listed, while the dot file is.
    EXPECT_EQ(e.Items(), (std::set<std::string>{cache + "/a.bin", cache + "/.hidden", cache + "/sub",
                                                upper + "/b.bin"}));
    // The missing folder is refused; the empty path is no folder at all.
    EXPECT_EQ(e.Result.UnreadableRoots, 1);
    EXPECT_FALSE(e.Result.Cancelled);
    // Seven paths leave four roots: the first three spell the same folder, CACHE is another one
    // because case counts, empty is accepted without items, and missing is kept as a refused root.
    ASSERT_EQ(e.Roots.size(), 4u);
    EXPECT_TRUE(e.Roots[0]->Accepted && e.Roots[1]->Accepted && e.Roots[2]->Accepted);
    EXPECT_FALSE(e.Roots[3]->Accepted);
    // The accepted folders stay pinned for the deletion.
    EXPECT_TRUE(VerifyValidatedCacheRoot(*e.Roots[0]));
    // ItemIdentities runs parallel to Items, so the sizes must agree before the loop uses one
    // index for both.
    ASSERT_EQ(e.Result.ItemIdentities.size(), e.Result.Items.size());
    for (size_t i = 0; i < e.Result.Items.size(); ++i) {
        TFileStatus status;
        ASSERT_EQ(StatPath(e.Result.Items[i], status), ERROR_SUCCESS);
        EXPECT_TRUE(e.Result.ItemIdentities[i].SameEntry(EntryIdentityOf(status)));
    }
}

// The case folders hold an ordinary item as well, so getting nothing from them shows that the
// folder is dropped whole and not just the link. The good folder in the same call shows that a
// refusal does not spread.
TEST_F(CacheItemEnumerationTest, AFolderWithALinkOrAnotherFileSystemAmongItsItemsIsRefusedWhole) {
    fTemp.WriteFile("outside/precious", "p");
    std::string good = fTemp.MakeFolder("good");
    fTemp.WriteFile("good/item", "i");
    struct Case {
        const char* Name;
        // A function pointer takes only lambdas without captures, so the temporary folder comes in
        // as an argument.
        std::string (*Make)(const test::TempFolder& temp); // returns the cache folder
    };
    const Case cases[] = {
        {"link to a folder",
         [](const test::TempFolder& t) {
             t.WriteFile("c1/item", "");
             test::MakeSymlink(t / "outside", t / "c1/link");
             return t / "c1";
         }},
        {"link to a file",
         [](const test::TempFolder& t) {
             t.WriteFile("c2/item", "");
             test::MakeSymlink(t / "outside/precious", t / "c2/link");
             return t / "c2";
         }},
        {"dangling link",
         [](const test::TempFolder& t) {
             t.WriteFile("c3/item", "");
             // Nothing is created at nowhere, so the link has to be noticed as a link and not by
             // following it to a target.
             test::MakeSymlink(t / "nowhere", t / "c3/link");
             return t / "c3";
         }},
        {"link in the folder's chain",
         [](const test::TempFolder& t) {
             // c4 itself is a real folder without links; only the path leading to it passes
             // through one, and that is enough to refuse it.
             t.WriteFile("real/c4/item", "");
             test::MakeSymlink(t / "real", t / "via");
             return t / "via/c4";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::string cache = c.Make(fTemp);
        TEnumeration e = Enumerate({cache, good});
        EXPECT_EQ(e.Items(), std::set<std::string>{good + "/item"});
        EXPECT_EQ(e.Result.UnreadableRoots, 1);
    }

    std::string mounted = fTemp.MakeFolder("c5/mounted");
    fTemp.WriteFile("c5/item", "");
    test::ScopedMount mount = test::ScopedMount::Tmpfs(mounted);
    // The link cases have already run at this point, so a skip leaves out the mount case alone.
    if (!mount.Mounted())
        GTEST_SKIP() << "mounting is not permitted here";
    TEnumeration e = Enumerate({fTemp / "c5"});
    EXPECT_TRUE(e.Result.Items.empty());
    EXPECT_EQ(e.Result.UnreadableRoots, 1);
}

TEST_F(CacheItemEnumerationTest, NestedFoldersAreHandledEachOnItsOwn) {
    for (bool innerRefused : {false, true}) {
        SCOPED_TRACE(innerRefused ? "inner folder refused" : "inner folder accepted");
        test::TempFolder temp;
        std::string outer = temp.MakeFolder("A");
        temp.WriteFile("A/own", "");
        temp.WriteFile("A/B/b-item", "");
        temp.WriteFile("A/C/D/d-item", "");
        temp.WriteFile("A/C/c-item", "");
        if (innerRefused)
            test::MakeSymlink(temp / "A/own", temp / "A/B/link");
        TEnumeration e = Enumerate({outer, temp / "A/B", temp / "A/C/D"});
        // c-item is expected nowhere: A may not take C whole because the root D lies below it, and
        // no other root lists C's own entries.
        std::set<std::string> expected{outer + "/own", temp / "A/C/D/d-item"};
        // When B is refused its b-item drops out, but B must not turn up as an item of A instead,
        // or deleting A's items would remove the refused folder.
        if (!innerRefused)
            expected.insert(temp / "A/B/b-item");
        // A's B holds a cache folder and C one below it: neither is taken from A.
        EXPECT_EQ(e.Items(), expected);
        EXPECT_EQ(e.Result.UnreadableRoots, innerRefused ? 1 : 0);
    }
}

TEST_F(CacheItemEnumerationTest, AVolumeSerialNumberRefusesFoldersOnOtherVolumes) {
    std::string cache = fTemp.MakeFolder("cache");
    fTemp.WriteFile("cache/item", "");
    std::optional<TMountEntry> mount = GetMountOfPath(cache);
    ASSERT_TRUE(mount);
    uint32_t serial = GetVolumeSerialNumber(*mount);
    // 0 accepts any volume, the folder's own serial matches and the next number does not, so the
    // rounds go accepted, accepted, refused.
    for (uint32_t expected : {0u, serial, serial + 1}) {
        SCOPED_TRACE(expected);
        TEnumeration e = Enumerate({cache}, expected);
        bool accepted = expected != serial + 1;
        EXPECT_EQ(e.Result.Items.size(), accepted ? 1u : 0u);
        EXPECT_EQ(e.Result.UnreadableRoots, accepted ? 0 : 1);
    }
}

// The check right before a deletion: a folder reached through another mount
// of the same file system that shows another folder of it is on another volume.
TEST_F(CacheItemEnumerationTest, AVolumeSerialNumberTellsMountsOfOneFileSystemApart) {
    for (test::SharedMountKind kind :
         {test::SharedMountKind::BindOfSubfolder, test::SharedMountKind::BtrfsSubvolumes}) {
        test::TempFolder folder;
        test::SharedFileSystemMounts mounts(kind, folder.Path());
        if (!mounts.Mounted())
            GTEST_SKIP() << "loop mounting is not permitted here";
        const std::string cache = mounts.Second() + "/x";
        const uint32_t first = GetVolumeSerialNumber(*GetMountOfPath(mounts.First()));
        const uint32_t second = GetVolumeSerialNumber(*GetMountOfPath(mounts.Second()));
        // The path goes through Second, so First's serial must refuse it. Both expectations can
        // hold together only if the two mounts get different serials.
        EXPECT_EQ(Enumerate({cache}, first).Result.Items.size(), 0u);
        EXPECT_EQ(Enumerate({cache}, second).Result.Items, std::vector<std::string>{cache + "/in.txt"});
    }
}

TEST_F(CacheItemEnumerationTest, ProtectedFoldersAreRefusedAndCounted) {
    fTemp.WriteFile("home/document", "d");
    // HOME points into the temporary folder, so the home protection is tried on a folder the test
    // made itself.
    test::ScopedEnv home("HOME", fTemp / "home");
    TEnumeration e = Enumerate({"/", fTemp / "home"});
    EXPECT_TRUE(e.Result.Items.empty());
    // Protected folders count as unreadable although they exist; the reason is found in Protection
    // of each root, here in the order of the input.
    EXPECT_EQ(e.Result.UnreadableRoots, 2);
    EXPECT_EQ(e.Roots[0]->Protection, pfFileSystemRoot);
    EXPECT_EQ(e.Roots[1]->Protection, pfHomeFolder);
}

TEST_F(CacheItemEnumerationTest, AChangedGenerationCancelsWithoutItems) {
    std::string cache = fTemp.MakeFolder("cache");
    fTemp.WriteFile("cache/item", "");
    // The generation must be read before the invalidation. Read after it, the number would be
    // current and the run would deliver the item.
    int32_t generation = GetCacheEnumerationGeneration();
    InvalidateCacheEnumerations();
    TValidatedCacheRootList roots;
    TCacheItemEnumerationResult result = EnumerateCacheItems({cache}, generation, roots, 0);
    EXPECT_TRUE(result.Cancelled);
    EXPECT_TRUE(result.Items.empty());
    // A run that is stale from the start hands back no validated roots either.
    EXPECT_TRUE(roots.empty());
    EXPECT_TRUE(IsCacheEnumerationStale(generation));
    EXPECT_FALSE(IsCacheEnumerationStale(GetCacheEnumerationGeneration()));
}

} // namespace
} // namespace bh
