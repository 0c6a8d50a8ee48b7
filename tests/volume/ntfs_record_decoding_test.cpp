// FILE record decoding: the update-sequence fix-up, base and extension
// records, sizes and their sources, and damaged records patched into a
// fixture image.

#include "platform/exceptions.h"
#include "volume/ntfs_damage_cases.h"
#include "volume/ntfs_layout.h"
#include "volume/ntfs_reader_support.h"

#include <functional>
#include <gtest/gtest.h>

namespace bh {
namespace {

using namespace ntfs;
using test::NtfsRecordBuilder;
using test::ValueOffset;

// Replaces every "{N}" with the record number. The search restarts at the front after each
// replacement and still ends, because decimal digits never form a new "{N}".
std::string WithRecord(std::string text, uint32_t n) {
    for (size_t at; (at = text.find("{N}")) != std::string::npos;)
        text.replace(at, 3, std::to_string(n));
    return text;
}

// Goes through memcpy because a field in a record need not be aligned for its type. The bytes land
// in the host's order, which matches the disk format on a little-endian machine. The caller must
// keep at + 8 within rec.
void Put64(std::vector<uint8_t>& rec, size_t at, uint64_t value) {
    std::memcpy(rec.data() + at, &value, 8);
}
void Put32(std::vector<uint8_t>& rec, size_t at, uint32_t value) {
    std::memcpy(rec.data() + at, &value, 4);
}

// Works on its own copy, so the caller's record keeps its bytes. An empty result means that the
// fix-up threw nothing; exceptions of other types pass through and fail the test.
std::string FixupError(std::vector<uint8_t> record) {
    try {
        TNtfsReader::FixupRecord(record.data(), record.size());
    } catch (const Exception& e) {
        return e.Message();
    }
    return "";
}

// Round trip: ProtectRecord moves the last word of each 512-byte block into the array, and
// FixupRecord has to put each one back where it came from.
TEST(NtfsFixupTest, UpdateSequenceProtectsEvery512BytesWhateverTheSectorSize) {
    for (uint32_t size : {1024u, 4096u}) {
        std::vector<uint8_t> record = NtfsRecordBuilder(size, 1).StandardInformation().Build();
        // Gives each block's last word a different value (0xA001, 0xA002, ...), so a word that is
        // lost or restored to the wrong block shows up in the comparison.
        for (uint32_t i = 1; i <= size / 512; ++i)
            PutLe16(record.data() + i * 512 - 2, static_cast<uint16_t>(0xA000 + i));
        std::vector<uint8_t> decoded = record;
        test::ProtectRecord(record);
        // Without this check the test would also pass if neither function changed anything.
        ASSERT_NE(record, decoded);
        TNtfsReader::FixupRecord(record.data(), record.size());
        // Everything but the update-sequence array itself is as before.
        size_t usa = Le16(decoded.data() + record::UsaOffset);
        // The array holds the check word and one saved word per block: 6 bytes for a 1024-byte
        // record, 18 for a 4096-byte one. Copying it over leaves the comparison to the rest of the
        // record.
        std::copy_n(record.begin() + usa, 2 * (size / 512 + 1), decoded.begin() + usa);
        EXPECT_EQ(record, decoded) << size;
    }
}

TEST(NtfsFixupTest, DamagedUpdateSequencesAreRefused) {
    std::vector<uint8_t> good = NtfsRecordBuilder(1024, 1).StandardInformation().Build();
    test::ProtectRecord(good);
    // Each case damages one thing in a protected 1024-byte record, whose array has 3 entries (2
    // blocks plus the check word). For example, an array at offset 1020 would end at 1020 + 3 * 2
    // = 1026, beyond the record, and byte 1022 belongs to the last word of the second block.
    struct TCase {
        const char* Name;
        std::function<void(std::vector<uint8_t>&)> Damage;
        const char* Message;
    } cases[] = {
        {"count of 2 for 1024 bytes", [](auto& r) { PutLe16(r.data() + record::UsaCount, 2); },
         "NTFS FILE record update-sequence count is invalid. UsaCount=2; Expected=3."},
        {"second sector's word", [](auto& r) { r[1022] ^= 0xFF; },
         "NTFS FILE record sector 2 has an invalid update-sequence word."},
        {"odd array offset", [](auto& r) { PutLe16(r.data() + record::UsaOffset, 0x31); },
         "NTFS FILE record update-sequence array is outside the record. UsaOffset=49; UsaCount=3; "
         "RecordBytes=1024."},
        {"array beyond the record", [](auto& r) { PutLe16(r.data() + record::UsaOffset, 1020); },
         "NTFS FILE record update-sequence array is outside the record. UsaOffset=1020; UsaCount=3; "
         "RecordBytes=1024."},
        {"truncated header", [](auto& r) { r.resize(40); },
         "NTFS FILE record header is truncated. RecordBytes=40; RequiredBytes=50."},
        {"size not a multiple of 512", [](auto& r) { r.resize(1000); },
         "NTFS FILE record size is not a whole number of sectors. RecordBytes=1000; BytesPerSector=512."},
        {"no room for a header", [](auto& r) { r.resize(12); },
         "NTFS FILE record header is truncated. RecordBytes=12; RequiredBytes=16."},
    };
    for (const TCase& c : cases) {
        // A fresh copy for each case keeps one damage from hiding or causing the message of the
        // next.
        std::vector<uint8_t> record = good;
        c.Damage(record);
        EXPECT_EQ(FixupError(record), c.Message) << c.Name;
    }
    // A 4096-byte record protected every 512 bytes needs 9 entries, not 2.
    std::vector<uint8_t> large = NtfsRecordBuilder(4096, 1).StandardInformation().Build();
    // Protection has to come before the count is changed, because ProtectRecord takes the number
    // of blocks to protect from that same field.
    test::ProtectRecord(large);
    PutLe16(large.data() + record::UsaCount, 2);
    EXPECT_EQ(FixupError(large),
              "NTFS FILE record update-sequence count is invalid. UsaCount=2; Expected=9.");
    // Anything that is not a FILE record is left as it is.
    for (const char* signature : {"BAAD", "\0\0\0\0"}) {
        std::vector<uint8_t> other = good;
        // Copies exactly four bytes, so the signature of zeros works although it would be an empty
        // C string.
        std::memcpy(other.data(), signature, 4);
        std::vector<uint8_t> before = other;
        EXPECT_EQ(FixupError(other), "");
        // FixupError above only saw a copy, so a second call on the record itself is needed to
        // show that its bytes stay the same.
        TNtfsReader::FixupRecord(other.data(), other.size());
        EXPECT_EQ(other, before);
    }
}

// Runs one damage case per test on the fixture's own image, so the damage of one case cannot reach
// another.
class NtfsDamagedRecordTest : public test::NtfsImageTest,
                              public ::testing::WithParamInterface<test::TDamageCase> {};

// Patches one record, reads the whole volume again and checks three things: whether the record was
// stored, what was reported about it, and that its neighbours did not change.
TEST_P(NtfsDamagedRecordTest, IsSkippedAndReportedWithoutStoppingTheScan) {
    const test::TDamageCase& c = GetParam();
    const uint32_t n = Inode(c.Path);
    c.Damage(fImage, n, *this);
    auto reader = ReadPatched();
    const TNode& node = reader->GetNodes().at(n);
    // A stored node carries its own record number as NodeIndex; one that was left out does not.
    // Stored says which of the two the case expects, since some damage costs only part of a
    // record.
    EXPECT_EQ(node.NodeIndex == n, c.Stored);
    if (!c.Stored) {
        EXPECT_EQ(node.NameIndex, 0);
    }
    // An empty message marks a case that must pass without a report, so nothing may be counted as
    // skipped.
    if (*c.Message == 0) {
        EXPECT_EQ(reader->GetSkippedRecords(), 0u);
    } else {
        ASSERT_EQ(reader->GetSkippedRecords(), 1u);
        TNtfsCorruptionInfo info;
        ASSERT_TRUE(reader->TryGetCorruptionInfo(0, info));
        // Compares only the start of the text, so a case can leave out details at the end of the
        // message. "{N}" is filled in on both sides of the comparison, because the prefix length
        // depends on the digits of n.
        EXPECT_EQ(info.MessageText.substr(0, WithRecord(c.Message, n).size()), WithRecord(c.Message, n));
        EXPECT_EQ(info.FileName, WithRecord(c.DisplayName, n));
    }
    // Every other record is read as before.
    const auto& before = fOriginal->GetNodes();
    // Bounded by the original's node count, so the patched volume has to yield at least as many
    // nodes. The damaged record is left out here because it was checked above.
    for (uint32_t i = 0; i < before.size(); ++i) {
        if (i != n) {
            EXPECT_EQ(reader->GetNodes()[i].NodeIndex, before[i].NodeIndex) << i;
        }
    }
}

// The case name becomes part of the test name, so GoogleTest needs it to be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, NtfsDamagedRecordTest, ::testing::ValuesIn(test::NtfsDamageCases()),
                         [](const auto& info) { return std::string(info.param.Name); });

class NtfsRecordDecodingTest : public test::NtfsImageTest {};

// Puts a wrong size into FILE_NAME for one non-resident and one resident file. The sizes read must
// still be 50000 and 100, which come from DATA.
TEST_F(NtfsRecordDecodingTest, DataAttributeSizeWinsOverStaleFileNameSizes) {
    for (const char* path : {"data/nonresident.bin", "resident.txt"})
        test::EditRecord(fImage, Inode(path),
                         [](auto& r) { Put64(r, ValueOffset(r, kTypeFileName) + fn::DataSize, 999999); });
    // Without any DATA attribute the FILE_NAME size is all there is.
    const uint32_t noData = Inode("empty.txt");
    // Replaces the whole record with one that has no DATA attribute, so 4242 can only come from
    // FILE_NAME.
    fImage.WriteRecord(noData, FileRecordLike(noData, u"empty.txt", 4242).Build());
    auto reader = ReadPatched();
    const auto& nodes = reader->GetNodes();
    EXPECT_EQ(nodes[Inode("data/nonresident.bin")].Size, 50000u);
    EXPECT_EQ(nodes[Inode("resident.txt")].Size, 100u);
    EXPECT_EQ(nodes[noData].Size, 4242u);
    EXPECT_EQ(nodes[noData].HasDataAttribute, kDataAttributeNone);
}

TEST_F(NtfsRecordDecodingTest, OnlyAWholeZeroBaseReferenceMakesABaseRecord) {
    // An extension record of record 0 carries the base reference (0, 1).
    const uint32_t n = Inode("data/nonresident.bin");
    // Changes only the sequence half of the reference; the record number half stays 0. A reader
    // that tested the number alone would still take this for a base record.
    test::EditRecord(fImage, n, [](auto& r) { PutLe16(r.data() + record::BaseSequenceNumber, 1); });
    auto reader = ReadPatched();
    EXPECT_EQ(reader->GetNodes()[n].NodeIndex, 0u);
    // An extension record is normal on a volume, so leaving it out of the nodes must not count as
    // a skipped record.
    EXPECT_EQ(reader->GetSkippedRecords(), 0u);
    EXPECT_EQ(reader->GetNumFolders(), fOriginal->GetNumFolders());
}

TEST(NtfsMftExtensionRecordTest, TheMftsOwnExtensionRecordsAreNoBaseRecords) {
    // The fragmented volume's MFT keeps its names and runs in extension
    // records whose base reference is (0, 1).
    test::NtfsTestImage image("ntfs-fragmented.img");
    auto reader = test::ReadVolume(test::FixtureImagePath("ntfs-fragmented.img"));
    int extensions = 0;
    // Starts at 1 because record 0 is the base record that these extensions belong to.
    for (uint32_t n = 1; n < reader->GetNodes().size(); ++n) {
        std::vector<uint8_t> rec = image.ReadRecord(n);
        // Keeps only FILE records in use whose base number is 0 while the base sequence is not.
        // That pair is what tells an extension of record 0 from a base record.
        if (Le32(rec.data()) != kFileSignature || !(Le16(rec.data() + record::Flags) & record::FlagInUse) ||
            Le32(rec.data() + record::BaseRecordLow) != 0 ||
            Le16(rec.data() + record::BaseSequenceNumber) == 0)
            continue;
        ++extensions;
        EXPECT_EQ(reader->GetNodes()[n].NodeIndex, 0u) << n;
    }
    // Guards against a fixture without such records, where the loop would check nothing and still
    // pass.
    EXPECT_GT(extensions, 0);
    // The MFT's own record found its name there.
    EXPECT_EQ(reader->GetNodeName(reader->GetNodes()[0]), "$MFT");
    EXPECT_EQ(reader->GetSkippedRecords(), 0u);
}

TEST_F(NtfsRecordDecodingTest, PrimaryNamePrefersWin32OverDosWhateverTheOrder) {
    // The first two cases hold the same two names in opposite order and must give the same primary
    // name. The third has only a DOS name, which then has to serve as the primary one.
    struct TCase {
        const char* Path;
        std::vector<std::pair<std::u16string, uint8_t>> Names;
        const char* Primary;
    } cases[] = {
        {"case/Readme.txt",
         {{u"LONGNA~1.TXT", kNamespaceDos}, {u"Long name.txt", kNamespaceWin32}},
         "Long name.txt"},
        {"case/README.TXT",
         {{u"Long name.txt", kNamespaceWin32}, {u"LONGNA~1.TXT", kNamespaceDos}},
         "Long name.txt"},
        {"case/readme.txt", {{u"ONLYDOS.TXT", kNamespaceDos}}, "ONLYDOS.TXT"},
    };
    for (const TCase& c : cases) {
        const TNode& original = Original(c.Path);
        // Keeps the sequence number and the parent reference of the original, so the names and the
        // contents are what the case varies.
        NtfsRecordBuilder builder(fImage.RecordBytes(), original.SequenceNumber);
        builder.StandardInformation();
        for (const auto& [name, space] : c.Names)
            builder.FileName(original.ParentNodeIndex, original.ParentSequenceNumber, name, space);
        fImage.WriteRecord(original.NodeIndex, builder.ResidentData("x").Build());
    }
    auto reader = ReadPatched();
    for (const TCase& c : cases) {
        const TNode& node = reader->GetNodes()[Inode(c.Path)];
        EXPECT_EQ(reader->GetNodeName(node), c.Primary);
        // Two FILE_NAME attributes, one Win32 and one DOS, count as one link; a DOS name standing
        // alone also gives 1.
        EXPECT_EQ(reader->GetFileNameLinkCount(node), 1) << "a DOS name is no link of its own";
    }
}

TEST_F(NtfsRecordDecodingTest, CompressedSizeComesFromAValidHeaderFieldAndFewRefusalsAreLogged) {
    // Two allocated clusters and a sparse rest of one 16-cluster unit.
    const std::vector<uint8_t> runs = {0x11, 0x02, 0x20, 0x01, 0x0E, 0x00};
    // Writes a record for VCN 0 to 15, which is 16 * 4096 = 65536 bytes, and then sets the
    // compressed size in the attribute header to the value under test. The runs allocate 2 * 4096
    // = 8192 bytes whatever that field says.
    auto compressed = [&](uint32_t n, uint64_t compressedSize) {
        std::vector<uint8_t> rec =
            FileRecordLike(n, u"c.bin").NonResidentData(0, 15, 65536, 60000, runs, 0x0001).Build();
        Put64(rec, test::NtfsTestImage::FindAttribute(rec, kTypeData) + attr::CompressedSize, compressedSize);
        Put32(rec, ValueOffset(rec, kTypeStandardInformation) + si::FileAttributes, 0x820);
        fImage.WriteRecord(n, rec);
    };
    const uint32_t good = Inode("names/Ελληνικά/αρχείο.txt");
    compressed(good, 8192);
    // These records get 5000, which is not a whole number of 4096-byte clusters as 8192 is. There
    // are six of them so that the limit of five detailed log lines is passed by one.
    const std::vector<uint32_t> refused = {Inode("case/Readme.txt"), Inode("case/README.TXT"),
                                           Inode("case/readme.txt"), Inode("empty.txt"),
                                           Inode("resident.txt"),    Inode("dos/Long File Name.txt")};
    for (uint32_t n : refused)
        compressed(n, 5000);
    // Must exist before the volume is read, since the refusals are logged during the read.
    test::LogCapture log;
    auto reader = ReadPatched();
    const TNode& node = reader->GetNodes()[good];
    EXPECT_EQ(node.CompressedSize, 8192u);
    EXPECT_EQ(node.CompressedSizeSource, kCompressedSizeHeaderField);
    EXPECT_EQ(node.AllocatedSize, 8192u);
    EXPECT_EQ(node.AllocationSizeSource, kAllocationRunClusters);
    for (uint32_t n : refused) {
        // The clusters of the decoded runs stand in for the refused field.
        EXPECT_EQ(reader->GetNodes()[n].CompressedSize, 8192u);
        EXPECT_EQ(reader->GetNodes()[n].CompressedSizeSource, kCompressedSizeRunClusters);
    }
    // The counter covers all refusals, also the one not logged in detail: 5 examples + 1
    // suppressed = 6.
    EXPECT_EQ(reader->GetRejectedCompressedSizeFields(), 6u);
    EXPECT_EQ(log.Count("Rejected compressed size. Reason=\"invalid-allocation\""), 5u);
    EXPECT_EQ(log.Count("RejectedCompressedSizeFields=6; DetailedExamples=5; Suppressed=1"), 1u);
}

// Reads with rmStandardInformation alone. The evidence is compared as a whole value, so a bit
// claiming decoded runs would fail the test too.
TEST_F(NtfsRecordDecodingTest, AllocationWithoutRunDecodingKeepsTheFileNameValue) {
    auto reader = test::ReadVolume(fImage.Save(), rmStandardInformation);
    const TNode& node = reader->GetNodes()[Inode("data/nonresident.bin")];
    EXPECT_EQ(node.AllocationSizeSource, kAllocationFileName);
    EXPECT_EQ(node.DataAttributeEvidence, kEvidenceNonResidentUnnamed | kEvidenceFirstUnnamedExtent);
    const TNode& resident = reader->GetNodes()[Inode("resident.txt")];
    EXPECT_EQ(resident.AllocationSizeSource, kAllocationResident);
    EXPECT_EQ(resident.DataAttributeEvidence, kEvidenceResidentUnnamed);
}

} // namespace
} // namespace bh
