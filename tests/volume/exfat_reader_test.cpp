/*
 * Reads a fixture image and patched copies of it with the exFAT reader. A test changes a private
 * copy, recomputes whichever checksums would otherwise hide the damage, and compares the failure,
 * recorded errors and entries. Two outcomes are kept apart: a failure ends the scan, while a
 * recorded error costs at most a file or a folder's contents and lets the walk go on. Offsets and
 * cluster numbers are looked up in the fixture, so the cases depend on its layout.
 */
#include "support/temp_folder.h"
#include "volume/exfat_reader.h"
#include "volume/fat_image_patches.h"
#include "volume/volume_test_support.h"

#include <functional>
#include <gtest/gtest.h>
#include <set>

namespace bh {
namespace {

using test::FixtureImage;
using test::Get32;
using test::Put16;
using test::Put32;
using test::TReadResult;

const TBytes& Image() {
    return FixtureImage("exfat.img");
}

using namespace test::exfat;
using TExFatLayout = TLayout;

// Rewrites the checksum sectors of both boot regions (512-byte sectors).
void ResealBootRegions(TBytes& image) {
    // A boot region is 11 sectors covered by the checksum and a twelfth filled with it. The loop
    // writes the same 32-bit sum 128 times, in the first region from byte 5632 up to 6144, where
    // the backup begins.
    for (uint64_t region : {0ull, 12ull * 512}) {
        const uint32_t sum = ExFatBootChecksum(image.data() + region, 11 * 512);
        for (uint64_t at = region + 11 * 512; at < region + 12 * 512; at += 4)
            Put32(image, at, sum);
    }
}

// The bitmap byte and bit of a cluster.
std::pair<uint64_t, uint8_t> BitmapBit(const TBytes& image, uint32_t cluster) {
    const TExFatLayout layout(image);
    // Walks the 32-byte root entries to the bitmap entry, type 0x81; nothing else ends the loop,
    // so the image must have one. Bit 0 of the bitmap stands for cluster 2: cluster 13 has index
    // 11, which is byte 1 and mask 0x08.
    for (uint64_t at = layout.Cluster(layout.RootCluster);; at += 32)
        if (image[at] == 0x81)
            return {layout.Cluster(Get32(image, at + 20)) + (cluster - 2) / 8,
                    static_cast<uint8_t>(1u << ((cluster - 2) % 8))};
}

// A named image is copied into the parameter and that copy is moved on, so the caller's bytes stay
// as they were.
TReadResult Read(TBytes image) {
    return test::ReadImage<TExFatReader>(std::move(image));
}

TEST(ExFatReader, FixtureMatchesItsListing) {
    test::ScopedTimeZone utc("UTC");
    test::TempFolder folder;
    const std::string path = folder.WriteFile("exfat.img", std::string(Image().begin(), Image().end()));
    TExFatReader reader(TRawVolumeSource::Create(path));
    reader.Process();
    const auto expected = test::ReadListing("exfat.listing.tsv");
    EXPECT_EQ(test::ListEntries(reader.GetEntries(), expected), expected);
    EXPECT_EQ(test::DescribeErrors(reader.GetErrors()), "");
    // One 512-byte sector per cluster is what the sizes in later tests count on.
    EXPECT_NE(reader.GetDiagnosticState().find("; exFAT BytesPerSector=512; SectorsPerCluster=1; Clusters="),
              std::string::npos)
        << reader.GetDiagnosticState();
}

TEST(ExFatReader, FixtureHasContiguousAndChainedStreams) {
    // What the listing test relies on: both kinds of file and folder are in the image.
    const TBytes& image = Image();
    // A set maps an offset within the entry set to its place in the image. Offset 33 is the flags
    // byte of the second entry, the stream entry. Its bit 1 is NoFatChain: when set, the clusters
    // are consecutive and the FAT is not followed.
    EXPECT_EQ(image[FindSet(image, u"a.txt")[33]] & 2, 2);
    EXPECT_EQ(image[FindSet(image, u"contig")[33]] & 2, 2);
    EXPECT_EQ(image[FindSet(image, u"chained1.bin")[33]] & 2, 0);
    EXPECT_EQ(image[FindSet(image, u"grow")[33]] & 2, 0);
    const std::vector<uint32_t> grow = Chain(image, SetCluster(image, FindSet(image, u"grow")));
    EXPECT_GT(grow.size(), 4u);
}

TEST(ExFatReader, BootRegionChoice) {
    const TReadResult pristine = Read(Image());
    {
        TBytes image = Image();
        // The byte counts towards the checksum but holds no boot field, so the main region fails
        // on its checksum alone and the intact backup takes over.
        image[120] ^= 0xFF; // boot code of the main region
        const TReadResult result = Read(image);
        EXPECT_EQ(result.Failure, "");
        EXPECT_EQ(result.Paths, pristine.Paths);
    }
    {
        TBytes image = Image();
        image[120] ^= 0xFF;
        image[12 * 512 + 120] ^= 0xFF;
        EXPECT_EQ(Read(image).Failure, "EVolumeFormatError: Neither exFAT boot region has a valid checksum");
    }
    {
        // On a 13 KiB image only the 512-byte backup probe fits; the larger ones are not read.
        TBytes image(Image().begin(), Image().begin() + 13 * 1024);
        // 13 KiB is 26 sectors of 512 bytes and two boot regions need 24. With 1024-byte sectors
        // the backup would run from byte 12288 to 24576, past the 13312 there are.
        image[120] ^= 0xFF;
        image[12 * 512 + 120] ^= 0xFF;
        auto source = std::make_shared<test::TMemoryVolumeSource>(image);
        EXPECT_EQ(test::ReadVolume<TExFatReader>(source).Failure,
                  "EVolumeFormatError: Neither exFAT boot region has a valid checksum");
        EXPECT_EQ(source->Reads(), 3);
    }
}

TEST(ExFatReader, BootMetadataChecks) {
    const TExFatLayout layout(Image());
    // Several values sit one step past a limit. The two shifts may add up to 25, so with 512-byte
    // sectors (shift 9) a cluster shift of 16 passes and 17 fails. 0xFFFFFFF5 is the highest
    // cluster count. FAT offset 10 falls inside the boot regions, which fill sectors 0 to 23. The
    // order of checks matters too: the huge cluster count would also leave the volume, yet its own
    // message is expected.
    struct TCase {
        const char* Name;
        std::function<void(TBytes&)> Patch;
        const char* Failure;
    } cases[] = {
        {"sector shift 13", [](TBytes& b) { b[108] = 13; }, "Invalid exFAT sector or cluster shift"},
        {"cluster shift 17", [](TBytes& b) { b[109] = 17; }, "Invalid exFAT sector or cluster shift"},
        {"fat offset 10", [](TBytes& b) { Put32(b, 80, 10); }, "Invalid exFAT boot metadata"},
        {"three fats", [](TBytes& b) { b[110] = 3; }, "Invalid exFAT boot metadata"},
        {"cluster count", [](TBytes& b) { Put32(b, 92, 0xFFFFFFF6); },
         "exFAT cluster count exceeds the filesystem maximum"},
        {"second fat", [](TBytes& b) { Put16(b, 106, 1); }, "exFAT selects a missing second FAT"},
        {"overlap", [](TBytes& b) { Put32(b, 84, Get32(b, 88)); },
         "exFAT allocation tables overlap the cluster heap"},
        {"root cluster", [](TBytes& b) { Put32(b, 96, 1); }, "Invalid exFAT root directory cluster"},
        {"heap past volume", [](TBytes& b) { Put32(b, 72, Get32(b, 88) + 10); },
         "exFAT cluster heap extends past the volume"},
        {"longer than image", [](TBytes& b) { Put32(b, 72, Get32(b, 72) + 1); },
         "exFAT image is shorter than its boot metadata"},
        {"short fat", [](TBytes& b) { Put32(b, 84, 1); }, "exFAT allocation table is too short"},
    };
    for (const TCase& c : cases) {
        TBytes image = Image();
        c.Patch(image);
        std::copy(image.begin(), image.begin() + 512, image.begin() + 12 * 512); // the backup says the same
        // Must follow the patch and the copy. For a field the checksum covers, old sums would get
        // both regions refused before the check under test is reached.
        ResealBootRegions(image);
        EXPECT_EQ(Read(image).Failure, std::string("EVolumeFormatError: ") + c.Failure) << c.Name;
    }
}

TEST(ExFatReader, DamagedEntrySetsAreRecordedAndSkipped) {
    const TExFatLayout layout(Image());
    // Offsets used below: the file entry has its count of further entries at 1 and the checksum at
    // 2; the stream entry at 32 has the name length at 35, valid data length at 40, first cluster
    // at 52 and data length at 56; the name entry is at 64, with characters from 66.
    const TSet a = FindSet(Image(), u"a.txt");
    const uint32_t aCluster = SetCluster(Image(), a);
    const TSet inside = FindSet(Image(), u"inside.txt", SetCluster(Image(), FindSet(Image(), u"contig")));
    // A name entry holds 15 characters, so 16 do not fit the set's single one. Clusters run from 2
    // to ClusterCount + 1, so a run of several clusters starting at the last of them leaves the
    // heap. A top length byte of 0x80 means 2^63 bytes or more.
    struct TCase {
        const char* Name;
        std::function<void(TBytes&)> Patch;
        // True where the patch lies in a.txt's set and the check under test comes after the
        // checksum. False where the checksum or set length is the target, the set is broken off,
        // or the patch lies elsewhere.
        bool Reseal;
        // The path shows how far decoding got: trouble before the name is known is recorded
        // against the folder, later trouble with the stream against the file. Clearing the in-use
        // bit of the name entry (0xC1 to 0x41) loses the file without an error.
        std::string Errors;
    } cases[] = {
        {"checksum", [&](TBytes& b) { b[a[2]] ^= 1; }, false,
         "/ | Invalid exFAT directory-entry set checksum | 1392\n"},
        {"set length", [&](TBytes& b) { b[a[1]] = 1; }, false,
         "/ | Invalid exFAT file directory-entry set length | 1392\n"},
        {"no stream", [&](TBytes& b) { b[a[32]] = 0xC2; }, true,
         "/ | exFAT file entry has no stream extension | 1392\n"},
        {"name length 0", [&](TBytes& b) { b[a[35]] = 0; }, true,
         "/ | Invalid exFAT file name length | 1392\n"},
        {"16 characters in 2 entries", [&](TBytes& b) { b[a[35]] = 16; }, true,
         "/ | Truncated exFAT file name entries | 1392\n"},
        {"name entry type", [&](TBytes& b) { b[a[64]] = 0xC2; }, true,
         "/ | Invalid exFAT file name entry | 1392\n"},
        {"embedded null", [&](TBytes& b) { b[a[64 + 4]] = 0; }, true,
         "/ | Embedded null in exFAT file name | 1392\n"},
        {"forbidden character", [&](TBytes& b) { b[a[64 + 4]] = ':'; }, true,
         "/ | Invalid exFAT file name in directory metadata | 1392\n"},
        {"valid length", [&](TBytes& b) { b[a[32 + 8 + 2]] = 1; }, true,
         "/a.txt | exFAT valid data length exceeds the data length | 1392\n"},
        {"too large", [&](TBytes& b) { b[a[32 + 24 + 7]] = 0x80; }, true,
         "/a.txt | exFAT file is too large for Brenhavel | 1392\n"},
        {"empty NoFatChain",
         [&](TBytes& b) {
             // Zeroes the valid and data lengths but leaves the NoFatChain flag, so an empty
             // stream still claims a contiguous run.
             for (int k = 0; k < 8; ++k)
                 b[a[40 + k]] = b[a[56 + k]] = 0;
         },
         true, "/a.txt | Empty exFAT stream incorrectly sets NoFatChain | 1392\n"},
        {"past the heap", [&](TBytes& b) { Put32(b, a[52], layout.ClusterCount + 1); }, true,
         "/a.txt | Contiguous exFAT allocation extends past the cluster heap | 1392\n"},
        {"not allocated",
         [&](TBytes& b) {
             // Frees the second cluster of the run. The bitmap lies outside the entry set, so the
             // set's checksum stays right.
             auto [at, bit] = BitmapBit(b, aCluster + 1);
             b[at] &= ~bit;
         },
         false,
         "/a.txt | Contiguous cluster " + std::to_string(aCluster + 1) +
             " is not allocated in the exFAT bitmap | 1392\n"},
        {"interrupted by an unused entry", [&](TBytes& b) { b[a[64]] = 0x41; }, false, ""},
        {"open at the end", [&](TBytes& b) { b[inside[1]] = 3; }, false,
         "/contig/ | Truncated exFAT directory-entry set | 1392\n"},
    };
    for (const TCase& c : cases) {
        TBytes image = Image();
        c.Patch(image);
        if (c.Reseal)
            Reseal(image, a);
        const TReadResult result = Read(image);
        ASSERT_EQ(result.Failure, "") << c.Name;
        EXPECT_EQ(test::DescribeErrors(result.Errors), c.Errors) << c.Name;
        // Every case loses exactly the set it damaged.
        const char* dropped = std::string(c.Name) == "open at the end" ? "/contig/inside.txt" : "/a.txt";
        EXPECT_EQ(result.Entries.size(), test::ReadListing("exfat.listing.tsv").size() - 1) << c.Name;
        EXPECT_EQ(result.Find(dropped), nullptr) << c.Name;
    }
}

TEST(ExFatReader, DamagedFileChainsAreRecordedAndTheWalkGoesOn) {
    const TExFatLayout layout(Image());
    const std::vector<uint32_t> chain =
        Chain(Image(), SetCluster(Image(), FindSet(Image(), u"chained1.bin")));
    ASSERT_EQ(chain.size(), 15u);
    const std::string path = "/chained1.bin";
    // Still a valid number, because the highest cluster is ClusterCount + 1.
    const uint32_t spare = layout.ClusterCount; // far past every allocation of the fixture
    struct TCase {
        const char* Name;
        std::function<void(TBytes&)> Patch;
        // A broken chain does not shrink the size to the part followed: a break at chain[2] comes
        // after three clusters, 1536 bytes, yet the intact file's 15 x 512 = 7680 is expected. A
        // chain that ends properly is counted: 10 clusters give 5120, 16 give 8192.
        uint64_t Allocated;
        std::string Error;
    } cases[] = {
        {"bad cluster", [&](TBytes& b) { Put32(b, layout.Fat(chain[2]), 0xFFFFFFF7); }, 7680,
         "Bad cluster in \"" + path + "\""},
        {"loop", [&](TBytes& b) { Put32(b, layout.Fat(chain.back()), chain[4]); }, 7680,
         "exFAT chain loop in \"" + path + "\""},
        {"free link", [&](TBytes& b) { Put32(b, layout.Fat(chain[2]), 0); }, 7680,
         "Invalid exFAT chain value 00000000 in \"" + path + "\""},
        {"not allocated",
         [&](TBytes& b) {
             auto [at, bit] = BitmapBit(b, chain[3]);
             b[at] &= ~bit;
         },
         7680,
         "Cluster " + std::to_string(chain[3]) + " in \"" + path + "\" is not allocated in the exFAT bitmap"},
        {"short chain", [&](TBytes& b) { Put32(b, layout.Fat(chain[9]), 0xFFFFFFFF); }, 5120,
         "exFAT chain is shorter than the data length"},
        {"longer chain",
         [&](TBytes& b) {
             // The added cluster needs a link, an end mark and its bitmap bit; without the bit the
             // case would report an unallocated cluster. Extra clusters behind the data are no
             // error.
             Put32(b, layout.Fat(chain.back()), spare), Put32(b, layout.Fat(spare), 0xFFFFFFFF);
             auto [at, bit] = BitmapBit(b, spare);
             b[at] |= bit;
         },
         8192, ""},
    };
    for (const TCase& c : cases) {
        TBytes image = Image();
        c.Patch(image);
        const TReadResult result = Read(image);
        ASSERT_EQ(result.Failure, "") << c.Name;
        ASSERT_NE(result.Find(path), nullptr) << c.Name;
        EXPECT_EQ(result.Find(path)->AllocatedSize, c.Allocated) << c.Name;
        EXPECT_EQ(test::DescribeErrors(result.Errors),
                  c.Error.empty() ? "" : path + " | " + c.Error + " | 1392\n")
            << c.Name;
    }
}

// Files below 2^63 bytes each that together are not: the one that no longer
// fits the volume's totals is skipped and recorded, and the entries behind it
// move up.
TEST(ExFatReader, AFileThatTakesTheTotalsPast2To63BytesIsSkipped) {
    test::ScopedTimeZone utc("UTC");
    TBytes image = Image();
    const TSet set = FindSet(image, u"chained2.bin");
    // The length is little-endian, so the top byte comes last. 0x7F passes the limit for a single
    // file, which refuses 0x80 there; the sum with other files is what goes over.
    for (int k = 0; k < 8; ++k)
        image[set[56 + k]] = k == 7 ? 0x7F : 0xFF; // the data length, 2^63 - 1
    Reseal(image, set);
    const TReadResult result = Read(image);
    ASSERT_EQ(result.Failure, "");
    // One file gives two errors in this order, because its chain is measured before the totals are
    // checked.
    EXPECT_EQ(test::DescribeErrors(result.Errors),
              "/chained2.bin | exFAT chain is shorter than the data length | 1392\n"
              "/chained2.bin | exFAT file sizes take the volume's totals past 2^63 - 1 bytes | 1392\n");
    std::vector<test::TListingRow> expected = test::ReadListing("exfat.listing.tsv");
    std::erase_if(expected, [](const test::TListingRow& row) { return row.Path == "/chained2.bin"; });
    EXPECT_EQ(test::ListEntries(result.Entries, expected), expected);
    for (size_t i = 0; i < result.Entries.size(); ++i)
        EXPECT_EQ(result.Entries[i].Id, i + 1);
}

TEST(ExFatReader, DamagedFoldersAndMetadata) {
    const TExFatLayout layout(Image());
    const TSet growSet = FindSet(Image(), u"grow");
    const std::vector<uint32_t> grow = Chain(Image(), SetCluster(Image(), growSet));
    const TSet deletedSet = FindSet(Image(), u"deleted");
    const uint32_t contig = SetCluster(Image(), FindSet(Image(), u"contig"));
    // Finds the up-case entry, type 0x82, which the root must have for the loop to end. The bitmap
    // cases patch the entry 32 bytes before it, so the two must be neighbours. Writing 0x01 there
    // clears the in-use bit of 0x81.
    uint64_t upcaseEntry = layout.Cluster(layout.RootCluster);
    while (Image()[upcaseEntry] != 0x82)
        upcaseEntry += 32;
    struct TCase {
        const char* Name;
        std::function<void(TBytes&)> Patch;
        // Set when the scan must end, as for a folder chain broken part-way or damaged metadata. A
        // folder whose start cluster has an owner is recorded in Errors instead.
        std::string Failure;
        std::string Errors;
    } cases[] = {
        {"folder loop", [&](TBytes& b) { Put32(b, layout.Fat(grow[3]), grow[1]); },
         "exFAT chain loop in directory \"/grow/\"", ""},
        {"folder bad cluster", [&](TBytes& b) { Put32(b, layout.Fat(grow[1]), 0xFFFFFFF7); },
         "Bad cluster in directory \"/grow/\"", ""},
        {"folder free link", [&](TBytes& b) { Put32(b, layout.Fat(grow[1]), 0); },
         "Invalid exFAT directory chain in \"/grow/\"", ""},
        {"folder cluster not allocated",
         [&](TBytes& b) {
             auto [at, bit] = BitmapBit(b, grow[2]);
             b[at] &= ~bit;
         },
         "Directory cluster " + std::to_string(grow[2]) + " in \"/grow/\" is not allocated", ""},
        {"cross-linked folder", [&](TBytes& b) { Put32(b, deletedSet[52], contig), Reseal(b, deletedSet); },
         "",
         // The folder's own stream is measured like a file's, now over a cluster with no chain.
         "/deleted/ | Directory cluster is already owned by \"/contig/\" | 1392\n"
         "/deleted | Invalid exFAT chain value 00000000 in \"/deleted\" | 1392\n"},
        {"up-case checksum", [&](TBytes& b) { b[upcaseEntry + 4] ^= 1; },
         "The exFAT up-case table checksum is invalid", ""},
        {"no bitmap", [&](TBytes& b) { b[upcaseEntry - 32] = 0x01; },
         "The active exFAT allocation bitmap is missing or too short", ""},
        {"bitmap longer than the heap", [&](TBytes& b) { Put32(b, upcaseEntry - 32 + 24, 0xFFFFFFFF); },
         "Metadata stream \"\\$AllocationBitmap\" is too large", ""},
    };
    for (const TCase& c : cases) {
        TBytes image = Image();
        c.Patch(image);
        const TReadResult result = Read(image);
        EXPECT_EQ(result.Failure, c.Failure.empty() ? "" : "EVolumeFormatError: " + c.Failure) << c.Name;
        if (c.Failure.empty()) { // after a failure the lists are not used
            EXPECT_EQ(test::DescribeErrors(result.Errors), c.Errors) << c.Name;
        }
    }
}

// Every directory cluster is read once across the volume: /contig/ (read
// first) is made to start inside /grow/'s chain, which then ends there,
// recorded as a cross-link; the cluster's entries are listed once.
TEST(ExFatReader, CrossLinkedDirectoriesAreReadOnce) {
    const std::vector<uint32_t> grow = Chain(Image(), SetCluster(Image(), FindSet(Image(), u"grow")));
    ASSERT_EQ(grow.size(), 12u);
    TBytes image = Image();
    const TSet contig = FindSet(image, u"contig");
    // The set checksum covers the first cluster, hence the reseal. /grow/ keeps the entries of
    // grow[0] to grow[4].
    Put32(image, contig[52], grow[5]);
    Reseal(image, contig);
    const TReadResult result = Read(image);
    ASSERT_EQ(result.Failure, "");
    // The cluster ends inside an entry set, which goes on in the next cluster of /grow/.
    EXPECT_EQ(test::DescribeErrors(result.Errors), "/contig/ | Truncated exFAT directory-entry set | 1392\n"
                                                   "/grow/ | Directory cluster " +
                                                       std::to_string(grow[5]) +
                                                       " is cross-linked with another directory | 1392\n");
    std::set<std::string> names;
    size_t inContig = 0;
    for (const std::string& path : result.Paths) {
        if (!path.starts_with("/grow/") && !path.starts_with("/contig/"))
            continue;
        inContig += path.starts_with("/contig/");
        // The key is the last path part, so a file listed under both folders collides although the
        // full paths differ.
        EXPECT_TRUE(names.insert(path.substr(path.rfind('/'))).second) << path << " is listed twice";
    }
    EXPECT_GT(inContig, 0u);
}

TEST(ExFatReader, Cancellation) {
    TExFatReader reader(std::make_shared<test::TMemoryVolumeSource>(Image()));
    int calls = 0;
    // False for the first 40 asks and true from the 41st on, which has to fall inside the scan.
    reader.SetIsCancelled([&] { return ++calls > 40; });
    EXPECT_EQ(test::ProcessFailure(reader), "EVolumeScanCancelled: Volume scan cancelled");
}

} // namespace
} // namespace bh
