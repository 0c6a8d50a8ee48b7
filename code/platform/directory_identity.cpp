/*
 * Turns an opened directory into a comparable identity and later tells whether a path still leads
 * to it. Status is read from the descriptor and not from the path, so the numbers belong to the
 * very directory that was opened. The lookups by path go through TryOpenDirectoryIdentity, and
 * SameDirectory makes the comparison.
 */
#include "platform/directory_identity.h"

#include "platform/directory_enumerator.h"
#include "platform/directory_path.h"
#include "platform/file_status.h"

#include <cstdio>

namespace bh {

bool TCacheRootIdentity::SameDirectory(const TCacheRootIdentity& other) const {
    const FILETIME none;
    // Unknown values match anything, so this is no strict equality: identities with birth times 1
    // and 2 differ, yet both match one with none.
    return VolumeSerialNumber == other.VolumeSerialNumber && FileIndexHigh == other.FileIndexHigh &&
           FileIndexLow == other.FileIndexLow &&
           (BirthTime == none || other.BirthTime == none || BirthTime == other.BirthTime) &&
           (Generation == 0 || other.Generation == 0 || Generation == other.Generation);
}

TEntryIdentity TCacheRootIdentity::GetEntryIdentity() const {
    TEntryIdentity identity;
    identity.Kind = fkDirectory;
    identity.Device = VolumeSerialNumber;
    // The cast must come before the shift, since shifting a 32-bit value by 32 is undefined. High
    // 1 and low 2 give 0x100000002.
    identity.Inode = (static_cast<uint64_t>(FileIndexHigh) << 32) | FileIndexLow;
    identity.BirthTime = BirthTime;
    identity.Generation = Generation;
    return identity;
}

TCacheRootIdentity MakeDirectoryIdentity(std::string path, uint64_t device, uint64_t inode) {
    TCacheRootIdentity identity;
    identity.Path = std::move(path);
    identity.VolumeSerialNumber = device;
    identity.FileIndexHigh = static_cast<uint32_t>(inode >> 32);
    identity.FileIndexLow = static_cast<uint32_t>(inode);
    return identity;
}

std::string FormatDirectoryIdentityKey(const TCacheRootIdentity& identity) {
    char key[64];
    // The longest key has 16 + 1 + 8 + 1 + 8 characters and a NUL, 35 bytes. Device 0x801 with
    // inode 2 gives "00000801:00000000:00000002".
    std::snprintf(key, sizeof key, "%08llX:%08X:%08X",
                  static_cast<unsigned long long>(identity.VolumeSerialNumber), identity.FileIndexHigh,
                  identity.FileIndexLow);
    return key;
}

bool TryOpenDirectoryIdentity(const std::string& path, TUniqueFd& handle, TCacheRootIdentity& identity) {
    TUniqueFd fd;
    TFileStatus status;
    // On failure `identity` is left as it was; only `handle` is cleared.
    if (OpenDirectory(path, fd) != ERROR_SUCCESS || StatAt(fd.Get(), "", status) != ERROR_SUCCESS ||
        status.Kind != fkDirectory) {
        handle.Reset();
        return false;
    }
    identity = MakeDirectoryIdentity(path, status.Device, status.Inode);
    TEntryIdentity entry = EntryIdentityOf(status);
    CompleteEntryIdentityAt(fd.Get(), "", entry);
    identity.BirthTime = entry.BirthTime;
    identity.Generation = entry.Generation;
    handle = std::move(fd);
    return true;
}

bool TryGetDirectoryIdentity(const std::string& path, TCacheRootIdentity& identity) {
    // Cleared first, so a caller never sees an older identity after a failure.
    identity = TCacheRootIdentity{};
    std::string normalized = NormalizeDirectoryPath(path);
    if (normalized.empty())
        return false;
    TUniqueFd handle;
    return TryOpenDirectoryIdentity(normalized, handle, identity);
}

bool IsSameDirectoryIdentity(const TCacheRootIdentity& identity) {
    if (identity.Path.empty())
        return false;
    TUniqueFd handle;
    TCacheRootIdentity now;
    // False also covers a directory that cannot be opened now, so it does not prove that another
    // one took its place.
    return TryOpenDirectoryIdentity(identity.Path, handle, now) && now.SameDirectory(identity);
}

} // namespace bh
