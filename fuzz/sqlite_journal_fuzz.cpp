// A rollback journal's header and its super-journal record at the end.
#include "storage/sqlite_side_files.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view journal(reinterpret_cast<const char*>(data), size);
    const int64_t fileSize = static_cast<int64_t>(size);
    bool valid = bh::IsValidRollbackJournalHeader(journal.substr(0, 28), fileSize);
    // The page size takes bytes 24 to 27, so it needs 28 bytes of input; a shorter one goes on
    // with 4096.
    uint32_t pageSize = size >= 28 ? bh::ReadBigEndianUInt32(journal, 24) : 4096;
    if (valid && (!bh::IsPowerOfTwo(pageSize) || pageSize < 512))
        __builtin_trap();
    // Below 16 bytes, size - 16 would wrap and substr would throw. A page size of 0 can come from
    // the input itself.
    if (size < 16 || pageSize == 0)
        return 0;
    int64_t length = bh::SuperJournalRecordLength(journal.substr(size - 16), fileSize);
    if (length < 0 || length > fileSize)
        __builtin_trap();
    if (length == 0)
        return 0;
    // The range check above keeps this start inside the journal: a record of 40 bytes in 100
    // starts at byte 60.
    std::string name =
        bh::ParseSuperJournalRecord(journal.substr(size - static_cast<size_t>(length)), pageSize);
    if (!name.empty() && (!bh::IsSuperJournalFileName(name) || name.find('\0') != std::string::npos))
        __builtin_trap();
    return 0;
}
