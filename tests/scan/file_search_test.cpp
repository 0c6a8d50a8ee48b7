/*
 * Runs searches from a folder of the indexed tree, by name pattern, by contained text or by both,
 * and checks which entries come back and in what order. The name tests use trees built in memory.
 * The content tests write real files, list them into the tree and then change disk or tree before
 * searching, so that the two disagree on purpose. A search also reports through its last argument
 * how many candidates it passed over, and several tests check that count beside the results.
 */
#include "foundation/silent_progress_callback.h"
#include "scan/disk_tree_fixture.h"
#include "scan/file_search.h"
#include "support/deep_folder.h"

#include <algorithm>
#include <climits>
#include <filesystem>

namespace bh {
namespace {

using test::AddFile;
using test::AddFolder;

// Search results come by size, so the paths are sorted before a comparison. The order is by bytes:
// capitals, then small letters, then the two-byte Ä, and the expected lists below are written that
// way.
std::vector<std::string> PathsOf(const std::vector<TIndexedFile*>& entries) {
    std::vector<std::string> paths;
    for (const TIndexedFile* e : entries)
        paths.push_back(e->GetFullPath());
    std::sort(paths.begin(), paths.end());
    return paths;
}

TEST(FileNameSearchTest, PatternsMatchNamesOrPaths) {
    auto root = test::MakeRoot("/scan");
    AddFolder(root.get(), "Reports");
    AddFile(root.get(), "Q3-REPORT.txt", 10);
    AddFile(root.get(), "ÄB.txt", 10);
    AddFile(root.get(), "Error.LOG", 10);
    TIndexedFolder* logs = AddFolder(root.get(), "logs");
    AddFile(logs, "a.log", 10);
    AddFile(AddFolder(logs, "old"), "x.txt", 10);
    // The start folder /scan is missing here on purpose: a search returns what lies below it.
    const std::vector<std::string> all = {"/scan/Error.LOG",      "/scan/Q3-REPORT.txt", "/scan/Reports",
                                          "/scan/logs",           "/scan/logs/a.log",    "/scan/logs/old",
                                          "/scan/logs/old/x.txt", "/scan/ÄB.txt"};
    // A pattern without wildcards matches anywhere in a name, as report does in Q3-REPORT.txt.
    // With wildcards it must cover the whole name: ?.log takes a.log but not Error.LOG, while *.*
    // also takes names without a dot. A slash moves the match to the full path, so logs/old finds
    // the folder and x.txt below it.
    struct Case {
        std::string Pattern;
        std::vector<std::string> Expected;
    } cases[] = {
        {"", all},
        {"*", all},
        {"*.*", all},
        {"report", {"/scan/Q3-REPORT.txt", "/scan/Reports"}},
        {"rePORT", {"/scan/Q3-REPORT.txt", "/scan/Reports"}},
        {"äb", {}}, // only ASCII letters fold
        {"ÄB", {"/scan/ÄB.txt"}},
        {"*.log", {"/scan/Error.LOG", "/scan/logs/a.log"}},
        {"?.log", {"/scan/logs/a.log"}},
        {"logs/*.log", {}}, // a path pattern covers the whole path
        {"/scan/LOGS/*.log", {"/scan/logs/a.log"}},
        {"*/old/*", {"/scan/logs/old/x.txt"}},
        {"logs/old", {"/scan/logs/old", "/scan/logs/old/x.txt"}},
        {"S/OLD", {"/scan/logs/old", "/scan/logs/old/x.txt"}},
    };
    for (const Case& c : cases) {
        auto progress = std::make_shared<TSilentProgressCallback>();
        // Starting at -1 shows that the search itself writes the 0 expected below.
        int32_t skipped = -1;
        auto found = root->FindFilesOrFolders(c.Pattern, "", {smAnsi}, progress, skipped);
        EXPECT_EQ(PathsOf(found), c.Expected) << c.Pattern;
        EXPECT_EQ(skipped, 0);
    }
}

TEST(FileNameSearchTest, ResultsComeLargestFirstFromTheSubtreeOnly) {
    auto root = test::MakeRoot("/scan");
    // With 500 bytes this file would lead the results if the search left its start folder.
    AddFile(root.get(), "outside.dat", 500);
    TIndexedFolder* below = AddFolder(root.get(), "below");
    AddFile(below, "small.dat", 1);
    AddFile(AddFolder(below, "sub"), "big.dat", 300);
    AddFile(below, "middle.dat", 20);
    int32_t skipped = 0;
    auto found =
        below->FindFilesOrFolders("*.dat", "", {}, std::make_shared<TSilentProgressCallback>(), skipped);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0]->GetName(), "big.dat");
    EXPECT_EQ(found[1]->GetName(), "middle.dat");
    EXPECT_EQ(found[2]->GetName(), "small.dat");
}

