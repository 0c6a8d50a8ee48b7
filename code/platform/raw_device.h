#pragma once
// Read-only positional access to a whole volume: a block device or an image
// file, and the device behind a mounted folder.

#include "platform/unique_fd.h"
#include "platform/win32_error.h"

#include <cstdint>
#include <string>

namespace bh {

struct TVolumeDevice {
    std::string MountPoint; // the mount's root folder, or the path itself when it names a device or image
    std::string DevicePath; // the block device or image file to open
};

// The volume holding `path`: the path itself when it is not a folder (a block
// device or an image file named directly); otherwise the mount containing it,
// when that mount's source is a block device. Returns the Win32 code.
DWORD ResolveVolumeDevice(const std::string& path, TVolumeDevice& out);

class TRawDeviceFile {
public:
    // Opens read-only; the length comes from BLKGETSIZE64 for block devices,
    // the size for regular files, and is 0 (unknown) for anything else.
    DWORD Open(const std::string& path);
    uint64_t GetLength() const { return fLength; }
    // Reads `count` bytes at `offset` (positional, so safe from several
    // threads), going on after partial reads; `received` is what arrived
    // before the end or an error. Returns the Win32 code of a failed read.
    DWORD ReadAt(uint64_t offset, void* buffer, uint32_t count, uint32_t& received) const;

private:
    TUniqueFd fFd;
    uint64_t fLength = 0;
};

} // namespace bh
