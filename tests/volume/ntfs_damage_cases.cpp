/*
 * Supplies damaged NTFS records as a table: each case pairs a file of the test image with a
 * callback that breaks its record and the report expected from the reader. The callbacks patch raw
 * image bytes, edit a decoded record through EditRecord, or write a replacement made with the
 * fixture's FileRecordLike. The last two end in WriteRecord, which protects the record again, so
 * the reader gets past the update-sequence check to the intended damage. Expected names differ by
 * stage: damage to the DATA attribute is reported under the file's path, while a record with an
 * unusable header or name is reported by number.
 */
#include "volume/ntfs_damage_cases.h"

#include "volume/ntfs_layout.h"

#include <cstring>

namespace bh::test {

using namespace ntfs;

namespace {

// Copies bytes instead of storing through a uint32_t pointer, so `at` need not be aligned. The
// value keeps the host's byte order, and all four bytes must lie inside `rec`.
void Put32(std::vector<uint8_t>& rec, size_t at, uint32_t value) {
    std::memcpy(rec.data() + at, &value, 4);
}

// Two runs of one cluster each that end with the attribute, without the
// terminating 0 byte.
const std::vector<uint8_t> kRunsWithoutTerminator = {0x21, 0x01, 0x10, 0x00, 0x21, 0x01, 0x02, 0x00};

} // namespace

// `edit` works on a decoded copy, and nothing reaches the image until WriteRecord. An edit that
// throws therefore leaves the image as it was.
void EditRecord(NtfsTestImage& image, uint32_t n, const std::function<void(std::vector<uint8_t>&)>& edit) {
    std::vector<uint8_t> rec = image.ReadRecord(n);
    edit(rec);
    image.WriteRecord(n, rec);
}

// Adds the attribute's 16-bit value offset to its position, so the result counts from the start of
// the record. Nonresident attributes have no such field, so `type` must be resident.
size_t ValueOffset(const std::vector<uint8_t>& rec, uint32_t type) {
    size_t a = NtfsTestImage::FindAttribute(rec, type);
    return a + Le16(rec.data() + a + attr::ValueOffset);
}

const std::vector<TDamageCase>& NtfsDamageCases() {
    // Built on the first call and shared by later ones, so callers must not expect a fresh copy.
    static const std::vector<TDamageCase> cases = {
        {"BadUpdateSequenceWord", "data/nonresident.bin",
         [](auto& image, uint32_t n, auto&) {
             image.WriteRecord(n, image.ReadRecord(n));
             // The flip has to follow WriteRecord, which would otherwise put a valid word back.
             // Byte 1022 is 2 * 512 - 2, in the last word of the second sector, and XOR with a
             // nonzero value always changes it.
             image.Bytes()[image.RecordOffset(n) + 1022] ^= 0x5A;
         },
         "NTFS FILE record sector 2 has an invalid update-sequence word.", "MFT record #{N}", false},
        {"BaadSignature", "data/nonresident.bin",
         [](auto& image, uint32_t n, auto&) {
             // Bytes 0 to 3 hold the signature and no sector-end word, so this raw patch leaves
             // the update sequence intact.
             std::memcpy(image.Bytes().data() + image.RecordOffset(n), "BAAD", 4);
         },
         "", "", false},
        {"AttributeLengthOverrun", "data/nonresident.bin",
         [](auto& image, uint32_t n, auto&) {
             // Offset 4 of an attribute holds its length, and 65536 cannot fit in a 1024-byte
             // record. The expected text stops before the number that depends on where the
             // attribute lies.
             EditRecord(image, n,
                        [](auto& r) { Put32(r, NtfsTestImage::FindAttribute(r, kTypeData) + 4, 0x10000); });
         },
         "NTFS attribute in MFT record {N} has an invalid length. Type=0x00000080; AttributeBytes=65536; "
         "AvailableBytes=",
         "/vol/data/nonresident.bin", false},
        {"RunListWithoutTerminator", "data/nonresident.bin",
         [](auto& image, uint32_t n, const auto& test) {
             // 8192 allocated bytes are the two 4096-byte clusters of the runs, so only the
             // terminator is wrong. This problem is reported but the node is still kept.
             image.WriteRecord(n, test.FileRecordLike(n, u"nonresident.bin")
                                      .NonResidentData(0, 1, 8192, 8000, kRunsWithoutTerminator)
                                      .Build());
         },
         "NTFS datarun is missing its terminator", "/vol/data/nonresident.bin", true},
        {"TwoProblemsInOneRecord", "data/nonresident.bin",
         [](auto& image, uint32_t n, const auto& test) {
             auto rec = test.FileRecordLike(n, u"nonresident.bin")
                            .NonResidentData(0, 1, 8192, 8000, kRunsWithoutTerminator)
                            .ResidentData("named", u"extra")
                            .Build();
             // Index 1 picks the second DATA attribute. The first stays walkable, so its run list
             // is reported before the bad length of 32768, and the two messages are joined in that
             // order. Unlike the run list alone, this drops the node.
             Put32(rec, NtfsTestImage::FindAttribute(rec, kTypeData, 1) + 4, 0x8000);
             image.WriteRecord(n, rec);
         },
         "NTFS datarun is missing its terminator; NTFS attribute in MFT record {N} has an invalid length. "
         "Type=0x00000080; AttributeBytes=32768",
         "/vol/data/nonresident.bin", false},
        {"TruncatedFileName", "data/nonresident.bin",
         [](auto& image, uint32_t n, auto&) {
             // Offset 0x10 is the value length of a resident attribute. The fixed part of a
             // FILE_NAME takes 66 bytes, so 60 ends inside it.
             EditRecord(image, n,
                        [](auto& r) { Put32(r, NtfsTestImage::FindAttribute(r, kTypeFileName) + 0x10, 60); });
         },
         "NTFS FILE_NAME value in MFT record {N} is truncated. ValueBytes=60; RequiredBytes=66.",
         "MFT record #{N}", false},
        {"ParentBeyond32Bits", "data/nonresident.bin",
         [](auto& image, uint32_t n, auto&) {
             EditRecord(image, n, [](auto& r) {
                 // The parent's record number has 48 bits. A 1 in its upper 16 bits makes it at
                 // least 2^32, which 32 bits cannot hold.
                 PutLe16(r.data() + ValueOffset(r, kTypeFileName) + fn::ParentHigh, 1);
             });
         },
         "48 bits inode are not supported to reduce memory footprint.", "MFT record #{N}", false},
        {"TruncatedStandardInformation", "data/nonresident.bin",
         [](auto& image, uint32_t n, auto&) {
             EditRecord(image, n, [](auto& r) {
                 Put32(r, NtfsTestImage::FindAttribute(r, kTypeStandardInformation) + 0x10, 40);
             });
         },
         "NTFS STANDARD_INFORMATION value in MFT record {N} is truncated. ValueBytes=40; RequiredBytes=48.",
         "MFT record #{N}", false},
        {"BytesInUseBeyondTheRecord", "data/nonresident.bin",
         [](auto& image, uint32_t n, auto&) {
             EditRecord(image, n, [](auto& r) { Put32(r, record::BytesInUse, 2000); });
         },
         "NTFS FILE record {N} has invalid BytesInUse. BytesInUse=2000; RecordBytes=1024.", "MFT record #{N}",
         false},
        // Names that would reach outside their folder.
        {"NameWithSlashes", "data/nonresident.bin",
         [](auto& image, uint32_t n, const auto& test) {
             image.WriteRecord(n, test.FileRecordLike(n, u"../../../etc/shadow").Build());
         },
         "NTFS FILE_NAME in MFT record {N} is not a valid name.", "MFT record #{N}", false},
        {"NameWithNul", "data/nonresident.bin",
         [](auto& image, uint32_t n, const auto& test) {
             // The explicit length 3 keeps the NUL and the "b"; built from the bare literal, the
             // string would end after "a".
             image.WriteRecord(n, test.FileRecordLike(n, std::u16string(u"a\0b", 3)).Build());
         },
         "NTFS FILE_NAME in MFT record {N} is not a valid name.", "MFT record #{N}", false},
        {"DotDotName", "data/nonresident.bin",
         [](auto& image, uint32_t n, const auto& test) {
             image.WriteRecord(n, test.FileRecordLike(n, u"..").Build());
         },
         "NTFS FILE_NAME in MFT record {N} is not a valid name.", "MFT record #{N}", false},
        {"OwnParent", "data/nonresident.bin",
         [](auto& image, uint32_t n, auto&) {
             // `n` is captured so that the parent's low 32 bits equal the record's own number, a
             // loop that no path to the root could leave.
             EditRecord(image, n,
                        [n](auto& r) { Put32(r, ValueOffset(r, kTypeFileName) + fn::ParentLow, n); });
         },
         "NTFS FILE_NAME in MFT record {N} names the record as its own parent.", "MFT record #{N}", false},
        {"DataSizeOf2To63", "data/nonresident.bin",
         [](auto& image, uint32_t n, const auto& test) {
             // 2^63 is the first size that a signed 64-bit integer cannot hold. The run list is
             // complete here, leaving the size as the only problem.
             image.WriteRecord(
                 n, test.FileRecordLike(n, u"nonresident.bin")
                        .NonResidentData(0, 1, 8192, uint64_t{1} << 63, {0x21, 0x02, 0x10, 0x00, 0x00})
                        .Build());
         },
         "NTFS file size in MFT record {N} is too large. Size=9223372036854775808; AllocatedSize=8192.",
         "/vol/data/nonresident.bin", false},
        // Whole clusters below 2^63 bytes, but not beside resident.txt (record 64), which
        // may be given a cluster.
        {"SizesPastTheVolumeTotals", "data/nonresident.bin",
         [](auto& image, uint32_t n, const auto& test) {
             // 2^63 - 4096 passes as a single size, but one more cluster brings the sum to exactly
             // 2^63, one past the limit.
             image.WriteRecord(n, test.FileRecordLike(n, u"nonresident.bin")
                                      .NonResidentData(0, 1, 8192, (uint64_t{1} << 63) - 4096,
                                                       {0x21, 0x02, 0x10, 0x00, 0x00})
                                      .Build());
         },
         "NTFS file sizes in MFT record {N} take the volume's totals past 2^63 - 1 bytes. "
         "Size=9223372036854771712; AllocatedSize=8192; CompressedSize=0; Names=1.",
         "/vol/data/nonresident.bin", false},
        {"ResidentValueOutsideItsAttribute", "resident.txt",
         [](auto& image, uint32_t n, auto&) {
             EditRecord(image, n,
                        [](auto& r) { Put32(r, NtfsTestImage::FindAttribute(r, kTypeData) + 0x10, 900); });
         },
         "Resident NTFS attribute value in MFT record {N} is outside the attribute. Type=0x00000080; ",
         "/vol/resident.txt", false},
    };
    return cases;
}

} // namespace bh::test
