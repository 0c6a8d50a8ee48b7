/*
 * Checks how files of equal name and size are gathered into duplicate groups, ranked, cut to a
 * limit and later thinned out when files are gone. One test writes real files, so that hard links
 * and holes come from the file system; the others build trees, aggregates or an enumerator in
 * memory. A group's gain is the sum of its files' reclaimable sizes less the smallest of them, as
 * one copy stays, and a group needs at least two files.
 */
#include "apps/duplicate_candidates.h"
#include "reclaimable_test_support.h"
#include "scan/scan_fixture.h"
#include "support/file_helpers.h"
#include "support/temp_folder.h"

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <stdexcept>
#include <unistd.h>

namespace bh {
namespace {

constexpr int64_t MiB = 1024 * 1024;
// The smallest size that still counts: a file of kTen bytes is eligible, one of kTen - 1 is not.
constexpr int64_t kTen = kDuplicateCandidateMinimumBytes;

// A file of `size` bytes of which the first `allocated` are allocated on
// disk (the rest a hole).
void WriteSparse(const std::string& path, int64_t size, int64_t allocated) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // The size is set first and leaves one large hole; the reservation then fills its front.
    // posix_fallocate refuses a length of 0, so a file without allocation skips it.
    if (fd < 0 || ::ftruncate(fd, size) != 0 || (allocated > 0 && ::posix_fallocate(fd, 0, allocated) != 0))
        throw std::runtime_error("cannot write " + path);
    ::close(fd);
}

std::vector<std::string> Names(const TAutomaticDuplicateGroup& group) {
    std::vector<std::string> names;
    for (const auto& file : group.Files)
        names.push_back(file.ParentFolder + "/" + file.FileName);
    return names;
}

TEST(DuplicateCandidatesTest, RealFilesHardLinksAndHoles) {
    test::TempFolder disk;
    const std::string d = disk.Path();
    WriteSparse(d + "/a/Setup.iso", kTen, kTen);
    WriteSparse(d + "/b/SETUP.ISO", kTen, kTen);
    WriteSparse(d + "/c/setup.iso", kTen + 4096, kTen + 4096); // another size: another group
    WriteSparse(d + "/a/just-below.bin", kTen - 1, 0);
    WriteSparse(d + "/b/just-below.bin", kTen - 1, 0);
    // A 40 MiB file compressed to 3 MiB, in two places: 3 MiB to gain, not enough.
    WriteSparse(d + "/a/video.mkv", 40 * MiB, 3 * MiB);
    WriteSparse(d + "/b/video.mkv", 40 * MiB, 3 * MiB);
    // Two links of one file are one file; a copy beside them forms a group
    // that gains the copy's allocation.
    WriteSparse(d + "/a/disk.img", 12 * MiB, 12 * MiB);
    // Both names now lead to the same data, so deleting one of them frees nothing.
    std::filesystem::create_hard_link(d + "/a/disk.img", d + "/b/disk.img");
    // One MiB less is allocated than for the linked file, so the expected gain shows which of the
    // two it came from.
    WriteSparse(d + "/c/disk.img", 12 * MiB, 11 * MiB);
    WriteSparse(d + "/a/linked.bin", 12 * MiB, 12 * MiB);
    std::filesystem::create_hard_link(d + "/a/linked.bin", d + "/c/linked.bin");

    // What each file got on this disk: a file system may give a file more
    // than was allocated for it.
    const int64_t linkedDisk = test::AllocatedOf(d + "/a/disk.img");
    const int64_t copiedDisk = test::AllocatedOf(d + "/c/disk.img");
    // Gain of the pair: the sum less the smaller allocation, which leaves the larger one.
    const int64_t setupSpace =
        std::max(test::AllocatedOf(d + "/a/Setup.iso"), test::AllocatedOf(d + "/b/SETUP.ISO"));

    auto root = test::TreeOf(d);
    const TAutomaticDuplicateResult result = CalculateAutomaticDuplicateCandidates(root.get(), 56, {});
    EXPECT_FALSE(result.Cancelled);
    // Every name counts here: three setups, two just-below files, two videos, three disk images
    // and two linked files. Eligible are 8 of them, after the two small files and the two second
    // links are taken off.
    EXPECT_EQ(result.ScannedFileCount, 12);
    // Not the two files below 10 MiB, nor the second links.
    EXPECT_EQ(result.EligibleFileCount, 8);
    // Only the setup pair and the disk images remain. The larger setup and linked.bin each stand
    // alone, and the videos gain too little.
    EXPECT_EQ(result.CandidateGroupCount, 2);
    ASSERT_EQ(result.Groups.size(), 2u);

    const TAutomaticDuplicateGroup& disks = result.Groups[0];
    EXPECT_EQ(disks.FileName, "disk.img");
    EXPECT_EQ(disks.FileCount, 2);
    // The linked file adds 0 and the copy its own allocation; less the smallest, 0, the whole
    // allocation of the copy is the gain.
    EXPECT_EQ(disks.PotentialReclaimableSize, copiedDisk);
    EXPECT_EQ(disks.PhysicalAllocatedSize, linkedDisk + copiedDisk);
    EXPECT_EQ(disks.LogicalTotalSize, 24 * MiB);
    // Of the two links the one met first, in /a, stands for the file.
    EXPECT_EQ(Names(disks), (std::vector<std::string>{d + "/a/disk.img", d + "/c/disk.img"}));
    EXPECT_EQ(disks.Files[0].HardLinkCount, 2);
    EXPECT_EQ(disks.Files[0].PotentialReclaimableSize, 0);
    EXPECT_EQ(disks.Files[0].AllocatedSize, linkedDisk);
    // The reference is filled in for the file with several links and stays 0 for the one with a
    // single link.
    EXPECT_NE(disks.Files[0].FileReference, 0u);
    EXPECT_EQ(disks.Files[1].HardLinkCount, 1);
    EXPECT_EQ(disks.Files[1].FileReference, 0u);
    EXPECT_TRUE(disks.Files[1].Win32ActionsSafe);

    const TAutomaticDuplicateGroup& setup = result.Groups[1];
    EXPECT_EQ(setup.FileName, "Setup.iso"); // as first met
    EXPECT_EQ(setup.FileSize, kTen);
    EXPECT_EQ(setup.PotentialReclaimableSize, setupSpace);
    EXPECT_EQ(Names(setup), (std::vector<std::string>{d + "/a/Setup.iso", d + "/b/SETUP.ISO"}));

    EXPECT_TRUE(CalculateAutomaticDuplicateCandidates(nullptr, 56, {}).Groups.empty());
    // A limit of 0 ends the work before the scan, so even the count of scanned files stays 0.
    const TAutomaticDuplicateResult none = CalculateAutomaticDuplicateCandidates(root.get(), 0, {});
    EXPECT_TRUE(none.Groups.empty());
    EXPECT_EQ(none.ScannedFileCount, 0);
    EXPECT_EQ(none.EligibleFileCount, 0);
    EXPECT_EQ(none.CandidateGroupCount, 0);
}

TEST(DuplicateCandidatesTest, TheBestGroupsWithinTheLimit) {
    auto root = test::MakeRoot("/scan");
    TIndexedFolder* a = test::AddFolder(root.get(), "a");
    TIndexedFolder* b = test::AddFolder(root.get(), "b");
    for (int i = 0; i < 60; ++i) {
        const std::string name = "file" + std::to_string(i) + ".bin";
        const int64_t size = kTen + i * MiB;
        test::AddFile(a, name, size, size);
        test::AddFile(b, name, size, size);
    }
    // The gains run from 10 MiB for file0 to 69 MiB for file59. The best 56 are file59 down to
    // file4, while the candidate count still tells of all 60, as it is taken before the cut.
    const TAutomaticDuplicateResult result = CalculateAutomaticDuplicateCandidates(root.get(), 56, {});
    EXPECT_EQ(result.CandidateGroupCount, 60);
    ASSERT_EQ(result.Groups.size(), 56u);
    EXPECT_EQ(result.Groups.front().FileName, "file59.bin");
    EXPECT_EQ(result.Groups.back().FileName, "file4.bin");
    for (const auto& group : result.Groups)
        EXPECT_EQ(group.Files.size(), 2u);
}

TEST(DuplicateCandidatesTest, RankingOfEqualGains) {
    // Each file's reclaimable size equals its allocation, as for a file with a single link, so the
    // allocations alone decide the gain.
    auto make = [](const char* name, int64_t size, std::initializer_list<int64_t> allocations) {
        TDuplicateAggregate aggregate(name, name, size);
        for (int64_t allocated : allocations) {
            TAutomaticDuplicateFileData file;
            file.Size = size;
            file.AllocatedSize = allocated;
            file.PotentialReclaimableSize = allocated;
            aggregate.Add(file, false);
        }
        return aggregate;
    };
    const TDuplicateAggregate big = make("x", kTen, {kTen, 2 * kTen});
    const TDuplicateAggregate small = make("x", kTen, {kTen, kTen});
    EXPECT_LT(big.CompareTo(small), 0); // same gain, more allocated
    EXPECT_LT(make("x", kTen, {kTen, kTen, 0}).CompareTo(make("x", kTen, {kTen, kTen})), 0);
    // With equal gains and allocations the name decides, first without regard to case, so apple
    // comes before Banana. Only names that are then still equal are told apart by case, A before
    // a.
    EXPECT_LT(make("apple", kTen, {kTen, kTen}).CompareTo(make("Banana", kTen, {kTen, kTen})), 0);
    EXPECT_LT(make("A", kTen, {kTen, kTen}).CompareTo(make("a", kTen, {kTen, kTen})), 0);
    // Here the gain and the name are equal, and the larger file size comes first.
    EXPECT_LT(make("a", 2 * kTen, {kTen, kTen}).CompareTo(make("a", kTen, {kTen, kTen})), 0);
    EXPECT_EQ(small.CompareTo(small), 0);
    // A single file must stay: 10 MiB less the smallest, the same 10 MiB, leaves 0. An aggregate
    // without files gives 0 too.
    EXPECT_EQ(make("one", kTen, {kTen}).PotentialReclaimableSize(), 0);
    EXPECT_EQ(TDuplicateAggregate("k", "n", 1).PotentialReclaimableSize(), 0);

    TAutomaticDuplicateFileData file;
    file.FileName = "Setup.ISO";
    file.Size = 12;
    // The key is the name in capitals, a zero byte and the size in decimal: 9 + 1 + 2 = 12
    // characters. The length is passed because the zero byte would end the string, and the literal
    // is split because "\012" would be read as one octal character.
    EXPECT_EQ(DuplicateGroupKey(file), std::string("SETUP.ISO\0"
                                                   "12",
                                                   12));
    // Without a volume and a file reference the key is empty. With them it is 8 hexadecimal digits
    // for the volume, a colon and 16 for the file.
    EXPECT_EQ(PhysicalFileKey(file), "");
    file.VolumeSerialNumber = 0xABC;
    file.FileReference = 0x1F;
    EXPECT_EQ(PhysicalFileKey(file), "00000ABC:000000000000001F");
}

TEST(DuplicateCandidatesTest, CancelledInTheSecondPass) {
    bool cancelled = false;
    int calls = 0;
    const TDuplicateFileEnumerator enumerate = [&](const TDuplicateFileConsumer& consume) {
        // The enumerator runs once for each pass. The flag turns at the start of the second, when
        // the first has already done its counting.
        if (++calls == 2)
            cancelled = true;
        for (int i = 0; i < 4; ++i) {
            TAutomaticDuplicateFileData file;
            file.FileName = "big.bin";
            file.Size = kTen;
            file.AllocatedSize = kTen;
            file.PotentialReclaimableSize = kTen;
            consume(file);
        }
    };
    int64_t scanned = 0;
    int64_t eligible = 0;
    int32_t candidates = 0;
    const auto groups = BuildCandidatesFromEnumerator(
        enumerate, 56, [&] { return cancelled; }, scanned, eligible, candidates);
    // Cancelling gives no groups at all, not a partial list, but the first pass's counts remain:
    // four files of one name and size, hence one candidate.
    EXPECT_TRUE(groups.empty());
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(scanned, 4);
    EXPECT_EQ(eligible, 4);
    EXPECT_EQ(candidates, 1);
}

// Files gone from the scan leave their groups; a group of one file is none.
TEST(DuplicateCandidatesTest, GoneFilesLeaveTheirGroups) {
    const auto file = [](const std::string& folder, int64_t allocated) {
        return TAutomaticDuplicateFileData{.FileName = "holiday.mp4",
                                           .ParentFolder = folder,
                                           .Size = 20 * MiB,
                                           .AllocatedSize = allocated,
                                           .PotentialReclaimableSize = allocated};
    };
    // Only the count and the files are filled in. The totals are left out, so the sizes checked
    // below must have been worked out by DropGoneDuplicateFiles.
    const auto group = [](std::vector<TAutomaticDuplicateFileData> files) {
        TAutomaticDuplicateGroup g{.FileName = "holiday.mp4", .FileSize = 20 * MiB};
        g.FileCount = static_cast<int32_t>(files.size());
        g.Files = std::move(files);
        return g;
    };
    struct Case {
        const char* Name;
        std::vector<std::string> Gone;
        // The expected return value: true as soon as one file has gone, even when its group stays.
        bool Dropped;
        // The groups left: their files, count, allocated and reclaimable sizes.
        std::vector<std::vector<std::string>> Files;
        // An empty list or a 0 means that the group's totals are not checked.
        std::vector<int64_t> Allocated;
        std::vector<int64_t> Reclaimable;
    };
    // Losing /t leaves /d alone, so that whole group goes. Losing /b leaves 10 and 20 MiB: 30 MiB
    // allocated, and 20 MiB to gain once the smallest, 10, is taken off.
    const std::vector<Case> cases{
        {"nothing gone", {}, false, {{"/d", "/t"}, {"/a", "/b", "/c"}}, {}, {}},
        {"one of two", {"/t"}, true, {{"/a", "/b", "/c"}}, {}, {}},
        {"one of three", {"/b"}, true, {{"/d", "/t"}, {"/a", "/c"}}, {0, 30 * MiB}, {0, 20 * MiB}},
        {"all", {"/d", "/t", "/a", "/b", "/c"}, true, {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TAutomaticDuplicateResult result;
        result.Groups = {group({file("/d", 20 * MiB), file("/t", 20 * MiB)}),
                         group({file("/a", 10 * MiB), file("/b", 15 * MiB), file("/c", 20 * MiB)})};
        // The predicate answers true for a file that is gone; the folder alone identifies it, as
        // all files share one name.
        EXPECT_EQ(DropGoneDuplicateFiles(result,
                                         [&c](const TAutomaticDuplicateFileData& f) {
                                             return std::find(c.Gone.begin(), c.Gone.end(), f.ParentFolder) !=
                                                    c.Gone.end();
                                         }),
                  c.Dropped);
        ASSERT_EQ(result.Groups.size(), c.Files.size());
        for (size_t i = 0; i < c.Files.size(); ++i) {
            std::vector<std::string> folders;
            for (const TAutomaticDuplicateFileData& f : result.Groups[i].Files)
                folders.push_back(f.ParentFolder);
            EXPECT_EQ(folders, c.Files[i]);
            if (i < c.Allocated.size() && c.Allocated[i] > 0) {
                // These two numbers can be fixed because the one case with totals leaves two files
                // of 20 MiB each.
                EXPECT_EQ(result.Groups[i].FileCount, 2);
                EXPECT_EQ(result.Groups[i].LogicalTotalSize, 40 * MiB);
                EXPECT_EQ(result.Groups[i].PhysicalAllocatedSize, c.Allocated[i]);
                EXPECT_EQ(result.Groups[i].PotentialReclaimableSize, c.Reclaimable[i]);
            }
        }
    }
}

} // namespace
} // namespace bh
