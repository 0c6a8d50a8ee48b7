/*
 * Builds one synthetic MFT record in memory. The constructor writes the header, each attribute
 * method appends at fEnd and moves it on, and Build closes a copy with the end marker. Attributes
 * land in the order of the calls, without sorting, so the caller decides the layout. Resident and
 * NonResidentData throw when the record would overflow; the values themselves are not checked
 * against each other, which lets tests describe inconsistent records.
 */
#include "volume/ntfs_record_builder.h"

#include "volume/ntfs_layout.h"

#include <cstring>
#include <stdexcept>

namespace bh::test {

using namespace ntfs;

namespace {

// Copies bytes because the offset need not be aligned for the type. The host's byte order is kept,
// so this relies on a little-endian machine.
void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    std::memcpy(v.data() + at, &x, 4);
}
void Put64(std::vector<uint8_t>& v, size_t at, uint64_t x) {
    std::memcpy(v.data() + at, &x, 8);
}
// Rounds up to a multiple of 8: 54 becomes 56, and 56 stays.
size_t Align8(size_t n) {
    return (n + 7) & ~size_t{7};
}

// Writes the UTF-16 units as they are, without a terminator; the length is stored separately by
// the caller.
void PutName(std::vector<uint8_t>& v, size_t at, const std::u16string& name) {
    for (size_t i = 0; i < name.size(); ++i)
        PutLe16(v.data() + at + 2 * i, static_cast<uint16_t>(name[i]));
}

} // namespace

NtfsRecordBuilder::NtfsRecordBuilder(uint32_t recordBytes, uint16_t sequence, bool directory,
                                     uint16_t linkCount)
    : fRecord(recordBytes, 0) {
    Put32(fRecord, 0, kFileSignature);
    PutLe16(fRecord.data() + record::UsaOffset, 0x30);
    // One entry for each 512 bytes plus the check value itself: 3 for a record of 1024 bytes, 9
    // for 4096.
    PutLe16(fRecord.data() + record::UsaCount, static_cast<uint16_t>(recordBytes / 512 + 1));
    PutLe16(fRecord.data() + record::SequenceNumber, sequence);
    PutLe16(fRecord.data() + record::LinkCount, linkCount);
    // Attributes start behind the update sequence array. For 1024 bytes that is 48 + 6 = 54,
    // rounded to 56; for 4096 it is 48 + 18 = 66, rounded to 72.
    fEnd = Align8(0x30 + 2 * (recordBytes / 512 + 1));
    PutLe16(fRecord.data() + record::FirstAttribute, static_cast<uint16_t>(fEnd));
    PutLe16(fRecord.data() + record::Flags, record::FlagInUse | (directory ? record::FlagDirectory : 0));
    Put32(fRecord, record::BytesAllocated, recordBytes);
}

// Turns the record into an extension of a base record. The link count drops to 0 because the names
// are counted in the base.
NtfsRecordBuilder& NtfsRecordBuilder::ExtensionOf(uint32_t base, uint16_t baseSequence) {
    Put32(fRecord, record::BaseRecordLow, base);
    PutLe16(fRecord.data() + record::BaseSequenceNumber, baseSequence);
    PutLe16(fRecord.data() + record::LinkCount, 0);
    return *this;
}

NtfsRecordBuilder& NtfsRecordBuilder::Resident(uint32_t type, const std::vector<uint8_t>& value,
                                               const std::u16string& name) {
    size_t nameOffset = attr::ResidentHeader;
    size_t valueOffset = Align8(nameOffset + 2 * name.size());
    size_t length = Align8(valueOffset + value.size());
    // The extra 8 bytes keep room for the end marker that Build writes at fEnd; without them a
    // full record would be written past its end.
    if (fEnd + length + 8 > fRecord.size())
        throw std::runtime_error("synthetic record is full");
    std::vector<uint8_t>& r = fRecord;
    size_t a = fEnd;
    Put32(r, a + attr::Type, type);
    Put32(r, a + attr::Length, static_cast<uint32_t>(length));
    // Counted in UTF-16 units, not bytes, and held in one byte, so names must stay within 255
    // units.
    r[a + attr::NameLength] = static_cast<uint8_t>(name.size());
    PutLe16(r.data() + a + attr::NameOffset, static_cast<uint16_t>(nameOffset));
    // Each attribute takes the next number in order of the calls; a list entry that points at it
    // must give the same number.
    PutLe16(r.data() + a + attr::Number, fNextNumber++);
    Put32(r, a + attr::ValueLength, static_cast<uint32_t>(value.size()));
    PutLe16(r.data() + a + attr::ValueOffset, static_cast<uint16_t>(valueOffset));
    PutName(r, a + nameOffset, name);
    // An empty vector may have a null data pointer, which must not go to memcpy.
    if (!value.empty())
        std::memcpy(r.data() + a + valueOffset, value.data(), value.size());
    fEnd += length;
    return *this;
}