class FileContentSearchTest : public test::DiskTreeTest {
protected:
    // Names are returned in the order of the search, largest file first, so the expected lists
    // check that order too.
    std::vector<std::string> Search(const std::string& pattern, const std::string& text,
                                    TSearchMatches matches, int32_t& skipped) {
        auto progress = std::make_shared<TSilentProgressCallback>();
        auto found = fRoot->FindFilesOrFolders(pattern, text, matches, progress, skipped);
        std::vector<std::string> names;
        for (const TIndexedFile* e : found)
            names.emplace_back(e->GetName());
        return names;
    }
};

TEST_F(FileContentSearchTest, OnlyReadableFilesThatHoldTheTextAreReturned) {
    Write("a.txt", "a needle");
    // 5006 bytes with the text in capitals at the end: found only when case is ignored, and then
    // first by size.
    Write("big.txt", std::string(5000, '.') + "NEEDLE");
    Write("b.txt", "no match");
    // The folder's own name holds the text as well, but a content search returns just the file in
    // it.
    Write("needle-folder/c.bin", "needle");
    Write("pagefile.SYS", "needle");
    Write("gone.txt", "needle");
    Write("cloud.txt", "needle");
    Write("recall.txt", "needle");
    List();
    // Removed after the listing, so the tree still has an entry whose file can't be opened. It is
    // left out without being counted as skipped.
    std::filesystem::remove(fDisk / "gone.txt");
    // Online-only entries: their contents are never read.
    ASSERT_EQ(fRoot->FindChild("cloud.txt")->GetSize(), 6);
    fRoot->DeleteChild(fDisk / "cloud.txt");
    fRoot->DeleteChild(fDisk / "recall.txt");
    fRoot->AddChild(test::FileData("cloud.txt", 6, -2, FILE_ATTRIBUTE_OFFLINE), -1);
    fRoot->AddChild(test::FileData("recall.txt", 6, -2, FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS), -1);

    int32_t skipped = -1;
    EXPECT_EQ(Search("", "needle", {smAnsi, smCaseInsensitive}, skipped),
              (std::vector<std::string>{"big.txt", "a.txt", "c.bin"}));
    EXPECT_EQ(skipped, 2);
    // Without smCaseInsensitive the capitals in big.txt no longer match.
    EXPECT_EQ(Search("*.txt", "needle", {smAnsi}, skipped), (std::vector<std::string>{"a.txt"}));
    EXPECT_EQ(skipped, 2);
    // With no match mode given, no file matches, whatever it holds.
    EXPECT_EQ(Search("", "needle", {}, skipped), std::vector<std::string>{});
    // Only the online-only candidates count: a name filter leaves them out.
    EXPECT_EQ(Search("a.txt", "needle", {smAnsi}, skipped), (std::vector<std::string>{"a.txt"}));
    EXPECT_EQ(skipped, 0);
}

// Forty folder names of 120 characters with their separators make 4840 characters, more than a
// single path passed to the system may have.
TEST_F(FileContentSearchTest, FilesDeeperThanPathMaxAreFoundByContent) {
    const std::string name(120, 'n');
    const std::string file = test::MakeDeepFile(fDisk.Path(), 40, name, "deep.txt", "...needle...");
    ASSERT_GT(file.size(), static_cast<size_t>(PATH_MAX));
    // The tree is built by its own insertion API: the path is too long for a listing by path.
    fRoot = test::MakeRoot(fDisk.Path());
    TIndexedFolder* folder = fRoot.get();
    for (int i = 0; i < 40; ++i)
        folder = test::AddFolder(folder, name);
    // The size is that of the text written above: 3 + 6 + 3 = 12 bytes.
    test::AddFile(folder, "deep.txt", 12);
    // The search finds the file on disk through the tree's path, so both must agree before the
    // result means anything.
    ASSERT_EQ(folder->FindChild("deep.txt")->GetFullPath(), file);
    int32_t skipped = -1;
    EXPECT_EQ(Search("deep.txt", "needle", {smAnsi}, skipped), (std::vector<std::string>{"deep.txt"}));
}

} // namespace
} // namespace bh
