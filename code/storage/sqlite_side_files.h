#pragma once
// The side files of an SQLite database ("-journal", "-wal", "-shm") and the
// test whether a rollback journal is hot: the record of an interrupted
// transaction that SQLite would roll back before anyone reads the database.
// The journal is read in SQLite's published format and never written.

#include <cstdint>
#include <string>
#include <string_view>

namespace bh {

class TReadOnlyFile;
class TSafeDirectoryPathPin;

// Probes the side file `name` in the database's pinned folder. True with
// `exists` False when there is no such entry; true with `exists` and the
// file open when it is a regular file on `device`; false for anything else
// (a folder, a symbolic link, another file system, a failed open).
bool OpenSQLiteSideFile(const TSafeDirectoryPathPin& folder, const std::string& name, uint64_t device,
                        TReadOnlyFile& file, bool& exists);

// The value of four big-endian bytes at `offset`.
uint32_t ReadBigEndianUInt32(std::string_view bytes, size_t offset);
// Not zero and a power of two.
bool IsPowerOfTwo(uint32_t value);

// The first 28 bytes of a journal of `fileSize` bytes: the journal is
// longer than 512 bytes, starts with the magic, its sector size is a power
// of two from 32 to 65536 and not beyond the file, and its page size a
// power of two from 512 to 65536.
bool IsValidRollbackJournalHeader(std::string_view header, int64_t fileSize);

// The length of the super-journal record that the last 16 bytes of a
// journal of `fileSize` bytes announce (the name's length plus 20), or 0
// when they announce none.
int64_t SuperJournalRecordLength(std::string_view lastBytes, int64_t fileSize);
// The super-journal name of a record (the journal's last bytes, as long as
// SuperJournalRecordLength said), or empty when the record is not valid:
// lock-byte page, repeated length, checksum and magic must all agree, and
// the name must be a super-journal name without a NUL.
std::string ParseSuperJournalRecord(std::string_view record, uint32_t pageSize);

// The super-journal name recorded at the end of an open journal. False only
// when the journal cannot be read; true with an empty name when it records
// none.
bool ReadSuperJournalName(const TReadOnlyFile& journal, uint32_t pageSize, std::string& name);

// At least 13 characters, the 12th- to 10th-last "-mj", the 3rd-last "9",
// the last nine hexadecimal digits: a name SQLite gives a super-journal.
bool IsSuperJournalFileName(std::string_view name);

// Whether the super-journal at the absolute path exists, probed below its
// pinned folder on a local drive; false when that cannot be told (or it is
// not a regular file on `device`).
bool CheckSuperJournalFile(const std::string& path, uint64_t device, bool& exists);

// True when the journal may be ignored: it is too short or its header is
// not valid (not hot), or it names a super-journal that no longer exists (a
// relative name lies in the database's folder). False when it is hot or
// cannot be examined.
bool IsRollbackJournalSafe(const TReadOnlyFile& journal, const std::string& databaseFolder, uint64_t device);

} // namespace bh
