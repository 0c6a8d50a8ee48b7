/*
 * Builds SQLite rollback journals as byte strings, so tests can create journal states without
 * running a writer. A journal is the header, zero padding and an optional closing record, with the
 * numbers stored big-endian. The record can be spoiled field by field through its deltas.
 */
#include "storage/sqlite_journal_builder.h"

namespace bh::test {

namespace {
const std::string kMagic("\xD9\xD5\x05\xF9\x20\xA1\x63\xD7", 8);
}

std::string BigEndian32(uint32_t value) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[static_cast<size_t>(i)] = static_cast<char>((value >> (24 - 8 * i)) & 0xFF);
    return out;
}

std::string JournalHeader(uint32_t sectorSize, uint32_t pageSize) {
    // The parts add up to 8 + 12 + 4 + 4 = 28 bytes.
    return kMagic + std::string(12, '\0') + BigEndian32(sectorSize) + BigEndian32(pageSize);
}

std::string SuperJournalRecord(const TSuperJournalRecord& record) {
    uint32_t checksum = 0;
    // Bytes are summed as signed values, so 0xE9 counts as -23 and the sum wraps modulo 2^32.
    // Plain char may be unsigned on some platforms, hence the explicit cast.
    for (char c : record.Name)
        checksum += static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
    // For 4096-byte pages the first field is 262144 + 1 = 262145. PageSize must not be zero.
    return BigEndian32(0x40000000u / record.PageSize + 1 + record.LockPageDelta) + record.Name +
           BigEndian32(static_cast<uint32_t>(record.Name.size() + record.LengthDelta)) +
           BigEndian32(checksum + record.ChecksumDelta) + (record.BadMagic ? std::string(8, 'x') : kMagic);
}

std::string Journal(uint32_t sectorSize, uint32_t pageSize, size_t size, const std::string& record) {
    std::string journal = JournalHeader(sectorSize, pageSize);
    // A size below 28 would cut the header short.
    journal.resize(size, '\0');
    return journal + record;
}

} // namespace bh::test
