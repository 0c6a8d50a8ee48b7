#pragma once
// The identity of a directory: the device it lives on and its inode. A path
// that still leads to the same two numbers leads to the same directory.

#include "platform/unique_fd.h"

#include <cstdint>
#include <string>

namespace bh {

struct TCacheRootIdentity {
    std::string Path;                // the path the identity was taken from
    uint64_t VolumeSerialNumber = 0; // the device id (st_dev)
    uint32_t FileIndexHigh = 0;      // the inode's upper 32 bits
    uint32_t FileIndexLow = 0;       // the inode's lower 32 bits

    // The path takes no part in the comparison.
    bool SameDirectory(const TCacheRootIdentity& other) const {
        return VolumeSerialNumber == other.VolumeSerialNumber && FileIndexHigh == other.FileIndexHigh &&
               FileIndexLow == other.FileIndexLow;
    }
};

TCacheRootIdentity MakeDirectoryIdentity(std::string path, uint64_t device, uint64_t inode);

// The three numbers as upper-case hexadecimal, at least eight digits each,
// joined by ":" (device, inode high, inode low).
std::string FormatDirectoryIdentityKey(const TCacheRootIdentity& identity);

// Opens the directory at Path for listing without following it when it is
// a symbolic link. On True the caller owns the descriptor in `handle`.
bool TryOpenDirectoryIdentity(const std::string& path, TUniqueFd& handle, TCacheRootIdentity& identity);
// The identity of the directory at the normalised Path; keeps no descriptor.
bool TryGetDirectoryIdentity(const std::string& path, TCacheRootIdentity& identity);
// True when the directory now found at Identity.Path has the same numbers.
bool IsSameDirectoryIdentity(const TCacheRootIdentity& identity);

} // namespace bh
