/*
 * Reads a fixture image and patched copies of it with the FAT32 reader. Tests find directory
 * entries by their short names, take the first cluster and chain from there, change boot fields,
 * FAT links or entry bytes, and compare what the reader returns. Bad boot metadata or a folder
 * chain that breaks part-way ends the scan, whereas a damaged file chain, folder start or name
 * lets the walk go on. Expected sizes count on clusters of 512 bytes.
 */
#include "platform/exceptions.h"
#include "support/temp_folder.h"
#include "volume/fat32_reader.h"
#include "volume/fat_image_patches.h"
#include "volume/volume_exceptions.h"
#include "volume/volume_test_support.h"

#include <cstdio>
#include <functional>
#include <gtest/gtest.h>

namespace bh {
namespace {

using test::FixtureImage;
using test::Put16;
using test::Put32;
using test::TReadResult;

using namespace test::fat32;
using TFat32Layout = TLayout;

const TBytes& Image() {
    return FixtureImage("fat32.img");
}

TReadResult Read(const TBytes& image) {
    return test::ReadImage<TFat32Reader>(image);
}

TEST(Fat32Reader, FixtureMatchesItsListing) {
    test::ScopedTimeZone utc("UTC");
    test::TempFolder folder;
    const std::string path = folder.WriteFile("fat32.img", std::string(Image().begin(), Image().end()));
    IRawVolumeSourcePtr source = TRawVolumeSource::Create(path);
    TFat32Reader reader(source);
    reader.Process();

    const auto entries = reader.GetEntries();
    const auto expected = test::ReadListing("fat32.listing.tsv");
    EXPECT_EQ(test::ListEntries(entries, expected), expected);
    EXPECT_EQ(test::DescribeErrors(reader.GetErrors()), "");
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].Id, i + 1);
        // A parent comes before its children: the entry at index i has Id i + 1, so a parent Id of
        // at most i points further up the list, and 0 stands for the root. Parent Id 3 is looked
        // up at index 2, where the folder attribute 0x10 must be set.
        EXPECT_TRUE(entries[i].ParentId == 0 ||
                    (entries[i].ParentId <= i && (entries[entries[i].ParentId - 1].Attributes & 0x10)));
    }
    EXPECT_GT(reader.GetTotalMetadataBytes(), 0u);
    EXPECT_GT(reader.GetBytesRead(), 2 * reader.GetTotalMetadataBytes());
    EXPECT_NE(reader.GetDiagnosticState().find("Source=\"" + path + "\"; Entries=" +
                                               std::to_string(entries.size()) + "; Folders=6; Errors=0; "),
              std::string::npos)
        << reader.GetDiagnosticState();
    EXPECT_NE(reader.GetDiagnosticState().find("; FAT32 BytesPerSector=512; SectorsPerCluster=1; Clusters="),
              std::string::npos);
}

struct TBootCase {
    const char* Name;
    std::function<void(TBytes&)> Patch;
    const char* Failure; // "" when the volume is read
};

