/*
 * Checks which files of a scan tree are grouped as duplicates under the different criteria, and in
 * what order the sets come back. A table of cases runs on trees made in memory, where only names,
 * sizes and dates matter. The cases on hard links and content write real files, list them into a
 * tree and search that tree, so a file written later is found only after another List(). Results
 * are compared as full paths, sorted within a set but not between sets, which keeps the order of
 * the sets under test.
 */
#include "foundation/silent_progress_callback.h"
#include "scan/disk_tree_fixture.h"
#include "scan/duplicate_links.h"
#include "scan/file_chunk_hasher.h"

#include <algorithm>
#include <filesystem>

namespace bh {
namespace {

using TSets = std::vector<std::vector<std::string>>;

constexpr int64_t kT = 1700000000; // a moment, in Unix seconds
constexpr int64_t kDay = 86400;

struct TFileSpec {
    std::string Name;
    int64_t Size = 0;
    int64_t LastWrite = kT;
    int64_t Creation = -1; // by default 100 days before the last write
};

// The sets as the full paths of their members, each set sorted, in result order.
TSets PathsOf(const std::vector<std::vector<TIndexedFile*>>& sets) {
    TSets out;
    for (const auto& set : sets) {
        // The reference holds only until out grows again, which is not before the next round of
        // the loop.
        auto& paths = out.emplace_back();
        for (const TIndexedFile* e : set)
            paths.push_back(e->GetFullPath());
        std::sort(paths.begin(), paths.end());
    }
    return out;
}

// Each file in a folder of its own ("/scan/0/name", "/scan/1/name", ...), so
// that equal names can meet.
std::unique_ptr<TIndexedRootFolder> TreeOf(const std::vector<TFileSpec>& files) {
    auto root = test::MakeRoot("/scan");
    for (size_t i = 0; i < files.size(); ++i) {
        TFindData data = test::FileData(files[i].Name, files[i].Size);
        data.ftLastWriteTime = FileTimeFromUnix(files[i].LastWrite, 0);
        // A negative creation means the default. It moves along with the last write, so files a
        // day apart in one are a day apart in the other, and neither date makes them match by
        // accident.
        const int64_t creation = files[i].Creation < 0 ? files[i].LastWrite - 100 * kDay : files[i].Creation;
        data.ftCreationTime = FileTimeFromUnix(creation, 0);
        test::AddFolder(root.get(), std::to_string(i))->AddChild(data, -1);
    }
    return root;
}

// Must build the same path as TreeOf gives the file at index i: At(2, "e2") is "/scan/2/e2".
std::string At(size_t i, const std::string& name) {
    return "/scan/" + std::to_string(i) + "/" + name;
}

TEST(DuplicateSearchTest, CriteriaDecideWhichFilesFormSets) {
    // Dates match if either pair lies within a minute: d1 and d2 by last writes 30 s apart, c1 and
    // c2 by creations 59 s apart despite last writes five days apart. Sets are ordered by the
    // bytes of all their members, not by the size of one file: three files of 4 bytes make 12 and
    // come before two of 5, which make 10.
    struct Case {
        const char* Title;
        TDuplicateMatches Match;
        std::string Mask;
        std::vector<TFileSpec> Files;
        TSets Expected;
    } cases[] = {
        {"no criteria means names, whatever the sizes",
         {},
         "",
         {{"Report.TXT", 10}, {"report.txt", 99}, {"other.txt", 10}},
         {{At(0, "Report.TXT"), At(1, "report.txt")}}},
        {"only ASCII letters fold", {dmName}, "", {{"Résumé", 5}, {"RÉSUMÉ", 5}}, {}},
        {"sizes: every empty file in one set",
         {dmSize},
         "",
         {{"e1", 0}, {"x", 3}, {"e2", 0}, {"e3", 0}},
         {{At(0, "e1"), At(2, "e2"), At(3, "e3")}}},
        {"names and sizes",
         {dmName, dmSize},
         "",
         {{"a.txt", 1}, {"A.txt", 2}, {"a.TXT", 1}},
         {{At(0, "a.txt"), At(2, "a.TXT")}}},
        {"dates: last writes 30 s apart, creations days apart",
         {dmDate},
         "",
         {{"d1", 1, kT, kT - 5 * kDay}, {"d2", 2, kT + 30, kT}, {"d3", 3, kT + 600, kT + 1200}},
         {{At(0, "d1"), At(1, "d2")}}},
        {"dates: creations within a minute",
         {dmDate},
         "",
         {{"c1", 1, kT, kT}, {"c2", 2, kT + 5 * kDay, kT + 59}},
         {{At(0, "c1"), At(1, "c2")}}},
        {"sizes and dates",
         {dmSize, dmDate},
         "",
         {{"s1", 4, kT}, {"s2", 4, kT + 20}, {"s3", 5, kT}, {"s4", 4, kT + kDay}},
         {{At(0, "s1"), At(1, "s2")}}},
        {"names and dates",
         {dmName, dmDate},
         "",
         {{"n", 4, kT}, {"N", 9, kT + 20}, {"n", 4, kT + kDay}},
         {{At(0, "n"), At(1, "N")}}},
        {"the mask limits every criterion",
         {dmSize},
         "*.jpg",
         {{"a.jpg", 3}, {"b.JPG", 3}, {"c.png", 3}},
         {{At(0, "a.jpg"), At(1, "b.JPG")}}},
        {"the extension alone compares nothing", {dmExtension}, "", {{"a.txt", 1}, {"a.txt", 1}}, {}},
        {"larger totals first",
         {dmSize},
         "",
         {{"five", 5},
          {"four", 4},
          {"hundred", 100},
          {"four", 4},
          {"five", 5},
          {"hundred", 100},
          {"four", 4}},
         {{At(2, "hundred"), At(5, "hundred")},
          {At(1, "four"), At(3, "four"), At(6, "four")},
          {At(0, "five"), At(4, "five")}}},
    };
    for (const Case& c : cases) {
        auto root = TreeOf(c.Files);
        // Starts at a value the search cannot leave as a valid count, so the check for 0 also
        // shows that it was written.
        int32_t skipped = -1;
        auto sets =
            root->FindDuplicates(c.Match, c.Mask, std::make_shared<TSilentProgressCallback>(), skipped);
        EXPECT_EQ(PathsOf(sets), c.Expected) << c.Title;
        EXPECT_EQ(skipped, 0) << c.Title;
    }
}

TEST(DuplicateSearchTest, ACancelledSearchReturnsNothing) {
    // The two equal names would form a set, so an empty result can only come from the
    // cancellation.
    auto root = TreeOf({{"a", 1}, {"a", 1}});
    auto progress = std::make_shared<TSilentProgressCallback>();
    progress->Cancel();
    int32_t skipped = -1;
    EXPECT_TRUE(root->FindDuplicates({dmName}, "", progress, skipped).empty());
}

class DuplicateContentTest : public test::DiskTreeTest {
protected:
    // Searches the tree that List() built last. fRoot is null until then, so a test has to call
    // List() first.
    TSets Find(TDuplicateMatches match, int32_t& skipped, TChunkReadCounters* counters = nullptr) {
        return PathsOf(
            fRoot->FindDuplicates(match, "", std::make_shared<TSilentProgressCallback>(), skipped, counters));
    }
};

TEST_F(DuplicateContentTest, HardLinksCountAsOneFile) {
    const std::string content(1000, 'h');
    Write("d1/A", content);
    // create_hard_link does not make missing parent folders, so they have to exist before the
    // links.
    fDisk.MakeFolder("d2");
    fDisk.MakeFolder("d3");
    std::filesystem::create_hard_link(fDisk / "d1/A", fDisk / "d2/B");
    std::filesystem::create_hard_link(fDisk / "d1/A", fDisk / "d3/C");
    List();
    int32_t skipped = -1;
    // Alone, the three links are one file and form no set.
    EXPECT_EQ(Find({dmSize}, skipped), TSets{});
    EXPECT_EQ(Find({dmContent}, skipped), TSets{});

    Write("copy", content);
    Write("other", std::string(1000, 'o'));
    // The tree is a snapshot, so the two new files need a new listing.
    List();
    // The last link in walk order stands for the file when names are not compared.
    EXPECT_EQ(Find({dmContent}, skipped), (TSets{{fDisk / "copy", fDisk / "d3/C"}}));
    // By size alone other joins the set, because its different bytes are not compared. The three
    // links still give one member.
    EXPECT_EQ(Find({dmSize}, skipped), (TSets{{fDisk / "copy", fDisk / "d3/C", fDisk / "other"}}));
}

// Compared by name, a linked file stays in its own name's set (and its other
// name in that one's); the links of one file are one file, for whether a set
// forms and for its size.
TEST_F(DuplicateContentTest, ByNameEveryLinkIsListedAndCountsOnce) {
    const std::string movie(1000, 'm');
    Write("Backup/holiday.mp4", movie);
    Write("Documents/holiday.mp4", movie);
    Write("Pictures/holiday.mp4", movie);
    fDisk.MakeFolder("Videos");
    // clip.mp4 shares its name with no other file. It must neither form a set nor join the
    // holiday.mp4 set through its link.
    std::filesystem::create_hard_link(fDisk / "Documents/holiday.mp4", fDisk / "Videos/clip.mp4");
    // Two names of one file and nothing else: no set.
    Write("a/only.bin", movie);
    fDisk.MakeFolder("b");
    std::filesystem::create_hard_link(fDisk / "a/only.bin", fDisk / "b/only.bin");
    // 2,400 bytes in two physical files, against 2,000 in three names of two.
    Write("a/pair.bin", std::string(1200, 'p'));
    Write("b/pair.bin", std::string(1200, 'p'));
    Write("a/linked.bin", movie);
    Write("c/linked.bin", movie);
    fDisk.MakeFolder("d");
    // Counted by names, linked.bin would have 3,000 bytes and come before pair.bin. Counted by
    // physical files it has 2,000 and comes after it.
    std::filesystem::create_hard_link(fDisk / "a/linked.bin", fDisk / "d/linked.bin");
    List();
    const std::vector<std::string> holiday{fDisk / "Backup/holiday.mp4", fDisk / "Documents/holiday.mp4",
                                           fDisk / "Pictures/holiday.mp4"};
    const std::vector<std::string> linked{fDisk / "a/linked.bin", fDisk / "c/linked.bin",
                                          fDisk / "d/linked.bin"};
    const std::vector<std::string> pair{fDisk / "a/pair.bin", fDisk / "b/pair.bin"};
    // Files of equal name here also have equal size and content, so adding either criterion must
    // not change the sets.
    for (const TDuplicateMatches match : {TDuplicateMatches{dmName}, TDuplicateMatches{dmName, dmSize},
                                          TDuplicateMatches{dmName, dmContent}}) {
        int32_t skipped = -1;
        const auto sets =
            fRoot->FindDuplicates(match, "", std::make_shared<TSilentProgressCallback>(), skipped, nullptr);
        // holiday.mp4 has 3,000 bytes in three files, pair.bin 2,400 in two, linked.bin 2,000 in two.
        EXPECT_EQ(PathsOf(sets), (TSets{holiday, pair, linked})) << match.GetBits();
        // An assertion, because the lines below index into the sets.
        ASSERT_EQ(sets.size(), 3u);
        // Holds, for each member, the position of the first member that is the same physical file.
        // A member that is the first of its file holds its own position; with the members in the
        // order a, c, d the result is 0, 1, 0.
        std::vector<size_t> firstLinks = FirstLinkPositions(sets[2]);
        size_t repeats = 0;
        for (size_t m = 0; m < firstLinks.size(); ++m)
            if (firstLinks[m] != m) {
                ++repeats;
                EXPECT_TRUE(sets[2][m]->SamePhysicalFile(sets[2][firstLinks[m]]));
            }
        // Three names of two files leave exactly one repeat.
        EXPECT_EQ(repeats, 1u);
        EXPECT_EQ(CountPhysicalFiles(sets[0]), 3u);
    }
}

TEST_F(DuplicateContentTest, ContentComparisonReadsOnlyFilesThatCanBeDuplicates) {
    const std::string content(300000, 'x');
    // All five have the same size and bytes, so whatever leaves out the last three has to be
    // something other than content: the name of z.sys, and the states given to the other two
    // entries below.
    for (const char* name : {"x.bin", "y.bin", "z.sys", "unsafe.bin", "cloud.bin"})
        Write(name, content);
    // Has the size of x.bin but differs from the first byte on, so it must be opened, though not
    // read to its end.
    Write("differs.bin", std::string(300000, 'd'));
    // No other file has this size, so its content need not be read to rule it out.
    Write("unique.bin", std::string(12345, 'x'));
    Write("e1", "");
    Write("sub/e2", "");
    List();
    fRoot->FindChild("unsafe.bin")->SetWin32ActionsSafe(false);
    // Swaps the listed entry for one of the same size that is marked offline. With an equal size,
    // only the attribute can keep it out of the set.
    fRoot->DeleteChild(fDisk / "cloud.bin");
    fRoot->AddChild(test::FileData("cloud.bin", 300000, -2, FILE_ATTRIBUTE_OFFLINE), -1);

    TChunkReadCounters counters;
    int32_t skipped = -1;
    // The set of empty files comes last, as its total is 0 bytes against 600,000.
    EXPECT_EQ(Find({dmContent}, skipped, &counters),
              (TSets{{fDisk / "x.bin", fDisk / "y.bin"}, {fDisk / "e1", fDisk / "sub/e2"}}));
    EXPECT_EQ(skipped, 1); // cloud.bin
    // x, y and differs (the empty files opened only for their size); never
    // the unique size, the .sys file, the unsafe or the online-only one.
    EXPECT_EQ(counters.FilesOpened.load(), 5);
    // x.bin and y.bin are read whole. differs.bin is dropped after its first 131,072 bytes, and
    // the empty files add nothing.
    EXPECT_EQ(counters.BytesRead.load(), 300000 + 300000 + 131072);
}

} // namespace
} // namespace bh
