#pragma once
// Windows file attribute bits, synthesised from Linux file status.

#include <cstdint>
#include <string_view>

namespace bh {

enum : uint32_t {
    FILE_ATTRIBUTE_READONLY = 0x1,
    FILE_ATTRIBUTE_HIDDEN = 0x2,
    FILE_ATTRIBUTE_SYSTEM = 0x4,
    FILE_ATTRIBUTE_DIRECTORY = 0x10,
    FILE_ATTRIBUTE_ARCHIVE = 0x20,
    FILE_ATTRIBUTE_NORMAL = 0x80,
    FILE_ATTRIBUTE_TEMPORARY = 0x100,
    FILE_ATTRIBUTE_SPARSE_FILE = 0x200,
    FILE_ATTRIBUTE_REPARSE_POINT = 0x400,
    FILE_ATTRIBUTE_COMPRESSED = 0x800,
    FILE_ATTRIBUTE_OFFLINE = 0x1000,
    FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS = 0x400000,
};

// What an entry is, by its own type (a symbolic link is never resolved).
enum TFileKind : uint8_t { fkFile, fkDirectory, fkSymbolicLink, fkOther };

// The attribute bits of an entry: directory, symbolic link (as a reparse
// point), sparse (a regular file with fewer allocated bytes than its size),
// compressed, hidden (name starting with "."), read-only (owner cannot
// write), and NORMAL when none of these applies.
uint32_t SynthesizeFileAttributes(std::string_view name, TFileKind kind, uint32_t mode, uint64_t size,
                                  uint64_t allocatedSize, bool compressed);

} // namespace bh