TEST(Fat32Reader, BootSectorChecks) {
    const TFat32Layout layout(Image());
    // Gives the sector total for exactly this many clusters; the two can be added because a
    // cluster is one sector. 65525 is the smallest count accepted as FAT32.
    const auto totalFor = [&](uint32_t clusters) {
        return static_cast<uint32_t>(layout.FirstData + clusters);
    };
    // No checksum needs repair, as a FAT32 boot sector has none. In "short fat", 100 sectors hold
    // 100 x 512 / 4 = 12,800 links, fewer than the volume's clusters. In "active fat 2", bit
    // 0x0080 turns mirroring off and the low bits pick copy 2, while the copies are numbered from
    // 0.
    const TBootCase cases[] = {
        {"signature", [](TBytes& b) { Put16(b, 510, 0); }, "FAT32 boot signature is missing"},
        {"sector 256", [](TBytes& b) { Put16(b, 11, 256); }, "Invalid FAT32 sector size"},
        {"sector 768", [](TBytes& b) { Put16(b, 11, 768); }, "Invalid FAT32 sector size"},
        {"cluster 0", [](TBytes& b) { b[13] = 0; }, "Invalid FAT32 sectors-per-cluster value"},
        {"cluster 3", [](TBytes& b) { b[13] = 3; }, "Invalid FAT32 sectors-per-cluster value"},
        {"root entries", [](TBytes& b) { Put16(b, 17, 512); }, "Invalid FAT32 BIOS parameter block"},
        {"fat16 size", [](TBytes& b) { Put16(b, 22, 9); }, "Invalid FAT32 BIOS parameter block"},
        {"three fats", [](TBytes& b) { b[16] = 3; }, "Invalid FAT32 BIOS parameter block"},
        {"data past end", [](TBytes& b) { Put32(b, 36, 40000); }, "FAT32 data region starts past the volume"},
        {"65524 clusters", [&](TBytes& b) { Put32(b, 32, totalFor(65524)); },
         "Volume does not contain a FAT32 cluster count"},
        {"65525 clusters", [&](TBytes& b) { Put32(b, 32, totalFor(65525)); }, ""},
        {"root cluster", [](TBytes& b) { Put32(b, 44, 1); }, "FAT32 root directory cluster is invalid"},
        {"active fat 2", [](TBytes& b) { Put16(b, 40, 0x0082); }, "FAT32 active FAT index is invalid"},
        {"short fat", [](TBytes& b) { Put32(b, 36, 100); }, "FAT32 allocation table is too short"},
        {"longer than image", [](TBytes& b) { Put32(b, 32, static_cast<uint32_t>(b.size() / 512 + 1)); },
         "FAT32 volume is shorter than its boot metadata"},
    };
    for (const TBootCase& c : cases) {
        TBytes image = Image();
        c.Patch(image);
        const TReadResult result = Read(image);
        EXPECT_EQ(result.Failure, *c.Failure ? std::string("EVolumeFormatError: ") + c.Failure : "")
            << c.Name;
    }
}

TEST(Fat32Reader, ReadsTheActiveFatCopy) {
    TBytes image = Image();
    const TFat32Layout layout(image);
    const uint32_t readme = FirstCluster(image, FindShortEntry(image, "README  TXT"));
    Put32(image, layout.FatEntry(readme, 0), 0x0FFFFFF7); // only the first copy is bad
    struct TCase {
        // Bit 7 turns mirroring off and makes the low four bits name the copy in use. 0x0081
        // therefore reads copy 1, which has no bad mark; 0x0001 has bit 7 clear, so its low bits
        // do not count and copy 0 is read.
        uint16_t Flags;
        const char* Errors;
    } cases[] = {
        {0x0081, ""},
        {0x0001, "/README.TXT | Bad cluster in \"/README.TXT\" | 1392\n"},
        {0x0000, "/README.TXT | Bad cluster in \"/README.TXT\" | 1392\n"},
    };
    for (const TCase& c : cases) {
        Put16(image, 40, c.Flags);
        const TReadResult result = Read(image);
        EXPECT_EQ(result.Failure, "");
        EXPECT_EQ(test::DescribeErrors(result.Errors), c.Errors) << c.Flags;
    }
}

