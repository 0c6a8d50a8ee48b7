/*
 * Feeds hand-built bencode to the collector and checks which strings come out as paths. Str writes
 * the length prefixes, and Paths runs one buffer into a fresh list, so a case shows only what
 * differs. The rule behind most cases is that a malformed buffer yields nothing, not even paths
 * that stood before the fault. The later tests take the same data through files and folders, where
 * links, a fifo and oversized files must be passed over.
 */
#include "storage/bencode_paths.h"
#include "storage/storage_test_support.h"
#include "support/file_helpers.h"
#include "support/temp_folder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace bh {
namespace {

// The prefix counts bytes: "/deep" becomes "5:/deep".
std::string Str(const std::string& text) {
    return std::to_string(text.size()) + ":" + text;
}

std::vector<std::string> Paths(const std::string& data, TBencodeNesting nesting = TBencodeNesting::Off,
                               TNameComparison comparison = TNameComparison::Exact) {
    TPathList list(comparison);
    CollectBencodePaths(data, list, {}, nesting);
    return list.Items();
}

using TPaths = std::vector<std::string>;

TEST(BencodePathsTest, TakesPathValuesOfWellFormedBuffersOnly) {
    const std::string one = "d4:path" + Str("C:\\Downloads\\") + "e";
    // Pins the bytes that Str builds, so that the cases after it can rely on the helper.
    EXPECT_EQ(one, "d4:path13:C:\\Downloads\\e");
    EXPECT_EQ(Paths(one), TPaths{"C:\\Downloads\\"});
    EXPECT_EQ(Paths(one + "x"), TPaths{}) << "trailing byte";
    EXPECT_EQ(Paths(one.substr(0, one.size() - 1)), TPaths{}) << "unclosed";
    EXPECT_EQ(Paths("d9:Save_Path" + Str("/srv/b") + "12:download_dir" + Str("/srv/a") + "e"),
              (TPaths{"/srv/a", "/srv/b"}))
        << "keys fold case; values come sorted";
    EXPECT_EQ(Paths("d4:pathl" + Str("/in/list") + "ee"), TPaths{}) << "list items have no key";
    EXPECT_EQ(Paths("d4:path0:e"), TPaths{}) << "empty value";
    EXPECT_EQ(Paths("d4:name" + Str("/not/a/path") + "e"), TPaths{});
    // The path key may sit in an inner dictionary, under a key that means nothing itself.
    EXPECT_EQ(Paths("d5:otherd4:path" + Str("/deep") + "ee"), TPaths{"/deep"});
    EXPECT_EQ(Paths("ld4:path" + Str("/a") + "ed4:path" + Str("/a") + "ee"), TPaths{"/a"});
    EXPECT_EQ(Paths("d4:path" + Str("/same") + "4:PATH" + Str("/same") + "e"), TPaths{"/same"})
        << "keys may repeat";
}

TEST(BencodePathsTest, NumbersAndLengthsFollowTheRules) {
    struct TCase {
        std::string Value;
        bool Accepted;
    };
    // Each value follows a good path entry, so a refused value must also discard the path already
    // read. Two cases fail through the closing "e" added below: "i12" takes it as the end of the
    // number and "3:ab" as its third byte, and both leave the dictionary open. The number of
    // thirty digits shows that integers need not fit 64 bits.
    for (const TCase& c :
         {TCase{"i0e", true}, TCase{"i-12e", true}, TCase{"i123456789012345678901234567890e", true},
          TCase{"i-0e", false}, TCase{"i03e", false}, TCase{"ie", false}, TCase{"i-e", false},
          TCase{"i12", false}, TCase{"03:abc", false}, TCase{"0:", true}, TCase{"3:ab", false},
          TCase{"2147483640:x", false}, TCase{":x", false}, TCase{"x", false}, TCase{"le", true},
          TCase{"de", true}, TCase{"di1ei2ee", false}})
        EXPECT_EQ(Paths("d4:path" + Str("/ok") + "5:value" + c.Value + "e") == TPaths{"/ok"}, c.Accepted)
            << c.Value;
}

TEST(BencodePathsTest, NestingIsLimited) {
    auto nested = [](int levels) {
        std::string data;
        for (int i = 0; i < levels; ++i)
            data += "l";
        data += "d4:path" + Str("/deep") + "e";
        for (int i = 0; i < levels; ++i)
            data += "e";
        return data;
    };
    // Counted from 0, the 63 lists take depths 0 to 62, the dictionary 63 and its value 64, the
    // deepest allowed. One more list puts the value at 65, and the buffer is refused.
    EXPECT_EQ(Paths(nested(63)), TPaths{"/deep"}) << "the path value sits at depth 65 - 1";
    EXPECT_EQ(Paths(nested(64)), TPaths{});
    EXPECT_EQ(Paths(nested(70)), TPaths{});
    // There is no path to find here; the point is that the call returns, where unlimited recursion
    // could exhaust the stack.
    EXPECT_EQ(Paths(std::string(100000, 'l') + std::string(100000, 'e')), TPaths{});
}

TEST(BencodePathsTest, NestedResumeRecordsAreReadOnlyWhenAsked) {
    const std::string record1 = "d9:save_path" + Str("/srv/One") + "e";
    const std::string record2 = "d9:save_path" + Str("/srv/one") + "4:infoi1ee";
    // The outer keys are file names, and the values are strings that hold whole dictionaries. The
    // third is not bencode, which must cost only that record and not the two before it.
    const std::string fastresume = "d" + Str("a.torrent") + Str(record1) + Str("b.torrent") + Str(record2) +
                                   Str("c.torrent") + Str("not bencode") + "e";
    EXPECT_EQ(Paths(fastresume), TPaths{});
    EXPECT_EQ(Paths(fastresume, TBencodeNesting::On), (TPaths{"/srv/One", "/srv/one"}));
    // Two torrents whose folders differ only in case: one folder on a Windows volume.
    EXPECT_EQ(Paths(fastresume, TBencodeNesting::On, TNameComparison::CaseInsensitive), TPaths{"/srv/One"});
    // One level only: a record inside a nested record is not parsed.
    const std::string deeper = "d" + Str("x") + Str("d" + Str("y") + Str(record1) + "e") + "e";
    EXPECT_EQ(Paths(deeper, TBencodeNesting::On), TPaths{});
}

TEST(BencodePathsTest, TargetKeepsWhatItHasAndCancellationStops) {
    TPathList list;
    list.Add("/srv/b");
    // "/srv/b" is already in the list and is not added twice. "/srv/a" lands after it, so sorting
    // applies to the new values and not to the list as a whole.
    CollectBencodePaths("d4:path" + Str("/srv/b") + "9:save_path" + Str("/srv/a") + "e", list, {},
                        TBencodeNesting::Off);
    EXPECT_EQ(list.Items(), (TPaths{"/srv/b", "/srv/a"}));
    TPathList cancelled;
    CollectBencodePaths(
        "d4:path" + Str("/srv/b") + "e", cancelled, [] { return true; }, TBencodeNesting::Off);
    EXPECT_TRUE(cancelled.Empty());
    int calls = 0;
    // The check answers no twice and then yes, so even this short buffer must ask at least three
    // times, and a path read by then must not reach the list.
    CollectBencodePaths(
        "d4:path" + Str("/srv/b") + "e", cancelled, [&] { return ++calls > 2; }, TBencodeNesting::Off);
    EXPECT_TRUE(cancelled.Empty()) << "stopped while parsing";
}

TEST(BencodePathsTest, FilesAndFoldersOfResumeData) {
    test::TempFolder folder;
    folder.WriteFile("BT_backup/a.fastresume", "d9:save_path" + Str("/srv/a") + "e");
    folder.WriteFile("BT_backup/B.FASTRESUME", "d9:save_path" + Str("/srv/b") + "e");
    folder.WriteFile("BT_backup/c.torrent", "d9:save_path" + Str("/srv/c") + "e");
    folder.WriteFile("BT_backup/broken.fastresume", "d9:save_path" + Str("/srv/d"));
    folder.MakeFolder("BT_backup/folder.fastresume");
    test::MakeSymlink(folder / "BT_backup/a.fastresume", folder / "BT_backup/link.fastresume");
    folder.WriteFile("elsewhere/e.fastresume", "d9:save_path" + Str("/srv/e") + "e");
    // Its target lies outside the folder, so following the link would show as "/srv/e". The link
    // to a.fastresume could not reveal that, as "/srv/a" is expected anyway.
    test::MakeSymlink(folder / "elsewhere/e.fastresume", folder / "BT_backup/e-link.fastresume");
    // A plain open of a fifo for reading waits for a writer, so a collector that tried it would
    // hang here.
    test::MakeFifo(folder / "BT_backup/fifo.fastresume");

    TPathList paths;
    CollectBencodeFolderPaths(folder / "BT_backup", "*.fastresume", paths, {});
    std::vector<std::string> sorted = paths.Items();
    // Folder entries come in no fixed order.
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (TPaths{"/srv/a", "/srv/b"}));

