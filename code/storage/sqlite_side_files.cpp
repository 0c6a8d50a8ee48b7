/*
 * Decides whether a rollback journal beside a database can be ignored, and opens side files below
 * a pinned folder. The decision goes from the journal's header to the record at its end, from
 * there to the name of a super-journal, and finally to a probe for that file. Whatever cannot be
 * read or checked on the way counts against the journal. The parsing helpers work on bytes already
 * read and keep no state.
 */
#include "storage/sqlite_side_files.h"

#include "platform/directory_path.h"
#include "platform/file_status.h"
#include "platform/file_system.h"
#include "platform/known_folders.h"
#include "platform/read_only_file.h"
#include "platform/safe_directory_path_pin.h"
#include "platform/text.h"
#include "storage/configured_path.h"

#include <memory>

namespace bh {

namespace {

constexpr std::string_view kJournalMagic("\xD9\xD5\x05\xF9\x20\xA1\x63\xD7", 8);
// The last field used is the page size at offset 24, four bytes long, so the header ends at 28.
constexpr size_t kHeaderSize = 28;
constexpr uint32_t kLockBytePageOffset = 1073741824; // 0x40000000
constexpr uint32_t kMaximumNameLength = 65536;

// A short read also returns true, with `bytes` cut to what was read, so callers must compare the
// size themselves.
bool ReadExactly(const TReadOnlyFile& file, int64_t offset, size_t count, std::string& bytes) {
    bytes.assign(count, '\0');
    size_t got = 0;
    if (file.ReadAt(offset, bytes.data(), count, got) != ERROR_SUCCESS)
        return false;
    bytes.resize(got);
    return true;
}

} // namespace

bool OpenSQLiteSideFile(const TSafeDirectoryPathPin& folder, const std::string& name, uint64_t device,
                        TReadOnlyFile& file, bool& exists) {
    exists = false;
    DWORD error = file.OpenIn(folder, name, rpRandom);
    if (IsNotFoundError(error))
        return true;
    // Set before the error is examined: a failed open other than "not found" leaves `exists` true,
    // so the return value has to be tested first.
    exists = true;
    if (error != ERROR_SUCCESS || file.GetDevice() != device) {
        file.Close();
        return false;
    }
    return true;
}

// The caller must ensure that four bytes exist at the offset. The cast through unsigned char stops
// bytes from 0x80 up from being sign-extended. The bytes 00 00 10 00 give 4096.
uint32_t ReadBigEndianUInt32(std::string_view bytes, size_t offset) {
    auto byte = [&](size_t i) {
        return static_cast<uint32_t>(static_cast<unsigned char>(bytes[offset + i]));
    };
    return byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
}

bool IsPowerOfTwo(uint32_t value) {
    return value != 0 && (value & (value - 1)) == 0;
}

bool IsValidRollbackJournalHeader(std::string_view header, int64_t fileSize) {
    if (header.size() < kHeaderSize || fileSize <= 512 || header.substr(0, 8) != kJournalMagic)
        return false;
    uint32_t sectorSize = ReadBigEndianUInt32(header, 20);
    uint32_t pageSize = ReadBigEndianUInt32(header, 24);
    return IsPowerOfTwo(sectorSize) && sectorSize >= 32 && sectorSize <= 65536 && sectorSize <= fileSize &&
           IsPowerOfTwo(pageSize) && pageSize >= 512 && pageSize <= 65536;
}

// A record is the page number (4 bytes), the name, its length (4), its checksum (4) and the magic
// (8), hence the name plus 20. The last 16 bytes therefore start with the length; a 30-byte name
// gives 50.
int64_t SuperJournalRecordLength(std::string_view lastBytes, int64_t fileSize) {
    if (lastBytes.size() != 16 || lastBytes.substr(8, 8) != kJournalMagic)
        return 0;
    int64_t nameLength = ReadBigEndianUInt32(lastBytes, 0);
    if (nameLength == 0 || nameLength > kMaximumNameLength || nameLength + 20 > fileSize)
        return 0;
    return nameLength + 20;
}

std::string ParseSuperJournalRecord(std::string_view record, uint32_t pageSize) {
    if (record.size() < 21 || pageSize == 0)
        return {};
    const size_t nameLength = record.size() - 20;
    // The page number is that of the page holding the lock bytes, counted from 1: with pages of
    // 4096 bytes, 262144 + 1 = 262145.
    if (ReadBigEndianUInt32(record, 0) != kLockBytePageOffset / pageSize + 1 ||
        ReadBigEndianUInt32(record, 4 + nameLength) != nameLength ||
        record.substr(record.size() - 8) != kJournalMagic)
        return {};
    std::string_view name = record.substr(4, nameLength);
    uint32_t checksum = 0;
    // Bytes are added as signed values, so 0xC3 adds -61, and the sum wraps at 32 bits.
    for (char c : name)
        checksum += static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
    if (ReadBigEndianUInt32(record, 8 + nameLength) != checksum)
        return {};
    if (!IsValidUtf8(name) || name.find('\0') != std::string_view::npos || !IsSuperJournalFileName(name))
        return {};
    return std::string(name);
}

bool ReadSuperJournalName(const TReadOnlyFile& journal, uint32_t pageSize, std::string& name) {
    name.clear();
    TFileStatus status;
    if (journal.Stat(status) != ERROR_SUCCESS)
        return false;
    const int64_t size = static_cast<int64_t>(status.Size);
    if (size <= 19)
        return true;
    std::string last;
    if (!ReadExactly(journal, size - 16, 16, last) || last.size() != 16)
        return false;
    int64_t recordLength = SuperJournalRecordLength(last, size);
    if (recordLength == 0)
        return true;
    std::string record;
    if (!ReadExactly(journal, size - recordLength, static_cast<size_t>(recordLength), record))
        return false;
    // If the journal shrank after its size was taken, the record comes back short and the name
    // stays empty, which IsRollbackJournalSafe treats as hot.
    if (static_cast<int64_t>(record.size()) == recordLength)
        name = ParseSuperJournalRecord(record, pageSize);
    return true;
}

// The shortest form has one character before the suffix, as in "x-mj1234569AB".
bool IsSuperJournalFileName(std::string_view name) {
    if (name.size() < 13 || name.substr(name.size() - 12, 3) != "-mj" || name[name.size() - 3] != '9')
        return false;
    for (char c : name.substr(name.size() - 9))
        if (HexDigitValue(c) < 0)
            return false;
    return true;
}

bool CheckSuperJournalFile(const std::string& path, uint64_t device, bool& exists) {
    exists = false;
    std::string full = NormalizeDirectoryPath(path);
    if (full.empty() || full == "/" || !IsLocalDrivePath(full))
        return false;
    std::unique_ptr<TSafeDirectoryPathPin> pin;
    bool isReparsePoint = false;
    DWORD errorCode = ERROR_SUCCESS;
    // A missing parent folder gives false, not "does not exist", because the probe needs a pinned
    // folder.
    if (!TSafeDirectoryPathPin::TryCreate(ExtractFileDir(full), pin, isReparsePoint, errorCode))
        return false;
    TReadOnlyFile file;
    return OpenSQLiteSideFile(*pin, ExtractFileName(full), device, file, exists);
}

bool IsRollbackJournalSafe(const TReadOnlyFile& journal, const std::string& databaseFolder, uint64_t device) {
    TFileStatus status;
    if (journal.Stat(status) != ERROR_SUCCESS)
        return false;
    std::string header;
    if (!ReadExactly(journal, 0, kHeaderSize, header))
        return false;
    if (header.size() < kHeaderSize)
        return true;
    const int64_t size = static_cast<int64_t>(status.Size);
    if (!IsValidRollbackJournalHeader(header, size))
        return true;
    std::string name;
    if (!ReadSuperJournalName(journal, ReadBigEndianUInt32(header, 24), name))
        return false;
    // A valid header without a usable super-journal name means the journal must be taken as hot.
    if (name.empty())
        return false;
    // A name written by SQLite on Windows cannot be looked for here.
    if (name.find('\\') != std::string::npos || (name.size() >= 2 && name[1] == ':'))
        return false;
    std::string path = name[0] == '/' ? name : JoinPath(databaseFolder, name);
    bool exists = false;
    return CheckSuperJournalFile(path, device, exists) && !exists;
}

} // namespace bh