TEST(Fat32Reader, DamagedFileChainsAreRecordedAndTheWalkGoesOn) {
    // Short names are given as stored: eight characters and three for the extension, padded with
    // blanks and without a dot.
    const uint64_t fragEntry = FindShortEntry(Image(), "FRAGME~1BIN");
    const uint32_t fragFirst = FirstCluster(Image(), fragEntry);
    const std::vector<uint32_t> frag = Chain(Image(), fragFirst);
    ASSERT_EQ(frag.size(), 21u);
    const uint64_t readmeEntry = FindShortEntry(Image(), "README  TXT");
    const uint32_t readme = FirstCluster(Image(), readmeEntry);
    const uint32_t freeCluster =
        Chain(Image(), FirstCluster(Image(), FindShortEntry(Image(), "SCRATCH    "))).back() +
        4000; // far past every allocation of the fixture
    const std::string fragPath = "/frag/fragmented.bin";

    // Link values fall into ranges: below 0x0FFFFFF0 they are cluster numbers, so 0x0FFFFFEE is
    // reported as cluster 268435438 outside the volume; 0x0FFFFFF3 is reserved and 0 means free,
    // both invalid within a chain; 0x0FFFFFF7 marks a bad cluster.
    struct TCase {
        const char* Name;
        std::function<void(TBytes&)> Patch;
        std::string Path;
        // For a broken chain this is the intact file's 21 x 512 = 10752, not the two clusters
        // reached before the break at frag[1]. A chain that ends properly is counted: README.TXT
        // has one cluster, too few for a size of 10000, which needs 20, and gets 1024 bytes once a
        // second is linked on.
        uint64_t Allocated;
        std::string Error; // "" for none
    } cases[] = {
        {"bad cluster", [&](TBytes& b) { SetFat(b, frag[1], 0x0FFFFFF7); }, fragPath, 10752,
         "Bad cluster in \"" + fragPath + "\""},
        {"loop", [&](TBytes& b) { SetFat(b, frag.back(), frag[3]); }, fragPath, 10752,
         "FAT chain loop in \"" + fragPath + "\""},
        {"free link", [&](TBytes& b) { SetFat(b, frag[1], 0); }, fragPath, 10752,
         "Invalid FAT chain value 00000000 in \"" + fragPath + "\""},
        {"reserved link", [&](TBytes& b) { SetFat(b, frag[1], 0x0FFFFFF3); }, fragPath, 10752,
         "Invalid FAT chain value 0FFFFFF3 in \"" + fragPath + "\""},
        {"outside", [&](TBytes& b) { SetFat(b, frag[1], 0x0FFFFFEE); }, fragPath, 10752,
         "Cluster 268435438 in \"" + fragPath + "\" is outside the volume"},
        {"short chain", [&](TBytes& b) { Put32(b, readmeEntry + 28, 10000); }, "/README.TXT", 512,
         "FAT chain is shorter than the file size"},
        {"longer chain",
         [&](TBytes& b) { SetFat(b, readme, freeCluster), SetFat(b, freeCluster, 0x0FFFFFFF); },
         "/README.TXT", 1024, ""},
        {"empty file with cluster 0", [](TBytes&) {}, "/empty.dat", 0, ""},
    };
    for (const TCase& c : cases) {
        TBytes image = Image();
        c.Patch(image);
        const TReadResult result = Read(image);
        ASSERT_EQ(result.Failure, "") << c.Name;
        EXPECT_EQ(result.Entries.size(), test::ReadListing("fat32.listing.tsv").size()) << c.Name;
        const TVolumeEntry* entry = result.Find(c.Path);
        ASSERT_NE(entry, nullptr) << c.Name;
        EXPECT_EQ(entry->AllocatedSize, c.Allocated) << c.Name;
        EXPECT_EQ(test::DescribeErrors(result.Errors),
                  c.Error.empty() ? "" : c.Path + " | " + c.Error + " | 1392\n")
            << c.Name;
    }
}

TEST(Fat32Reader, DamagedFolderStartsAreRecordedAndTheFolderIsNotRead) {
    const uint64_t fragDir = FindShortEntry(Image(), "FRAG       ");
    const uint32_t docs = FirstCluster(Image(), FindShortEntry(Image(), "DOCS       "));
    struct TCase {
        // Cluster 2 is where the root directory starts, and /docs/ is read before /frag/, so both
        // have an owner when /frag/ comes to them. Zero is no start for a folder, although an
        // empty file may have it.
        uint32_t Cluster;
        std::string Error;
    } cases[] = {
        {docs, "/frag/ | Directory cluster is already owned by \"/docs/\" | 1392\n"},
        {2, "/frag/ | Directory cluster is already owned by \"/\" | 1392\n"},
        {0, "/frag/ | Directory start cluster is invalid | 1392\n"},
    };
    for (const TCase& c : cases) {
        TBytes image = Image();
        SetFirstCluster(image, fragDir, c.Cluster);
        const TReadResult result = Read(image);
        ASSERT_EQ(result.Failure, "");
        EXPECT_EQ(test::DescribeErrors(result.Errors), c.Error);
        // The folder's own entry lies in its parent and stays; what it holds is not listed, and
        // folders elsewhere are still walked.
        EXPECT_NE(result.Find("/frag"), nullptr);
        EXPECT_EQ(result.Find("/frag/fragmented.bin"), nullptr);
        EXPECT_NE(result.Find("/docs/deep/deeper/leaf.txt"), nullptr);
    }
}