    TPathList none;
    test::MakeSymlink(folder / "BT_backup", folder / "linked-backup");
    CollectBencodeFolderPaths(folder / "linked-backup", "*.fastresume", none, {});
    CollectBencodeFolderPaths(folder / "missing", "*.fastresume", none, {});
    CollectBencodeFilePaths(folder / "BT_backup/fifo.fastresume", none, {}, TBencodeNesting::Off);
    CollectBencodeFilePaths(folder.WriteFile("empty.dat", ""), none, {}, TBencodeNesting::Off);
    EXPECT_TRUE(none.Empty());

    int entries = 0;
    TPathList stopped;
    // Stops at the second call. Which entry comes first is not fixed and it may hold no path,
    // hence at most one.
    CollectBencodeFolderPaths(folder / "BT_backup", "*", stopped, [&] { return ++entries > 1; });
    EXPECT_LE(stopped.Size(), 1u);
}

TEST(BencodePathsTest, FilesOverSixtyFourMebibytesAreNotRead) {
    test::TempFolder folder;
    // One dictionary whose padding string is a hole of zeros: the file is
    // as long as asked without writing all of it.
    auto write = [&](const std::string& name, int64_t size) {
        std::string head = "d9:save_path" + Str("/srv/big") + "3:pad";
        // What is left for the padding after the head and the closing "e", from which the next
        // line takes the length prefix and its colon. With a size of 100 and a head of 27 bytes:
        // 72, then 72 - 3 = 69, and 27 + 3 + 69 + 1 = 100. This works only while both numbers have
        // equally many digits.
        int64_t padding = size - static_cast<int64_t>(head.size()) - 1;
        padding -= static_cast<int64_t>(std::to_string(padding).size()) + 1;
        head += std::to_string(padding) + ":";
        std::string path = folder.WriteFile(name, head);
        // Extends the file with zeros up to the last byte; append mode then keeps them and adds
        // the closing "e".
        std::filesystem::resize_file(path, static_cast<uintmax_t>(size - 1));
        std::ofstream(path, std::ios::app | std::ios::binary) << "e";
        return path;
    };
    TPathList paths;
    std::string limit = write("limit.dat", kMaximumBencodeSize);
    ASSERT_EQ(std::filesystem::file_size(limit), static_cast<uintmax_t>(kMaximumBencodeSize));
    // The limit itself is still allowed, and the path comes out only if the file is read to its
    // final "e".
    CollectBencodeFilePaths(limit, paths, {}, TBencodeNesting::Off);
    EXPECT_EQ(paths.Items(), TPaths{"/srv/big"});
    TPathList over;
    std::filesystem::resize_file(limit, kMaximumBencodeSize + 1);
    CollectBencodeFilePaths(limit, over, {}, TBencodeNesting::Off);
    EXPECT_TRUE(over.Empty());
}

} // namespace
} // namespace bh
