/*
 * Checks the listing that picks what to delete from symbol stores, together with the marker test
 * and the search for an administration folder. Each test builds stores in a temporary folder,
 * calls the code under test with a generation number and compares the returned paths and counts. A
 * store that is refused adds one to UnreadableRoots and gives no items, while the other stores of
 * the same call are still listed. Once the generation moves on, calls holding the older number
 * report a cancellation.
 */
#include "foundation/file_operation.h"
#include "fileops/symbol_cache_enumeration.h"
#include "support/file_helpers.h"
#include "support/plain_ui_loop_test.h"

#include <gtest/gtest.h>
#include <set>

namespace bh {
namespace {

class SymbolCacheEnumerationTest : public test::PlainUiLoopTest {
protected:
    test::TempFolder fTemp;

    // Reads the generation at the moment of the call, so the listing is a current one. The
    // validated roots are dropped on return, as the tests using this helper look only at items and
    // counts.
    TCacheItemEnumerationResult Enumerate(const std::vector<std::string>& paths) {
        TValidatedCacheRootList roots;
        return EnumerateSymbolCacheItems(paths, GetCacheEnumerationGeneration(), roots);
    }
};

TEST_F(SymbolCacheEnumerationTest, AStoreLosesEverythingButItsMarkerAndIndex) {
    std::string store = fTemp.MakeFolder("sym");
    // Neither name is written in plain lower case: both files have to be recognised whatever their
    // case, or they would turn up among the items.
    fTemp.WriteFile("sym/PingMe.txt", "");
    fTemp.WriteFile("sym/INDEX2.TXT", "");
    fTemp.WriteFile("sym/ntdll.pdb/0123ABCD1/ntdll.pdb", "pdb");
    fTemp.WriteFile("sym/kernel32.pdb/4567/kernel32.pdb", "pdb");
    fTemp.WriteFile("sym/notes.txt", "");
    // A folder named like the index file is no index file.
    fTemp.MakeFolder("sym/index2.txt");
    // A link is taken as itself; what it names is not searched.
    fTemp.MakeFolder("elsewhere/000Admin");
    test::MakeSymlink(fTemp / "elsewhere", fTemp / "sym/link");

    TCacheItemEnumerationResult result = Enumerate({store});
    EXPECT_EQ(result.UnreadableRoots, 0);
    ASSERT_EQ(result.Items.size(), 5u);
    // Folders come first in Items, then the rest: three folders and two others make five. Within a
    // group no order is expected, hence the sets. The link belongs to the second group although it
    // leads to a folder.
    std::set<std::string> folders(result.Items.begin(), result.Items.begin() + 3);
    std::set<std::string> files(result.Items.begin() + 3, result.Items.end());
    EXPECT_EQ(folders,
              (std::set<std::string>{store + "/ntdll.pdb", store + "/kernel32.pdb", store + "/index2.txt"}));
    EXPECT_EQ(files, (std::set<std::string>{store + "/notes.txt", store + "/link"}));
}

TEST_F(SymbolCacheEnumerationTest, StoresWithoutTheMarkerOrWithAnAdministrationFolderAreRefused) {
    std::string good = fTemp.MakeFolder("good");
    fTemp.WriteFile("good/pingme.txt", "");
    fTemp.WriteFile("good/x.pdb", "");
    struct Case {
        const char* Name;
        void (*Make)(const test::TempFolder& temp, const std::string& store);
    };
    const Case cases[] = {
        {"no marker", [](const test::TempFolder& t, const std::string&) { t.WriteFile("store/x.pdb", ""); }},
        {"marker is a folder",
         [](const test::TempFolder& t, const std::string&) { t.MakeFolder("store/pingme.txt"); }},
        {"administration folder five levels down",
         [](const test::TempFolder& t, const std::string&) {
             t.WriteFile("store/pingme.txt", "");
             // Counted from the store: a, b, c and d are levels one to four, 000Admin is the
             // fifth.
             t.MakeFolder("store/a/b/c/d/000Admin");
         }},
        {"administration folder in another case",
         [](const test::TempFolder& t, const std::string&) {
             t.WriteFile("store/pingme.txt", "");
             t.MakeFolder("store/000admin");
         }},
        {"link in the store's chain",
         [](const test::TempFolder& t, const std::string&) {
             // The folder behind the link has the marker and no administration folder, so the link
             // alone is the reason for the refusal.
             t.WriteFile("real/pingme.txt", "");
             test::MakeSymlink(t / "real", t / "store");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        test::TempFolder temp;
        c.Make(temp, temp / "store");
        // The refused store comes first, which shows that the listing goes on to the next one.
        TCacheItemEnumerationResult result = Enumerate({temp / "store", good});
        EXPECT_EQ(result.Items, std::vector<std::string>{good + "/x.pdb"});
        EXPECT_EQ(result.UnreadableRoots, 1);
    }
}

TEST_F(SymbolCacheEnumerationTest, TheAdministrationSearchAndTheMarkerTest) {
    fTemp.WriteFile("store/pingme.txt", "");
    fTemp.MakeFolder("store/a/b");
    fTemp.MakeFolder("admin/x/000Admin");
    int32_t generation = GetCacheEnumerationGeneration();
    EXPECT_TRUE(HasSymbolStoreMarker(fTemp / "store"));
    EXPECT_FALSE(HasSymbolStoreMarker(fTemp / "admin"));
    EXPECT_EQ(FindSymbolStoreAdminFolder(fTemp / "store", generation), saNoneFound);
    EXPECT_EQ(FindSymbolStoreAdminFolder(fTemp / "admin", generation), saFound);
    EXPECT_EQ(FindSymbolStoreAdminFolder(fTemp / "missing", generation), saUnreadable);
    // From here on the number held in generation is out of date.
    InvalidateCacheEnumerations();
    EXPECT_EQ(FindSymbolStoreAdminFolder(fTemp / "store", generation), saCancelled);
    TValidatedCacheRootList roots;
    TCacheItemEnumerationResult result = EnumerateSymbolCacheItems({fTemp / "store"}, generation, roots);
    EXPECT_TRUE(result.Cancelled);
    EXPECT_TRUE(result.Items.empty());
}

} // namespace
} // namespace bh