TEST(Fat32Reader, DamagedDirectoryChainsEndTheScan) {
    const std::vector<uint32_t> many =
        Chain(Image(), FirstCluster(Image(), FindShortEntry(Image(), "MANY       ")));
    ASSERT_GT(many.size(), 8u);
    // The folder's clusters are not contiguous, which is what makes the chain worth following.
    EXPECT_NE(many[1], many[0] + 1);
    struct TCase {
        // Cluster is the one whose FAT link is replaced, Value the new link. The damage sits
        // behind a good first link, so part of the folder has been followed when the chain breaks.
        // Free and reserved links share one message here, without the value that the message for
        // files quotes.
        uint32_t Cluster, Value;
        std::string Failure;
    } cases[] = {
        // The last cluster holds the end-of-directory entry, so a loop must come before it.
        {many[3], many[1], "FAT chain loop in directory \"/many/\""},
        {many[1], 0x0FFFFFF7, "Bad cluster in directory \"/many/\""},
        {many[1], 0, "Invalid FAT chain in directory \"/many/\""},
        {many[1], 0x0FFFFFF0, "Invalid FAT chain in directory \"/many/\""},
        {many[1], 0x0FFFFFEE, "Cluster 268435438 in directory \"/many/\" is outside the volume"},
    };
    for (const TCase& c : cases) {
        TBytes image = Image();
        SetFat(image, c.Cluster, c.Value);
        EXPECT_EQ(Read(image).Failure, "EVolumeFormatError: " + c.Failure);
    }
}

// Every directory cluster is read once across the volume: a directory whose
// chain runs into a cluster another directory holds ends there, recorded as
// a cross-link, and what the cluster holds is listed once.
TEST(Fat32Reader, CrossLinkedDirectoriesAreReadOnce) {
    const std::vector<uint32_t> many =
        Chain(Image(), FirstCluster(Image(), FindShortEntry(Image(), "MANY       ")));
    const uint32_t frag = FirstCluster(Image(), FindShortEntry(Image(), "FRAG       "));
    TBytes image = Image();
    // /many/ (read before /frag/) runs on into /frag/'s only cluster.
    SetFat(image, many[2], frag);
    const TReadResult result = Read(image);
    ASSERT_EQ(result.Failure, "");
    // "Already owned by" is recorded when two folders share a start cluster. Here the start of
    // /frag/ was taken part-way along another chain, which has its own wording.
    EXPECT_EQ(test::DescribeErrors(result.Errors), "/frag/ | Directory cluster " + std::to_string(frag) +
                                                       " is cross-linked with another directory | 1392\n");
    EXPECT_NE(result.Find("/many/fragmented.bin"), nullptr);
    EXPECT_EQ(result.Find("/frag/fragmented.bin"), nullptr);
    EXPECT_NE(result.Find("/frag"), nullptr);
}