NtfsRecordBuilder& NtfsRecordBuilder::StandardInformation(uint32_t attributes) {
    std::vector<uint8_t> value(72, 0);
    // The four times differ by 8 ticks each, so a reader that mixes up two of them gives a wrong
    // value the tests can see.
    for (size_t t = 0; t < 32; t += 8)
        Put64(value, t, 133000000000000000ull + t);
    Put32(value, si::FileAttributes, attributes);
    return Resident(kTypeStandardInformation, value, u"");
}

NtfsRecordBuilder& NtfsRecordBuilder::FileName(uint32_t parent, uint16_t parentSequence,
                                               const std::u16string& name, uint8_t nameSpace,
                                               uint64_t allocatedSize, uint64_t dataSize) {
    std::vector<uint8_t> value(fn::MinimumValue + 2 * name.size(), 0);
    Put32(value, fn::ParentLow, parent);
    PutLe16(value.data() + fn::ParentSequence, parentSequence);
    Put64(value, fn::AllocatedSize, allocatedSize);
    Put64(value, fn::DataSize, dataSize);
    value[fn::NameLength] = static_cast<uint8_t>(name.size());
    value[fn::Namespace] = nameSpace;
    PutName(value, fn::Name, name);
    return Resident(kTypeFileName, value, u"");
}

// With an empty name this is the file's main data; with a name it is a separate stream.
NtfsRecordBuilder& NtfsRecordBuilder::ResidentData(const std::string& value, const std::u16string& name) {
    return Resident(kTypeData, std::vector<uint8_t>(value.begin(), value.end()), name);
}

NtfsRecordBuilder& NtfsRecordBuilder::NonResidentData(uint64_t startingVcn, uint64_t lastVcn,
                                                      uint64_t allocatedSize, uint64_t dataSize,
                                                      const std::vector<uint8_t>& runs, uint16_t flags,
                                                      const std::u16string& name) {
    // Compressed attributes have a longer header, so the name and the run list begin further on.
    size_t header = (flags & attr::CompressionMask) ? attr::CompressedHeader : attr::NonResidentHeader;
    size_t runOffset = Align8(header + 2 * name.size());
    size_t length = Align8(runOffset + runs.size());
    if (fEnd + length + 8 > fRecord.size())
        throw std::runtime_error("synthetic record is full");
    std::vector<uint8_t>& r = fRecord;
    size_t a = fEnd;
    Put32(r, a + attr::Type, kTypeData);
    Put32(r, a + attr::Length, static_cast<uint32_t>(length));
    r[a + attr::NonResident] = 1;
    r[a + attr::NameLength] = static_cast<uint8_t>(name.size());
    PutLe16(r.data() + a + attr::NameOffset, static_cast<uint16_t>(header));
    PutLe16(r.data() + a + attr::Flags, flags);
    PutLe16(r.data() + a + attr::Number, fNextNumber++);
    Put64(r, a + attr::StartingVcn, startingVcn);
    Put64(r, a + attr::LastVcn, lastVcn);
    PutLe16(r.data() + a + attr::RunListOffset, static_cast<uint16_t>(runOffset));
    Put64(r, a + attr::AllocatedSize, allocatedSize);
    Put64(r, a + attr::DataSize, dataSize);
    // Set equal to the data size: the whole stream counts as written, with no zero tail.
    Put64(r, a + attr::InitializedSize, dataSize);
    PutName(r, a + header, name);
    // The runs are copied unchanged. Padding adds zeros after them only when their length is not a
    // multiple of 8, so the caller should include the closing zero byte.
    std::memcpy(r.data() + a + runOffset, runs.data(), runs.size());
    fEnd += length;
    return *this;
}

// Takes ready entries, as made by ListEntry and joined by the caller.
NtfsRecordBuilder& NtfsRecordBuilder::AttributeList(const std::vector<uint8_t>& entries) {
    return Resident(kTypeAttributeList, entries, u"");
}

std::vector<uint8_t> NtfsRecordBuilder::ListEntry(uint32_t type, uint32_t recordNumber, uint16_t sequence,
                                                  uint16_t number, uint64_t startingVcn) {
    // The fixed fields take 26 bytes, rounded up to 32. The name length stays 0, so the entry
    // describes an unnamed attribute.
    std::vector<uint8_t> e(32, 0);
    Put32(e, al::Type, type);
    PutLe16(e.data() + al::Length, 32);
    e[al::NameOffset] = 26;
    Put64(e, al::StartingVcn, startingVcn);
    Put32(e, al::RecordLow, recordNumber);
    PutLe16(e.data() + al::RecordSequence, sequence);
    PutLe16(e.data() + al::AttributeNumber, number);
    return e;
}

std::vector<uint8_t> NtfsRecordBuilder::Build() const {
    // Works on a copy, so more attributes can be added and Build called again.
    std::vector<uint8_t> r = fRecord;
    Put32(r, fEnd, kTypeEnd);
    // Counts the marker and the 4 bytes after it: a 1024-byte record without attributes has its
    // marker at 56 and 64 bytes in use.
    Put32(r, record::BytesInUse, static_cast<uint32_t>(fEnd + 8));
    return r;
}

} // namespace bh::test
