#pragma once
// Small synthetic FILE records: a header and attributes in the order added,
// each attribute numbered 0, 1, 2, ... The record comes out decoded (without
// its update sequence applied); NtfsTestImage::WriteRecord protects it.

#include <cstdint>
#include <string>
#include <vector>

namespace bh::test {

class NtfsRecordBuilder {
public:
    NtfsRecordBuilder(uint32_t recordBytes, uint16_t sequence, bool directory = false,
                      uint16_t linkCount = 1);
    // An extension record of base record `base` (with its sequence number).
    NtfsRecordBuilder& ExtensionOf(uint32_t base, uint16_t baseSequence);

    NtfsRecordBuilder& StandardInformation(uint32_t attributes = 0x20);
    NtfsRecordBuilder& FileName(uint32_t parent, uint16_t parentSequence, const std::u16string& name,
                                uint8_t nameSpace = 1, uint64_t allocatedSize = 0, uint64_t dataSize = 0);
    NtfsRecordBuilder& ResidentData(const std::string& value, const std::u16string& name = u"");
    NtfsRecordBuilder& NonResidentData(uint64_t startingVcn, uint64_t lastVcn, uint64_t allocatedSize,
                                       uint64_t dataSize, const std::vector<uint8_t>& runs,
                                       uint16_t flags = 0, const std::u16string& name = u"");
    NtfsRecordBuilder& AttributeList(const std::vector<uint8_t>& entries);
    // One ATTRIBUTE_LIST entry.
    static std::vector<uint8_t> ListEntry(uint32_t type, uint32_t record, uint16_t sequence, uint16_t number,
                                          uint64_t startingVcn = 0);

    std::vector<uint8_t> Build() const;

private:
    NtfsRecordBuilder& Resident(uint32_t type, const std::vector<uint8_t>& value, const std::u16string& name);

    std::vector<uint8_t> fRecord;
    size_t fEnd;
    uint16_t fNextNumber = 0;
};

} // namespace bh::test