// Files whose chains meet cost their own clusters, not the whole chain each:
// the measure asks for cancellation once per cluster it follows, so the
// number of asks shows the work.
TEST(Fat32Reader, FilesSharingAChainAreMeasuredOnce) {
    const TFat32Layout layout(Image());
    const uint64_t clusterBytes = uint64_t{layout.BytesPerSector} * Image()[13];
    // Clusters are numbered from 2, so cluster 2 lies right at FirstData, which counts sectors,
    // and cluster 5 three clusters behind it.
    auto clusterOffset = [&](uint32_t cluster) {
        return layout.FirstData * layout.BytesPerSector + (cluster - 2ull) * clusterBytes;
    };
    // The short entries of the 80 files of /many/, in directory order.
    std::vector<uint64_t> files;
    // The filter skips the end mark 0, deleted entries (0xE5), "." and "..". Asking for an
    // attribute byte of exactly 0x20 also leaves out long-name entries, which have 0x0F, and
    // folders.
    for (uint32_t c : Chain(Image(), FirstCluster(Image(), FindShortEntry(Image(), "MANY       "))))
        for (uint64_t at = clusterOffset(c); at < clusterOffset(c) + clusterBytes; at += 32)
            if (Image()[at] != 0 && Image()[at] != 0xE5 && Image()[at] != '.' && Image()[at + 11] == 0x20)
                files.push_back(at);
    ASSERT_EQ(files.size(), 80u);
    auto read = [](const TBytes& image, int& calls) {
        TFat32Reader reader(std::make_shared<test::TMemoryVolumeSource>(image));
        // Counts the asks and never cancels: the counter starts at 0 and goes up, so it is not
        // below 0.
        reader.SetIsCancelled([&] { return ++calls < 0; });
        TReadResult result;
        result.Failure = test::ProcessFailure(reader);
        result.Entries = reader.GetEntries();
        result.Errors = reader.GetErrors();
        result.Paths = test::EntryPaths(result.Entries);
        return result;
    };
    // The asks an unpatched image costs are subtracted later, which leaves the work the shared
    // chain adds.
    int plainCalls = 0;
    read(Image(), plainCalls);

    // One chain of 2,000 free clusters; file k starts 20 x k clusters into it.
    const uint32_t first =
        Chain(Image(), FirstCluster(Image(), FindShortEntry(Image(), "SCRATCH    "))).back() + 100;
    // The last file, k = 79, starts 1580 clusters in and has 420 left, so the 80 starts fall
    // inside the chain.
    constexpr uint32_t kChain = 2000, kStep = 20;
    // Both ends are tried because files that share a tail must get the right outcome each, be it a
    // length or an error.
    for (bool badEnd : {false, true}) {
        SCOPED_TRACE(badEnd ? "bad end" : "end");
        TBytes image = Image();
        for (uint32_t i = 0; i < kChain; ++i)
            SetFat(image, first + i, i + 1 < kChain ? first + i + 1 : badEnd ? 0x0FFFFFF7 : 0x0FFFFFFF);
        for (size_t k = 0; k < files.size(); ++k)
            SetFirstCluster(image, files[k], first + kStep * static_cast<uint32_t>(k));
        int calls = 0;
        const TReadResult result = read(image, calls);
        ASSERT_EQ(result.Failure, "");
        // One by one the files would follow 96,800 clusters.
        EXPECT_LT(calls - plainCalls, static_cast<int>(3 * kChain));
        std::string errors;
        for (uint32_t k = 0; k < files.size(); ++k) {
            char path[64];
            std::snprintf(path, sizeof path, "/many/many file number %02u with long name.txt", k);
            const TVolumeEntry* entry = result.Find(path);
            ASSERT_NE(entry, nullptr) << path;
            // With a good end a file owns the chain from its start on: k = 0 gets 1,024,000 bytes
            // and k = 79 gets 215,040. With a bad end the chain's length is not used and a single
            // cluster is expected.
            EXPECT_EQ(entry->AllocatedSize, badEnd ? 512u : (kChain - kStep * k) * 512ull) << path;
            if (badEnd)
                errors += std::string(path) + " | Bad cluster in \"" + path + "\" | 1392\n";
        }
        // The expected text was built in file order, so the errors must also come in directory
        // order.
        EXPECT_EQ(test::DescribeErrors(result.Errors), errors);
    }
}

TEST(Fat32Reader, DecodesShortAndLongNames) {
    const uint64_t mixed = FindShortEntry(Image(), "MIXED   TXT");
    const uint64_t twenty = FindShortEntry(Image(), "TWENTY~1TXT");
    const uint64_t readme = FindShortEntry(Image(), "README  TXT");
    // A long name is stored in entries directly before the short one, its last part furthest away:
    // MIXED has one at -32, TWENTY has two, at -32 and -64. If the checksum, order byte, type or
    // cluster field is wrong or a part is missing, the reader falls back to the short name and
    // records nothing.
    struct TCase {
        const char* Name;
        std::function<void(TBytes&)> Patch;
        // A first byte of 0xE5 means deleted, so a name that really starts with it stores 0x05. In
        // code page 437 that character is a small sigma, CF 83 in UTF-8. The literal is split
        // because the E after \x83 would be read as another hex digit. Bits 0x08 and 0x10 of byte
        // 12 make the base name and the extension lower case.
        const char* Path; // the entry that must exist afterwards
    } cases[] = {
        {"checksum mismatch", [&](TBytes& b) { b[mixed - 32 + 13] ^= 1; }, "/MIXED.TXT"},
        {"order byte 0x55", [&](TBytes& b) { b[mixed - 32] = 0x55; }, "/MIXED.TXT"},
        {"type not 0", [&](TBytes& b) { b[mixed - 32 + 12] = 1; }, "/MIXED.TXT"},
        {"cluster not 0", [&](TBytes& b) { b[mixed - 32 + 26] = 1; }, "/MIXED.TXT"},
        {"interrupted by a deleted entry", [&](TBytes& b) { b[twenty - 32] = 0xE5; }, "/TWENTY~1.TXT"},
        {"missing last part", [&](TBytes& b) { b[twenty - 64] = 0xE5; }, "/TWENTY~1.TXT"},
        {"0x05 stands for 0xE5", [&](TBytes& b) { b[readme] = 0x05; },
         "/\xCF\x83"
         "EADME.TXT"},
        {"blank extension", [&](TBytes& b) { std::memcpy(&b[readme], "FOO        ", 11); }, "/FOO"},
        {"case flags", [&](TBytes& b) { b[readme + 12] = 0x18; }, "/readme.txt"},
        {"base case flag", [&](TBytes& b) { b[readme + 12] = 0x08; }, "/readme.TXT"},
    };
    for (const TCase& c : cases) {
        TBytes image = Image();
        c.Patch(image);
        const TReadResult result = Read(image);
        ASSERT_EQ(result.Failure, "") << c.Name;
        EXPECT_NE(result.Find(c.Path), nullptr) << c.Name;
        EXPECT_EQ(test::DescribeErrors(result.Errors), "") << c.Name;
    }
}

