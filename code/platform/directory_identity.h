#pragma once
// The identity of a directory: the device it lives on and its inode, and,
// where it was read from the directory itself, its birth time (or its inode
// generation) that tells a new directory of a freed inode number apart.

#include "platform/entry_identity.h"
#include "platform/unique_fd.h"

#include <cstdint>
#include <string>

namespace bh {

struct TCacheRootIdentity {
    std::string Path;                // the path the identity was taken from
    uint64_t VolumeSerialNumber = 0; // the device id (st_dev)
    uint32_t FileIndexHigh = 0;      // the inode's upper 32 bits
    uint32_t FileIndexLow = 0;       // the inode's lower 32 bits
    FILETIME BirthTime{};            // empty when not read or not kept
    uint64_t Generation = 0;         // only without a birth time; 0 when unknown

    // The path takes no part in the comparison; birth time and generation
    // only where both identities have them.
    bool SameDirectory(const TCacheRootIdentity& other) const;
    // The same numbers as an entry's identity.
    TEntryIdentity GetEntryIdentity() const;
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
