#pragma once
// A read-only file or block device read at explicit byte positions (pread),
// so that several threads may read one open file at once.

#include "platform/unique_fd.h"
#include "platform/win32_error.h"

#include <cstdint>
#include <string>

namespace bh {

class TPositionalFile {
public:
    // Opens read-only and returns the Win32 code. The length comes from
    // BLKGETSIZE64 for a block device and from the size for a regular file;
    // it is 0 (unknown) for anything else.
    DWORD Open(const std::string& path);
    bool IsOpen() const { return fFd.Valid(); }
    void Close() { fFd.Reset(); }
    uint64_t GetLength() const { return fLength; }

    // Reads `count` bytes at `offset`, going on after partial reads;
    // `received` is what arrived before the end of the file or an error.
    // Returns the Win32 code of a failed read (reaching the end is no error).
    DWORD ReadAt(uint64_t offset, void* buffer, uint32_t count, uint32_t& received) const;

private:
    TUniqueFd fFd;
    uint64_t fLength = 0;
};

} // namespace bh