TEST(Fat32Reader, SkipsWhatIsNoFileAndRecordsForbiddenNames) {
    const uint64_t readme = FindShortEntry(Image(), "README  TXT");
    {
        // A zero first byte ends the root directory, whose chain goes on.
        TBytes image = Image();
        image[readme + 32] = 0;
        const TReadResult result = Read(image);
        EXPECT_EQ(result.Paths, std::vector<std::string>{"/README.TXT"});
    }
    {
        TBytes image = Image();
        // A question mark may not appear in a Windows file name, so the entry is dropped and the
        // error names the folder.
        image[readme + 1] = '?';
        const TReadResult result = Read(image);
        EXPECT_EQ(result.Find("/R?ADME.TXT"), nullptr);
        EXPECT_EQ(test::DescribeErrors(result.Errors),
                  "/ | Invalid FAT32 file name in directory metadata | 1392\n");
        EXPECT_TRUE(result.Errors.at(0).Win32ActionsSafe);
    }
    // The label entry, ".", ".." and deleted entries give nothing: the listing test shows it.
}

TEST(Fat32Reader, CreationTimeIncrement) {
    test::ScopedTimeZone utc("UTC");
    const uint64_t readme = FindShortEntry(Image(), "README  TXT");
    struct TCase {
        // Units of 10 ms on top of a time kept in steps of two seconds, here 22:13:20. 150 adds
        // 1.5 s; 250 is over the highest value, 199, and is held to it, giving 1.99 s.
        uint8_t Increment;
        // Zero is written to the image and means no creation time, whatever the increment says.
        // 0xFFFF is not written; it leaves the fixture's date alone.
        uint16_t Date;
        const char* Created;
    } cases[] = {
        {150, 0xFFFF, "2023-11-14 22:13:21.500"},
        {250, 0xFFFF, "2023-11-14 22:13:21.990"},
        {150, 0, "0"},
    };
    for (const TCase& c : cases) {
        TBytes image = Image();
        image[readme + 13] = c.Increment;
        if (c.Date == 0)
            Put16(image, readme + 16, 0);
        const TReadResult result = Read(image);
        ASSERT_NE(result.Find("/README.TXT"), nullptr);
        EXPECT_EQ(test::FormatUtc(result.Find("/README.TXT")->CreationTime), c.Created);
    }
}

TEST(Fat32Reader, CancellationAndShortImages) {
    {
        TFat32Reader reader(std::make_shared<test::TMemoryVolumeSource>(Image()));
        int calls = 0;
        // True from the 51st ask on, which must come before the scan is done.
        reader.SetIsCancelled([&] { return ++calls > 50; });
        EXPECT_EQ(test::ProcessFailure(reader), "EVolumeScanCancelled: Volume scan cancelled");
    }
    // Cut after the allocation tables, before the directories.
    TBytes cut(Image().begin(), Image().begin() + 300 * 1024);
    EXPECT_EQ(Read(cut).Failure, "EVolumeFormatError: FAT32 volume is shorter than its boot metadata");
    // With false as the second argument the same bytes get past the size check, and the failure
    // comes from a 512-byte read behind the cut.
    EXPECT_EQ(test::ReadVolume<TFat32Reader>(std::make_shared<test::TMemoryVolumeSource>(cut, false)).Failure,
              "EReadError: Short volume read: expected 512, received 0");
}

} // namespace
} // namespace bh
