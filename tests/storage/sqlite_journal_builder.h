#pragma once
// Rollback journals written byte by byte, in SQLite's format: the header,
// padding, and optionally a super-journal record at the end.

#include <cstdint>
#include <string>

namespace bh::test {

std::string BigEndian32(uint32_t value);

// The 28-byte header with the magic, sector size and page size.
std::string JournalHeader(uint32_t sectorSize, uint32_t pageSize);

struct TSuperJournalRecord {
    std::string Name;
    uint32_t PageSize = 4096;
    // Spoil one field for a test: the lock-byte page, the repeated length,
    // the checksum or the magic.
    int LockPageDelta = 0;
    int LengthDelta = 0;
    int ChecksumDelta = 0;
    bool BadMagic = false;
};

std::string SuperJournalRecord(const TSuperJournalRecord& record);

// A header, zero padding to `size` bytes, then the record when one is given.
std::string Journal(uint32_t sectorSize, uint32_t pageSize, size_t size, const std::string& record = {});

} // namespace bh::test
